#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/file_staging.h"
#include "files/number_conversion.h"
#include "files/number_items.h"
#include "base/number_text.h"

namespace tilepad {

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
// See docs/deliberate.md, C3.
constexpr std::size_t kBlockBytes = 4096;
constexpr int kEndOfData = -1;
constexpr unsigned char kEndOfFileMark = 0x1A;
// No level file set comes near this (32767 items of each kind as the editor
// writes them are under 460 KB): reading stops here, as at the file's end,
// so a huge file or an endless one ends the read at once. See
// docs/deliberate.md, S5.
constexpr std::uint64_t kReadBound = 512 * 1024;

enum class Mode { Closed, Input, Output };

struct Channel {
    Mode mode = Mode::Closed;
    int fd = -1;
    // Input: a block of the file and how far it has been used.
    std::array<char, kBlockBytes> block{};
    std::size_t used = 0;
    std::size_t filled = 0;
    std::uint64_t consumed = 0;  // bytes read from the file so far
    FileMark mark;               // the host file read
    bool dataEnded = false;  // the file's end or a 1Ah byte has been met
    bool atEnd = false;      // a read has failed there; it fails ever after
    // Output: bytes not stored yet, and the old content still to cut off.
    std::string pending;
    bool replacePending = false;
    bool cutOffAllowed = true;  // only regular files can be cut off
    bool staged = false;
};

struct StagedFile {
    StagedPair pair;
    int channel = 0;
    bool open = true;   // its channel has not been closed yet
    bool stored = false;  // closed with everything on disk
};

std::array<std::unique_ptr<Channel>, kLastChannel + 1> channels;
std::vector<StagedFile> stagedFiles;

bool ValidChannel(int channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

Channel* OpenChannel(int channel) {
    if (!ValidChannel(channel)) return nullptr;
    Channel* ch = channels[channel].get();
    return ch != nullptr && ch->mode != Mode::Closed ? ch : nullptr;
}

Channel& FreshChannel(int channel) {
    channels[channel] = std::make_unique<Channel>();
    return *channels[channel];
}

// ---- input -----------------------------------------------------------------

int PeekByte(Channel& ch, const FileSite& site) {
    if (ch.dataEnded) return kEndOfData;
    if (ch.used == ch.filled) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(ch.block.size(), kReadBound - ch.consumed));
        ssize_t n = 0;
        if (want > 0) {
            do {
                n = ::read(ch.fd, ch.block.data(), want);
            } while (n < 0 && errno == EINTR);
        }
        if (n < 0) RaiseError(HostErrorNumber(errno, HostStep::Reading), site);
        if (n == 0) {
            ch.dataEnded = true;
            return kEndOfData;
        }
        ch.used = 0;
        ch.filled = static_cast<std::size_t>(n);
        ch.consumed += static_cast<std::uint64_t>(n);
    }
    const auto byte = static_cast<unsigned char>(ch.block[ch.used]);
    if (byte == kEndOfFileMark) {
        // Nothing after the mark is data, even if the file goes on.
        ch.dataEnded = true;
        return kEndOfData;
    }
    return byte;
}

void SkipByte(Channel& ch) { ++ch.used; }

void SkipBlanks(Channel& ch, const FileSite& site) {
    while (PeekByte(ch, site) == ' ') SkipByte(ch);
}

// ---- output ----------------------------------------------------------------

// Stores the pending bytes; a failed block is dropped, never stored again.
void StorePending(Channel& ch, const FileSite& site) {
    if (ch.replacePending) {
        ch.replacePending = false;
        if (ch.cutOffAllowed && ::ftruncate(ch.fd, 0) != 0) {
            ch.pending.clear();
            RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        }
    }
    std::size_t done = 0;
    while (done < ch.pending.size()) {
        const ssize_t n = ::write(ch.fd, ch.pending.data() + done, ch.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int number = n == 0 ? err::DiskFull : HostErrorNumber(errno, HostStep::Writing);
            ch.pending.clear();
            RaiseError(number, site);
        }
        done += static_cast<std::size_t>(n);
    }
    ch.pending.clear();
}

StagedFile* StagedFileOf(int channel) {
    for (StagedFile& file : stagedFiles) {
        if (file.open && file.channel == channel) return &file;
    }
    return nullptr;
}

// ---- opening -----------------------------------------------------------------

// A file name's host file, found once: the entry it names and the one its
// links lead to, which the staging and the settling of its set work on.
struct Target {
    HostFile file;
    std::string path;  // the named entry's path, links and all
};

Target LocateTarget(const FileName& rules, const FileSite& site) {
    Target target{LocateFile(rules, site), {}};
    target.path = JoinHostPath(target.file.named.dir, target.file.named.entry);
    return target;
}

Target LocateTarget(std::string_view name, const FileSite& site) { return LocateTarget(ApplyNameRules(name, site), site); }

