// Measures the editor in a real X server (run under Xvfb):
//   window_timing TILEPAD startup N   time from process start to the first frame, N runs
//   window_timing TILEPAD floor N BARE
//                                     the same for the editor and for BARE (a bare SDL2
//                                     window, bench/bare_sdl_window.cpp) in turn, N runs
//                                     each, with the resident memory of each at its first
//                                     frame and the editor's figures against the bare one
//   window_timing TILEPAD latency N   time from an X key event to the changed picture, N keys
//   window_timing TILEPAD idle SECONDS [help|cells]
//                                     CPU share of the idle editor (in a screen waiting for
//                                     Enter with "help"; with neighbouring cells of different
//                                     kinds, which repaint a shared edge every pass, with
//                                     "cells") and its peak resident memory
// Prints one "name value unit" line per figure (medians), for bench/measure.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

pid_t Start(const char* binary) {
    pid_t pid = fork();
    if (pid == 0) {
        // Not the console: no key prompt at an end.
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A window that went with its process may linger for a moment.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Window FindWindow(Display* d, Window w);

void WaitUntilGone(Display* d) {
    for (int i = 0; i < 2000; ++i) {
        XSync(d, False);
        if (!FindWindow(d, DefaultRootWindow(d))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Window FindWindow(Display* d, Window w) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::string(name) == "TILEPAD";
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i]);
    if (children) XFree(children);
    return found;
}

// The window's pixel showing picture pixel (px, py) of the 320 x 200 screen.
bool PictureColourIs(Display* d, Window w, int px, int py, unsigned long rgb) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    const double dispW = std::min<double>(a.width, a.height * 4.0 / 3.0);
    const double dispH = dispW * 3.0 / 4.0;
    const int x = static_cast<int>((a.width - dispW) / 2 + (px + 0.5) * dispW / 320);
    const int y = static_cast<int>((a.height - dispH) / 2 + (py + 0.5) * dispH / 200);
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == rgb;
}

constexpr unsigned long kMarkerGreen = 0x55FF55;

Window WaitForFirstFrame(Display* d, Clock::time_point deadline) {
    Window w = 0;
    while (Clock::now() < deadline) {
        if (!w) w = FindWindow(d, DefaultRootWindow(d));
        if (w && PictureColourIs(d, w, 10, 18, kMarkerGreen)) return w;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// Time on the CPU, from the scheduler's nanosecond count.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
}

long PeakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void Key(Display* d, KeySym sym, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_timing TILEPAD startup|latency|idle N [help]\n");
        return 2;
    }
    const char* binary = argv[1];
    const std::string mode = argv[2];
    const int n = std::atoi(argv[3]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "window_timing: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    WaitUntilGone(d);
    if (mode == "floor") {
        if (argc < 5) {
            std::fprintf(stderr, "usage: window_timing TILEPAD floor N BARE\n");
            return 2;
        }
        const char* bare = argv[4];
        std::vector<double> editorTimes, bareTimes, editorKb, bareKb;
        // In turn, so that both see the same X server and the same machine load.
        for (int i = 0; i < 2 * n; ++i) {
            const bool editorRun = i % 2 == 0;
            const auto t0 = Clock::now();
            pid_t pid = Start(editorRun ? binary : bare);
            Window w = WaitForFirstFrame(d, t0 + std::chrono::seconds(10));
            const auto t1 = Clock::now();
            const long kb = PeakResidentKb(pid);
            Stop(pid);
            WaitUntilGone(d);
            if (!w) {
                std::fprintf(stderr, "window_timing: no first frame from %s\n", editorRun ? binary : bare);
                return 1;
            }
            (editorRun ? editorTimes : bareTimes).push_back(Ms(t1 - t0));
            (editorRun ? editorKb : bareKb).push_back(static_cast<double>(kb));
        }
        const double et = Median(editorTimes), bt = Median(bareTimes);
        const double em = Median(editorKb), bm = Median(bareKb);
        std::printf("startup_ms %.1f ms\n", et);
        std::printf("bare_startup_ms %.1f ms\n", bt);
        std::printf("startup_ratio %.2f x\n", bt > 0 ? et / bt : 0);
        std::printf("first_frame_resident_kb %.0f kB\n", em);
        std::printf("bare_first_frame_resident_kb %.0f kB\n", bm);
        std::printf("resident_ratio %.2f x\n", bm > 0 ? em / bm : 0);
    } else if (mode == "startup") {
        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            pid_t pid = Start(binary);
            Window w = WaitForFirstFrame(d, t0 + std::chrono::seconds(10));
            const auto t1 = Clock::now();
            Stop(pid);
            WaitUntilGone(d);
            if (!w) {
                std::fprintf(stderr, "window_timing: no first frame\n");
                return 1;
            }
            times.push_back(Ms(t1 - t0));
        }
        std::printf("startup_ms %.1f ms\n", Median(times));
    } else if (mode == "latency") {
        pid_t pid = Start(binary);
        Window w = WaitForFirstFrame(d, Clock::now() + std::chrono::seconds(10));
        if (!w) return 1;
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
            // Let the editor fall idle first, so the figure includes waking it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const bool right = i % 2 == 0;
            const int targetX = right ? 18 : 10;  // the marker moves to column 2 and back
            const auto t0 = Clock::now();
            Key(d, right ? XK_Right : XK_Left, true);
            while (!PictureColourIs(d, w, targetX, 18, kMarkerGreen)) {
                if (Clock::now() - t0 > std::chrono::seconds(2)) {
                    std::fprintf(stderr, "window_timing: the picture did not change\n");
                    Stop(pid);
                    return 1;
                }
            }
            times.push_back(Ms(Clock::now() - t0));
            Key(d, right ? XK_Right : XK_Left, false);
        }
        Stop(pid);
        std::printf("key_to_picture_ms %.2f ms\n", Median(times));
    } else if (mode == "idle") {
        const std::string variant = argc > 4 ? argv[4] : "editor";
        pid_t pid = Start(binary);
        Window w = WaitForFirstFrame(d, Clock::now() + std::chrono::seconds(10));
        if (!w) return 1;
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        auto tap = [d](KeySym sym) {
            Key(d, sym, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Key(d, sym, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        };
        if (variant == "help") tap(XK_F1);
        if (variant == "cells") {
            for (KeySym sym : {XK_Down, XK_Down, XK_p, XK_Right, XK_b, XK_Down, XK_e, XK_Right, XK_space, XK_Up}) tap(sym);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double c0 = CpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(n));
        const double c1 = CpuSeconds(pid);
        const long rss = PeakResidentKb(pid);
        Stop(pid);
        std::printf("idle_cpu_%s_percent %.3f %%\n", variant.c_str(), 100.0 * (c1 - c0) / n);
        std::printf("peak_resident_kb %ld kB\n", rss);
    }
    XCloseDisplay(d);
    return 0;
}
