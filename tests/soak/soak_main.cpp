// tilepad_soak [--passes N] [--seed S]: random keys into the real editor on
// the headless host, screens and prompts included, with the editor's
// invariants checked at every keyboard ask. Level names are saved into and
// loaded from a scratch directory. Exit code 0 when every check held.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "console/screen.h"
#include "editor/run.h"
#include "editor/state.h"
#include "platform/headless/headless_host.h"

namespace {

using namespace tilepad;

// Hands out key steps one at a time from a queue that Plan refills with one whole gesture, so the
// press and release of a key are planned together. Next can stop in the middle of a gesture: main
// keeps one instance across its runs, and the rest of a gesture cut off by the end of one run
// opens the next.
class RandomKeys {
public:
    explicit RandomKeys(std::uint32_t seed) : random_(seed) {}

    ScriptStep Next() {
        // Each branch of Plan queues at least one step, so front() below has something to take.
        if (pending_.empty()) Plan();
        ScriptStep step = pending_.front();
        pending_.pop_front();
        return step;
    }

private:
    // Gives 0 to n - 1, both included; n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    void Tap(HostKey key) {
        pending_.push_back({ScriptStep::Press, key, 0});
        pending_.push_back({ScriptStep::Release, key, 0});
    }
    void Plan() {
        // Repeats set the odds: 8 of the 11 entries are arrows, so the cursor wanders well between
        // placements.
        static constexpr HostKey kEditing[] = {HostKey::Up,    HostKey::Down, HostKey::Left, HostKey::Right,
                                               HostKey::P,     HostKey::B,    HostKey::E,    HostKey::Right,
                                               HostKey::Down,  HostKey::Left, HostKey::Up};
        static constexpr HostKey kScreens[] = {HostKey::S, HostKey::L, HostKey::R, HostKey::F1};
        // Y stands here twice, a chance of 2 in 20, so that questions wanting a yes are sometimes
        // answered with one.
        static constexpr HostKey kTyping[] = {HostKey::A,      HostKey::B,     HostKey::L,     HostKey::Digit1,
                                              HostKey::Y,      HostKey::Y,     HostKey::Space, HostKey::Period,
                                              HostKey::Backspace, HostKey::Left, HostKey::Home, HostKey::Ins,
                                              HostKey::Del,    HostKey::Tab,   HostKey::Esc,   HostKey::Comma,
                                              HostKey::Apostrophe, HostKey::End, HostKey::Up,  HostKey::F3};
        // The limits below are running totals, so a branch's share is the gap to the limit before
        // it: 55 to 61 is 7 in 100, 64 to 79 is 16, and 99 alone is the last branch.
        const int what = Pick(100);
        if (what < 55) {
            Tap(kEditing[Pick(std::size(kEditing))]);
        } else if (what < 62) {
            // Space held for a few asks places ground on every pass.
            pending_.push_back({ScriptStep::Press, HostKey::Space, 0});
            // Pick(6) gives 0 to 5; the added 1 rules out an idle of length zero.
            pending_.push_back({ScriptStep::Idle, HostKey::A, static_cast<std::uint64_t>(1 + Pick(6))});
            pending_.push_back({ScriptStep::Release, HostKey::Space, 0});
        } else if (what < 64) {
            Tap(kScreens[Pick(std::size(kScreens))]);
        } else if (what < 80) {
            // A few typed characters: names, answers, line editing.
            for (int n = 1 + Pick(4); n > 0; --n) {
                // Shift goes down and up around its own tap, so it never carries over to the next
                // typed character.
                const bool shift = Pick(6) == 0;
                if (shift) pending_.push_back({ScriptStep::Press, HostKey::LShift, 0});
                Tap(kTyping[Pick(std::size(kTyping))]);
                if (shift) pending_.push_back({ScriptStep::Release, HostKey::LShift, 0});
            }
        } else if (what < 93) {
            Tap(HostKey::Enter);
        } else if (what < 98) {
            pending_.push_back({ScriptStep::Idle, HostKey::A, static_cast<std::uint64_t>(1 + Pick(10))});
        } else if (what < 99) {
            pending_.push_back({ScriptStep::Press, HostKey::LCtrl, 0});
            Tap(Pick(2) ? HostKey::C : HostKey::Pause);
            pending_.push_back({ScriptStep::Release, HostKey::LCtrl, 0});
        } else {
            // Q comes up in about 1 of 400 plans and F12 in 3 of 400.
            Tap(Pick(4) == 0 ? HostKey::Q : HostKey::F12);
        }
    }

