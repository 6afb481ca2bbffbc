// The main-loop pass of main_loop_bench.cpp, built for the browser: the web
// build compiles it to wasm and bench/web_bench.py runs it in chromium
// beside the native figure. Prints "NAME NANOSECONDS" lines, medians of 9.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/screen.h"
#include "editor/main_loop.h"
#include "editor/state.h"

namespace {

using namespace tilepad;
using Clock = std::chrono::steady_clock;

class QuietHost : public Host {
public:
    void BeforeKeyboardAsk(Console&, KeyboardAsk) override {}
    void Beep() override {}
    bool StdioIsConsole() const override { return true; }
    void WriteStdout(std::string_view) override {}
    void Pause(int) override {}
    void OnProgramEnd(const Console&) override {}
};

QuietHost quietHost;

enum class Fill { None, Mixed, Ground };

void StartWith(Fill fill) {
    ResetConsole(&quietHost);
    editor = EditorState();
    StartEditor();
    static constexpr CellKind kinds[] = {Ground, Present, BonusPresent, Enemy};
    if (fill == Fill::None) return;
    for (int y = 1; y <= kLevelRows; ++y)
        for (int x = 1; x <= kLevelColumns; ++x) editor.levelGrid(x, y) = fill == Fill::Mixed ? kinds[(x + y) % 4] : Ground;
}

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
