#include "engine/core/io/PStream.h"

#include "engine/core/io/PStreamScheme.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringHeap.h"

#include <cstring>

namespace Zaviz {

namespace {

char* copyText(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Copies the `size` bytes (at most InlineTextSize) of a name or path that
// the stream keeps inside: mostly a few dozen, taken as two blocks that may
// overlap rather than through a block move's start-up.
void copyInline(char* destination, const char* source, size_t size)
{
    const auto copy = [&](size_t block, size_t from) {
        uint8_t step[16];
        std::memcpy(step, source + from, block);
        std::memcpy(destination + from, step, block);
    };
    if (size >= 32) {
        std::memcpy(destination, source, size);
    } else if (size >= 16) {
        copy(16, 0);
        copy(16, size - 16);
    } else if (size >= 8) {
        copy(8, 0);
        copy(8, size - 8);
    } else {
        for (size_t i = 0; i < size; ++i)
            destination[i] = source[i];
    }
}

// Room readAll starts with when the back end cannot tell its size.
constexpr uint64_t ReadAllFirstStep = 64 * 1024;

// One freed buffer of at most this many bytes is kept per thread for the
// next stream made there: files are mostly opened one after another on a
// thread, and a small file's load would otherwise pay a heap call for its
// buffer and another to free it.
constexpr uint32_t KeptBufferLimit = 64 * 1024;

// The kept buffer and the bytes it holds at least. Plain data, so that it
// stays readable while the thread ends; `ended` is set once the thread's
// kept buffer has been given back, and nothing is kept after that.
struct KeptBuffer {
    uint8_t* block;
    uint32_t size;
    bool ended;
};
constinit thread_local KeptBuffer t_keptBuffer{nullptr, 0, false};

// Gives the thread's kept buffer back as the thread ends.
struct KeptBufferRelease {
    ~KeptBufferRelease()
    {
        alignedFree(t_keptBuffer.block);
        t_keptBuffer = KeptBuffer{nullptr, 0, true};
    }
};

// The kept buffer when it holds `size` bytes at the alignment (a power of
// two, so that a mask tests it rather than a division), taken, its bytes
// into *capacity; else null.
uint8_t* takeKeptBuffer(uint32_t size, uint32_t alignment, uint32_t* capacity)
{
    KeptBuffer& kept = t_keptBuffer;
    if (!kept.block || kept.size < size || (reinterpret_cast<uintptr_t>(kept.block) & (alignment - 1)) != 0)
        return nullptr;
    uint8_t* block = kept.block;
    *capacity = kept.size;
    kept.block = nullptr;
    kept.size = 0;
    return block;
}

// Keeps a buffer of `size` bytes in place of a smaller kept one, else frees
// it.
void releaseBuffer(uint8_t* block, uint32_t size)
{
    if (!block)
        return;
    KeptBuffer& kept = t_keptBuffer;
    if (kept.ended || size > KeptBufferLimit || (kept.block && kept.size >= size)) {
        alignedFree(block);
        return;
    }
    // Made on the thread's first kept buffer, so that the thread's end
    // gives it back.
    static thread_local KeptBufferRelease release;
    (void)release;
    alignedFree(kept.block);
    kept.block = block;
    kept.size = size;
}

} // namespace

PStream::PStream(const char* name, const char* path, uint32_t requestedBufferSize, const uint32_t* alignment)
    : m_bufferSize(requestedBufferSize < MinimumBufferSize ? MinimumBufferSize : requestedBufferSize),
      m_alignment(alignment ? *alignment : requestedBufferSize)
{
    if (m_alignment == 0)
        m_alignment = 1;
    m_buffer = allocateBuffer(m_bufferSize, m_alignment, &m_bufferCapacity);
    if (!m_buffer)
        m_bufferSize = 0;
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;
    copyNames(name, path);
}

PStream::PStream(const char* name, const char* path, uint32_t requestedBufferSize, DeferredBuffer)
    : m_bufferSize(requestedBufferSize < MinimumBufferSize ? MinimumBufferSize : requestedBufferSize),
      m_alignment(requestedBufferSize ? requestedBufferSize : 1)
{
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;
    copyNames(name, path);
}

PStream::PStream(const char* name, size_t nameLength, const char* path, size_t pathLength,
                 uint32_t requestedBufferSize, DeferredBuffer)
    : m_bufferSize(requestedBufferSize < MinimumBufferSize ? MinimumBufferSize : requestedBufferSize),
      m_alignment(requestedBufferSize ? requestedBufferSize : 1)
{
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;
    copyNames(name, nameLength, path, pathLength);
}

void PStream::copyNames(const char* name, const char* path)
{
    copyNames(name, name ? std::strlen(name) : 0, path, path ? std::strlen(path) : 0);
}

void PStream::copyNames(const char* name, size_t nameLength, const char* path, size_t pathLength)
{
    const size_t nameSize = name ? nameLength + 1 : 0;
    const size_t pathSize = path ? pathLength + 1 : 0;
    if (nameSize + pathSize > InlineTextSize) {
        m_name = copyText(name);
        m_path = copyText(path);
        return;
    }
    if (name) {
        m_name = m_inlineTexts;
        copyInline(m_name, name, nameSize);
    }
    if (path) {
        m_path = m_inlineTexts + nameSize;
        copyInline(m_path, path, pathSize);
    }
}

bool PStream::isInlineText(const char* text) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_inlineTexts);
    return at >= start && at < start + InlineTextSize;
}