// The name rules, the channel checks, then the host's directory.
Target PrepareOpen(std::string_view name, int channel, const FileSite& site) {
    const FileName rules = ApplyNameRules(name, site);
    if (!ValidChannel(channel)) RaiseError(err::BadFileNameOrNumber, site);
    if (OpenChannel(channel) != nullptr) RaiseError(err::FileAlreadyOpen, site);
    return LocateTarget(rules, site);
}

// The host file to read for a target: the file its links lead to, once a
// commit pending for its set is settled (the commit's finished file where the
// directory cannot be written to complete it).
std::string ReadingPath(const Target& target, const FileSite& site) {
    const HostEntry& real = target.file.real;
    return JoinHostPath(real.dir, SettleSetBeforeOpening(real.dir, real.entry, site));
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Only a regular file can be a level file: a FIFO, device or socket is
// refused before it is opened, so nothing waits for a writer that never comes.
bool IsSpecialFile(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

FileMark MarkOf(const struct stat& st) {
    return FileMark{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Opens a level file for reading without blocking; raises as OpenForInput.
int OpenRegularForReading(const std::string& path, const FileSite& site, FileMark* mark = nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && IsSpecialFile(st)) RaiseError(err::PathFileAccessError, site);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) RaiseError(HostErrorNumber(errno, HostStep::OpenForReading), site);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseQuietly(fd);
        RaiseError(err::PathFileAccessError, site);
    }
    if (mark != nullptr) *mark = MarkOf(st);
    return fd;
}

}  // namespace

void OpenForInput(std::string_view name, int channel, const FileSite& site) {
    const Target target = PrepareOpen(name, channel, site);
    FileMark mark;
    const int fd = OpenRegularForReading(ReadingPath(target, site), site, &mark);
    Channel& ch = FreshChannel(channel);
    ch.mode = Mode::Input;
    ch.fd = fd;
    ch.mark = mark;
}

void OpenForOutput(std::string_view name, int channel, const FileSite& site) {
    const Target target = PrepareOpen(name, channel, site);
    SettleSetBeforeOpening(target.file.real.dir, target.file.real.entry, site);
    // The old content stays until the first bytes are stored or the close.
    // A FIFO without a reader is refused at once instead of waited for.
    int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
    } else if (fd < 0) {
        RaiseError(HostErrorNumber(errno, HostStep::OpenForWriting), site);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        CloseQuietly(fd);
        RaiseError(HostErrorNumber(e, HostStep::OpenForWriting), site);
    }
    if (S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Channel& ch = FreshChannel(channel);
    ch.mode = Mode::Output;
    ch.fd = fd;
    ch.replacePending = true;
    ch.cutOffAllowed = S_ISREG(st.st_mode);
}

void WriteNumberLine(int channel, int value, const FileSite& site) {
    Channel* ch = OpenChannel(channel);
    if (ch == nullptr) RaiseError(err::BadFileNameOrNumber, site);
    if (ch->mode != Mode::Output) RaiseError(err::BadFileMode, site);
    // See docs/deliberate.md, C1.
    if (value < -32768 || value > 32767) RaiseError(err::Overflow, site);
    ch->pending += NumberText(static_cast<std::int16_t>(value));
    ch->pending += " \r\n";
    if (ch->pending.size() >= kBlockBytes) StorePending(*ch, site);
}

std::int16_t ReadNumber(int channel, const FileSite& site) {
    Channel* found = OpenChannel(channel);
    if (found == nullptr) RaiseError(err::BadFileNameOrNumber, site);
    Channel& ch = *found;
    // See docs/deliberate.md, C1.
    // Reading from a file opened for writing is the wrong mode of the channel.
    if (ch.mode != Mode::Input) RaiseError(err::BadFileMode, site);
    if (ch.atEnd) RaiseError(err::InputPastEnd, site);

    SkipBlanks(ch, site);
    if (PeekByte(ch, site) == kEndOfData) {
        ch.atEnd = true;
        RaiseError(err::InputPastEnd, site);
    }

    // The item is collected by the reader tilepad-check shares.
    struct ChannelBytes {
        Channel& ch;
        const FileSite& site;
        int Peek() { return PeekByte(ch, site); }
        void Skip() { SkipByte(ch); }
    } bytes{ch, site};
    static_assert(kEndOfData < 0, "the item reader ends at a negative byte");
    return NumberItemValue(TakeNumberItem(bytes), site);
}

