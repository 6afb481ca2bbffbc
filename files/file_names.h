// The name rules: how a file name the editor is given becomes a full name of
// a drive, directory parts and an 8.3 file part, all upper case; and where
// that full name lives on the host, whose one drive is C:.
#pragma once

#include <optional>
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

// The entry of dir that the part names: the part's host name when it
// exists, else its code page bytes as they are (how sets were stored before
// host names were UTF-8), else the first existing entry (in byte order) equal
// to either with a to z taken as A to Z, else the host name (a file to be
// created). See docs/deliberate.md, N1.
std::string FindEntry(const std::string& dir, const std::string& part);

// Host file names are UTF-8: a name part's code page 437 characters become
// their Unicode characters in UTF-8 (ASCII stays as it is), so `CAF\x90` is
// the host's "CAFÉ". See docs/deliberate.md, N1.
std::string HostNameOf(std::string_view part);

// The code page 437 bytes of a host file name (UTF-8), the way back from
// HostNameOf; none when a character has no code, or it is no UTF-8.
std::optional<std::string> CodePageNameOf(std::string_view hostName);

// An imported host file's name (one part, UTF-8, as a browser or a file
// manager gives it) as the name rules would store it: the 8.3 name in upper
// case, counted in code page 437 characters. The one rule every host's import
// uses (the web build calls it through its module). See docs/deliberate.md, N2.
struct ImportedName {
    bool usable = false;    // false: no level file name can stand for it
    std::string codePage;   // "CAF\x90.DAT": the name as the editor's level names hold it
    std::string hostName;   // "CAFÉ.DAT": the name its file bears on the host (UTF-8)
    bool cut = false;       // its base had more than 8 characters and was cut to 8
};
ImportedName NameOfImportedFile(std::string_view hostName);

// An entry of a host directory.
struct HostEntry {
    std::string dir;
    std::string entry;
};

// Where the file of entry in dir really lives: a symbolic link is followed
// (link by link) to the entry it names, so a save replaces the file the link
// points to and the link stays. Raises 76 for a loop of links.
// See docs/deliberate.md, S6.
HostEntry FollowLinks(const std::string& dir, const std::string& entry, const std::source_location& site);

// Where a full name's file is on the host, found once for every file service:
// the entry the name gives (LocateOnHost, FindEntry) and the entry its links
// lead to (FollowLinks).
struct HostFile {
    HostEntry named;
    HostEntry real;
};
HostFile LocateFile(const FileName& name, const std::source_location& site);

// dir + "/" + entry, without doubling the slash of the root.
std::string JoinHostPath(const std::string& dir, const std::string& entry);

}  // namespace tilepad
