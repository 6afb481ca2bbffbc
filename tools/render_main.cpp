// tilepad-render [OPTION]... SET
// tilepad-render --sheet OUT.png [-r] [--scale N] SET|FILE|FOLDER...
// tilepad-render --text SET|FILE...
// Draws level file sets as the editor's view shows them right after loading
// them, with the editor's own loading and drawing: one set as a PNG, many
// on one sheet, or one as a text picture for terminals and git diff.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/guarded_main.h"
#include "base/errors.h"
#include "console/screen.h"
#include "editor/view.h"
#include "files/file_names.h"
#include "level/level.h"
#include "level/level_file_set.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/png_output.h"
#include "tools/set_arguments.h"
#include "base/option_table.h"

namespace {

using namespace tilepad;
namespace fs = std::filesystem;

// Main fills one of these through CommandLine and checks the combinations before anything is
// loaded. The option handlers hold references into it, so it has to outlive the table built from
// it and must not be moved in between.
struct RenderCall {
    std::string out, sheet;
    int scale = 1;
    bool aspect = false, noPanel = false, text = false, recursive = false;
    // Which options were given, for the checks of what goes together.
    bool outGiven = false, scaleGiven = false;
};

// Builds the option table with handlers that write straight into call. Handlers only store what
// was given; which options go together is left to Main, because the options may come in any order.
ToolCommandLine CommandLine(RenderCall& call) {
    return {
        "tilepad-render",
        {"[--out FILE.png] [--scale N] [--aspect] [--no-panel] SET",
         "--sheet OUT.png [-r] [--scale N] SET|FILE|FOLDER...", "--text SET|FILE..."},
        "Draws a level file set as the editor shows it right after loading it, with the\n"
        "editor's own loading and drawing, and prints the path it wrote. SET is a level\n"
        "name (NAME for NAME.DAT, NAME.PNT, NAME.ENE) or any of its files.",
        {
            {"--out", "", "FILE.png", "write the picture there (default: the set's name as stored, .png)",
             [&call](const std::string& v) {
                 call.out = v;
                 call.outGiven = true;
                 return std::string();
             }},
            {"--scale", "", "N", "make every pixel N x N, N from 1 to 16",
             [&call](const std::string& v) {
                 // Noted apart from the value, as 1 is also the default: "--text --scale 1" is
                 // still refused in Main, which a test of scale itself would miss.
                 call.scaleGiven = true;
                 return TakeWholeNumber("--scale", v, 1, 16, call.scale);
             }},
            {"--aspect", "", "", "give the picture the 4:3 shape of the original display", SetsFlag(call.aspect)},
            {"--no-panel", "", "", "leave out the status panel: the cells alone", SetsFlag(call.noPanel)},
            {"--sheet", "", "OUT.png", "draw every set given, or in the folders given, on one labelled picture",
             StoresValue(call.sheet)},
            {"--recursive", "-r", "", "with --sheet and a FOLDER, the sets of its subfolders too", SetsFlag(call.recursive)},
            {"--text", "", "", "print a text picture (# ground, p, b, e items, . empty); a FILE alone: that file",
             SetsFlag(call.text)},
        },
        "Exit status: 0 when the picture was made, 1 when a set does not load or the\n"
        "picture cannot be written (the editor's message on standard error), 2 for a\n"
        "wrong call.",
    };
}

// ---- loading -------------------------------------------------------------------

struct Loaded {
    // To be used only while failure is empty: the picture and text functions test failure before
    // they read the level.
    Level level;
    std::string failure;  // the editor's message, "" when it loaded
};

// Turns the two ways a load can fail, a folder that cannot be entered and a ServiceError from the
// reading, into a message in the result. Callers can thus report one bad set and go on to the
// next; any other exception passes through.
Loaded LoadSet(const SetRef& set) {
    Loaded loaded;
    // The set is read by its bare name, without a folder, so this object must stay alive until
    // ReadLevelFileSet is done.
    InSetFolder in(set);
    if (!in.Ok()) {
        loaded.failure = ErrorMessage(err::PathNotFound);
        return loaded;
    }
    try {
        ReadLevelFileSet(loaded.level, set.name);
    } catch (const ServiceError& error) {
        loaded.failure = ErrorMessage(error.Number());
    }
    return loaded;
}

// The file at path, or, as the editor finds level files, the one whose name
// differs from it only in the case of its letters.
std::string FileInAnyCase(const std::string& path) {
    // With the error code given, exists reports a path it cannot look at as missing instead of
    // throwing, and the search by name goes on.
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    const std::size_t slash = path.rfind('/');
    // A name without a slash is looked for in ".", and a file directly under the root keeps "/" as
    // its folder. For "levels/f.dat" the folder is "levels" and the part below becomes "F.DAT".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string part = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Raises only the plain letters a to z; bytes of accented letters stay as they are, whatever
    // the locale.
    for (char& c : part) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // FindEntry takes the name in code page 437, as a level name holds it.
    return JoinHostPath(dir, FindEntry(dir, CodePageNameOf(part).value_or(part)));
}

// See docs/deliberate.md, T5.
// One file of a set alone (as git's textconv hands a file over, under a
// name of its own): read as the set it makes with the other two files of an
// empty level, in a folder of its own, so the editor's loading reads it.
Loaded LoadFileAlone(const std::string& path, int fileIndex) {
    Loaded loaded;
    // Opened before the temporary folder is made, so that a missing file leaves nothing to clear
    // away.
    std::ifstream in(FileInAnyCase(path), std::ios::binary);
    if (!in) {
        loaded.failure = ErrorMessage(err::FileNotFound);
        return loaded;
    }
    // Takes every byte as stored, with no line end conversion, since the copy has to load exactly
    // as the file itself would.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Not const: mkdtemp replaces the six X in place with the name it made, and the set below is
    // built from that result.
    std::string folder = (fs::temp_directory_path() / "tilepad-render-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        loaded.failure = "cannot make a folder to read it in";
        return loaded;
    }
    const SetRef set{folder, "F", "F"};
    try {
        {
            // The inner block ends before LoadSet runs. Leaving it closes the output file first,
            // so its buffered bytes are on disk when they are read back, and then lets go of the
            // folder, which LoadSet enters on its own.
            InSetFolder inFolder(set);
            // Has to come before the copy: it writes the whole set, and after the copy it would
            // replace the file under test with an empty one.
            WriteLevelFileSet(Level{}, "F");
            std::ofstream file(std::string("F") + kLevelFileExtensions[static_cast<std::size_t>(fileIndex)],
                               std::ios::binary | std::ios::trunc);
            file << bytes;
        }
        // LoadSet reports its own ServiceError in the result; the handler below is for one thrown
        // while the set is being written.
        loaded = LoadSet(set);
    } catch (const ServiceError& error) {
        loaded.failure = ErrorMessage(error.Number());
    }
    // Reached after a failed load too. The error code keeps a folder that cannot be removed from
    // throwing away a result already at hand.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return loaded;
}

// Gives the position of the path's extension in kLevelFileExtensions, whatever the case of its
// letters: ".pnt" is compared as ".PNT". The path needs at least four characters, or substr
// throws; PrintTextPictures asks IsLevelFileName first.
int FileIndexOf(const std::string& path) {
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (std::size_t f = 0; f < kLevelFileExtensions.size(); ++f) {
        if (extension == kLevelFileExtensions[f]) return static_cast<int>(f);
    }
    return 0;
}

// ---- the text picture ------------------------------------------------------------

char CellCharacter(int kind) {
    // A kind without a character of its own shows as "?", so the row keeps its length and the
    // columns after it stay in line.
    switch (kind) {
        case Ground: return '#';
        case Present: return 'p';
        case BonusPresent: return 'b';
        case Enemy: return 'e';
        case Empty: return '.';
        default: return '?';
    }
}

std::string Ruler() {
    // Three blanks stand over the two-digit row number and the space that Rows puts before each
    // row, so column 1 of the ruler is above column 1 of the cells.
    std::string ruler = "   ";
    // A tenth column shows its tens digit, another fifth column "+", the rest "-": columns 1 to 10
    // read "----+----1" and column 20 shows "2". The test for ten must come first, as those
    // columns divide by five too.
    for (int c = 1; c <= kLevelColumns; ++c) ruler += c % 10 == 0 ? static_cast<char>('0' + c / 10) : c % 5 == 0 ? '+' : '-';
    return ruler + "\n";
}

std::string RowText(const Level& level, int row) {
    std::string text;
    // Grid columns and rows count from 1, and the column is the first index.
    for (int c = 1; c <= kLevelColumns; ++c) text += CellCharacter(level.levelGrid(c, row));
    return text;
}

// The rows first to last, both included, under a ruler.
std::string Rows(const Level& level, int first, int last) {
    std::string text = Ruler();
    for (int r = first; r <= last; ++r) {
        // Pads one-digit numbers, so that " 9 " and "10 " take the same width and the cells line
        // up with the ruler.
        text += (r < 10 ? " " : "") + std::to_string(r) + " " + RowText(level, r) + "\n";
    }
    return text;
}

// Uses the counters the level keeps from loading and does not count the cells again.
std::string Counts(const Level& level) {
    return "presents " + std::to_string(level.presentsPlaced) + ", bonus presents " +
           std::to_string(level.bonusesPlaced) + ", enemies " + std::to_string(level.enemiesPlaced);
}

// A file alone says only what it holds itself, so that the text of one
// version of it does not depend on the other files beside it.
std::string FileAloneText(const Loaded& loaded, int fileIndex) {
    // In the order of the indexes FileIndexOf returns; a change in the order of
    // kLevelFileExtensions has to be made here as well.
    static const char* const kWhat[] = {"ground file", "items file", "enemies file"};
    std::string text = kWhat[fileIndex];
    if (!loaded.failure.empty()) return text + ": does not load: " + loaded.failure + "\n";
    const Level& level = loaded.level;
    if (fileIndex == 0) {
        // Adds one for each ground cell, which equals the number of columns with ground as long as
        // a column holds at most one such cell.
        int columns = 0;
        for (int c = 1; c <= kLevelColumns; ++c) {
            for (int r = 1; r <= kLevelRows; ++r) columns += level.levelGrid(c, r) == Ground ? 1 : 0;
        }
        return text + ": ground in " + std::to_string(columns) + " of 38 columns\n" + Rows(level, 1, kLevelRows);
    }
    // Without ground every item stands on the floor, row 12: the row shows
    // the columns; their rows come from the ground file.
    text += fileIndex == 1 ? ": presents " + std::to_string(level.presentsPlaced) + ", bonus presents " +
                                 std::to_string(level.bonusesPlaced)
                           : ": enemies " + std::to_string(level.enemiesPlaced);
    text += " (columns only: the rows come from the ground file)\n" + Ruler();
    // The three blanks take the place of a row number, which would mislead here, and keep the
    // cells under the ruler.
    return text + "   " + RowText(level, kLevelRows) + "\n";
}

// One set's text: a heading with the counts and the whole grid, or a single line with the reason
// it does not load.
std::string SetText(const std::string& shown, const Loaded& loaded) {
    std::string text = "level " + shown;
    if (!loaded.failure.empty()) return text + ": does not load: " + loaded.failure + "\n";
    return text + ": " + Counts(loaded.level) + "\n" + Rows(loaded.level, 1, kLevelRows);
}

// Prints a text for each operand and goes on after a failure. The reason then appears twice, in
// the text on standard output and on standard error, and the status becomes 1 for the whole run.
int PrintTextPictures(const std::vector<std::string>& operands) {
    int status = 0;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const std::string& operand = operands[i];
        std::string text;
        std::string failure;
        // A name with a level file's extension is read alone, without the files beside it;
        // anything else is looked up as a set or a folder, which may give several sets.
        if (IsLevelFileName(operand)) {
            const int f = FileIndexOf(operand);
            const Loaded loaded = LoadFileAlone(operand, f);
            text = FileAloneText(loaded, f);
            failure = loaded.failure;
        } else {
            const SetArguments sets = SetsOfArguments({operand}, false);
            for (const SetRef& set : sets.sets) {
                const Loaded loaded = LoadSet(set);
                const std::string ground = SetFilesOnDisk(set)[0];
                // Cutting the four characters of the extension gives the name as stored on disk,
                // "LEVEL1.DAT" becoming "LEVEL1". After a failed load the ground file may not be
                // there, so the name from the command line is shown instead.
                text += SetText(loaded.failure.empty() ? ground.substr(0, ground.size() - 4) : set.shown, loaded);
                // Keeps the first set's failure for standard error; the text holds them all.
                if (failure.empty()) failure = loaded.failure;
            }
            for (const std::string& problem : sets.problems) text += problem + "\n", failure = problem;
        }
        // The blank line goes between pictures only, so the output for a single file starts with
        // its text at once.
        std::cout << (i > 0 ? "\n" : "") << text;
        if (!failure.empty()) {
            std::cerr << "tilepad-render: " << operand << ": " << failure << "\n";
            status = 1;
        }
    }
    return status;
}

