// The main-loop pass of main_loop_bench.cpp, built for the browser: the web
// build compiles it to wasm and bench/web_bench.py runs it in chromium
// beside the native figure. Prints "NAME NANOSECONDS" lines, medians of 9.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/pass_fixture.h"

namespace {

using namespace tilepad;
using namespace tilepad::bench;
using Clock = std::chrono::steady_clock;

// Nanoseconds per pass: the median of 9 runs of at least 0.2 s each.
double MedianPass(Fill fill) {
    StartWith(fill);
    std::vector<double> runs;
    for (int run = 0; run < 9; ++run) {
        long passes = 0;
        const Clock::time_point start = Clock::now();
        Clock::duration spent{};
        do {
            for (int i = 0; i < 1000; ++i) MainLoopPass();
            passes += 1000;
            spent = Clock::now() - start;
        } while (spent < std::chrono::milliseconds(200));
        runs.push_back(std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(passes));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    std::printf("BM_MainLoopPassFullLevel %.0f\n", MedianPass(Fill::Mixed));
    std::printf("BM_MainLoopPassFullGroundLevel %.0f\n", MedianPass(Fill::Ground));
    std::printf("BM_MainLoopPassEmptyLevel %.0f\n", MedianPass(Fill::None));
    std::printf("done\n");
}
