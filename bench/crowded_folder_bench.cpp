// A load and tilepad-check of 500 sets in a folder of 1 500 files (the 500
// sets) and in one of 15 000 (the same sets among 13 500 other files): a
// set's journal is found by its name, so the folder's size should not count.
// And a load and a save in a shared sticky folder beside empty journals of
// the set planted by another user (nobody): they must cost next to nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "level/level.h"
#include "level/level_file_set.h"
#include "tools/check_level_set.h"

namespace {

using namespace tilepad;

constexpr int kSets = 500;

std::string SetName(int i) {
    char name[9];
    std::snprintf(name, sizeof name, "L%04d", i);
    return name;
}

Level FullLevel() {
    Level level;
    for (int x = 1; x <= kLevelColumns; ++x) level.levelGrid(x, 6 + x % 6) = Ground;
    const CellKind kinds[] = {Present, BonusPresent, Enemy};
    for (int i = 0; i < 24; ++i) level.levelGrid(1 + i, 5 + (1 + i) % 6) = kinds[i % 3];
    level.presentsPlaced = level.bonusesPlaced = level.enemiesPlaced = 8;
    return level;
}

// A folder with the 500 sets and files more other files, made once per size.
class CrowdedFolder {
public:
    explicit CrowdedFolder(int files) {
        const char* base = std::getenv("TILEPAD_BENCH_DIR");
        dir_ = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
               ("tilepad-crowd-" + std::to_string(::getpid()) + "-" + std::to_string(files));
        std::filesystem::create_directories(dir_);
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        // One set as a save leaves it, copied: 500 saves would only add flushes.
        const Level level = FullLevel();
        std::filesystem::create_directories("made");
        std::filesystem::current_path("made");
        WriteLevelFileSet(level, "LEVEL1");
        std::filesystem::current_path(dir_);
        for (int i = 0; i < kSets; ++i) {
            for (const char* ext : kLevelFileExtensions) {
                std::filesystem::copy_file(std::string("made/LEVEL1") + ext, SetName(i) + ext);
            }
        }
        std::filesystem::remove_all("made");
        for (int i = 3 * kSets; i < files; ++i) std::ofstream("other" + std::to_string(i) + ".txt") << i;
    }
    ~CrowdedFolder() {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path dir_, home_;
};

void BM_LoadInFolderOf(benchmark::State& state) {
    CrowdedFolder folder(static_cast<int>(state.range(0)));
    Level level;
    int i = 0;
    for (auto _ : state) {
        ReadLevelFileSet(level, SetName(i++ % kSets));
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_LoadInFolderOf)->Arg(1500)->Arg(15000)->Unit(benchmark::kMicrosecond);

void BM_Check500SetsInFolderOf(benchmark::State& state) {
    CrowdedFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kSets; ++i) {
            SetReport report = CheckLevelSet(SetName(i));
            benchmark::DoNotOptimize(report);
        }
    }
}
BENCHMARK(BM_Check500SetsInFolderOf)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond);

// A sticky folder of the 500 sets and LEVEL1 with, planted by nobody, empty
// journals of LEVEL1 at its first name, root's own name and random ones, so
// many in all (none: nothing planted).
void BM_LoadAndSaveBesidePlantedJournals(benchmark::State& state) {
    if (::geteuid() != 0) {
        state.SkipWithError("needs root, to plant files as another user");
        return;
    }
    CrowdedFolder folder(3 * kSets);
    ::chmod(".", 01777);
    const std::string first = ".LEVEL1.tilepad-commit";
    std::vector<std::string> names;
    if (state.range(0) > 0) names = {first, first + "-u0"};
    for (int i = 2; i < state.range(0); ++i) {
        char random[13];
        std::snprintf(random, sizeof random, "%012d", i);
        names.push_back(first + "-" + random);
    }
    for (const std::string& name : names) {
        std::ofstream(name).close();
        if (::chown(name.c_str(), 65534, 65534) != 0) state.SkipWithError("cannot give the planted files away");
    }
    WriteLevelFileSet(FullLevel(), "LEVEL1");
    Level level;
    for (auto _ : state) {
        ReadLevelFileSet(level, "LEVEL1");
        WriteLevelFileSet(level, "LEVEL1");
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_LoadAndSaveBesidePlantedJournals)->Arg(0)->Arg(2)->Arg(402)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
