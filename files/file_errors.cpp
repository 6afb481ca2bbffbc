/*
 * Turns an errno value into an editor error number in two stages. The first switch settles the
 * values that have a meaning of their own, some of them depending on the step. What it leaves open
 * goes to the second switch, which looks at the step alone.
 */
#include "files/file_errors.h"

#include <cerrno>

#include "base/errors.h"

namespace tilepad {

int HostErrorNumber(int error, HostStep step) {
    switch (error) {
    case ENOENT:
        if (step == HostStep::Directory) return err::PathNotFound;
        // At the other steps ENOENT goes on to the second switch: opening for writing gives
        // TooManyFiles, reading gives PathFileAccessError.
        if (step == HostStep::OpenForReading || step == HostStep::Create) return err::FileNotFound;
        break;
    case ENOTDIR:
    case ELOOP:
        return err::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return err::PathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:  // a mandatory lock held by another program
        return err::PermissionDenied;
    // See docs/deliberate.md, C1.
    case ENOSPC:
    case EDQUOT:
        // At a create the directory has no room for another entry.
        return step == HostStep::Create ? err::TooManyFiles : err::DiskFull;
    case EFBIG:
        return err::DiskFull;
    case EIO:
        return err::DeviceIoError;
    case EMFILE:
    case ENFILE:
        return err::TooManyFiles;
    case ENAMETOOLONG:
        return err::BadFileName;
    case ENXIO:
    case ENODEV:
        return err::DeviceUnavailable;
    default:
        break;
    }
    // For example, EINVAL gives FileNotFound when opening for reading.
    switch (step) {
    case HostStep::OpenForReading: return err::FileNotFound;
    case HostStep::OpenForWriting:
    case HostStep::Create: return err::TooManyFiles;
    case HostStep::Directory: return err::PathNotFound;
    case HostStep::Reading:
    case HostStep::Writing: break;
    }
    return err::PathFileAccessError;
}

}  // namespace tilepad
