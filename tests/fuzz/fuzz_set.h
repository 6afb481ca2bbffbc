// Arbitrary bytes as a level file set, for the fuzz targets that load one:
// the input is split at 0xFF bytes into the ground, items and enemies files
// (a missing part is a missing file), written in a scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tilepad::fuzz {

// The set's name as the load screen is given it, and its files on the host.
inline constexpr const char* kSetName = "fuzz";
inline constexpr const char* kFileNames[] = {"FUZZ.DAT", "FUZZ.PNT", "FUZZ.ENE"};
inline constexpr const char* kProbeName = "PROBE.DAT";  // an empty file

[[noreturn]] void Fail(const char* why);

// The scratch directory, made once, is the current directory only while an
// input runs, since libFuzzer names its corpus and artifacts relative to
// where it started.
class InScratchDirectory {
public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int home_ = -1;
};

struct SetFiles {
    std::optional<std::string> parts[3];  // each file's bytes, or none
};

// Writes the set the input makes in the current directory.
SetFiles WriteSet(const std::uint8_t* data, std::size_t size);

}  // namespace tilepad::fuzz
