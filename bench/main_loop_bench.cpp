// One pass of the editor's main loop (key poll, status panel, every
// non-empty cell, the thirteen tests) against its floor: writing the same
// number of pixels with memset.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <cstring>
#include <vector>

#include "bench/pass_fixture.h"
#include "editor/document.h"
#include "platform/shared/recovery_store.h"

namespace {

using namespace tilepad;
using namespace tilepad::bench;

// Pixels one pass writes: the cells (row 12 clipped to 8 pixel rows) and
// the 60 characters of the panel.
constexpr std::size_t kFullPassPixels = 11 * 38 * 9 * 17 + 38 * 9 * 8 + 60 * 64;
constexpr std::size_t kEmptyPassPixels = 60 * 64;

void BM_MainLoopPassFullLevel(benchmark::State& state) {
    StartWith(Fill::Mixed);
    for (auto _ : state) {
        MainLoopPass();
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(kFullPassPixels);
}
BENCHMARK(BM_MainLoopPassFullLevel);

void BM_MainLoopPassFullGroundLevel(benchmark::State& state) {
    StartWith(Fill::Ground);
    for (auto _ : state) {
        MainLoopPass();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MainLoopPassFullGroundLevel);

void BM_MainLoopPassEmptyLevel(benchmark::State& state) {
    StartWith(Fill::None);
    for (auto _ : state) {
        MainLoopPass();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MainLoopPassEmptyLevel);

// A pass whose key places or removes a present: the level changes on every
// pass, is compared with its set's, and (with the keeper) handed to the
// writer thread of unsaved work, which writes at most once a second.
void PlacingPasses(benchmark::State& state, LevelKeeper* keeper) {
    StartWith(Fill::Mixed);
    editor.levelGrid(1, 1) = Empty;
    StartDocument(editor, keeper);
    for (auto _ : state) {
        HostKeyDown(HostKey::P, false);
        HostKeyUp(HostKey::P);
        MainLoopPass();
        benchmark::ClobberMemory();
    }
    StartDocument(editor, nullptr);
}

// On a shared machine the fastest of several runs is the one to compare:
// the target is PlacingKept within 1.05 x of Placing.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

void BM_MainLoopPassPlacing(benchmark::State& state) { PlacingPasses(state, nullptr); }
BENCHMARK(BM_MainLoopPassPlacing)->Repetitions(10)->ComputeStatistics("min", Fastest);

void BM_MainLoopPassPlacingKept(benchmark::State& state) {
    const std::string folder = "/tmp/tilepad-bench-state-" + std::to_string(getpid());
    {
        RecoveryKeeper keeper(folder + "/tilepad", "main_loop_bench");
        PlacingPasses(state, &keeper);
        keeper.Ending(editor, "", false);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MainLoopPassPlacingKept)->Repetitions(10)->ComputeStatistics("min", Fastest);

void MemsetFloor(benchmark::State& state, std::size_t pixels) {
    std::vector<std::uint8_t> picture(320 * 200 * 2);
    std::uint8_t colour = 1;
    for (auto _ : state) {
        std::memset(picture.data(), colour, pixels);
        colour ^= 3;
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
}

void BM_MemsetFloorFullLevel(benchmark::State& state) { MemsetFloor(state, kFullPassPixels); }
BENCHMARK(BM_MemsetFloorFullLevel);

// The same pixels written the way a box is filled, one memset per row of
// each box and of each character, on the picture's 320-pixel rows.
void BM_MemsetRowsFloorFullLevel(benchmark::State& state) {
    std::vector<std::uint8_t> picture(320 * 200);
    std::uint8_t colour = 1;
    for (auto _ : state) {
        for (int y = 1; y <= 12; ++y)
            for (int x = 1; x <= 38; ++x)
                for (int r = y * 16; r <= std::min(y * 16 + 16, 199); ++r)
                    std::memset(&picture[static_cast<std::size_t>(r) * 320 + x * 8], colour, 9);
        for (int c = 0; c < 60; ++c)
            for (int r = 0; r < 8; ++r)
                std::memset(&picture[static_cast<std::size_t>((c / 15) * 8 + r) * 320 + 112 + (c % 15) * 8], colour, 8);
        colour ^= 3;
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetRowsFloorFullLevel);

void BM_MemsetFloorEmptyLevel(benchmark::State& state) { MemsetFloor(state, kEmptyPassPixels); }
BENCHMARK(BM_MemsetFloorEmptyLevel);

}  // namespace

BENCHMARK_MAIN();
