#include "engine/core/io/PFileStream.h"

#include "engine/core/io/PPathName.h"
#include "engine/core/io/PStreamScheme.h"
#include "platform/os/ErrorCode.h"
#include "platform/os/FileSystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Zaviz {

namespace {

constexpr uint32_t FullPathCapacity = 4096;

// The block size of the file system of the last folder asked about on this
// thread: files are mostly opened one after another in one folder, and
// asking the system costs more than reading a small file. Kept per thread,
// so that an open takes no lock for it, and plain data, so that it stays
// usable while the thread (or the program) ends; a longer folder is not
// kept. Whether the folder holds a backslash is kept with it, so that a
// file in it whose name holds no separator opens without its path being
// searched for one.
struct BlockSizeMemo {
    uint32_t blockSize;
    uint32_t folderLength;
    bool folderHasBackslash;
    char folder[256];
};
constinit thread_local BlockSizeMemo t_blockSizeMemo{0, 0, false, {}};

// The block size of the file system that holds the file of the full path,
// whose folder is its first `folderLength` bytes (its last separator
// stands there, or nothing is a folder at 0). *normal is set when the
// folder is known to hold no backslash.
inline uint32_t blockSizeOf(const char* fullPath, size_t folderLength, bool* normal)
{
    BlockSizeMemo& memo = t_blockSizeMemo;
    if (memo.blockSize != 0 && memo.folderLength == folderLength &&
        std::memcmp(memo.folder, fullPath, folderLength) == 0) {
        *normal = !memo.folderHasBackslash;
        return memo.blockSize;
    }
    const uint32_t blockSize = qorv::os::fileSystemBlockSize(fullPath);
    if (blockSize == 0)
        return PStream::MinimumBufferSize;
    if (folderLength <= sizeof memo.folder) {
        std::memcpy(memo.folder, fullPath, folderLength);
        memo.folderLength = uint32_t(folderLength);
        memo.folderHasBackslash = std::memchr(fullPath, '\\', folderLength) != nullptr;
        memo.blockSize = blockSize;
        *normal = !memo.folderHasBackslash;
    }
    return blockSize;
}

// Whether the `length` bytes hold '/' or '\\': eight bytes a step, each
// compared with both at once (a word has a zero byte where it matched).
bool holdsPathSeparator(const char* text, size_t length)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const auto matches = [](uint64_t word) {
        const uint64_t slash = word ^ (kOnes * uint8_t('/'));
        const uint64_t backslash = word ^ (kOnes * uint8_t('\\'));
        return (((slash - kOnes) & ~slash) | ((backslash - kOnes) & ~backslash)) & kHighs;
    };
    if (length >= 8) {
        uint64_t word;
        for (size_t at = 0; at + 8 < length; at += 8) {
            std::memcpy(&word, text + at, 8);
            if (matches(word))
                return true;
        }
        // The last eight bytes, over the step before.
        std::memcpy(&word, text + length - 8, 8);
        return matches(word) != 0;
    }
    for (size_t at = 0; at < length; ++at) {
        if (text[at] == '/' || text[at] == '\\')
            return true;
    }
    return false;
}