// ---- pictures ----------------------------------------------------------------

void StartScreen() {
    // Static because ResetConsole is handed its address: the host has to live on while the drawing
    // functions use the console after this function returns.
    static HeadlessHost host{Script{}};
    ResetConsole(&host);
    SetScreenMode(7);
}

// The stored ground file's name with .png for its extension, "LEVEL1.DAT" giving "LEVEL1.png".
// RenderOne asks for it only after the set has loaded.
std::string DefaultOutput(const SetRef& set) {
    const std::string ground = SetFilesOnDisk(set)[0];
    return ground.substr(0, ground.size() - 4) + ".png";
}

int RenderOne(const RenderCall& call, const SetRef& set) {
    // The console must be set up before the drawing below, and its size is read for the picture
    // afterwards.
    StartScreen();
    const Loaded loaded = LoadSet(set);
    if (!loaded.failure.empty()) {
        std::cerr << "tilepad-render: " << set.shown << ": " << loaded.failure << "\n";
        return 1;
    }
    // What the editor's first pass after loading draws on the cleared screen.
    if (!call.noPanel) ShowStatus(loaded.level);
    DrawLevel(loaded.level);

    const std::string out = call.outGiven ? call.out : DefaultOutput(set);
    std::string why;
    const int width = console.width * call.scale;
    // With --aspect the height is 240 lines in place of the console's own, before scaling:
    // --aspect --scale 2 gives 480. The width stays as it is, so the picture is stretched upright
    // only.
    const int height = (call.aspect ? 240 : console.height) * call.scale;
    if (!WritePicturePng(console, out, why, width, height)) {
        std::cerr << "tilepad-render: " << why << "\n";
        return 1;
    }
    // Printed only once the file is written, so a caller can take the line on standard output as
    // the path of a finished picture.
    std::cout << out << "\n";
    return 0;
}

