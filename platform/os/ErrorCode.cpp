/*
 * Translates errno values through one switch. Several of them share a code, so the exact cause
 * cannot be recovered from the result.
 */
#include "platform/os/ErrorCode.h"

#include <cerrno>

namespace qorv::os {

uint32_t errorCodeFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return error::Success;
    case ENOENT:
        return error::FileNotFound;
    case ENOTDIR:
        return error::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return error::AccessDenied;
    case ENOMEM:
        return error::NotEnoughMemory;
    case EEXIST:
        return error::FileExists;
    case EINVAL:
        return error::InvalidParameter;
    // A used-up quota and a file over the size limit are reported like a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return error::DiskFull;
    case ERANGE:
        return error::InsufficientBuffer;
    case ENOTEMPTY:
        return error::FolderNotEmpty;
    case ENAMETOOLONG:
        return error::PathTooLong;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return error::DeviceNotConnected;
    case EBADMSG:
        return error::FileCorrupt;
    default:
        return error::GeneralFailure;
    }
}

uint32_t lastErrorCode()
{
    // Call this right after the failure, since a later library call may overwrite errno.
    return errorCodeFromErrno(errno);
}

} // namespace qorv::os
