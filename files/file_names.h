// The name rules: how a file name the editor is given becomes a full name of
// a drive, directory parts and an 8.3 file part, all upper case; and where
// that full name lives on the host, whose one drive is C:.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tilepad {

// The full name a file name stands for.
struct FileName {
    // "C:\DIR\NAME.EXT": the typed parts after the current directory, which
    // counts as the root here, or the whole path when the name gave the root.
    std::string fullName;
    // The drive letter as typed (upper case); only C: exists on the host.
    char drive = 'C';
    bool fromRoot = false;
    // ".." parts that left the typed parts and climb up from the current
    // directory (names not from the root only).
    int climbs = 0;
    // Directory parts and, last, the file part; upper case, 8.3.
    std::vector<std::string> parts;
};

inline constexpr std::size_t kMaxFullNameBytes = 129;

// Applies the rules in their order; a name that breaks one raises its error
// (52 empty, 68 device or a drive asked for its current directory, 64 the
// rest) before any file is touched. A drive other than C: with a root passes
// here and fails with 68 where it is looked up on the host.
FileName ApplyNameRules(std::string_view name, const std::source_location& site);

// Where a full name lives on the host: its directory, found part by part
// among the existing entries (case-insensitively, the exact upper-case name
// first), and the upper-case file part still to be looked up there. Raises
// 76 for a missing directory or a non-directory on the path, 64 for ".."
// above the host's root, 68 for a drive other than C:, and the host's other
// failures by their kind.
struct HostName {
    std::string dir;   // host path of the directory ("/", ".", "../A", ...)
    std::string part;  // the file part as the rules made it; empty: the directory itself
};
HostName LocateOnHost(const FileName& name, const std::source_location& site);

// The entry of dir that the part names: the exact name when it exists, else
// the first existing entry (in byte order) equal to it with a to z taken as
// A to Z, else the part itself (a file to be created).
std::string FindEntry(const std::string& dir, const std::string& part);

// dir + "/" + entry, without doubling the slash of the root.
std::string JoinHostPath(const std::string& dir, const std::string& entry);

}  // namespace tilepad