// See docs/deliberate.md, T5.
// The sheet: each level's cells (columns 1-38, rows 1-12 as the screen
// shows them) under a label with its name, four levels a row.
constexpr int kTileX = 8, kTileY = 16, kTileWidth = kLevelColumns * 8, kTileHeight = 200 - kTileY;
// The label is 8 pixels high, which leaves 2 free above the cells. With 38 columns a tile is 304
// by 184 pixels, and with label and gap a place on the sheet takes 312 by 202.
constexpr int kLabelHeight = 10, kGap = 8, kSheetColumns = 4;
// Indexes into the console's palette, as are the sheet's pixels; they become RGB only when the
// sheet is written.
constexpr int kSheetBackground = 8, kLabelColour = 15, kFailureColour = 12;

struct Sheet {
    int width, height;
    std::vector<std::uint8_t> pixels;  // palette colours
    // Pixels lie row after row. There is no range check, and an x past the width would land in the
    // next row, so callers keep their boxes inside the sheet. The cast makes the product a size_t
    // before it can overflow an int.
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Copies a box of the console onto the sheet; colour 0 of a label becomes
// the sheet's background.
void CopyBox(Sheet& sheet, int toX, int toY, int fromX, int fromY, int w, int h, bool label) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The mask keeps the colour within 0 to 15.
            const std::uint8_t c = console.Pixel(fromX + x, fromY + y) & 15;
            sheet.At(toX + x, toY + y) = label && c == 0 ? kSheetBackground : c;
        }
    }
}

