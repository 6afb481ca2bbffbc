// The file operations a save and the settling of its set's journals need, on
// one open handle of the set's folder: every file is one of its entries, looked
// at and acted on through that handle (openat, fstatat, renameat, unlinkat),
// so no path can be changed between a look and the act. Failures are errno
// values; what they mean for the editor is the caller's to say.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/commit_journal.h"

namespace tilepad {

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1);

private:
    int fd_;
};

// A set's folder, open.
struct Folder {
    Descriptor fd;
    struct stat st {};
    bool readable = false;  // opened for reading (a save's, to flush it), else only as a path

    // A save opens its folder for reading; an open only as a path, which a
    // folder that may be searched but not listed allows.
    int Open(const std::string& dir, bool forReading);
    // Whether we may write it (create, rename, remove entries).
    bool Writable() const;
    // The entry's own status (a link is not followed).
    int Status(const std::string& entry, struct stat& st) const;
    // Opens an entry (openat's flags and mode); -1 and errno on failure.
    int OpenEntry(const std::string& entry, int flags, mode_t mode = 0) const;
    int Rename(const std::string& from, const std::string& to) const;
    int Remove(const std::string& entry) const;
    // Flushes its entries (the renames and creations in it) to disk.
    int Sync() const;
    // The names of its entries that keep (given each name) says to keep.
    template <class Keep>
    int List(std::vector<std::string>& names, Keep keep) const;

private:
    // Calls found with each entry's name; found gives false to stop.
    int EachEntry(bool (*found)(void* context, std::string_view name), void* context) const;
};

template <class Keep>
int Folder::List(std::vector<std::string>& names, Keep keep) const {
    struct Context {
        std::vector<std::string>& names;
        Keep& keep;
    } context{names, keep};
    return EachEntry(
        [](void* c, std::string_view name) {
            auto& [out, keepIt] = *static_cast<Context*>(c);
            if (keepIt(name)) out.emplace_back(name);
            return true;
        },
        &context);
}

// Whether entry of dir exists, looked at by its path before the folder is
// opened: only to tell whether there is anything to open it for, never to act.
bool EntryExists(const std::string& dir, const std::string& entry);

// Which file a status is.
Identity IdentityOf(const struct stat& st);

// Reads fd from its start; stops once more than limit bytes were seen, as then
// it cannot match anyway.
int ReadContents(int fd, Contents& out, std::uint64_t limit);

// The contents of a regular file of the folder: 0, ENOENT when it is not
// there, another errno value (EPERM for anything that is not a regular file,
// a link, or a file of another user than owner when one is given).
int ContentsOf(const Folder& folder, const std::string& entry, Contents& out, std::uint64_t limit,
               const uid_t* owner);

// Reads a whole small file: EFBIG when it holds more than limit bytes.
int ReadSmallFile(int fd, std::size_t limit, std::string& text);

int WriteAll(int fd, std::string_view bytes, off_t offset);

// Flushes a file to disk.
int SyncFile(int fd);

// Takes fd's lock without waiting: 0, EWOULDBLOCK when another holds it, or
// another errno value (a file system without locks).
int TryLock(int fd);

// 64 bits from the system's random source.
int RandomBits(std::uint64_t& bits);

}  // namespace tilepad