void CloseFile(int channel, const FileSite& site) {
    Channel* ch = OpenChannel(channel);
    if (ch == nullptr) return;
    int number = 0;
    if (ch->mode == Mode::Output) {
        try {
            if (!ch->pending.empty() || ch->replacePending) StorePending(*ch, site);
        } catch (const ServiceError& e) {
            number = e.Number();
        }
        // A staged file goes to disk at the commit, together with the others;
        // its writing starts here.
        if (number == 0 && ch->staged) ::sync_file_range(ch->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(ch->fd) != 0 && number == 0 && ch->mode == Mode::Output && errno != EINTR) {
        number = HostErrorNumber(errno, HostStep::Writing);
    }
    const bool staged = ch->staged;
    channels[channel].reset();
    if (staged) {
        if (StagedFile* file = StagedFileOf(channel)) {
            file->open = false;
            file->stored = number == 0;
        }
    }
    if (number != 0) RaiseError(number, site);
}

void CloseAllChannels() {
    const FileSite site = FileSite::current();
    int first = 0;
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        try {
            CloseFile(channel, site);
        } catch (const ServiceError& e) {
            if (first == 0) first = e.Number();
        }
    }
    if (first != 0) RaiseError(first, site);
}

void OpenForStagedOutput(std::string_view name, int channel, const FileSite& site) {
    const Target target = PrepareOpen(name, channel, site);
    // A linked level file stays a link: the file it names is replaced, by a
    // temporary beside it.
    const HostEntry& real = target.file.real;
    const std::string realPath = JoinHostPath(real.dir, real.entry);

    // The target must be a regular file OpenForOutput could write; it is not
    // changed.
    mode_t mode = 0666;
    bool exists = false;
    struct stat st {};
    if (::stat(realPath.c_str(), &st) == 0 && IsSpecialFile(st)) RaiseError(err::PathFileAccessError, site);
    const int probe = ::open(realPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (probe >= 0) {
        if (::fstat(probe, &st) == 0) mode = st.st_mode & 07777;
        ::close(probe);
        exists = true;
    } else if (errno != ENOENT) {
        RaiseError(HostErrorNumber(errno, HostStep::OpenForWriting), site);
    }

    // Staged again within one save: the newer one counts.
    std::erase_if(stagedFiles, [&](const StagedFile& f) {
        if (f.pair.dir != real.dir || f.pair.target != real.entry) return false;
        RemoveStagedTemp(f.pair);
        return true;
    });
    std::string tempEntry;
    const int fd = CreateStagedTemp(real.dir, real.entry, mode, tempEntry, site);
    if (exists) ::fchmod(fd, mode);  // keep the target's permissions

    Channel& ch = FreshChannel(channel);
    ch.mode = Mode::Output;
    ch.fd = fd;
    ch.staged = true;
    stagedFiles.push_back(StagedFile{StagedPair{real.dir, tempEntry, real.entry}, channel, true, false});
}

void CommitStagedOutputs(const FileSite& site) {
    std::vector<StagedPair> pairs;
    for (const StagedFile& file : stagedFiles) {
        if (!file.open && file.stored) pairs.push_back(file.pair);
    }
    bool renamedAny = false;
    try {
        CommitPairs(pairs, renamedAny, site);
    } catch (const ServiceError&) {
        // Once a rename is done the journal owns the temporaries: a discard
        // must not remove what the next open will put in place.
        if (renamedAny) std::erase_if(stagedFiles, [](const StagedFile& f) { return !f.open && f.stored; });
        throw;
    }
    std::erase_if(stagedFiles, [](const StagedFile& f) { return !f.open && f.stored; });
}

void DiscardStagedOutputs() {
    bool tempsLeft = false;
    for (const StagedFile& file : stagedFiles) {
        if (file.open) {
            if (Channel* ch = OpenChannel(file.channel); ch != nullptr && ch->staged) {
                CloseQuietly(ch->fd);
                channels[file.channel].reset();
            }
        }
        if (!RemoveStagedTemp(file.pair)) tempsLeft = true;
    }
    stagedFiles.clear();
    // The temporaries are gone before the set's journal lets another in.
    ReleaseSetJournals(tempsLeft);
}

FileMark ChannelMark(int channel) {
    const Channel* ch = OpenChannel(channel);
    return ch != nullptr ? ch->mark : FileMark{};
}

FileMark InputMark(std::string_view name, const FileSite& site) {
    try {
        struct stat st {};
        if (::stat(ReadingPath(LocateTarget(name, site), site).c_str(), &st) != 0) return FileMark{};
        return MarkOf(st);
    } catch (const ServiceError&) {
        return FileMark{};
    }
}

std::optional<std::string> InputFileBytes(std::string_view name, const FileSite& site) {
    try {
        const int fd = OpenRegularForReading(ReadingPath(LocateTarget(name, site), site), site);
        std::string bytes;
        char block[kBlockBytes];
        while (bytes.size() < kReadBound) {
            const ssize_t n = ::read(fd, block, std::min<std::size_t>(sizeof block, kReadBound - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(block, static_cast<std::size_t>(n));
        }
        CloseQuietly(fd);
        return bytes;
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

}  // namespace tilepad