// Draws the text in the console's top left corner and copies it from there. This wipes the
// console, so a label has to be finished before its level is drawn.
void DrawLabel(Sheet& sheet, int x, int y, const std::string& text, int colour) {
    ClearScreen();
    SetTextColour(colour);
    SetTextPosition(1, 1);
    // Characters are 8 pixels wide, so 304 / 8 = 38 of them fit; a longer name or message is cut
    // and cannot run into the next tile.
    tilepad::PrintText(text.substr(0, kTileWidth / 8), false);
    CopyBox(sheet, x, y, 0, 0, kTileWidth, 8, true);
}

int RenderSheet(const RenderCall& call, const std::vector<std::string>& operands) {
    const SetArguments given = SetsOfArguments(operands, call.recursive);
    int status = 0;
    // An operand that gives no set is reported and spoils the exit status, but the sets that were
    // found are still drawn.
    for (const std::string& problem : given.problems) {
        std::cerr << "tilepad-render: " << problem << "\n";
        status = 1;
    }
    if (given.sets.empty()) return 1;
    const int n = static_cast<int>(given.sets.size());
    // Rounds the rows up: 5 sets give 4 columns and (5 + 3) / 4 = 2 rows. Fewer than four sets
    // make the sheet narrower.
    const int columns = std::min(n, kSheetColumns), rows = (n + kSheetColumns - 1) / kSheetColumns;
    const int cellW = kTileWidth + kGap, cellH = kLabelHeight + kTileHeight + kGap;
    // The extra gap is the left and top margin; each place brings its own right and bottom one.
    // Five sets give 8 + 4 * 312 = 1256 by 8 + 2 * 202 = 412 pixels.
    Sheet sheet{kGap + columns * cellW, kGap + rows * cellH, {}};
    // Filled before any drawing, so gaps, unused places and the tiles of failed sets show the
    // background.
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, kSheetBackground);

    StartScreen();
    for (int i = 0; i < n; ++i) {
        const SetRef& set = given.sets[static_cast<std::size_t>(i)];
        // Fills row by row: i = 5 is the second place of the second row, at x = 8 + 312 = 320 and
        // y = 8 + 202 = 210.
        const int x = kGap + (i % kSheetColumns) * cellW, y = kGap + (i / kSheetColumns) * cellH;
        const Loaded loaded = LoadSet(set);
        if (!loaded.failure.empty()) {
            std::cerr << "tilepad-render: " << set.shown << ": " << loaded.failure << "\n";
            status = 1;
            // A set that fails keeps its place, with the reason as its label, so the others stay
            // where their index puts them.
            DrawLabel(sheet, x, y, set.shown + ": " + loaded.failure, kFailureColour);
            continue;
        }
        DrawLabel(sheet, x, y, set.shown, kLabelColour);
        // Takes the label text off the console, which would otherwise remain beneath the level.
        ClearScreen();
        DrawLevel(loaded.level);
        CopyBox(sheet, x, y + kLabelHeight, kTileX, kTileY, kTileWidth, kTileHeight, false);
    }

    const int scale = call.scale;
    // Three bytes for each scaled pixel. The cast stands first so the whole product is computed as
    // size_t; both sides grow with the scale, so 16 needs 256 times the memory of 1.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(sheet.width) * scale * sheet.height * scale * 3);
    std::size_t k = 0;
    for (int y = 0; y < sheet.height * scale; ++y) {
        for (int x = 0; x < sheet.width * scale; ++x) {
            // The division repeats each sheet pixel scale times in both directions: at scale 3, x
            // = 0, 1 and 2 all read sheet column 0.
            const Rgb colour = console.palette[sheet.At(x / scale, y / scale)];
            rgb[k++] = colour.r;
            rgb[k++] = colour.g;
            rgb[k++] = colour.b;
        }
    }
    std::string why;
    if (!WriteRgbPng(rgb, sheet.width * scale, sheet.height * scale, call.sheet, why)) {
        std::cerr << "tilepad-render: " << why << "\n";
        return 1;
    }
    std::cout << call.sheet << "\n";
    // May be 1 although the sheet was written, when an operand or a set failed on the way.
    return status;
}

}  // namespace

