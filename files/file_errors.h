// How a failure of a host file operation maps onto the editor's numbered
// kinds of failure.
#pragma once

namespace tilepad {

enum class HostStep {
    OpenForReading,   // opening an existing file read-only
    OpenForWriting,   // opening an existing file write-only
    Create,           // creating a missing file
    Reading,
    Writing,          // storing bytes, cutting off, flushing to disk, closing
    Directory,        // a directory part of the path
};

// The error number for errno value `error` met at `step`.
int HostErrorNumber(int error, HostStep step);

}  // namespace tilepad
