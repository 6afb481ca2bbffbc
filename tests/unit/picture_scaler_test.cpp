// The picture's scaling into the window: 4:3 letterbox, exact blocks at
// integer steps, equal weight for every source row elsewhere, and redraws
// of only what changed that match a full redraw.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/screen.h"
#include "platform/shared/picture_scaler.h"

namespace tilepad {
namespace {

// Renders test pictures into plain memory and checks the resulting pixels, and tests the fitting
// and weighting steps on their own. Pattern fills a Console, Surface owns the window's bytes and
// lends them out through Target, and PictureScaler::Render draws from one to the other and returns
// the rectangle it changed. The scaler remembers what it drew last, so tests of partial redraws
// keep one scaler and one surface together across calls. New surfaces are filled with 0xAB, so a
// pixel that Render left out does not pass for black. The pointer from Target is good as long as
// bytes is not resized.
struct Surface {
    int width, height, bpp;
    std::vector<std::uint8_t> bytes;
    Surface(int w, int h, int bytesPerPixel = 4, std::uint8_t fill = 0xAB)
        : width(w), height(h), bpp(bytesPerPixel), bytes(static_cast<std::size_t>(w) * h * bytesPerPixel, fill) {}
    PixelTarget Target() {
        PixelTarget t;
        t.pixels = bytes.data();
        t.pitch = width * bpp;
        t.width = width;
        t.height = height;
        t.bytesPerPixel = bpp;
        return t;
    }
    std::uint32_t At(int x, int y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, &bytes[(static_cast<std::size_t>(y) * width + x) * bpp], static_cast<std::size_t>(bpp));
        return v;
    }
};

std::uint32_t Xrgb(int colour) {
    const Rgb& c = kDefaultPalette[colour];
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

// A mode 7 picture with a pattern that differs in every row and column.
std::unique_ptr<Console> Pattern(int width = 320, int height = 200) {
    auto screen = std::make_unique<Console>();
    screen->screenMode = width == 320 ? 7 : 12;
    screen->width = width;
    screen->height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) screen->Pixel(x, y) = static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16);
    return screen;
}

TEST(Scaling, FourByThreeAreaCentred) {
    struct Case {
        int w, h;
        PixelRect area;
    };
    // The tighter side decides: 1280 x 1000 is limited by its width, giving 1280 * 3 / 4 = 960
    // rows and (1000 - 960) / 2 = 20 above. At 161 x 120 one column is left over, and the halved
    // offset rounds down to 0.
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},    {1280, 1000, {0, 20, 1280, 960}}, {1000, 600, {100, 0, 800, 600}},
        {1920, 1080, {240, 0, 1440, 1080}}, {161, 120, {0, 0, 160, 120}},
    };
    for (const Case& c : cases) {
        const PixelRect r = FitFourByThree(c.w, c.h);
        EXPECT_EQ(r.x, c.area.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.area.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.area.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.area.h) << c.w << "x" << c.h;
    }
}

TEST(Scaling, EverySourcePixelGetsTheSameShare) {
    struct Case {
        int source, output;
    };
    for (const Case c : {Case{200, 720}, Case{320, 960}, Case{480, 720}, Case{200, 1080}, Case{640, 300},
                         Case{200, 199}, Case{480, 481}}) {
        AxisTaps taps;
        taps.Build(c.source, c.output);
        std::vector<long> share(static_cast<std::size_t>(c.source), 0);
        for (int o = 0; o < c.output; ++o) {
            int sum = 0;
            for (int t = 0; t < taps.Count(o); ++t) {
                sum += taps.Weights(o)[t];
                share[taps.First(o) + t] += taps.Weights(o)[t];
            }
            // Weights are parts of 256, so a flat area keeps its exact colour when blended.
            ASSERT_EQ(sum, 256) << c.source << " -> " << c.output << " at " << o;
        }
        // Each source pixel's share is output/source pixels, within the
        // rounding of its two boundary pixels.
        const double ideal = 256.0 * c.output / c.source;
        // For 200 rows to 720 the ideal is 256 * 720 / 200 = 921.6, which whole weights cannot hit
        // exactly; hence the tolerance.
        for (int s = 0; s < c.source; ++s) {
            EXPECT_NEAR(static_cast<double>(share[s]), ideal, 2.0) << c.source << " -> " << c.output << " row " << s;
        }
    }
}

TEST(Scaling, IntegerStepsGiveExactBlocks) {
    // Mode 12 at 1280 x 960: 2 x 2 blocks, no blended pixel anywhere.
    auto screen = Pattern(640, 480);
    Surface surface(1280, 960);
    PictureScaler scaler;
    scaler.Render(*screen, surface.Target(), true);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x) ASSERT_EQ(surface.At(x, y), Xrgb(screen->Pixel(x / 2, y / 2))) << x << "," << y;
}