uint8_t* PStream::allocateBuffer(uint32_t size, uint32_t alignment, uint32_t* capacity)
{
    // The heap takes powers of two; any other alignment still decides which
    // caller memory is read into directly.
    const bool powerOfTwo = (alignment & (alignment - 1)) == 0;
    const uint32_t heapAlignment = powerOfTwo ? alignment : 16;
    if (uint8_t* kept = takeKeptBuffer(size, heapAlignment, capacity))
        return kept;
    *capacity = size;
    return static_cast<uint8_t*>(PMemoryBase::allocateAligned(size, heapAlignment));
}

bool PStream::resizeBuffer(uint32_t size, uint32_t alignment)
{
    if (size < MinimumBufferSize)
        size = MinimumBufferSize;
    if (alignment == 0)
        alignment = 1;
    if (m_buffer && size == m_bufferSize && alignment == m_alignment)
        return true;
    if (m_pendingWrite || m_readPosition < m_readEnd)
        return false;
    uint32_t capacity = 0;
    uint8_t* buffer = allocateBuffer(size, alignment, &capacity);
    if (!buffer) {
        if (!m_buffer) {
            m_bufferSize = 0;
            m_readEnd = 0;
            m_readPosition = 0;
        }
        return false;
    }
    releaseBuffer(m_buffer, m_bufferCapacity);
    m_buffer = buffer;
    m_bufferCapacity = capacity;
    m_bufferSize = size;
    m_alignment = alignment;
    m_readEnd = size;
    m_readPosition = size;
    return true;
}

uint8_t* PStream::takeBufferForOpeningRead(uint32_t capacity, uint32_t alignment)
{
    if (m_pendingWrite)
        return nullptr;
    // Bytes still buffered belong to what was open before.
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;
    m_heldFromOpen = false;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        alignment = 16;
    if (m_buffer && m_bufferCapacity >= capacity &&
        (reinterpret_cast<uintptr_t>(m_buffer) & (alignment - 1)) == 0)
        return m_buffer;
    uint32_t made = 0;
    uint8_t* buffer = allocateBuffer(capacity, alignment, &made);
    if (!buffer)
        return nullptr;
    // A stream opened as it is made has no buffer to give back.
    if (m_buffer)
        releaseBuffer(m_buffer, m_bufferCapacity);
    m_buffer = buffer;
    m_bufferCapacity = made;
    m_bufferSize = capacity;
    m_alignment = alignment;
    return buffer;
}

void PStream::holdOpeningRead(uint32_t size, uint32_t alignment, uint32_t got)
{
    if (size < MinimumBufferSize)
        size = MinimumBufferSize;
    m_bufferSize = size < m_bufferCapacity ? size : m_bufferCapacity;
    m_alignment = alignment ? alignment : 1;
    if (got > m_bufferSize)
        got = m_bufferSize;
    // Nothing read is a used-up buffer, as before any refill. Bytes short
    // of the buffer were the whole file at its open: a read or skip that
    // wants more asks the back end once more, as the first refill would
    // have brought what the file holds by then.
    m_readEnd = got ? got : m_bufferSize;
    m_readPosition = got ? 0 : m_bufferSize;
    m_heldFromOpen = got != 0 && got < m_bufferSize;
}

PStream::~PStream()
{
    releaseBuffer(m_buffer, m_bufferCapacity);
    // Copies held inline go with the stream; either both are or neither.
    if (!isInlineText(m_name) && !isInlineText(m_path)) {
        const char* const texts[2] = {m_name, m_path};
        PStringHeap::freeBatch(texts, 2);
    }
}

bool PStream::isAligned(const void* memory) const
{
    return reinterpret_cast<uintptr_t>(memory) % m_alignment == 0;
}

bool PStream::refill()
{
    if (!m_buffer)
        return false;
    m_heldFromOpen = false;
    uint32_t got = readRaw(m_buffer, m_bufferSize);
    if (got > m_bufferSize)
        got = m_bufferSize;
    m_readEnd = got;
    m_readPosition = 0;
    return got != 0;
}

