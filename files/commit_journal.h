// The commit journal of a save, as bytes: the names of a set's journals and
// temporaries, the records a saver writes, and what a journal found on disk
// says. No file is touched here. See docs/deliberate.md, C5, S3.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tilepad {

// What a file holds, as the journal records it: its length and FNV-1a 64 sum.
struct Contents {
    std::uint64_t size = 0;
    std::uint64_t sum = 0xcbf29ce484222325u;
    void Add(const char* bytes, std::size_t count);
    bool operator==(const Contents&) const = default;
};

// Which file stood at a target before the commit. Its change time moves with
// every write, truncation, rename onto it and change of its mode, so another
// program's work shows.
struct Identity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t changed = 0;  // nanoseconds
    bool operator==(const Identity&) const = default;
};

// One file of a commit: entries of the set's folder.
struct JournalFile {
    std::string temp;
    std::string target;
    Contents contents;
    Identity old;
};

struct Journal {
    std::vector<JournalFile> files;  // the commit's
    std::vector<std::string> created;  // temporaries made before it
};

enum class JournalKind {
    Complete,    // written whole: its commit may have reached the renames
    Incomplete,  // cut short while it was written (empty included): nothing was renamed
    Foreign,     // not one this program writes for this set: left alone
};

// A journal of ours is a few hundred bytes; a larger file is none.
inline constexpr std::size_t kMaxJournalBytes = 4096;
// No level file the editor writes comes near this; a journal that records
// a larger one is not ours, and nothing larger is read to judge it.
inline constexpr std::uint64_t kMaxStagedBytes = 512 * 1024;

// Reads a journal's bytes: version 3, the one form this program settles.
// Anything else, an older version's included, is Foreign.
JournalKind ParseJournal(std::string_view text, std::string_view base, Journal& journal);

// The records, each field ending with a NUL (the one byte no entry name can
// hold). The header goes before the first record.
std::string JournalHeader();
std::string NewRecord(std::string_view temp, std::string_view target);
std::string FileRecord(const JournalFile& file);
std::string EndRecord();

// ---- names -----------------------------------------------------------------

// The set an entry belongs to: its name up to the first dot.
std::string BaseOf(std::string_view entry);

// 60 random bits as 12 characters; the bits come from the system's random
// source.
inline constexpr std::size_t kRandomChars = 12;
std::string RandomText(std::uint64_t bits);

// The set's first journal name, a user's own, and one with a random part.
std::string JournalName(std::string_view base);
std::string UserJournalName(std::string_view base, uid_t user);
std::string RandomJournalName(std::string_view base, std::string_view random);

// The set's journal names besides the first one, told apart by their form:
// a user's own is "u" and at most 10 digits, a random part always 12
// characters, so neither can ever be taken for the other.
enum class JournalNameForm { Other, User, Random };
JournalNameForm JournalNameFormOf(std::string_view name, std::string_view base);

// A temporary of target, beside it.
std::string TempName(std::string_view target, std::string_view random);

}  // namespace tilepad
