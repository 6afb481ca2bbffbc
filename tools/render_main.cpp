// tilepad-render NAME [--out FILE.png] [--scale N] [--aspect] [--no-panel]
// Draws the level file set NAME as the editor's view shows it right after
// loading it, with the editor's own loading and drawing.
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/guarded_main.h"
#include "base/errors.h"
#include "console/screen.h"
#include "level/level.h"
#include "editor/view.h"
#include "level/level_file_set.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/png_output.h"

namespace {

int Usage() {
    std::cerr << "usage: tilepad-render NAME [--out FILE.png] [--scale N] [--aspect] [--no-panel]\n";
    return 2;
}

}  // namespace

static int Main(int argc, char** argv) {
    std::string name, out;
    int scale = 1;
    bool aspect = false, panel = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 16) return Usage();
            scale = static_cast<int>(n);
        } else if (arg == "--aspect") {
            aspect = true;
        } else if (arg == "--no-panel") {
            panel = false;
        } else if (name.empty() && !arg.empty() && arg[0] != '-') {
            name = arg;
        } else {
            return Usage();
        }
    }
    if (name.empty()) return Usage();
    if (out.empty()) out = name + ".png";

    using namespace tilepad;
    HeadlessHost host{Script{}};
    ResetConsole(&host);
    SetScreenMode(7);
    Level loaded;
    try {
        ReadLevelFileSet(loaded, name);
    } catch (const ServiceError& error) {
        std::cerr << "tilepad-render: " << name << ": " << ErrorMessage(error.Number()) << "\n";
        return 1;
    }
    // What the editor's first pass after loading draws on the cleared screen.
    if (panel) ShowStatus(loaded);
    DrawLevel(loaded);

    std::string why;
    const int width = console.width * scale;
    const int height = (aspect ? 240 : console.height) * scale;
    if (!WritePicturePng(console, out, why, width, height)) {
        std::cerr << "tilepad-render: " << why << "\n";
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad-render", [&] { return Main(argc, argv); });
}
