/*
 * Wraps POSIX calls so that failures come back as errno values, mostly with 0 for success. A
 * Folder has to be opened first, since its other methods work relative to the descriptor that Open
 * stores. The free functions below take plain descriptors: ContentsOf opens an entry through a
 * Folder, checks what it got and passes the descriptor to ReadContents. Reads and writes carry
 * their own offsets, so they neither use nor move a descriptor's file position.
 */
#include "files/set_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tilepad {

void Descriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int Folder::Open(const std::string& dir, bool forReading) {
    readable = forReading;
    // An O_PATH descriptor serves as a base for the *at calls but cannot be flushed or listed,
    // which is why Sync and EachEntry open "." anew.
    fd.Reset(::open(dir.c_str(), (forReading ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) return errno;
    if (::fstat(fd.Get(), &st) != 0) return errno;
    return 0;
}

// AT_EACCESS tests the effective user, the one that counts when entries are really created or
// renamed.
bool Folder::Writable() const { return ::faccessat(fd.Get(), ".", W_OK, AT_EACCESS) == 0; }

int Folder::Status(const std::string& entry, struct stat& status) const {
    return ::fstatat(fd.Get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Folder::OpenEntry(const std::string& entry, int flags, mode_t mode) const {
    return ::openat(fd.Get(), entry.c_str(), flags, mode);
}

int Folder::Rename(const std::string& from, const std::string& to) const {
    return ::renameat(fd.Get(), from.c_str(), fd.Get(), to.c_str()) == 0 ? 0 : errno;
}

int Folder::Remove(const std::string& entry) const {
    return ::unlinkat(fd.Get(), entry.c_str(), 0) == 0 ? 0 : errno;
}

int Folder::Sync() const {
    Descriptor opened;
    int syncFd = fd.Get();
    if (!readable) {
        opened.Reset(::openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.Get() < 0) return errno;
        syncFd = opened.Get();
    }
    if (::fsync(syncFd) != 0 && errno != EINVAL) return errno;  // some file systems cannot, and need not
    return 0;
}

int Folder::EachEntry(bool (*found)(void*, std::string_view), void* context) const {
    // A fresh descriptor has its own read position, so each listing starts at the first entry, and
    // closedir can close it without touching fd.
    const int listed = ::openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(listed >= 0 ? ::fdopendir(listed) : nullptr, ::closedir);
    if (!listing) {
        // Saved first, because close may overwrite errno. When fdopendir fails, listed still
        // belongs to this method.
        const int e = errno;
        if (listed >= 0) ::close(listed);
        return e;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!found(context, entry->d_name)) break;
    }
    return 0;
}

// Only ENOENT counts as absent; after another failure, such as EACCES, the answer is true.
bool EntryExists(const std::string& dir, const std::string& entry) {
    struct stat st {};
    return ::fstatat(AT_FDCWD, (dir + "/" + entry).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

Identity IdentityOf(const struct stat& st) {
    return Identity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

int ReadContents(int fd, Contents& out, std::uint64_t limit) {
    char block[4096];
    off_t offset = 0;
    // With a limit of 5000, a 10000-byte file is read to 8192 bytes and no further.
    while (out.size <= limit) {
        const ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        out.Add(block, static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

int ContentsOf(const Folder& folder, const std::string& entry, Contents& out, std::uint64_t limit,
               const uid_t* owner) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, which the S_ISREG test then
    // refuses. With an owner given, O_NOFOLLOW makes a link fail with ELOOP, reported as EPERM.
    const Descriptor fd(folder.OpenEntry(entry, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                    (owner != nullptr ? O_NOFOLLOW : 0)));
    if (fd.Get() < 0) return errno == ELOOP ? EPERM : errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || (owner != nullptr && st.st_uid != *owner)) return EPERM;
    return ReadContents(fd.Get(), out, limit);
}

int ReadSmallFile(int fd, std::size_t limit, std::string& text) {
    // The extra byte reveals an oversized file: with limit 100, filling 101 bytes gives EFBIG,
    // while exactly 100 pass.
    text.assign(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + filled, text.size() - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) return EFBIG;
    text.resize(filled);
    return 0;
}

int WriteAll(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

int SyncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int RandomBits(std::uint64_t& bits) {
    unsigned char bytes[8];
    // getentropy: the web version's C library has it too.
    if (::getentropy(bytes, sizeof bytes) != 0) return errno;
    bits = 0;
    for (const unsigned char b : bytes) bits = bits << 8 | b;
    return 0;
}

}  // namespace tilepad
