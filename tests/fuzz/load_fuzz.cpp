// Loading a level file set from arbitrary bytes: the input is split at 0xFF
// bytes into the ground, items and enemies files (a missing part is a
// missing file). Whatever they hold, the load must end, stay inside the
// grid, leave only the five cell kinds and close its channels.
#include <cstdint>

#include "base/errors.h"
#include "files/files.h"
#include "level/level.h"
#include "level/level_file_set.h"
#include "tests/fuzz/fuzz_set.h"

namespace {

using namespace tilepad;
using fuzz::Fail;

bool IsCellKind(std::int16_t value) {
    return value == Empty || value == Enemy || value == Present || value == BonusPresent || value == Ground;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InScratchDirectory scratch;
    fuzz::WriteSet(data, size);

    Level level;
    try {
        ReadLevelFileSet(level, fuzz::kSetName);
    } catch (const ServiceError&) {
        // A refused set is a normal outcome.
    }

    for (int y = 0; y < kGridRows; ++y) {
        for (int x = 0; x < kGridColumns; ++x) {
            if (!IsCellKind(level.levelGrid(x, y))) Fail("a cell holds no cell kind");
        }
        // Column 0 lies outside the level: nothing may land there.
        if (level.levelGrid(0, y) != Empty) Fail("a write into column 0");
    }
    for (int x = 1; x <= kLevelColumns; ++x) {
        int grounds = 0;
        for (int y = 1; y <= kLevelRows; ++y) grounds += level.levelGrid(x, y) == Ground;
        if (grounds > 1) Fail("two ground cells in one column");
    }
    if (level.cursor.x != 1 || level.cursor.y != 1) Fail("the cursor is not at (1, 1)");

    // Every channel must be free again, failure or not.
    for (int channel = 1; channel <= 3; ++channel) {
        try {
            OpenForInput(fuzz::kProbeName, channel);
            CloseFile(channel);
        } catch (const ServiceError& error) {
            if (error.Number() == err::FileAlreadyOpen) Fail("a channel was left open");
            Fail("the probe file cannot be opened");
        }
    }
    return 0;
}
