// The file back end of PStream, registered under the schemes "file", "filn"
// and "fils". A stream opened for writing fills a temporary file beside the
// target; a close after writes that all succeeded flushes it to the device
// and renames it over the target in one step. A failed or abandoned write,
// or a stream deleted without close, removes the temporary file, so the
// previous file is never left half rewritten.
#pragma once

#include "engine/core/io/PStream.h"
#include "platform/os/File.h"

#include <cstdint>
#include <string>

namespace Zaviz {

class PFileStream : public PStream {
public:
    // A file of at most this many bytes opened for reading gets a buffer
    // that holds it whole.
    static constexpr uint64_t kWholeFileBufferLimit = 32 * 1024;

    // Buffer size and alignment are the block size of the file's file
    // system (at least 2,048); for a file of 2,048 to kWholeFileBufferLimit
    // bytes opened for reading they are the file's size. A read open brings
    // the file's first bytes (up to kWholeFileBufferLimit, or a block where
    // that is more) into the buffer at once, so that a file ending within
    // them is opened and read whole without a call asking for its size;
    // a longer file's buffer holds all of them. Opens at once when a name
    // is given.
    PFileStream(const char* name, const char* path, bool forReading);
    // A stream the caller did not close drops its pending bytes and, when
    // writing, its temporary file.
    ~PFileStream() override;

    // The file is the name alone without a path; otherwise the path without
    // its scheme prefix and a leading "//", then '/', then the name. Result
    // 0 when open; 1 without name; 10 when it cannot be opened; 12 when it
    // exists but cannot be written (or its folder takes no temporary file).
    bool open(const char* name, const char* path, bool forReading) override;

    uint32_t readRaw(void* buffer, uint32_t size) override;
    bool skipRaw(uint32_t count) override;
    bool writeRaw(const void* buffer, uint32_t size) override;
    bool closeRaw() override;
    bool isOpen() const override { return m_file.isOpen(); }
    uint64_t getRawBytesLeft() const override;
    bool canReadRawAhead() const override { return m_file.isOpen() && !m_forWriting; }
    uint32_t readRawAhead(uint64_t ahead, void* buffer, uint32_t size) const override;

    uint64_t getFileSize() const { return m_fileSize; }
    // Bytes written or skipped since the open.
    uint64_t getByteCount() const { return m_byteCount; }

    // The open callback of the file schemes.
    static PStream* create(const char* name, const char* path, bool forReading);

private:
    struct Target;
    PFileStream(const char* name, bool forReading, const Target& target, const char* path);
    // open with the path built; `normal` when the path is known to hold no
    // backslash.
    bool openFullPath(const char* fullPath, bool forReading, bool normal = false);
    // Its read open: the file opened with its first bytes read into the
    // buffer.
    bool openForReading(const char* fullPath, bool normal);
    // Closes the temporary file of a write and removes it.
    void discardTemporary();
    // Sizes the buffer for the file just opened.
    void sizeBufferForOpenFile();

    qorv::os::File m_file;
    // The file system's block size as asked at construction.
    uint32_t m_blockSize;
    bool m_forWriting = false;
    // While writing: the target's resolved path and the temporary file's.
    std::string m_targetPath;
    std::string m_temporaryPath;
    uint64_t m_fileSize = 0;
    uint64_t m_byteCount = 0;
    // Bytes read or skipped since a read open.
    uint64_t m_readCount = 0;
};

// The file's full path as open builds it, into out (cut to size).
void buildFileStreamPath(const char* name, const char* path, char* out, uint32_t size);

} // namespace Zaviz
