#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

enum class Mode { Closed, Input, Output };

struct Channel {
    Mode mode = Mode::Closed;
    int fd = -1;
    // Input: a block of the file and how far it has been used.
    std::array<char, kBlockBytes> block{};
    std::size_t used = 0;
    std::size_t filled = 0;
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
        ssize_t n;
        do {
            n = ::read(ch.fd, ch.block.data(), ch.block.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) RaiseError(HostErrorNumber(errno, HostStep::Reading), site);
        if (n == 0) {
            ch.dataEnded = true;
            return kEndOfData;
        }
        ch.used = 0;
        ch.filled = static_cast<std::size_t>(n);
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

struct Target {
    std::string dir;
    std::string entry;
    std::string path;
};

// The name rules, the channel checks, then the host's directory: a commit
// cut short there is completed before the file is looked up.
Target PrepareOpen(std::string_view name, int channel, const FileSite& site) {
    const FileName fileName = ApplyNameRules(name, site);
    if (!ValidChannel(channel)) RaiseError(err::BadFileNameOrNumber, site);
    if (OpenChannel(channel) != nullptr) RaiseError(err::FileAlreadyOpen, site);
    const HostName hostName = LocateOnHost(fileName, site);
    RollForwardCommits(hostName.dir, site);
    Target target;
    target.dir = hostName.dir;
    target.entry = FindEntry(hostName.dir, hostName.part);
    target.path = JoinHostPath(hostName.dir, target.entry);
    return target;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

void OpenForInput(std::string_view name, int channel, const FileSite& site) {
    const Target target = PrepareOpen(name, channel, site);
    const int fd = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) RaiseError(HostErrorNumber(errno, HostStep::OpenForReading), site);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        CloseQuietly(fd);
        RaiseError(err::PathFileAccessError, site);
    }
    Channel& ch = FreshChannel(channel);
    ch.mode = Mode::Input;
    ch.fd = fd;
}

void OpenForOutput(std::string_view name, int channel, const FileSite& site) {
    const Target target = PrepareOpen(name, channel, site);
    // The old content stays until the first bytes are stored or the close.
    int fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
    const std::string tempEntry = StagedTempName(target.entry);
    const std::string tempPath = JoinHostPath(target.dir, tempEntry);

    // The target must be one OpenForOutput could write; it is not changed.
    mode_t mode = 0666;
    const int probe = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (probe >= 0) {
        struct stat st {};
        if (::fstat(probe, &st) == 0) mode = st.st_mode & 07777;
        ::close(probe);
    } else if (errno != ENOENT) {
        RaiseError(HostErrorNumber(errno, HostStep::OpenForWriting), site);
    }

    // A temporary left by an earlier run that never committed is stale.
    for (auto it = stagedFiles.begin(); it != stagedFiles.end();) {
        it = (it->pair.dir == target.dir && it->pair.temp == tempEntry) ? stagedFiles.erase(it) : it + 1;
    }
    ::unlink(tempPath.c_str());

    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
    if (probe >= 0) ::fchmod(fd, mode);  // keep the target's permissions

    Channel& ch = FreshChannel(channel);
    ch.mode = Mode::Output;
    ch.fd = fd;
    ch.staged = true;
    stagedFiles.push_back(StagedFile{StagedPair{target.dir, tempEntry, target.entry}, channel, true, false});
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
    for (const StagedFile& file : stagedFiles) {
        if (file.open) {
            if (Channel* ch = OpenChannel(file.channel); ch != nullptr && ch->staged) {
                CloseQuietly(ch->fd);
                channels[file.channel].reset();
            }
        }
        ::unlink(JoinHostPath(file.pair.dir, file.pair.temp).c_str());
    }
    stagedFiles.clear();
}

}  // namespace tilepad
