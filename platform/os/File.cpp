#include "platform/os/File.h"

#include "platform/os/ErrorCode.h"
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qorv::os {

namespace {

// Files up to this size are read sequentially without being advised so.
constexpr off_t kSequentialAdviceSize = 128 * 1024;

// Non-blocking, so that a FIFO or a device at the path cannot hold the
// open (a FIFO's open waits for its other end); what opens is checked by
// the callers and only regular files are kept.
constexpr int kReadFlags = O_CLOEXEC | O_NONBLOCK | O_RDONLY;

int openAt(const char* at, int flags)
{
    int opened;
    do {
        opened = ::open(at, flags, 0644);
    } while (opened < 0 && errno == EINTR);
    return opened;
}

// After a read open of `tried` (the path in its normal form) failed: a
// file that is missing as written is looked for with its folders matched
// without regard to case. -1, errno as the failure left it, when that
// finds nothing else to open.
int openResolved(const char* path, const char* tried)
{
    if (errno != ENOENT && errno != ENOTDIR)
        return -1;
    const int missing = errno;
    const std::string resolved = resolvePath(path);
    if (resolved != tried)
        return openAt(resolved.c_str(), kReadFlags);
    errno = missing;
    return -1;
}

} // namespace

bool File::fail()
{
    m_lastError = lastErrorCode();
    return false;
}

int File::openDescriptor(const char* path, Mode mode, bool normal)
{
    close();
    m_sizeAtOpen = -1;
    m_ahead = 0;
    m_lastError = error::Success;
    if (!path || !*path) {
        m_lastError = error::InvalidParameter;
        return -1;
    }
    int flags = kReadFlags;
    switch (mode) {
    case Mode::Read:
        break;
    case Mode::Write:
        flags = O_CLOEXEC | O_NONBLOCK | O_WRONLY | O_CREAT;
        break;
    case Mode::WriteTruncate:
        flags = O_CLOEXEC | O_NONBLOCK | O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    int descriptor = -1;
    if (mode == Mode::Read) {
        // A file that opens as written needs no case-insensitive search:
        // the open itself answers what a separate existence check would.
        // A path without backslashes is its own normal form, opened as it
        // stands without a copy.
        if (normal || std::strchr(path, '\\') == nullptr) {
            descriptor = openAt(path, flags);
            if (descriptor < 0)
                descriptor = openResolved(path, path);
        } else {
            const std::string normalised = normalisePath(path);
            descriptor = openAt(normalised.c_str(), flags);
            if (descriptor < 0)
                descriptor = openResolved(path, normalised.c_str());
        }
    } else {
        descriptor = openAt(resolvePath(path).c_str(), flags);
    }
    if (descriptor < 0)
        fail();
    return descriptor;
}

bool File::open(const char* path, Mode mode)
{
    const int descriptor = openDescriptor(path, mode);
    if (descriptor < 0)
        return false;
    struct stat status;
    // A folder, a FIFO, a socket or a device is no file of the game's: reading
    // one may never end, and writing one may reach hardware.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        m_lastError = error::AccessDenied;
        return false;
    }
    // The non-blocking flag has no effect on reading a regular file (its
    // reads wait for the device whatever the flag says), so a file opened
    // for reading keeps it and its open costs no more calls; one opened for
    // writing blocks as usual again.
    if (mode != Mode::Read)
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    m_sizeAtOpen = static_cast<int64_t>(status.st_size);
    // A file the default read-ahead takes in whole gains nothing from the
    // advice but the cost of asking.
    if (mode == Mode::Read && status.st_size > kSequentialAdviceSize)
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_descriptor = descriptor;
    return true;
}

bool File::openForReading(const char* path, void* buffer, std::size_t size, std::size_t* got, bool normal)
{
    *got = 0;
    int descriptor = -1;
    if (normal && m_descriptor < 0 && path && *path) {
        // A path known to be in its normal form, on a closed file: opened
        // as openDescriptor opens it, without its other cases.
        m_sizeAtOpen = -1;
        m_ahead = 0;
        m_lastError = error::Success;
        descriptor = openAt(path, kReadFlags);
        if (descriptor < 0)
            descriptor = openResolved(path, path);
        if (descriptor < 0)
            return fail();
    } else {
        descriptor = openDescriptor(path, Mode::Read, normal);
        if (descriptor < 0)
            return false;
    }
    // Read at the start rather than at the position: a FIFO, socket or
    // terminal fails it (ESPIPE), a folder too (EISDIR), without waiting
    // or taking a byte from them.
    ssize_t read = -1;
    if (size != 0) {
        do {
            read = ::pread(descriptor, buffer, size, 0);
        } while (read < 0 && errno == EINTR);
    }
    if (read > 0 && std::size_t(read) < size) {
        m_sizeAtOpen = static_cast<int64_t>(read);
    } else {
        // Nothing, everything asked for, or an error: the file says what
        // it is, as open has it say. A regular file whose first read
        // failed opens all the same; its reads report the failure.
        struct stat status;
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            m_lastError = error::AccessDenied;
            return false;
        }
        m_sizeAtOpen = static_cast<int64_t>(status.st_size);
        if (status.st_size > kSequentialAdviceSize)
            posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (read < 0)
            read = 0;
    }
    m_descriptor = descriptor;
    m_ahead = read;
    *got = std::size_t(read);
    return true;
}