static int Main(int argc, char** argv) {
    RenderCall call;
    const ToolCommandLine line = CommandLine(call);
    std::vector<std::string> operands;
    // A code from the parser ends the program at once; otherwise operands holds the words that are
    // not options.
    if (auto code = ParseCommandLine(line, {argv + 1, argv + argc}, operands, std::cout, std::cerr)) return *code;
    const bool sheet = !call.sheet.empty();
    if (sheet && call.text) return WrongCall(line, "--sheet and --text draw differently: give one", std::cerr);
    if ((sheet || call.text) && (call.outGiven || call.aspect || call.noPanel)) {
        return WrongCall(line, "--out, --aspect and --no-panel are for one set's picture", std::cerr);
    }
    if (call.text && (call.scaleGiven || call.recursive)) {
        return WrongCall(line, "--text takes no --scale and no -r", std::cerr);
    }
    if (!sheet && !call.text && call.recursive) return WrongCall(line, "-r is for --sheet", std::cerr);
    // The code below relies on this: operands[0] is read without another test.
    if (operands.empty()) return WrongCall(line, "no SET given", std::cerr);
    if (call.text) return PrintTextPictures(operands);
    if (sheet) return RenderSheet(call, operands);
    // Comes after the text and sheet branches, as those take any number of operands.
    if (operands.size() > 1) return WrongCall(line, "one SET only (--sheet draws many)", std::cerr);
    const SetArguments given = SetsOfArguments(operands, false);
    if (given.sets.size() != 1) {
        return WrongCall(line, operands[0] + " is a folder: --sheet draws the sets in it", std::cerr);
    }
    return RenderOne(call, given.sets[0]);
}

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad-render", [&] { return Main(argc, argv); });
}
