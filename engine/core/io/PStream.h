// The engine's buffered byte stream. Every file the engine reads or writes
// goes through one; the back end (PFileStream for files) is chosen by the
// path's scheme prefix among the registered PStreamScheme records.
#pragma once

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PMemoryBase.h"

#include <cstdint>
#include <cstring>

namespace Zaviz {

class PDatabase;
class PStreamScheme;

class PStream : public PMemoryBase {
public:
    // Smallest buffer a stream gets.
    static constexpr uint32_t MinimumBufferSize = 2048;

    // The buffer holds max(requestedBufferSize, 2,048) bytes, aligned to
    // *alignment, or to the requested size when no alignment is given. name
    // and path are copied.
    PStream(const char* name, const char* path, uint32_t requestedBufferSize, const uint32_t* alignment);
    // Frees the buffer and the copies; does not close (callers close first).
    virtual ~PStream();
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    // Back end: bytes read (0 at the end or on error); skip; write (true when
    // every byte went out); close; is open; open.
    virtual uint32_t readRaw(void* buffer, uint32_t size) = 0;
    virtual bool skipRaw(uint32_t count) = 0;
    virtual bool writeRaw(const void* buffer, uint32_t size) = 0;
    virtual bool closeRaw() = 0;
    virtual bool isOpen() const = 0;
    virtual bool open(const char* name, const char* path, bool forReading) = 0;
    // Bytes the back end can still deliver, UINT64_MAX when it cannot tell
    // (a size hint: readAll reads to the end whatever it says).
    virtual uint64_t getRawBytesLeft() const { return UINT64_MAX; }
    // Back ends that can read ahead of their position without moving it
    // (several threads at once, each its own range): `size` bytes from
    // `ahead` bytes past the position, as many as there are. A reader of
    // the whole rest skips what it read afterwards.
    virtual bool canReadRawAhead() const { return false; }
    virtual uint32_t readRawAhead(uint64_t ahead, void* buffer, uint32_t size) const
    {
        (void)ahead;
        (void)buffer;
        (void)size;
        return 0;
    }

    // Bytes delivered; fewer than n at the end of the data.
    uint32_t read(void* destination, uint32_t n);
    // The buffered bytes, then the back end straight into the destination
    // whatever its alignment (no copy through the buffer); fewer than n only
    // at the end of the data. For readers that keep their own window.
    uint32_t readDirect(void* destination, uint32_t n);
    // The next n buffered bytes, consumed, where they stand in the buffer:
    // null unless the buffer holds all n (nothing is read for them). They
    // stay valid until the stream next reads, peeks, skips, writes or
    // closes; for readers that would otherwise copy them into a window.
    const uint8_t* takeBuffered(uint32_t n);
    // Bytes read from the back end into the buffer and not yet consumed
    // (which getRawBytesLeft does not count).
    uint32_t getBufferedBytes() const { return m_readPosition < m_readEnd ? m_readEnd - m_readPosition : 0; }
    // 0 to 255, or -1 at the end.
    int32_t readByte();
    // Copies up to n buffered bytes without consuming them (refilling an
    // empty buffer first): 0 when n bytes were there, 17 when fewer, 1 for
    // a null destination with n above 0.
    PResult peek(void* destination, uint32_t n, uint32_t* outCount)
    {
        // Bytes that stand buffered are copied inline (a reader's sniffing
        // peek of a few bytes mostly finds them).
        if (!destination || n == 0 || m_readPosition >= m_readEnd || n > m_readEnd - m_readPosition)
            return peekRefilling(destination, n, outCount);
        std::memcpy(destination, m_buffer + m_readPosition, n);
        if (outCount)
            *outCount = n;
        return P_OK;
    }
    bool skip(uint32_t n);
    // True when every back-end write succeeded.
    bool write(const void* source, uint32_t n);
    // The whole rest of the stream in one block of PMemoryBase::operator new
    // (plus a zero byte when asked; *outSize counts it), or null when out of
    // memory. The caller frees it with PMemoryBase::operator delete.
    void* readAll(uint32_t* outSize, bool addTerminator);
    // Writes the pending bytes out and closes the back end; false when
    // either failed.
    bool close();
    // Gives up a write that cannot be completed: the pending bytes are
    // dropped and the back end keeps nothing of the stream (a file stream
    // leaves the previous file as it was). close then reports failure.
    void abandonWrite();
    // True once a back-end write failed or the write was abandoned.
    bool hasWriteFailed() const { return m_writeFailed; }

    PResult getResult() const { return m_result; }
    const char* getName() const { return m_name; }
    const char* getPath() const { return m_path; }
    uint32_t getBufferSize() const { return m_bufferSize; }
    uint32_t getAlignment() const { return m_alignment; }

