// Loaded into the editor with LD_PRELOAD: counts the system calls it makes on
// a level set's files, their temporaries and journals and their folder, and
// fails one of them on request.
//   TILEPAD_FAULT_LOG=FILE    one line per counted call: its name and path
//   TILEPAD_FAULT_ONLY=NAME   count only calls of that function
//   TILEPAD_FAULT_AT=N        the N-th counted call (from 1) ...
//   TILEPAD_FAULT_ERRNO=E     ... fails with errno E (number), or with
//                             "kill" the process dies there by SIGKILL
// A counted call is one on a path holding "LEVEL1" or on ".", on a descriptor
// opened from such a path, or getentropy. The calls relative to a folder's
// descriptor (openat, fstatat, renameat, unlinkat) count by the entry's name.
//   TILEPAD_FAULT_ENTROPY=HEX the random bytes getentropy gives, each of
//                             them HEX (a pinned random source)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The shim's functions bear the names of the calls they stand in for.
#pragma GCC diagnostic ignored "-Wshadow"

namespace {

constexpr int kMaxFd = 4096;
bool tracked[kMaxFd];
long counted = 0;
long failAt = -1;
int failErrno = 0;
bool killThere = false;
const char* only = nullptr;
int logFd = -1;
bool ready = false;

template <class F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Init() {
    if (ready) return;
    ready = true;
    if (const char* at = std::getenv("TILEPAD_FAULT_AT")) failAt = std::atol(at);
    if (const char* e = std::getenv("TILEPAD_FAULT_ERRNO")) {
        killThere = std::strcmp(e, "kill") == 0;
        failErrno = std::atoi(e);
    }
    only = std::getenv("TILEPAD_FAULT_ONLY");
    if (const char* log = std::getenv("TILEPAD_FAULT_LOG")) {
        using Open = int (*)(const char*, int, ...);
        logFd = Real<Open>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
}

bool CountedPath(const char* path) {
    return path != nullptr && (std::strstr(path, "LEVEL1") != nullptr || std::strcmp(path, ".") == 0);
}
bool CountedFd(int fd) { return fd >= 0 && fd < kMaxFd && tracked[fd]; }

// Whether this call fails; errno is set when it does.
bool Fails(const char* name, const char* what) {
    Init();
    if (only != nullptr && std::strcmp(only, name) != 0) return false;
    ++counted;
    if (logFd >= 0) {
        char line[512];
        const int n = std::snprintf(line, sizeof line, "%s %s\n", name, what != nullptr ? what : "");
        using Write = ssize_t (*)(int, const void*, size_t);
        if (n > 0) Real<Write>("write")(logFd, line, static_cast<size_t>(n < 512 ? n : 511));
    }
    if (counted != failAt) return false;
    if (killThere) ::raise(SIGKILL);
    errno = failErrno;
    return true;
}

bool FdFails(const char* name, int fd) {
    if (!CountedFd(fd)) return false;
    char what[32];
    std::snprintf(what, sizeof what, "fd %d", fd);
    return Fails(name, what);
}

void Track(int fd, bool on) {
    if (fd >= 0 && fd < kMaxFd) tracked[fd] = on;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const bool counts = CountedPath(path);
    if (counts && Fails("open", path)) return -1;
    using Open = int (*)(const char*, int, ...);
    const int fd = Real<Open>("open")(path, flags, mode);
    if (fd >= 0) Track(fd, counts);
    return fd;
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const bool counts = CountedPath(path);
    if (counts && Fails("openat", path)) return -1;
    using Open = int (*)(int, const char*, int, ...);
    const int fd = Real<Open>("openat")(dirfd, path, flags, mode);
    if (fd >= 0) Track(fd, counts);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int fd) {
    const bool fail = FdFails("close", fd);
    Track(fd, false);
    using Close = int (*)(int);
    const int result = Real<Close>("close")(fd);
    if (fail) {
        errno = failErrno;
        return -1;
    }
    return result;
}

#define TILEPAD_FD_CALL(ret, name, params, args)              \
    ret name params {                                         \
        if (FdFails(#name, fd)) return -1;                    \
        using Fn = ret(*) params;                             \
        return Real<Fn>(#name) args;                          \
    }

TILEPAD_FD_CALL(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
TILEPAD_FD_CALL(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
TILEPAD_FD_CALL(ssize_t, pread, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
TILEPAD_FD_CALL(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
TILEPAD_FD_CALL(int, fsync, (int fd), (fd))
TILEPAD_FD_CALL(int, ftruncate, (int fd, off_t at), (fd, at))
TILEPAD_FD_CALL(int, flock, (int fd, int op), (fd, op))
TILEPAD_FD_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode))
TILEPAD_FD_CALL(int, fstat, (int fd, struct stat* st), (fd, st))
TILEPAD_FD_CALL(int, sync_file_range, (int fd, off_t at, off_t n, unsigned int flags), (fd, at, n, flags))

#define TILEPAD_PATH_CALL(ret, name, params, path, args)      \
    ret name params {                                         \
        if (CountedPath(path) && Fails(#name, path)) return -1; \
        using Fn = ret(*) params;                             \
        return Real<Fn>(#name) args;                          \
    }

TILEPAD_PATH_CALL(int, stat, (const char* p, struct stat* st), p, (p, st))
TILEPAD_PATH_CALL(int, fstatat, (int dirfd, const char* p, struct stat* st, int flags), p, (dirfd, p, st, flags))
TILEPAD_PATH_CALL(int, unlinkat, (int dirfd, const char* p, int flags), p, (dirfd, p, flags))
TILEPAD_PATH_CALL(int, lstat, (const char* p, struct stat* st), p, (p, st))
TILEPAD_PATH_CALL(int, faccessat, (int dirfd, const char* p, int mode, int flags), p, (dirfd, p, mode, flags))
TILEPAD_PATH_CALL(ssize_t, readlink, (const char* p, char* buf, size_t n), p, (p, buf, n))
TILEPAD_PATH_CALL(int, unlink, (const char* p), p, (p))

int rename(const char* from, const char* to) {
    if ((CountedPath(from) || CountedPath(to)) && Fails("rename", from)) return -1;
    using Fn = int (*)(const char*, const char*);
    return Real<Fn>("rename")(from, to);
}

DIR* opendir(const char* path) {
    if (CountedPath(path) && Fails("opendir", path)) return nullptr;
    using Fn = DIR* (*)(const char*);
    return Real<Fn>("opendir")(path);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if ((CountedPath(from) || CountedPath(to)) && Fails("renameat", from)) return -1;
    using Fn = int (*)(int, const char*, int, const char*);
    return Real<Fn>("renameat")(fromDir, from, toDir, to);
}

DIR* fdopendir(int fd) {
    if (FdFails("fdopendir", fd)) return nullptr;
    using Fn = DIR* (*)(int);
    return Real<Fn>("fdopendir")(fd);
}

int getentropy(void* buf, size_t n) {
    if (Fails("getentropy", nullptr)) return -1;
    if (const char* pinned = std::getenv("TILEPAD_FAULT_ENTROPY")) {
        std::memset(buf, static_cast<int>(std::strtol(pinned, nullptr, 16)), n);
        return 0;
    }
    using Fn = int (*)(void*, size_t);
    return Real<Fn>("getentropy")(buf, n);
}

}  // extern "C"