    std::mt19937 random_;
    std::deque<ScriptStep> pending_;
};

// Stops at the first broken rule. The comma in each failing return first stores the reason and
// then yields false, so why is written only when the result is false.
bool InvariantsHold(const Console& screen, std::string& why) {
    const EditorState& e = editor;
    if (screen.keyboard.EventCount() > Keyboard::kBufferCapacity) return why = "key buffer over capacity", false;
    if (e.running != 1) return true;  // the end may follow; nothing more to hold
    // The cursor keeps to columns 1 to 38 and rows 1 to 12, while the loops below start at 0 and
    // so also look at cells the cursor cannot reach.
    if (e.cursor.x < 1 || e.cursor.x > 38 || e.cursor.y < 1 || e.cursor.y > 12) return why = "cursor outside the level", false;
    for (int x = 0; x < kGridColumns; ++x) {
        int grounds = 0;
        for (int y = 0; y < kGridRows; ++y) {
            const int v = e.levelGrid(x, y);
            if (v != Empty && v != Enemy && v != Present && v != BonusPresent && v != Ground) {
                return why = "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " + std::to_string(v), false;
            }
            // Ground in row 0 is not counted: a column with ground in rows 0 and 5 passes, one
            // with ground in rows 5 and 9 fails.
            if (y >= 1 && v == Ground) ++grounds;
        }
        if (grounds > 1) return why = "column " + std::to_string(x) + " has " + std::to_string(grounds) + " ground cells", false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t passes = 100000;
    std::uint32_t seed = 1;
    // Options are read in pairs; the i + 1 bound keeps argv[i + 1] within the arguments.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--passes") passes = std::strtoull(argv[i + 1], nullptr, 10);
        else if (arg == "--seed") seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    namespace fs = std::filesystem;
    // The process id keeps soaks that run at the same time out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("tilepad-soak-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const fs::path home = fs::current_path();
    // Names without a folder resolve against the working directory, so this must come before the
    // first run.
    fs::current_path(scratch);

    RandomKeys keys(seed);
    std::uint64_t done = 0, runs = 0, steps = 0;
    std::string failure;
    while (done < passes && failure.empty()) {
        const std::uint64_t left = passes - done;
        // The step callback needs the host it is handed to, which does not exist yet. It goes
        // through this pointer, which must be set before the host asks for a step.
        HeadlessHost* self = nullptr;
        HeadlessHost host([&]() -> std::optional<ScriptStep> {
            // The limit is what earlier runs left over: with 100000 passes wanted and 40000 done,
            // this run gets no more steps once it has polled more than 60000 times.
            if (self->Polls() > left) return std::nullopt;
            ++steps;
            return keys.Next();
        });
        self = &host;
        host.captureStdout = true;
        host.afterStep = [&](const Console& screen) {
            std::string why;
            // Keeps the first failure only. The run itself is not stopped here; the outer loop
            // ends once RunTilepad returns.
            if (failure.empty() && !InvariantsHold(screen, why)) {
                failure = why + " after " + std::to_string(steps) + " steps (seed " + std::to_string(seed) + ")";
            }
        };
        RunTilepad(host);
        done += host.Polls();
        ++runs;
    }
    // The scratch directory is left before it is removed, and both happen ahead of the failure
    // return, so a failed soak cleans up too.
    fs::current_path(home);
    fs::remove_all(scratch);
    if (!failure.empty()) {
        std::fprintf(stderr, "tilepad_soak: %s\n", failure.c_str());
        return 1;
    }
    std::printf("tilepad_soak: %llu passes in %llu runs, %llu key steps, every check held\n",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(steps));
    return 0;
}