    // Puts the record in front of the scheme list; 0. A record already
    // listed stays where it is.
    static PResult registerScheme(PStreamScheme* scheme);
    // Removes the record; 0.
    static PResult unregisterScheme(PStreamScheme* scheme);
    // The stream of the first scheme whose name the path begins with, made by
    // its open callback with the whole path; null when no scheme matches.
    static PStream* openByPrefix(const char* name, const char* path, bool forReading);
    // openByPrefix, then, for a stream opened for reading, every filter in
    // turn until a whole pass changes nothing. A failing filter closes and
    // deletes the stream: null.
    static PStream* applyFilters(const char* name, const char* path, bool forReading);

    // Open flags of open: bit 0 opens for reading; bit 1 opens by scheme
    // prefix alone (no filters).
    static constexpr uint32_t kOpenForReading = 1;
    static constexpr uint32_t kOpenByPrefixOnly = 2;
    // Opens a file for a database, trying in this order and returning the
    // first stream that is open: a path with a scheme (":") and a folder as
    // it stands; the folder part of the path under each folder searched
    // first; under the requesting database's own folder; under each folder
    // searched after it. A folder without scheme is read as "file:". Null
    // when no try opens (or for a null path).
    static PStream* open(const char* path, uint32_t flags, PDatabase* requesting);

protected:
    // As above, but the buffer is made by the first resizeBuffer, for a
    // back end that sizes it at its open (until then the stream has none).
    struct DeferredBuffer {};
    PStream(const char* name, const char* path, uint32_t requestedBufferSize, DeferredBuffer);
    // The same, for a back end that knows the lengths of the name and the
    // path (0 for a null one).
    PStream(const char* name, size_t nameLength, const char* path, size_t pathLength,
            uint32_t requestedBufferSize, DeferredBuffer);

    // Makes the buffer `size` bytes (at least the smallest size) aligned as
    // the constructor does, while nothing is buffered or waiting to be
    // written; a back end that learns at its open how much it will deliver
    // sizes the buffer to it. The buffer stays as it is when no new one can
    // be made (false); a stream that had none then has a buffer of size 0,
    // as when the constructor cannot make one.
    bool resizeBuffer(uint32_t size, uint32_t alignment);
    bool hasBuffer() const { return m_buffer != nullptr; }
    // For a back end that reads its first bytes as it opens: a buffer of at
    // least `capacity` bytes at `alignment` (a power of two), nothing in it
    // counted as buffered any more; null, with the buffer as it was, when
    // none can be made or bytes wait to be written. holdOpeningRead then
    // sizes the buffer for what was learnt (`size` bytes, at least the
    // smallest buffer and at most what was made, readers' memory aligned
    // to `alignment` read into directly) and has it hold the `got` bytes
    // read into its front.
    uint8_t* takeBufferForOpeningRead(uint32_t capacity, uint32_t alignment);
    void holdOpeningRead(uint32_t size, uint32_t alignment, uint32_t got);

    PResult m_result = P_ACCESS_DENIED; // until an open succeeds
    // Set by a failed back-end write and by abandonWrite; an open clears it.
    bool m_writeFailed = false;

private:
    // A buffer of at least `size` bytes (the thread's kept one when it
    // fits); *capacity is its bytes.
    static uint8_t* allocateBuffer(uint32_t size, uint32_t alignment, uint32_t* capacity);
    void copyNames(const char* name, const char* path);
    void copyNames(const char* name, size_t nameLength, const char* path, size_t pathLength);
    bool isInlineText(const char* text) const;
    bool refill();
    // peek where the bytes do not stand buffered (or no copy is asked for).
    PResult peekRefilling(void* destination, uint32_t n, uint32_t* outCount);
    bool isAligned(const void* memory) const;

    uint8_t* m_buffer = nullptr;
    // The bytes the buffer was made with; the stream uses m_bufferSize of
    // them.
    uint32_t m_bufferCapacity = 0;
    uint32_t m_bufferSize;
    uint32_t m_alignment;
    // Valid bytes in the buffer and the read position in it. Both equal the
    // buffer size while nothing is buffered ("used up").
    uint32_t m_readEnd;
    uint32_t m_readPosition;
    // The buffer holds bytes a back end read at its open, fewer than the
    // buffer takes: unlike a short refill they do not mark the end.
    bool m_heldFromOpen = false;
    uint32_t m_pendingWrite = 0;
    char* m_name = nullptr;
    char* m_path = nullptr;
    // The copies of the name and the path when both fit here together (a
    // stream is made for every file opened, and most paths are short), so
    // that a stream's making and deletion pay no text heap calls.
    static constexpr uint32_t InlineTextSize = 128;
    char m_inlineTexts[InlineTextSize];
};

// Makes the three file schemes "file", "filn" and "fils" (all PFileStream)
// and registers them; the engine start calls it once. Calling it again
// changes nothing.
void registerFileStreamSchemes();

// Opens a file for reading through PStream::open; when that fails, once more
// as "file:" followed by the name, under the current directory when the name
// has no folder. Null when nothing opens.
PStream* openFileStreamByName(const char* name);

} // namespace Zaviz
