// Measures the window as a designer meets it, in a private Xvfb: time from
// process start to the first frame, time from an X key event to the changed
// picture, resident memory and the idle editor's processor use. Prints the
// numbers; it checks nothing.
//   tilepad_window_probe [IDLE_SECONDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Window FindViewable(Display* d, Window parent, const char* name) {
    Window root, up, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XTextProperty title{};
        XWindowAttributes a;
        if (XGetWMName(d, children[i], &title) && title.value &&
            std::strcmp(reinterpret_cast<const char*>(title.value), name) == 0 &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            found = children[i];
        }
        if (title.value) XFree(title.value);
    }
    if (children) XFree(children);
    return found;
}

// The pixel at (x, y) of the window, as 0xRRGGBB (24-bit visual).
unsigned long PixelAt(Display* d, Window w, int x, int y) {
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// Any white pixel along the middle of the status panel's first row.
bool PanelShown(Display* d, Window w) {
    XImage* image = XGetImage(d, w, 336, 14, 240, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    bool white = false;
    for (int x = 0; x < 240 && !white; ++x) white = (XGetPixel(image, x, 0) & 0xFFFFFF) == 0xFFFFFF;
    XDestroyImage(image);
    return white;
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

unsigned long long CpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    tilepad::e2e::XSession session;
    std::string error;
    if (!session.StartServer(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Display* d = XOpenDisplay(session.DisplayName().c_str());
    if (!d) return 1;

    // Start to first frame: the marker (source pixel (10, 18), window
    // (30, 68) at 960 x 720), then the status panel's first white pixel.
    const Clock::time_point start = Clock::now();
    if (!session.StartProgram(TILEPAD_BINARY, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Window w = 0;
    Clock::time_point mapped{}, marker{}, panel{};
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (!w) {
            w = FindViewable(d, DefaultRootWindow(d), "TILEPAD");
            if (w) mapped = Clock::now();
        }
        if (w && marker == Clock::time_point{} && PixelAt(d, w, 30, 68) == 0x55FF55) marker = Clock::now();
        if (w && marker != Clock::time_point{} && PanelShown(d, w)) {
            panel = Clock::now();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (panel == Clock::time_point{}) {
        std::fprintf(stderr, "no first frame; standard error: %s\n", session.StandardError().c_str());
        return 1;
    }
    std::printf("start to window mapped:    %.1f ms\n", Ms(mapped - start));
    std::printf("start to marker shown:     %.1f ms\n", Ms(marker - start));
    std::printf("start to status panel:     %.1f ms\n", Ms(panel - start));

    // X key event to changed picture, from an idle editor each time.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::vector<double> latencies;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const bool right = i % 2 == 0;
        const KeyCode key = XKeysymToKeycode(d, right ? XK_Right : XK_Left);
        // The marker's new place: column 2 (window x 54) or column 1 (x 30).
        const int x = right ? 54 : 30;
        const Clock::time_point sent = Clock::now();
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XFlush(d);
        while (PixelAt(d, w, x, 68) != 0x55FF55 && Clock::now() - sent < std::chrono::seconds(2)) {
        }
        latencies.push_back(Ms(Clock::now() - sent));
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        XFlush(d);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("key event to picture:      median %.2f ms, worst %.2f ms (%zu presses)\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size());

    const pid_t pid = session.Pid();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const unsigned long long before = CpuNs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const unsigned long long after = CpuNs(pid);
    std::printf("idle processor use:        %.3f %% of one core over %d s\n",
                static_cast<double>(after - before) / (idleSeconds * 1e7), idleSeconds);
    std::printf("resident memory:           VmRSS %ld kB, VmHWM %ld kB\n", StatusKb(pid, "VmRSS:"),
                StatusKb(pid, "VmHWM:"));
    XCloseDisplay(d);
    session.UseWindow(w);
    session.CloseWindow();
    const auto code = session.WaitForExit();
    std::printf("exit code after close:     %d\n", code ? *code : -1);
    return 0;
}
