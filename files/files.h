// Text files of numbers on numbered channels 1 to 255: open, write number
// lines or read number items, close. Every failure raises a numbered
// ServiceError.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tilepad {

using FileSite = std::source_location;

// Opens an existing file for reading from its first byte. It must be a
// regular file (75 for a FIFO, device or socket, as for a directory); reading
// ends after 512 KiB, as at the end of the data.
void OpenForInput(std::string_view name, int channel, const FileSite& site = FileSite::current());
// Opens a file for writing from its first byte; its old content is gone
// once the channel is closed, even if nothing was written.
void OpenForOutput(std::string_view name, int channel, const FileSite& site = FileSite::current());
// Appends NumberText(value), a blank, CR and LF.
void WriteNumberLine(int channel, int value, const FileSite& site = FileSite::current());
// The value of the next number item.
std::int16_t ReadNumber(int channel, const FileSite& site = FileSite::current());
// Closes the channel; a channel that is not open is left alone.
void CloseFile(int channel, const FileSite& site = FileSite::current());

// Closes every open channel as CloseFile does (the editor's end).
void CloseAllChannels();

// Replacing a set of files all at once (saving a level). A staged output is
// opened like OpenForOutput (same name rules and errors), but its bytes go to
// a temporary file beside the target, which stays untouched; CloseFile
// stores, flushes to disk and closes it.
void OpenForStagedOutput(std::string_view name, int channel, const FileSite& site = FileSite::current());
// Puts every staged file closed so far in place of its target, then forgets
// them. A commit cut short (the process killed) is completed by the next open
// of a file of its set. A symbolic link is followed: the file it names is
// replaced and the link stays; a hard link is split.
void CommitStagedOutputs(const FileSite& site = FileSite::current());
// Closes staged channels and removes their temporary files; never fails.
void DiscardStagedOutputs();

// The host file OpenForInput(name) would read at this moment, by device and
// file number and the time it last changed (file numbers of replaced files
// come back soon); zero when there is none. The same marks before and after a
// set was read show that no save replaced any of its files meanwhile.
struct FileMark {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::int64_t changed = 0;  // nanoseconds
    bool operator==(const FileMark&) const = default;
};
FileMark InputMark(std::string_view name, const FileSite& site = FileSite::current());
// The host file an input channel reads; zero when it is not open for input.
FileMark ChannelMark(int channel);

// The bytes OpenForInput(name) would read, up to where reading ends; none
// when it cannot be opened.
std::optional<std::string> InputFileBytes(std::string_view name, const FileSite& site = FileSite::current());

}  // namespace tilepad
