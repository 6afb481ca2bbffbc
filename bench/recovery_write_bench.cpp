// One write of a copy of unsaved work as the keeper's writer thread makes
// it (the text of a filled level, a temporary renamed over the copy), in a
// folder below the current one (run it on the disk to be measured); and the
// end's durable write.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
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

}  // namespace

BENCHMARK_MAIN();
