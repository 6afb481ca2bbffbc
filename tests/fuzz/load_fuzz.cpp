// Loading a level file set from arbitrary bytes: the input is split at 0xFF
// bytes into the ground, items and enemies files (a missing part is a
// missing file). Whatever they hold, the load must end, stay inside the
// grid, leave only the five cell kinds and close its channels.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "files/files.h"
#include "level/level.h"
#include "level/level_file_set.h"

namespace {

using namespace tilepad;

void Fail(const char* why) {
    std::fprintf(stderr, "load_fuzz: %s\n", why);
    __builtin_trap();
}

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) Fail("cannot write a scratch file");
    if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail("cannot write a scratch file");
    std::fclose(file);
}

// The files live in a scratch directory of their own, made once; the
// current directory goes there only while an input runs, since libFuzzer
// names its corpus and artifacts relative to where it started.
class InScratchDirectory {
public:
    InScratchDirectory() {
        static const std::string scratch = [] {
            char pattern[] = "/tmp/tilepad-load-fuzz-XXXXXX";
            if (mkdtemp(pattern) == nullptr) Fail("no scratch directory");
            return std::string(pattern);
        }();
        home_ = open(".", O_RDONLY | O_DIRECTORY);
        if (home_ < 0 || chdir(scratch.c_str()) != 0) Fail("cannot enter the scratch directory");
        WriteFile("PROBE.DAT", nullptr, 0);
    }
    ~InScratchDirectory() {
        if (fchdir(home_) != 0) Fail("cannot leave the scratch directory");
        close(home_);
    }
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int home_ = -1;
};

bool IsCellKind(std::int16_t value) {
    return value == Empty || value == Enemy || value == Present || value == BonusPresent || value == Ground;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InScratchDirectory scratch;
    const char* names[] = {"FUZZ.DAT", "FUZZ.PNT", "FUZZ.ENE"};
    std::size_t start = 0;
    int part = 0;
    for (; part < 3 && start <= size; ++part) {
        std::size_t end = start;
        while (end < size && data[end] != 0xFF) ++end;
        WriteFile(names[part], data + start, end - start);
        start = end + 1;
    }
    for (; part < 3; ++part) std::remove(names[part]);

    Level level;
    try {
        ReadLevelFileSet(level, "fuzz");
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
            OpenForInput("PROBE.DAT", channel);
            CloseFile(channel);
        } catch (const ServiceError& error) {
            if (error.Number() == err::FileAlreadyOpen) Fail("a channel was left open");
            Fail("the probe file cannot be opened");
        }
    }
    return 0;
}
