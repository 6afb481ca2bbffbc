// Read-outs of the editor's screen for the browser tests and the benchmark
// (tests/web, bench/web_bench.py), called directly as the
// module exports Module._tilepad_... (ccall would wait for the sleeping
// editor). They only read.
#include <emscripten.h>

#include <string>

#include "console/screen.h"
#include "platform/shared/screen_text.h"

extern "C" {

// The text rows of the picture, one per line.
EMSCRIPTEN_KEEPALIVE const char* tilepad_screen_text() {
    static std::string text;
    text.clear();
    for (const std::string& row : tilepad::ScreenText(tilepad::console)) {
        text += row;
        text += '\n';
    }
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE int tilepad_screen_mode() { return tilepad::console.screenMode; }
EMSCRIPTEN_KEEPALIVE int tilepad_picture_width() { return tilepad::console.width; }
EMSCRIPTEN_KEEPALIVE int tilepad_picture_height() { return tilepad::console.height; }

// The colour number of a pixel of the picture, -1 outside it.
EMSCRIPTEN_KEEPALIVE int tilepad_picture_pixel(int x, int y) {
    const tilepad::Console& c = tilepad::console;
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return -1;
    return c.Pixel(x, y);
}

}