bool File::catchUp()
{
    if (m_ahead == 0)
        return true;
    if (lseek(m_descriptor, m_ahead, SEEK_CUR) < 0)
        return fail();
    m_ahead = 0;
    return true;
}

bool File::closeDescriptor()
{
    const int result = ::close(m_descriptor);
    m_descriptor = -1;
    m_ahead = 0;
    return result == 0 || fail();
}

int64_t File::readAt(uint64_t position, void* buffer, std::size_t size) const
{
    if (m_descriptor < 0)
        return -1;
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got =
            ::pread(m_descriptor, static_cast<char*>(buffer) + total, size - total, off_t(position + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return total ? static_cast<int64_t>(total) : -1;
        }
        if (got == 0)
            break;
        total += std::size_t(got);
    }
    return static_cast<int64_t>(total);
}

int64_t File::read(void* buffer, std::size_t size, std::size_t enough)
{
    if (m_descriptor < 0) {
        m_lastError = error::InvalidParameter;
        return -1;
    }
    // Behind a read at the open the descriptor still stands at the start:
    // the reads go on at their position, which leaves it there.
    const int64_t ahead = m_ahead;
    std::size_t total = 0;
    while (total < size) {
        char* const at = static_cast<char*>(buffer) + total;
        const ssize_t got = ahead ? ::pread(m_descriptor, at, size - total, off_t(ahead + int64_t(total)))
                                  : ::read(m_descriptor, at, size - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail();
            if (ahead)
                m_ahead += int64_t(total);
            return total ? static_cast<int64_t>(total) : -1;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        if (total >= enough)
            break;
    }
    if (ahead)
        m_ahead += int64_t(total);
    return static_cast<int64_t>(total);
}

bool File::write(const void* buffer, std::size_t size)
{
    if (m_descriptor < 0) {
        m_lastError = error::InvalidParameter;
        return false;
    }
    if (!catchUp())
        return false;
    std::size_t total = 0;
    while (total < size) {
        const ssize_t put = ::write(m_descriptor, static_cast<const char*>(buffer) + total, size - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return fail();
        }
        total += static_cast<std::size_t>(put);
    }
    return true;
}

bool File::seekRelative(int64_t offset)
{
    if (m_descriptor < 0)
        return false;
    if (lseek(m_descriptor, offset + m_ahead, SEEK_CUR) < 0)
        return fail();
    m_ahead = 0;
    return true;
}

bool File::seek(int64_t position)
{
    if (m_descriptor < 0)
        return false;
    if (lseek(m_descriptor, position, SEEK_SET) < 0)
        return fail();
    m_ahead = 0;
    return true;
}

int64_t File::position() const
{
    if (m_descriptor < 0)
        return -1;
    const off_t at = lseek(m_descriptor, 0, SEEK_CUR);
    return at < 0 ? -1 : int64_t(at) + m_ahead;
}

int64_t File::size() const
{
    struct stat status;
    if (m_descriptor < 0 || fstat(m_descriptor, &status) != 0)
        return -1;
    return status.st_size;
}

bool File::truncateAtPosition()
{
    const int64_t at = position();
    if (at < 0)
        return false;
    return ftruncate(m_descriptor, at) == 0 || fail();
}

bool File::flushToDisk()
{
    if (m_descriptor < 0)
        return false;
    return fsync(m_descriptor) == 0 || fail();
}

} // namespace qorv::os