// A name beside the target that no other stream of this process uses: the
// serial keeps streams of this process apart, the stream's address those of
// processes that write into the same folder at the same moment.
std::string temporaryPathFor(const std::string& target, const void* stream)
{
    static std::atomic<uint32_t> serial{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%u.%llx.tmp", static_cast<unsigned>(serial.fetch_add(1)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stream)));
    return target + suffix;
}

// Copies a piece of a path (mostly a folder or a name of a few dozen
// bytes): up to 32 bytes as two blocks that may overlap, rather than
// through a block move's start-up.
inline void copyPathPiece(char* out, const char* text, size_t length)
{
    const auto copy = [&](auto block, size_t from) {
        std::memcpy(&block, text + from, sizeof block);
        std::memcpy(out + from, &block, sizeof block);
    };
    if (length > 32) {
        std::memcpy(out, text, length);
    } else if (length >= 16) {
        copy(__uint128_t{}, 0);
        copy(__uint128_t{}, length - 16);
    } else if (length >= 8) {
        copy(uint64_t{}, 0);
        copy(uint64_t{}, length - 8);
    } else if (length >= 4) {
        copy(uint32_t{}, 0);
        copy(uint32_t{}, length - 4);
    } else {
        for (size_t i = 0; i < length; ++i)
            out[i] = text[i];
    }
}

// buildFileStreamPath with the lengths of the name and the path at hand (0
// for a null one): the length of the folder put before the name (where its
// separator stands), and whether the whole path fitted.
struct BuiltPath {
    size_t folderLength;
    bool whole;
};

BuiltPath buildPath(const char* name, size_t nameLength, const char* path, size_t pathLength, char* out,
                    uint32_t size)
{
    // Every open builds the path, so it is copied piece by piece rather
    // than formatted; what does not fit is cut.
    uint32_t used = 0;
    const auto append = [&](const char* text, size_t length) {
        const size_t room = size - 1 - used;
        const size_t taken = length < room ? length : room;
        copyPathPiece(out + used, text, taken);
        used += uint32_t(taken);
        return taken == length;
    };
    BuiltPath built{0, true};
    if (path) {
        const char* folder = path;
        stripSchemePrefix(&folder);
        if (folder[0] == '/' && folder[1] == '/')
            folder += 2;
        built.folderLength = pathLength - size_t(folder - path);
        built.whole = append(folder, built.folderLength);
        if (used < size - 1)
            out[used++] = getPathSeparator();
        else
            built.whole = false;
    }
    if (name)
        built.whole = append(name, nameLength) && built.whole;
    out[used] = '\0';
    return built;
}

} // namespace

void buildFileStreamPath(const char* name, const char* path, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    buildPath(name, name ? std::strlen(name) : 0, path, path ? std::strlen(path) : 0, out, size);
}

// The file a stream is made for: its full path, built once for both the
// block size and the open, and the lengths of the name and path given.
struct PFileStream::Target {
    char fullPath[FullPathCapacity];
    uint32_t blockSize = PStream::MinimumBufferSize;
    size_t nameLength = 0;
    size_t pathLength = 0;
    // The full path is known to hold no backslash.
    bool normal = false;

    Target(const char* name, const char* path)
    {
        fullPath[0] = '\0';
        pathLength = path ? std::strlen(path) : 0;
        if (!name)
            return;
        nameLength = std::strlen(name);
        const BuiltPath built = buildPath(name, nameLength, path, pathLength, fullPath, sizeof fullPath);
        // The folder ends at the separator put before the name, unless the
        // name holds one of its own or the path was cut.
        bool folderNormal = false;
        if (built.whole && !holdsPathSeparator(name, nameLength)) {
            blockSize = blockSizeOf(fullPath, built.folderLength, &folderNormal);
            normal = folderNormal;
        } else {
            const char* slash = findLastPathSeparator(fullPath);
            blockSize = blockSizeOf(fullPath, slash ? size_t(slash - fullPath) : 0, &folderNormal);
        }
    }
};

PFileStream::PFileStream(const char* name, const char* path, bool forReading)
    : PFileStream(name, forReading, Target(name, path), path)
{
}

PFileStream::PFileStream(const char* name, bool forReading, const Target& target, const char* path)
    : PStream(name, target.nameLength, path, target.pathLength, target.blockSize, DeferredBuffer{}),
      m_blockSize(target.blockSize)
{
    // The open sizes the buffer for the file; a stream that did not open
    // gets the block-sized one. A stream just made has nothing open to
    // discard and its counts stand at 0, so a read open goes straight to
    // the file.
    if (name) {
        if (forReading) {
            m_result = P_FILE_NOT_FOUND;
            openForReading(target.fullPath, target.normal);
        } else {
            openFullPath(target.fullPath, forReading, target.normal);
        }
    }
    if (!hasBuffer())
        resizeBuffer(m_blockSize, m_blockSize);
}

