// The console's picture as an image, pixel for pixel, in a terminal that
// shows images: the kitty graphics protocol (the picture sent once, then
// only the rectangle that changed, as an edit of it) or sixel (the
// terminal cells over what changed, drawn again). Each picture pixel is a
// square of whole screen pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilepad {

struct Console;

class TerminalImage {
public:
    enum class Protocol : std::uint8_t { Kitty, Sixel };

    // cellWidth, cellHeight: one terminal cell in screen pixels.
    // What it keeps of the picture is allocated here, at its largest.
    TerminalImage(Protocol protocol, int cellWidth, int cellHeight);

    // The terminal cells the picture takes at the largest whole scale that
    // fits a terminal of the given size; false when not even scale 1 fits.
    bool Fit(int width, int height, int termColumns, int termRows, int& columns, int& rows, int& scale) const;

    // The bytes that bring the terminal from what this image wrote last to
    // the console's picture, its top left at the terminal cell (top, left).
    std::string Update(const Console& screen, int top, int left, int termColumns, int termRows);
    // The terminal was cleared: the next update sends everything.
    void Forget() { mode_ = -1; }
    // Bytes that remove the image from the terminal (kitty keeps images
    // apart from the text).
    std::string Remove() const;

    Protocol Kind() const { return protocol_; }

private:
    std::string Changes(const Console& screen, bool full);
    std::string Sixel(const Console& screen, int x0, int y0, int x1, int y1) const;
    std::string KittyRectangle(const Console& screen, int x0, int y0, int x1, int y1, bool first) const;

    Protocol protocol_;
    int cellWidth_;
    int cellHeight_;
    int mode_ = -1;
    int top_ = 0, left_ = 0, scale_ = 1, columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> shown_;
};

}  // namespace tilepad
