// An open file of the OS layer: unbuffered reads and writes at the current
// position. Paths accept '\' and '/' and go through resolvePath(), so a path
// under the data root is also found when its letter case differs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorv::os {

class File {
public:
    enum class Mode {
        Read,         // an existing file, from its start
        Write,        // opened or created; the old contents stay until overwritten
        WriteTruncate // opened or created empty
    };

    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False when the file cannot be opened; lastError() tells why. Only a
    // regular file (or a link to one) opens: a folder, FIFO, socket or
    // device gives AccessDenied at once, without waiting on it.
    bool open(const char* path, Mode mode);
    // Opens an existing file for reading, as open(path, Mode::Read) does,
    // and reads its first bytes into `buffer` (at most `size`) in the same
    // step; *got is the bytes read, 0 when none could be. A read that
    // stops short of `size` without an error proves the file seekable (a
    // FIFO, socket or terminal refuses a read at a position), no folder,
    // and ended there, so the file's size is known without asking the
    // system for its kind and size; an empty read, a full one or an error
    // asks as open does, and refuses whatever is not a regular file. A
    // device that reads like a file shorter than `size` is read as one.
    // `normal` tells that the path holds no backslash (it is then opened
    // as it stands without being searched for one).
    bool openForReading(const char* path, void* buffer, std::size_t size, std::size_t* got,
                        bool normal = false);
    // Closes the file; false when the system reported an error.
    bool close() { return m_descriptor < 0 || closeDescriptor(); }
    bool isOpen() const { return m_descriptor >= 0; }

    // Bytes read (0 at the end), or -1 on error: the file is read until
    // `size` bytes have come or it ends, or until a call has brought the
    // total to `enough` bytes or more (what the caller knows the file holds,
    // so that no call is made only to meet its end).
    int64_t read(void* buffer, std::size_t size, std::size_t enough = SIZE_MAX);
    // The same at a position, without moving the file's own: several
    // threads may read one file so at once. Sets no last error.
    int64_t readAt(uint64_t position, void* buffer, std::size_t size) const;
    // True when every byte was written.
    bool write(const void* buffer, std::size_t size);
    // Moves the position by `offset` bytes from where it is.
    bool seekRelative(int64_t offset);
    bool seek(int64_t position);
    int64_t position() const;
    int64_t size() const;
    // The size the file had when it was opened (known without asking the
    // system again), or -1 when unknown or not open.
    int64_t sizeAtOpen() const { return m_descriptor >= 0 ? m_sizeAtOpen : -1; }
    // Cuts the file at the current position.
    bool truncateAtPosition();
    // Waits until the written data is on the storage device.
    bool flushToDisk();

    // Windows-style code of the last failure (platform/os/ErrorCode.h).
    uint32_t lastError() const { return m_lastError; }

private:
    bool fail();
    // The descriptor of the path opened in the mode (its folders looked up
    // without regard to case when reading), or -1 with the error noted.
    int openDescriptor(const char* path, Mode mode, bool normal = false);
    // close of an open file.
    bool closeDescriptor();
    // Makes the descriptor's own position the file's, where openForReading
    // read ahead of it; false when the system refuses.
    bool catchUp();

    int m_descriptor = -1;
    int64_t m_sizeAtOpen = -1;
    // Where the file stands past the descriptor's own position: after
    // openForReading the descriptor stays at the start (its reads are made
    // at a position, which leaves it) and this is the position reads go on
    // from, until a seek or write moves the descriptor there.
    int64_t m_ahead = 0;
    uint32_t m_lastError = 0;
};

} // namespace qorv::os
