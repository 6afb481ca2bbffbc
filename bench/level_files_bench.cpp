// Saving and loading a full level file set (every column with ground, eight
// of each item kind), in a scratch directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "level/level.h"
#include "level/level_file_set.h"

namespace {

using namespace tilepad;

Level FullLevel() {
    Level level;
    // Rows run from 6 to 11: column 1 gets row 7, column 5 row 11, column 6 row 6.
    for (int x = 1; x <= kLevelColumns; ++x) level.levelGrid(x, 6 + x % 6) = Ground;
    const CellKind kinds[] = {Present, BonusPresent, Enemy};
    for (int i = 0; i < 24; ++i) {
        const int x = 1 + i;
        // One row above the ground of the same column: column 1 has its item in row 6, its ground
        // in row 7.
        level.levelGrid(x, 5 + x % 6) = kinds[i % 3];
    }
    // 24 items over three kinds make eight of each, so these counts must change with the loop.
    level.presentsPlaced = level.bonusesPlaced = level.enemiesPlaced = 8;
    return level;
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        // TILEPAD_BENCH_DIR picks the file system to measure on.
        const char* base = std::getenv("TILEPAD_BENCH_DIR");
        // The process id keeps benchmarks running at the same time out of each other's directory.
        dir_ = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
               ("tilepad-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // Taken before the move, since the destructor has to return there.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchDirectory() {
        // Step out first, so that the directory being removed is not the current one.
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path dir_, home_;
};

void BM_SaveFullLevel(benchmark::State& state) {
    ScratchDirectory scratch;
    const Level level = FullLevel();
    // The first pass creates the set; later ones save over it.
    for (auto _ : state) WriteLevelFileSet(level, "LEVEL1");
}
BENCHMARK(BM_SaveFullLevel)->Unit(benchmark::kMicrosecond);

void BM_LoadFullLevel(benchmark::State& state) {
    ScratchDirectory scratch;
    // Must follow the scratch directory, because the bare set name resolves against the current
    // one.
    WriteLevelFileSet(FullLevel(), "LEVEL1");
    Level level;
    for (auto _ : state) {
        ReadLevelFileSet(level, "LEVEL1");
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_LoadFullLevel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