void PFileStream::sizeBufferForOpenFile()
{
    // As the constructor makes it: the block size (at least the smallest
    // buffer), aligned to the block size.
    uint32_t size = m_blockSize < MinimumBufferSize ? MinimumBufferSize : m_blockSize;
    uint32_t alignment = m_blockSize;
    // The buffer of a small file is the file's size: the first refill (a
    // reader's sniffing peek) brings the file whole in one read, and, the
    // buffer being full, reading goes on as with any full buffer, so a
    // file that grows meanwhile is read on as before.
    if (!m_forWriting && m_fileSize >= MinimumBufferSize && m_fileSize <= kWholeFileBufferLimit) {
        size = uint32_t(m_fileSize);
        alignment = size;
    }
    resizeBuffer(size, alignment);
}

PFileStream::~PFileStream()
{
    // A read stream its reader closed leaves nothing to undo.
    if (m_file.isOpen() || !m_temporaryPath.empty())
        discardTemporary();
}

void PFileStream::discardTemporary()
{
    m_file.close();
    if (!m_temporaryPath.empty())
        qorv::os::removeFile(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    m_targetPath.clear();
}

bool PFileStream::open(const char* name, const char* path, bool forReading)
{
    if (!name) {
        m_result = P_NULL_POINTER;
        return false;
    }
    char fullPath[FullPathCapacity];
    buildFileStreamPath(name, path, fullPath, sizeof fullPath);
    return openFullPath(fullPath, forReading);
}

bool PFileStream::openFullPath(const char* fullPath, bool forReading, bool normal)
{
    if (m_file.isOpen() || !m_temporaryPath.empty() || !m_targetPath.empty())
        discardTemporary();
    m_byteCount = 0;
    m_readCount = 0;
    m_fileSize = 0;
    m_writeFailed = false;
    m_result = P_FILE_NOT_FOUND;
    m_forWriting = !forReading;
    if (forReading)
        return openForReading(fullPath, normal);
    // What no plain file may replace (a folder, FIFO or device) is
    // refused; a link is written through, so that it stays a link.
    if (qorv::os::findReplaceTarget(fullPath, m_targetPath) != qorv::os::error::Success) {
        m_targetPath.clear();
        m_result = P_WRITE_PROTECTED;
        return false;
    }
    // A target that exists but may not be written is refused, as an
    // in-place write would be, although a rename could replace it.
    if (qorv::os::fileExists(m_targetPath.c_str())) {
        qorv::os::File probe;
        if (!probe.open(m_targetPath.c_str(), qorv::os::File::Mode::Write)) {
            m_targetPath.clear();
            m_result = P_WRITE_PROTECTED;
            return false;
        }
    }
    const std::string temporary = temporaryPathFor(m_targetPath, this);
    if (!m_file.open(temporary.c_str(), qorv::os::File::Mode::WriteTruncate)) {
        if (qorv::os::fileExists(m_targetPath.c_str()))
            m_result = P_WRITE_PROTECTED;
        m_targetPath.clear();
        return false;
    }
    m_temporaryPath = temporary;
    const int64_t size = m_file.sizeAtOpen();
    m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    sizeBufferForOpenFile();
    m_result = P_OK;
    return true;
}

bool PFileStream::openForReading(const char* fullPath, bool normal)
{
    // The file's first bytes come in with its open, into a buffer that
    // holds any file whose buffer is the file's own (or a block, where
    // that is more): a file that ends within it has told its size by
    // ending, and no call asks the system for it.
    const uint32_t blockBuffer = m_blockSize < MinimumBufferSize ? MinimumBufferSize : m_blockSize;
    const uint32_t capacity =
        blockBuffer > kWholeFileBufferLimit ? blockBuffer : uint32_t(kWholeFileBufferLimit);
    // Aligned to its whole size, it stands at the alignment of any buffer
    // a file's size may ask for.
    const bool powerOfTwo = (capacity & (capacity - 1)) == 0;
    uint8_t* const buffer = takeBufferForOpeningRead(capacity, powerOfTwo ? capacity : m_blockSize);
    size_t got = 0;
    const bool opened = buffer ? m_file.openForReading(fullPath, buffer, capacity, &got, normal)
                               : m_file.open(fullPath, qorv::os::File::Mode::Read);
    if (!opened) {
        if (buffer)
            holdOpeningRead(blockBuffer, m_blockSize, 0);
        return false;
    }
    const int64_t size = m_file.sizeAtOpen();
    m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    if (!buffer) {
        sizeBufferForOpenFile();
    } else {
        // Sized as for a file opened before its first read, large enough
        // for what that read brought.
        uint32_t bufferSize = blockBuffer;
        uint32_t alignment = m_blockSize;
        if (m_fileSize >= MinimumBufferSize && m_fileSize <= kWholeFileBufferLimit) {
            bufferSize = uint32_t(m_fileSize);
            alignment = bufferSize;
        }
        if (bufferSize < got)
            bufferSize = uint32_t(got);
        holdOpeningRead(bufferSize, alignment, uint32_t(got));
        m_readCount = got;
    }
    m_result = P_OK;
    return true;
}

uint32_t PFileStream::readRaw(void* buffer, uint32_t size)
{
    // Once a call has brought every byte the file held at the open, the
    // read ends: a file smaller than the buffer comes in with one call,
    // without a second one only to meet its end. Bytes it has grown by come
    // with that call, or with the next read.
    const uint64_t left = m_readCount < m_fileSize ? m_fileSize - m_readCount : 0;
    const int64_t got = m_file.read(buffer, size, left != 0 && left < size ? std::size_t(left) : SIZE_MAX);
    if (got <= 0)
        return 0;
    m_readCount += uint64_t(got);
    return static_cast<uint32_t>(got);
}

uint32_t PFileStream::readRawAhead(uint64_t ahead, void* buffer, uint32_t size) const
{
    const int64_t got = m_file.readAt(m_readCount + ahead, buffer, size);
    return got > 0 ? uint32_t(got) : 0;
}

uint64_t PFileStream::getRawBytesLeft() const
{
    if (!m_file.isOpen() || m_forWriting)
        return UINT64_MAX;
    return m_readCount < m_fileSize ? m_fileSize - m_readCount : 0;
}

bool PFileStream::skipRaw(uint32_t count)
{
    if (!m_file.isOpen())
        return false;
    m_byteCount += count;
    m_readCount += count;
    return m_file.seekRelative(count);
}

bool PFileStream::writeRaw(const void* buffer, uint32_t size)
{
    if (!m_file.write(buffer, size))
        return false;
    m_byteCount += size;
    return true;
}

bool PFileStream::closeRaw()
{
    if (!m_file.isOpen())
        return true;
    if (!m_forWriting)
        return m_file.close();
    if (m_writeFailed) {
        discardTemporary();
        return false;
    }
    // The data reaches the device before the rename makes it the file, so
    // that a crash after the rename cannot leave an empty target either.
    const bool flushed = m_file.flushToDisk();
    const bool closed = m_file.close();
    if (!flushed || !closed || !qorv::os::renameFile(m_temporaryPath.c_str(), m_targetPath.c_str())) {
        m_writeFailed = true;
        discardTemporary();
        return false;
    }
    m_temporaryPath.clear();
    m_targetPath.clear();
    return true;
}

PStream* PFileStream::create(const char* name, const char* path, bool forReading)
{
    return new PFileStream(name, path, forReading);
}

void registerFileStreamSchemes()
{
    // Made once and never destroyed: streams may be opened during exit.
    static PStreamScheme* const schemes[] = {
        new PStreamScheme("file", &PFileStream::create, nullptr),
        new PStreamScheme("filn", &PFileStream::create, nullptr),
        new PStreamScheme("fils", &PFileStream::create, nullptr),
    };
    for (PStreamScheme* scheme : schemes)
        PStream::registerScheme(scheme);
}

} // namespace Zaviz