uint32_t PStream::read(void* destination, uint32_t n)
{
    if (!destination || !m_buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t total = 0;
    while (n > 0) {
        // Whole buffers go straight into aligned memory.
        while (isAligned(out) && m_readPosition >= m_bufferSize && n >= m_bufferSize) {
            const uint32_t wanted = n - n % m_bufferSize;
            uint32_t got = readRaw(out, wanted);
            if (got > wanted)
                got = wanted;
            if (got == 0)
                return total;
            total += got;
            out += got;
            n -= got;
            if (n == 0 || got < wanted)
                return total;
        }
        if (m_readPosition >= m_readEnd && !refill())
            break;
        const uint32_t available = m_readEnd - m_readPosition;
        const uint32_t taken = n < available ? n : available;
        std::memcpy(out, m_buffer + m_readPosition, taken);
        m_readPosition += taken;
        out += taken;
        total += taken;
        n -= taken;
        if (m_readEnd < m_bufferSize && !m_heldFromOpen)
            break; // the last refill was short: the data has ended
    }
    return total;
}

uint32_t PStream::readDirect(void* destination, uint32_t n)
{
    if (!destination || !m_buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t total = 0;
    if (m_readPosition < m_readEnd) {
        const uint32_t available = m_readEnd - m_readPosition;
        const uint32_t taken = n < available ? n : available;
        std::memcpy(out, m_buffer + m_readPosition, taken);
        m_readPosition += taken;
        total = taken;
        if (m_readPosition == m_readEnd) {
            m_readEnd = m_bufferSize;
            m_readPosition = m_bufferSize;
        }
    }
    while (total < n) {
        const uint32_t wanted = n - total;
        uint32_t got = readRaw(out + total, wanted);
        if (got > wanted)
            got = wanted;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

const uint8_t* PStream::takeBuffered(uint32_t n)
{
    if (!m_buffer || m_readPosition >= m_readEnd || n > m_readEnd - m_readPosition)
        return nullptr;
    const uint8_t* taken = m_buffer + m_readPosition;
    m_readPosition += n;
    if (m_readPosition == m_readEnd) {
        m_readEnd = m_bufferSize;
        m_readPosition = m_bufferSize;
    }
    return taken;
}

int32_t PStream::readByte()
{
    uint8_t byte;
    return read(&byte, 1) == 1 ? byte : -1;
}

PResult PStream::peekRefilling(void* destination, uint32_t n, uint32_t* outCount)
{
    if (outCount)
        *outCount = 0;
    if (n == 0)
        return P_OK;
    if (!destination)
        return P_NULL_POINTER;
    if (m_readPosition >= m_readEnd)
        refill();
    const uint32_t available = m_readPosition < m_readEnd ? m_readEnd - m_readPosition : 0;
    const uint32_t copied = n < available ? n : available;
    if (copied)
        std::memcpy(destination, m_buffer + m_readPosition, copied);
    if (outCount)
        *outCount = copied;
    return copied == n ? P_OK : P_INSUFFICIENT_DATA;
}

bool PStream::skip(uint32_t n)
{
    if (!m_buffer)
        return false;
    while (n > 0) {
        if (m_readPosition >= m_bufferSize && n >= m_bufferSize) {
            const uint32_t whole = n - n % m_bufferSize;
            if (!skipRaw(whole))
                return false;
            n -= whole;
            if (n == 0)
                return true;
        }
        if (m_readPosition >= m_readEnd && !refill())
            return false;
        const uint32_t available = m_readEnd - m_readPosition;
        const uint32_t taken = n < available ? n : available;
        m_readPosition += taken;
        n -= taken;
        if (m_readEnd < m_bufferSize && !m_heldFromOpen)
            return true; // the buffer held the last of the data
    }
    return true;
}

bool PStream::write(const void* source, uint32_t n)
{
    if (!m_buffer || (!source && n))
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    if (m_pendingWrite + n < m_bufferSize) {
        if (n)
            std::memcpy(m_buffer + m_pendingWrite, in, n);
        m_pendingWrite += n;
        return true;
    }
    const uint32_t fill = m_bufferSize - m_pendingWrite;
    std::memcpy(m_buffer + m_pendingWrite, in, fill);
    bool written = writeRaw(m_buffer, m_bufferSize);
    in += fill;
    n -= fill;
    m_pendingWrite = 0;

    const uint32_t whole = n - n % m_bufferSize;
    if (whole && isAligned(in)) {
        written = writeRaw(in, whole) && written;
    } else {
        for (uint32_t done = 0; done < whole; done += m_bufferSize) {
            std::memcpy(m_buffer, in + done, m_bufferSize);
            written = writeRaw(m_buffer, m_bufferSize) && written;
        }
    }
    in += whole;
    n -= whole;
    if (n)
        std::memcpy(m_buffer, in, n);
    m_pendingWrite = n;
    if (!written)
        m_writeFailed = true;
    return written;
}

void* PStream::readAll(uint32_t* outSize, bool addTerminator)
{
    if (outSize)
        *outSize = 0;
    // The buffered bytes first, then the back end straight into one block
    // sized from what it says is left (one spare byte for the terminator and
    // for noticing the end without growing); the block grows only when the
    // back end cannot tell or delivers more than it said.
    const uint32_t buffered = m_buffer && m_readPosition < m_readEnd ? m_readEnd - m_readPosition : 0;
    const uint64_t left = getRawBytesLeft();
    uint64_t capacity = uint64_t(buffered) + (left != UINT64_MAX ? left : ReadAllFirstStep) + 1;
    // A 32-bit size is the limit of what callers can be told.
    constexpr uint64_t Limit = uint64_t(UINT32_MAX) + 1;
    if (capacity > Limit)
        capacity = Limit;
    uint8_t* all = static_cast<uint8_t*>(PMemoryBase::operator new(size_t(capacity)));
    if (!all)
        return nullptr;
    uint64_t total = buffered;
    if (buffered)
        std::memcpy(all, m_buffer + m_readPosition, buffered);
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;

    for (;;) {
        if (total == capacity) {
            const uint64_t grown = capacity * 2 < Limit ? capacity * 2 : Limit;
            uint8_t* larger =
                total < Limit ? static_cast<uint8_t*>(PMemoryBase::operator new(size_t(grown))) : nullptr;
            if (!larger) {
                PMemoryBase::operator delete(all);
                return nullptr;
            }
            std::memcpy(larger, all, size_t(total));
            PMemoryBase::operator delete(all);
            all = larger;
            capacity = grown;
        }
        const uint64_t room = capacity - total;
        const uint32_t wanted = room < UINT32_MAX ? uint32_t(room) : UINT32_MAX;
        uint32_t got = readRaw(all + total, wanted);
        if (got > wanted)
            got = wanted;
        if (got == 0)
            break;
        total += got;
    }

    const uint64_t size = total + (addTerminator ? 1 : 0);
    if (size > UINT32_MAX) {
        PMemoryBase::operator delete(all);
        return nullptr;
    }
    if (addTerminator)
        all[total] = 0;
    if (outSize)
        *outSize = static_cast<uint32_t>(size);
    return all;
}

bool PStream::close()
{
    bool flushed = !m_writeFailed;
    if (m_pendingWrite && m_buffer && !m_writeFailed) {
        flushed = writeRaw(m_buffer, m_pendingWrite);
        m_writeFailed = !flushed;
    }
    const bool closed = closeRaw();
    m_pendingWrite = 0;
    m_readEnd = m_bufferSize;
    m_readPosition = m_bufferSize;
    return flushed && closed;
}

void PStream::abandonWrite()
{
    m_pendingWrite = 0;
    m_writeFailed = true;
}

PResult PStream::registerScheme(PStreamScheme* scheme)
{
    if (!scheme)
        return P_NULL_POINTER;
    for (PStreamScheme* listed = PStreamScheme::listHead(); listed; listed = listed->getNext())
        if (listed == scheme)
            return P_OK;
    PStreamScheme::insertAtHead(scheme, &PStreamScheme::listHead());
    return P_OK;
}

PResult PStream::unregisterScheme(PStreamScheme* scheme)
{
    PStreamScheme::removeFromList(scheme, &PStreamScheme::listHead());
    return P_OK;
}

PStream* PStream::openByPrefix(const char* name, const char* path, bool forReading)
{
    if (!path)
        return nullptr;
    for (PStreamScheme* scheme = PStreamScheme::listHead(); scheme; scheme = scheme->getNext()) {
        const char* schemeName = scheme->getName();
        if (!schemeName || !scheme->getOpenCallback())
            continue;
        if (std::strncmp(path, schemeName, std::strlen(schemeName)) == 0)
            return scheme->getOpenCallback()(name, path, forReading);
    }
    return nullptr;
}

PStream* PStream::applyFilters(const char* name, const char* path, bool forReading)
{
    PStream* stream = openByPrefix(name, path, forReading);
    if (!stream || !forReading || !stream->isOpen())
        return stream;
    bool changed = true;
    while (changed) {
        changed = false;
        for (PStreamScheme* scheme = PStreamScheme::listHead(); scheme; scheme = scheme->getNext()) {
            if (scheme->getName() || !scheme->getFilterCallback())
                continue;
            PStream* filtered = scheme->getFilterCallback()(stream);
            if (!filtered) {
                stream->close();
                delete stream;
                return nullptr;
            }
            if (filtered != stream) {
                stream = filtered;
                changed = true;
            }
        }
    }
    return stream;
}

} // namespace Zaviz