TEST(Scaling, ModeSevenAt960x720BlendsOnlyBoundaryRows) {
    auto screen = Pattern();
    Surface surface(960, 720);
    PictureScaler scaler;
    scaler.Render(*screen, surface.Target(), true);
    int blendedRows = 0;
    for (int y = 0; y < 720; ++y) {
        // Rows wholly inside one source row (3.6 window rows each) are exact;
        // columns are 3 each, exact everywhere.
        const int first = y * 200 / 720, last = ((y + 1) * 200 - 1) / 720;
        // Window row 3 spans source rows 3 * 200 / 720 = 0 to (4 * 200 - 1) / 720 = 1, so it
        // blends two. The - 1 keeps a row ending right on a boundary, such as row 17, out of the
        // count.
        if (first != last) {
            ++blendedRows;
            continue;
        }
        for (int x = 0; x < 960; ++x) ASSERT_EQ(surface.At(x, y), Xrgb(screen->Pixel(x / 3, first))) << x << "," << y;
    }
    // 18 window rows show 5 source rows, and 720 / 18 = 40 groups of 4 give 160.
    EXPECT_EQ(blendedRows, 160);  // 4 source boundaries in every 18 window rows
}

TEST(Scaling, LetterboxIsBlackOverWhateverWasThere) {
    auto screen = Pattern();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) screen->Pixel(x, y) = 15;
    Surface surface(1280, 1000);
    PictureScaler scaler;
    const PixelRect changed = scaler.Render(*screen, surface.Target(), false);  // first render: all of it
    EXPECT_EQ(changed.w, 1280);
    EXPECT_EQ(changed.h, 1000);
    for (int x = 0; x < 1280; x += 5) {
        // Rows 19 and 980 touch the picture, which covers 20 to 979, so a bar one row short or
        // long fails.
        for (int y : {0, 19, 980, 999}) EXPECT_EQ(surface.At(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        for (int y : {20, 500, 979}) EXPECT_EQ(surface.At(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
    }
}

TEST(Scaling, RedrawOfChangesMatchesAFullDraw) {
    // The window shows about 3.5 rows per source row, so a changed pixel also alters blended
    // pixels at its edges, which the partial redraw has to include.
    for (PixelRect box : {PixelRect{0, 0, 1, 1}, PixelRect{319, 199, 1, 1}, PixelRect{8, 16, 9, 17},
                          PixelRect{100, 0, 1, 200}, PixelRect{0, 57, 320, 2}}) {
        auto screen = Pattern();
        Surface incremental(1000, 700);
        PictureScaler scaler;
        scaler.Render(*screen, incremental.Target(), true);
        EXPECT_TRUE(scaler.Render(*screen, incremental.Target(), false).Empty());  // nothing changed
        // 15 - c never equals c for a whole c, so each pixel in the box really changes.
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) screen->Pixel(x, y) = static_cast<std::uint8_t>(15 - screen->Pixel(x, y));
        const std::vector<std::uint8_t> before = incremental.bytes;
        const PixelRect changed = scaler.Render(*screen, incremental.Target(), false);

        Surface full(1000, 700);
        PictureScaler fresh;
        fresh.Render(*screen, full.Target(), true);
        ASSERT_EQ(incremental.bytes, full.bytes) << "box at " << box.x << "," << box.y;
        // Every pixel that differs from before lies in the reported rectangle.
        for (int y = 0; y < 700; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * 1000 + x) * 4;
                if (std::memcmp(&before[i], &full.bytes[i], 4) == 0) continue;
                ASSERT_TRUE(x >= changed.x && x < changed.x + changed.w && y >= changed.y && y < changed.y + changed.h)
                    << x << "," << y << " outside the update for the box at " << box.x << "," << box.y;
            }
        }
    }
}

TEST(Scaling, PaletteChangeRedrawsEverything) {
    auto screen = Pattern();
    Surface surface(960, 720);
    PictureScaler scaler;
    scaler.Render(*screen, surface.Target(), true);
    // No pixel index changes here; the scaler has to notice the palette itself.
    screen->palette[0] = {10, 20, 30};
    const PixelRect changed = scaler.Render(*screen, surface.Target(), false);
    EXPECT_EQ(changed.w, 960);
    EXPECT_EQ(changed.h, 720);
    EXPECT_EQ(surface.At(0, 0) & 0xFFFFFF, 0x0A141Eu);  // pixel (0, 0) of the pattern is colour 0
}

TEST(Scaling, SixteenBitSurface) {
    auto screen = Pattern();
    screen->Pixel(0, 0) = 12;  // light red 255, 85, 85
    Surface surface(960, 720, 2);
    PixelTarget target = surface.Target();
    // Five bits of red, six of green, five of blue: the loss is the bits dropped from 8, the shift
    // the place in the word. 255 >> 3 = 31, 85 >> 2 = 21 and 85 >> 3 = 10.
    target.rShift = 11;
    target.gShift = 5;
    target.bShift = 0;
    target.rLoss = 3;
    target.gLoss = 2;
    target.bLoss = 3;
    PictureScaler scaler;
    scaler.Render(*screen, target, true);
    EXPECT_EQ(surface.At(0, 0), (31u << 11) | (21u << 5) | 10u);
    // (2, 2) still lies wholly inside source pixel (0, 0), which covers 3 columns and 3.6 rows.
    EXPECT_EQ(surface.At(2, 2), surface.At(0, 0));
}

}  // namespace
}  // namespace tilepad
