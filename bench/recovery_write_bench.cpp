// One write of a copy of unsaved work as the keeper's writer thread makes
// it (the text of a filled level, a temporary renamed over the copy), in a
// folder below the current one (run it on the disk to be measured); and the
// end's durable write.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "platform/shared/kept_level.h"
#include "platform/shared/recovery_store.h"

namespace {

using namespace tilepad;

KeptLevel FilledLevel() {
    KeptLevel kept;
    for (int y = 1; y <= kLevelRows; ++y) {
        for (int x = 1; x <= kLevelColumns; ++x) kept.level.levelGrid(x, y) = (x + y) % 2 ? Ground : Present;
    }
    kept.setName = "LEVEL1";
    kept.folder = "/home/designer/levels";
    kept.time = 1798117592;
    return kept;
}

void Write(benchmark::State& state, bool durable) {
    const std::string folder =
        (std::filesystem::current_path() / ("recovery-bench-" + std::to_string(getpid())) / "tilepad").string();
    const KeptLevel kept = FilledLevel();
    std::string error;
    for (auto _ : state) {
        if (!WriteRecoveryFile(folder, "kept-bench.level", KeptLevelText(kept), durable, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ignored);
}

void BM_RecoveryWrite(benchmark::State& state) { Write(state, false); }
BENCHMARK(BM_RecoveryWrite)->Unit(benchmark::kMicrosecond);

void BM_RecoveryWriteAtTheEnd(benchmark::State& state) { Write(state, true); }
BENCHMARK(BM_RecoveryWriteAtTheEnd)->Unit(benchmark::kMicrosecond);

// What a change costs the editor's thread: the level handed to the writer
// (a copy under the mutex), the writer writing about once a second beside
// it. Compared with a whole pass (main_loop_bench), this is the keeper's
// share of the key path.
void BM_KeepHandOver(benchmark::State& state) {
    const std::string root = (std::filesystem::current_path() / ("recovery-bench-" + std::to_string(getpid()))).string();
    KeptLevel kept = FilledLevel();
    {
        RecoveryKeeper keeper(root + "/tilepad", "recovery_write_bench");
        for (auto _ : state) {
            ++kept.level.presentsPlaced;
            keeper.Keep(kept.level, "LEVEL1");
            std::string notice;
            benchmark::DoNotOptimize(keeper.TakeNotice(notice));
        }
        keeper.Ending(kept.level, "LEVEL1", false);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_KeepHandOver)->Unit(benchmark::kNanosecond);

// From a change to the copy on disk while the designer keeps typing (a key
// every 20 ms, each one a change): one iteration is one change, timed until
// the copy holds it or a later one. The target is at most 1.5 s; the writer
// writes about once a second whatever the keys.
void BM_ChangeToCopyWhileTyping(benchmark::State& state) {
    const std::string root = (std::filesystem::current_path() / ("recovery-bench-" + std::to_string(getpid()))).string();
    KeptLevel kept = FilledLevel();
    std::int16_t change = 0;
    double longest = 0;
    {
        RecoveryKeeper keeper(root + "/tilepad", "recovery_write_bench");
        auto type = [&] {
            ++change;
            kept.level.presentsPlaced = change;
            keeper.Keep(kept.level, "LEVEL1");
        };
        type();
        for (auto _ : state) {
            type();
            const std::int16_t wanted = change;
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            for (;;) {
                const auto copies = ListRecoveryCopies(root + "/tilepad");
                if (!copies.empty() && copies[0].readable && copies[0].kept.level.presentsPlaced >= wanted) break;
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                    state.SkipWithError("the copy never got the change");
                    break;
                }
                if (std::chrono::steady_clock::now() >= next) {
                    type();
                    next += std::chrono::milliseconds(20);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, seconds);
            state.SetIterationTime(seconds);
            // The next change lands at another point of the writer's second.
            std::this_thread::sleep_for(std::chrono::milliseconds(137 * (change % 7)));
        }
        keeper.Ending(kept.level, "LEVEL1", false);
    }
    state.counters["longest_s"] = longest;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_ChangeToCopyWhileTyping)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
