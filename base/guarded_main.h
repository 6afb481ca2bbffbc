// The entry of every program: whatever its body throws (memory or a thread
// the system cannot give, above all) ends the program with its reason on
// standard error and exit code 1, never with a signal.
#pragma once

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace tilepad {

// See docs/deliberate.md, M9.
// startupReport, when given, goes to standard output first: the editor's
// report of a start that failed before its screen was there.
template <class Body>
int GuardedMain(const char* program, Body&& body, const char* startupReport = nullptr) noexcept {
    const char* reason = "an unexpected failure";
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    if (startupReport != nullptr) {
        std::fputs(startupReport, stdout);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%s: %s\n", program, reason);
    return 1;
}

}  // namespace tilepad
