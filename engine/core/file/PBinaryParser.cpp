#include "engine/core/file/PBinaryParser.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/io/PStream.h"
#include "engine/core/io/PStreamReadAhead.h"
#include "engine/core/io/PStreamWholeRead.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkText.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PLentBlock.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

namespace {

// The smallest type record (index, name length, attribute count) and
// attribute record (index, name length).
constexpr uint32_t kTypeRecordSize = 12;
constexpr uint32_t kAttributeRecordSize = 8;
// Bytes swapped through the stack at a time while writing data.
constexpr uint32_t kScratchSize = 4096;

uint32_t loadBigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

void storeBigEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

// Copies `size` bytes of 4-byte components with each component's byte
// order reversed; bytes past the last whole component are not written.
// Inlined where a load reads many small data children (a transform and a
// bounding box a node), so that those pay no call and no test of the size.
[[gnu::always_inline]] inline size_t copySwappedFours(uint8_t* destination, const uint8_t* source,
                                                      size_t size)
{
    size_t whole = 0;
    // Four components per step: a transform is four steps, a bounding box
    // one and a half. The baseline vector unit has no byte shuffle: the
    // bytes of each 16-bit half are swapped by shifts, then the two halves
    // of each component by a word shuffle.
#if defined(__SSE2__)
    for (; whole + 16 <= size; whole += 16) {
        __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + whole));
        values = _mm_or_si128(_mm_slli_epi16(values, 8), _mm_srli_epi16(values, 8));
        values = _mm_shufflehi_epi16(_mm_shufflelo_epi16(values, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + whole), values);
    }
#else
    // Without a vector unit a reversed eight-byte word is the cheapest swap
    // there is.
    for (; whole + 16 <= size; whole += 16) {
        uint64_t pairs[2];
        std::memcpy(pairs, source + whole, 16);
        pairs[0] = __builtin_bswap64(pairs[0]);
        pairs[1] = __builtin_bswap64(pairs[1]);
        pairs[0] = pairs[0] >> 32 | pairs[0] << 32;
        pairs[1] = pairs[1] >> 32 | pairs[1] << 32;
        std::memcpy(destination + whole, pairs, 16);
    }
#endif
    // Fewer than four components are left: two at a time (the eight bytes
    // reversed hold them in each other's place), then one.
    if (size - whole >= 8) {
        uint64_t pair;
        std::memcpy(&pair, source + whole, 8);
        pair = __builtin_bswap64(pair);
        pair = pair >> 32 | pair << 32;
        std::memcpy(destination + whole, &pair, 8);
        whole += 8;
    }
    if (size - whole >= 4) {
        uint32_t value;
        std::memcpy(&value, source + whole, 4);
        value = __builtin_bswap32(value);
        std::memcpy(destination + whole, &value, 4);
        whole += 4;
    }
    return whole;
}

// copySwappedFours for a child of any size, with the sizes a node's
// children have (a transform's 16 components, a bounding box's 6) swapped
// by steps unrolled for them: a run of nodes spends no loop and no test of
// what is left on them.
[[gnu::always_inline]] inline void copySwappedFoursOfSize(uint8_t* destination, const uint8_t* source,
                                                          size_t size)
{
    if (size == 64)
        copySwappedFours(destination, source, 64);
    else if (size == 24)
        copySwappedFours(destination, source, 24);
    else
        copySwappedFours(destination, source, size);
}

// Copies the bytes with the byte order of every `componentSize`-byte
// component (2 or 4; other sizes are copied as they are) reversed, as
// swapComponents does in place.
void copySwapped(uint8_t* destination, const uint8_t* source, size_t size, int32_t componentSize)
{
    size_t whole = 0;
    if (componentSize == 4) {
        whole = copySwappedFours(destination, source, size);
    } else if (componentSize == 2) {
        for (; whole + 2 <= size; whole += 2) {
            uint16_t value;
            std::memcpy(&value, source + whole, 2);
            value = __builtin_bswap16(value);
            std::memcpy(destination + whole, &value, 2);
        }
    }
    // Bytes past the last whole component are copied as they are.
    if (whole < size)
        std::memcpy(destination + whole, source + whole, size - whole);
}

// Copies a text of an attribute (at most a few kilobytes, mostly a name of a
// dozen letters) in words, without the start-up of a block move: up to 16
// bytes as two words that may overlap, longer ones 16 bytes a step and the
// last 16 bytes over the step before.
void copyText(uint8_t* destination, const uint8_t* source, size_t size)
{
    if (size >= 16) {
        uint8_t last[16];
        std::memcpy(last, source + size - 16, 16);
        for (size_t done = 0; done + 16 < size; done += 16) {
            uint8_t step[16];
            std::memcpy(step, source + done, 16);
            std::memcpy(destination + done, step, 16);
        }
        std::memcpy(destination + size - 16, last, 16);
    } else if (size >= 8) {
        uint64_t first, last;
        std::memcpy(&first, source, 8);
        std::memcpy(&last, source + size - 8, 8);
        std::memcpy(destination, &first, 8);
        std::memcpy(destination + size - 8, &last, 8);
    } else if (size >= 4) {
        uint32_t first, last;
        std::memcpy(&first, source, 4);
        std::memcpy(&last, source + size - 4, 4);
        std::memcpy(destination, &first, 4);
        std::memcpy(destination + size - 4, &last, 4);
    } else {
        for (size_t i = 0; i < size; ++i)
            destination[i] = source[i];
    }
}

// Reverses the byte order of every `componentSize`-byte component (2 or 4;
// other sizes stay as they are).
void swapComponents(uint8_t* bytes, size_t size, int32_t componentSize)
{
    if (componentSize == 4) {
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t value;
            std::memcpy(&value, bytes + i, 4);
            value = __builtin_bswap32(value);
            std::memcpy(bytes + i, &value, 4);
        }
    } else if (componentSize == 2) {
        for (size_t i = 0; i + 2 <= size; i += 2) {
            uint16_t value;
            std::memcpy(&value, bytes + i, 2);
            value = __builtin_bswap16(value);
            std::memcpy(bytes + i, &value, 2);
        }
    }
}

bool isStringType(int32_t type)
{
    return type == P_ATTRIBUTE_STRING || type == P_ATTRIBUTE_LINK;
}

template <class T> bool growArray(T** array, uint32_t* capacity, uint64_t needed)
{
    if (needed <= *capacity)
        return true;
    uint64_t grown = *capacity ? *capacity : 256;
    while (grown < needed)
        grown *= 2;
    if (grown > UINT32_MAX / sizeof(T))
        return false;
    T* block = static_cast<T*>(alignedAllocate(size_t(grown) * sizeof(T), 16));
    if (!block)
        return false;
    if (*array)
        std::memcpy(block, *array, size_t(*capacity) * sizeof(T));
    alignedFree(*array);
    *array = block;
    *capacity = uint32_t(grown);
    return true;
}

int compareTypes(const void* a, const void* b)
{
    const PClassDescriptor* left = *static_cast<const PClassDescriptor* const*>(a);
    const PClassDescriptor* right = *static_cast<const PClassDescriptor* const*>(b);
    return std::strcmp(left->elementName, right->elementName);
}

// The global index of an attribute row, 0 when it has none.
int32_t globalIndexOf(const PClassAttribute& row)
{
    return row.index ? *row.index : 0;
}

// The last header this thread read whole from its window, with the maps its
// names gave. Files written by one program mostly share their header, and
// the same bytes under an unchanged registry map to the same classes and
// attributes, so the bytes are compared instead of every name looked up.
// The maps a kept header gives.
struct HeaderMaps {
    const PClassDescriptor** typeMap = nullptr;
    int32_t* attributeMap = nullptr;
};

// Copies a kept map of `size` bytes: a small one (a few types or
// attributes, most files) as one or two 32-byte blocks, which the kept
// block's slack and the reader's inline maps both have room for.
inline void copyMap(void* destination, const void* source, size_t size)
{
    if (size <= 64) {
        uint8_t blocks[64];
        std::memcpy(blocks, source, 32);
        if (size > 32)
            std::memcpy(blocks + 32, static_cast<const uint8_t*>(source) + 32, 32);
        std::memcpy(destination, blocks, 32);
        if (size > 32)
            std::memcpy(static_cast<uint8_t*>(destination) + 32, blocks + 32, 32);
        return;
    }
    std::memcpy(destination, source, size);
}

class HeaderMemo {
public:
    // Headers longer than this are not kept.
    static constexpr uint32_t kLongestKept = 64 * 1024;
    // Bytes behind a kept header's maps, read by copyMap.
    static constexpr size_t kMapSlack = 64;
    // Headers kept: files of a few kinds loaded in turn (a level's scenes,
    // their props) each find their own.
    static constexpr uint32_t kEntries = 4;

    HeaderMemo() = default;
    ~HeaderMemo()
    {
        for (Entry& entry : m_entries)
            alignedFree(entry.block);
    }
    HeaderMemo(const HeaderMemo&) = delete;
    HeaderMemo& operator=(const HeaderMemo&) = delete;

    // The kept header whose counts match and whose bytes stand at `bytes`,
    // with its length in `*length`; null when there is none. A file whose
    // size field leaves less room than the kept one's did could fail a
    // check that one passed, so it is read afresh.
    const HeaderMaps* recall(uint32_t attributeCount, uint32_t typeCount, uint32_t remaining,
                             const uint8_t* bytes, size_t available, uint32_t* length)
    {
        const uint32_t generation = PClassDescriptor::getRegistryGeneration();
        for (Entry& entry : m_entries) {
            if (!entry.block || entry.byteCount == 0 || entry.generation != generation ||
                entry.attributeCount != attributeCount || entry.typeCount != typeCount ||
                remaining < entry.remaining || available < entry.byteCount)
                continue;
            if (std::memcmp(bytes, entry.block, entry.byteCount) != 0)
                continue;
            entry.lastUse = ++m_uses;
            *length = entry.byteCount;
            return &entry.maps;
        }
        return nullptr;
    }

    // Keeps the header's bytes and maps in place of the one used longest
    // ago; a header that does not fit is simply not kept.
    void remember(uint32_t attributeCount, uint32_t typeCount, uint32_t remaining, const uint8_t* bytes,
                  uint32_t byteCount, const PClassDescriptor* const* typeMap, const int32_t* attributeMap)
    {
        if (byteCount == 0 || byteCount > kLongestKept)
            return;
        Entry* oldest = &m_entries[0];
        for (Entry& entry : m_entries) {
            if (entry.byteCount == 0) {
                oldest = &entry;
                break;
            }
            if (entry.lastUse < oldest->lastUse)
                oldest = &entry;
        }
        Entry& entry = *oldest;
        entry.byteCount = 0;
        const size_t bytesSize = (size_t(byteCount) + 15) & ~size_t(15);
        const size_t typesSize = (size_t(typeCount) + 1) * sizeof(PClassDescriptor*);
        const size_t attributesSize = (size_t(attributeCount) + 1) * sizeof(int32_t);
        // The slack lets copyMap read its small maps as whole blocks.
        const size_t needed = bytesSize + typesSize + attributesSize + kMapSlack;
        if (needed > entry.blockSize) {
            alignedFree(entry.block);
            entry.block = static_cast<uint8_t*>(alignedAllocate(needed, 16));
            entry.blockSize = entry.block ? needed : 0;
            if (!entry.block)
                return;
        }
        std::memcpy(entry.block, bytes, byteCount);
        entry.maps.typeMap = reinterpret_cast<const PClassDescriptor**>(entry.block + bytesSize);
        entry.maps.attributeMap = reinterpret_cast<int32_t*>(entry.block + bytesSize + typesSize);
        std::memcpy(entry.maps.typeMap, typeMap, typesSize);
        std::memcpy(entry.maps.attributeMap, attributeMap, attributesSize);
        entry.generation = PClassDescriptor::getRegistryGeneration();
        entry.attributeCount = attributeCount;
        entry.typeCount = typeCount;
        entry.remaining = remaining;
        entry.byteCount = byteCount;
        entry.lastUse = ++m_uses;
    }

    void forget()
    {
        for (Entry& entry : m_entries)
            entry.byteCount = 0;
    }

private:
    struct Entry {
        // The header's bytes, then the type map, then the attribute map.
        uint8_t* block = nullptr;
        size_t blockSize = 0;
        HeaderMaps maps;
        uint32_t generation = 0;
        uint32_t attributeCount = 0;
        uint32_t typeCount = 0;
        // The bytes the file declared from the header's start on.
        uint32_t remaining = 0;
        // 0 when the entry keeps no header.
        uint32_t byteCount = 0;
        uint64_t lastUse = 0;
    };
    Entry m_entries[kEntries];
    uint64_t m_uses = 0;
};

// One per thread: loads on other threads neither wait for nor disturb it.
HeaderMemo& headerMemo()
{
    thread_local HeaderMemo memo;
    return memo;
}

} // namespace

PClassDescriptor* PBinaryParser::classDescriptor()
{
    static PClassDescriptor descriptor(PParser::classDescriptor());
    return &descriptor;
}

const PClassDescriptor* PBinaryParser::getType() const
{
    return classDescriptor();
}

PBinaryParser::PBinaryParser(PStream* stream, PDatabase* database) : PParser(stream, database)
{
}

void PBinaryParser::forgetHeaders()
{
    headerMemo().forget();
}

PBinaryParser::~PBinaryParser()
{
    if (isReadingAhead())
        stopReadAhead();
    releaseMaps();
    alignedFree(m_input);
    releaseWriteTables();
}

void PBinaryParser::releaseMaps()
{
    if (!m_mapsBorrowed) {
        if (m_attributeMap != m_inlineAttributeMap)
            alignedFree(m_attributeMap);
        if (m_typeMap != m_inlineTypeMap)
            alignedFree(m_typeMap);
    }
    m_attributeMap = nullptr;
    m_typeMap = nullptr;
    m_mapsBorrowed = false;
}

// --- Reading ---------------------------------------------------------------

bool PBinaryParser::fail(PResult result)
{
    m_readResult = result;
    m_currentElement = nullptr;
    return false;
}

// Once, at the first read from the stream: an input of a few megabytes is
// read by a thread of its own, a block ahead of the decoding. It reads no
// more than the file declares (nothing past that is ever decoded), nor
// more than the stream says it holds when it can tell.
void PBinaryParser::decideReadAhead()
{
    m_readAheadDecided = true;
    const uint64_t kept = uint64_t(m_inputEnd - m_cursor);
    const uint64_t declared = declaredBytesLeft();
    if (declared <= kept)
        return;
    const uint64_t wanted = declared - kept;
    const uint64_t available = m_stream->getRawBytesLeft();
    const uint64_t coming = wanted < available ? wanted : available;
    // The whole read's block is sized by what the stream really holds, so
    // a stream that cannot tell is read through the ring: a damaged size
    // field never makes a block of gigabytes.
    const uint64_t held = available != UINT64_MAX ? available + m_stream->getBufferedBytes() : UINT64_MAX;
    const uint64_t whole = wanted < held ? wanted : held;
    if (m_wholeWanted && held != UINT64_MAX && whole >= m_wholeThreshold) {
        m_whole = new (std::nothrow) PStreamWholeRead;
        if (m_whole && m_whole->start(m_stream, m_cursor, uint32_t(kept), whole)) {
            m_cursor = m_whole->data();
            m_inputEnd = m_cursor + kept;
            return;
        }
        delete m_whole;
        m_whole = nullptr;
    }
    if (coming < m_readAheadThreshold)
        return;
    m_readAhead = new (std::nothrow) PStreamReadAhead;
    if (m_readAhead && !m_readAhead->start(m_stream, wanted, kDirectReadSize)) {
        delete m_readAhead;
        m_readAhead = nullptr;
    }
}

void PBinaryParser::stopReadAhead()
{
    m_partLender = nullptr;
    delete m_readAhead;
    m_readAhead = nullptr;
    delete m_whole;
    m_whole = nullptr;
    m_readAheadDecided = false;
}

bool PBinaryParser::takeBlock(uint32_t size)
{
    if (m_whole) {
        // Every byte read stays in the block: only the end moves on.
        const uint64_t needed = uint64_t(m_cursor - m_whole->data()) + size;
        if (takeWhole(needed) >= needed)
            return true;
        m_inputEnded = true;
        return false;
    }
    for (;;) {
        const size_t kept = size_t(m_inputEnd - m_cursor);
        if (kept >= size)
            return true;
        // Only reads below kDirectReadSize wait for whole bytes at the
        // cursor, so the kept bytes fit in front of any block.
        if (kept >= kDirectReadSize)
            return false;
        uint32_t got = 0;
        uint8_t* block = m_readAhead->acquireNext(&got);
        if (!block) {
            m_inputEnded = true;
            return false;
        }
        if (kept)
            std::memcpy(block - kept, m_cursor, kept);
        m_readAhead->releasePrevious();
        m_cursor = block - kept;
        m_inputEnd = block + got;
    }
}

// Makes at least `size` bytes (at most the window) stand at the cursor,
// moving the unread rest to the front of the window and reading behind it;
// false when the data ends first.
bool PBinaryParser::fillWindow(uint32_t size)
{
    const size_t kept = size_t(m_inputEnd - m_cursor);
    if (kept >= size)
        return true;
    if (m_inputEnded || size > m_windowSize)
        return false;
    if (!m_readAheadDecided)
        decideReadAhead();
    if (m_readAhead || m_whole)
        return takeBlock(size);
    if (kept)
        std::memmove(m_input, m_cursor, kept);
    m_cursor = m_input;
    m_inputEnd = m_input + kept;
    // Nothing past the bytes the file declares is ever decoded, so no more
    // is asked for: a whole file read never waits for the stream to report
    // its end.
    const uint64_t declared = declaredBytesLeft();
    const uint64_t wanted = declared > kept ? declared - kept : 0;
    const uint32_t room = wanted < m_windowSize - kept ? uint32_t(wanted) : m_windowSize - uint32_t(kept);
    const uint32_t got = room ? m_stream->readDirect(m_input + kept, room) : 0;
    m_inputEnd += got < room ? got : room;
    if (got < room)
        m_inputEnded = true;
    return size_t(m_inputEnd - m_cursor) >= size;
}

bool PBinaryParser::readBytes(void* destination, uint32_t size)
{
    if (size > m_remaining)
        return fail(P_CORRUPT_DATA);
    const size_t inWindow = size_t(m_inputEnd - m_cursor);
    if (size > inWindow) {
        if (size < kDirectReadSize) {
            if (!fillWindow(size))
                return fail(P_INSUFFICIENT_DATA);
        } else if (m_readAhead || m_whole) {
            // Large blocks are copied out of the read-ahead's blocks.
            uint8_t* out = static_cast<uint8_t*>(destination);
            uint32_t left = size;
            for (;;) {
                const size_t available = size_t(m_inputEnd - m_cursor);
                const uint32_t step = left < available ? left : uint32_t(available);
                std::memcpy(out, m_cursor, step);
                m_cursor += step;
                out += step;
                left -= step;
                if (left == 0)
                    break;
                if (m_inputEnded || !takeBlock(1))
                    return fail(P_INSUFFICIENT_DATA);
            }
            m_remaining -= size;
            return true;
        } else {
            // Large blocks go from the stream straight to their place.
            uint8_t* out = static_cast<uint8_t*>(destination);
            std::memcpy(out, m_cursor, inWindow);
            m_cursor = m_inputEnd;
            const uint32_t wanted = size - uint32_t(inWindow);
            if (m_inputEnded || m_stream->readDirect(out + inWindow, wanted) != wanted) {
                m_inputEnded = true;
                return fail(P_INSUFFICIENT_DATA);
            }
            m_remaining -= size;
            return true;
        }
    }
    std::memcpy(destination, m_cursor, size);
    m_cursor += size;
    m_remaining -= size;
    return true;
}

bool PBinaryParser::readU32(uint32_t* value)
{
    if (m_remaining < 4 || m_inputEnd - m_cursor < 4) {
        uint8_t bytes[4];
        if (!readBytes(bytes, 4))
            return false;
        *value = loadBigEndian32(bytes);
        return true;
    }
    *value = loadBigEndian32(m_cursor);
    m_cursor += 4;
    m_remaining -= 4;
    return true;
}

// A file cut inside a skipped element is noticed like any other short file.
bool PBinaryParser::skipBytes(uint32_t size)
{
    if (size > m_remaining)
        return fail(P_CORRUPT_DATA);
    uint32_t left = size;
    for (;;) {
        const size_t inWindow = size_t(m_inputEnd - m_cursor);
        if (left <= inWindow)
            break;
        left -= uint32_t(inWindow);
        m_cursor = m_inputEnd;
        if (!fillWindow(1))
            return fail(P_INSUFFICIENT_DATA);
    }
    m_cursor += left;
    m_remaining -= size;
    return true;
}

// A header name: length (at most 1,023) and bytes, terminated.
bool PBinaryParser::readName(char* buffer)
{
    uint32_t length = 0;
    if (!readU32(&length))
        return false;
    if (length > kMaxNameLength)
        return fail(P_INSUFFICIENT_DATA);
    if (!readBytes(buffer, length))
        return false;
    buffer[length] = '\0';
    return true;
}

PResult PBinaryParser::readHeader()
{
    if (isReadingAhead())
        stopReadAhead();
    m_readResult = P_OK;
    uint8_t head[8];
    // The head mostly stands buffered with bytes behind it (a small file
    // whole): it is taken where it stands, the stream left as the read
    // would leave it.
    if (m_stream->getBufferedBytes() > sizeof(head))
        std::memcpy(head, m_stream->takeBuffered(sizeof(head)), sizeof(head));
    else if (m_stream->read(head, sizeof(head)) != sizeof(head))
        return P_INSUFFICIENT_DATA;
    if (std::memcmp(head, "ZAVZ", 4) != 0)
        return P_CORRUPT_DATA;
    m_remaining = loadBigEndian32(head + 4);
    m_depth = 0;
    // What the stream really holds bounds every size the file declares
    // (unknown for streams that cannot tell).
    const uint64_t raw = m_stream->getRawBytesLeft();
    m_heldAtHeader = raw == UINT64_MAX ? UINT64_MAX : raw + m_stream->getBufferedBytes();
    m_declaredAtHeader = m_remaining;

    // A file that the stream holds whole (a small file comes in with the
    // sniffing read) is decoded where it stands: every byte the file
    // declares is there, so nothing is read or copied again. Every field is
    // checked against the bytes its element declares as in a window.
    if (const uint8_t* whole = m_stream->takeBuffered(m_remaining)) {
        m_cursor = whole;
        m_inputEnd = whole + m_remaining;
        m_inputEnded = true;
        return readTables();
    }

    // Otherwise the rest of the file is decoded through a window of bounded
    // size, reused as the read moves on, so a big file never stands in
    // memory whole. Every field is checked against the bytes its element
    // declares and against the bytes that are really there.
    const uint32_t windowSize = m_remaining < kMinWindowSize
                                    ? kMinWindowSize
                                    : (m_remaining < kMaxWindowSize ? m_remaining : kMaxWindowSize);
    if (!m_input || m_windowSize != windowSize) {
        alignedFree(m_input);
        m_input = static_cast<uint8_t*>(alignedAllocate(windowSize, 64));
        m_windowSize = m_input ? windowSize : 0;
    }
    if (!m_input)
        return P_OUT_OF_MEMORY;
    m_cursor = m_input;
    m_inputEnd = m_input;
    m_inputEnded = false;
    return readTables();
}

PResult PBinaryParser::readTables()
{
    uint32_t attributeCount = 0;
    uint32_t typeCount = 0;
    if (m_remaining >= 8 && m_inputEnd - m_cursor >= 8) {
        // Both counts in the window (every whole file): taken in one step.
        attributeCount = loadBigEndian32(m_cursor);
        typeCount = loadBigEndian32(m_cursor + 4);
        m_cursor += 8;
        m_remaining -= 8;
    } else if (!readU32(&attributeCount) || !readU32(&typeCount)) {
        return P_INSUFFICIENT_DATA;
    }
    // Every type record takes at least 12 bytes and every listed attribute
    // at least 8, so counts beyond what remains cannot be right.
    if (typeCount > m_remaining / kTypeRecordSize)
        return P_INSUFFICIENT_DATA;
    if (attributeCount > 0 && attributeCount - 1 > m_remaining / kAttributeRecordSize)
        return P_INSUFFICIENT_DATA;

    // A header read before with the same bytes gives the same maps.
    const uint8_t* const headerStart = m_cursor;
    const size_t headerInWindow = size_t(m_inputEnd - m_cursor);
    const uint32_t remainingAtHeader = m_remaining;
    HeaderMemo& memo = headerMemo();
    uint32_t length = 0;
    if (const HeaderMaps* kept =
            memo.recall(attributeCount, typeCount, m_remaining, headerStart, headerInWindow, &length)) {
        // Every entry of both maps is copied: they are not cleared first.
        const PResult made = makeMaps(typeCount, attributeCount);
        if (made != P_OK)
            return made;
        copyMap(m_typeMap, kept->typeMap, (size_t(typeCount) + 1) * sizeof(PClassDescriptor*));
        copyMap(m_attributeMap, kept->attributeMap, (size_t(attributeCount) + 1) * sizeof(int32_t));
        m_cursor += length;
        m_remaining -= length;
        return P_OK;
    }

    // The size field is as untrusted as the counts: the records are
    // collected first, and the maps are made only once the file has shown
    // that it holds all of them.
    HeaderRecord* records = nullptr;
    uint32_t recordCapacity = 0;
    uint32_t recordCount = 0;
    uint32_t attributeRecords = 0;
    PResult result = readHeaderRecords(typeCount, attributeCount, &records, &recordCapacity, &recordCount,
                                       &attributeRecords);
    // Attribute indices run from 1 to A - 1, one per listed attribute, so
    // a file cannot declare more slots than it lists.
    if (result == P_OK && attributeCount > 0 && attributeCount - 1 > attributeRecords)
        result = P_INSUFFICIENT_DATA;
    if (result == P_OK)
        result = buildMaps(typeCount, attributeCount, records, recordCount);
    alignedFree(records);
    // Only a header that stood in the window whole is kept: no refill moved
    // its bytes while it was read.
    const uint32_t headerLength = remainingAtHeader - m_remaining;
    if (result == P_OK && headerLength <= headerInWindow)
        memo.remember(attributeCount, typeCount, remainingAtHeader, headerStart, headerLength, m_typeMap,
                      m_attributeMap);
    return result;
}

PResult PBinaryParser::readHeaderRecords(uint32_t typeCount, uint32_t attributeCount, HeaderRecord** records,
                                         uint32_t* capacity, uint32_t* count, uint32_t* attributeRecords)
{
    char name[kMaxNameLength + 1];
    for (uint32_t t = 0; t < typeCount; ++t) {
        uint32_t typeIndex = 0;
        if (!readU32(&typeIndex) || !readName(name))
            return m_readResult;
        if (typeIndex < 1 || typeIndex > typeCount)
            return P_INSUFFICIENT_DATA;
        // "/" names the end of children, never an element of the file.
        const PClassDescriptor* type = name[0] == '/' ? nullptr : PClassDescriptor::findByElementName(name);
        if (!growArray(records, capacity, uint64_t(*count) + 1))
            return P_OUT_OF_MEMORY;
        (*records)[(*count)++] = HeaderRecord{typeIndex, false, type, 0};
        uint32_t rowCount = 0;
        if (!readU32(&rowCount))
            return m_readResult;
        if (rowCount > m_remaining / kAttributeRecordSize)
            return P_INSUFFICIENT_DATA;
        for (uint32_t r = 0; r < rowCount; ++r) {
            uint32_t attributeIndex = 0;
            if (!readU32(&attributeIndex) || !readName(name))
                return m_readResult;
            if (attributeIndex < 1 || attributeIndex > attributeCount)
                return P_INSUFFICIENT_DATA;
            const PClassAttribute* row = type ? PClassDescriptor::findAttribute(type, name) : nullptr;
            if (!growArray(records, capacity, uint64_t(*count) + 1))
                return P_OUT_OF_MEMORY;
            (*records)[(*count)++] =
                HeaderRecord{attributeIndex, true, nullptr, row ? globalIndexOf(*row) : 0};
            ++*attributeRecords;
        }
    }
    return P_OK;
}

[[gnu::always_inline]] inline PResult PBinaryParser::makeMaps(uint32_t typeCount, uint32_t attributeCount)
{
    // A reader's first header has no maps to give back.
    if (m_attributeMap || m_typeMap || m_mapsBorrowed)
        releaseMaps();
    m_attributeMap =
        attributeCount <= kInlineAttributes
            ? m_inlineAttributeMap
            : static_cast<int32_t*>(alignedAllocate((size_t(attributeCount) + 1) * sizeof(int32_t), 16));
    m_typeMap = typeCount <= kInlineTypes ? m_inlineTypeMap
                                          : static_cast<const PClassDescriptor**>(alignedAllocate(
                                                (size_t(typeCount) + 1) * sizeof(PClassDescriptor*), 16));
    if (!m_attributeMap || !m_typeMap)
        return P_OUT_OF_MEMORY;
    m_fileAttributeCount = attributeCount;
    m_fileTypeCount = typeCount;
    return P_OK;
}

PResult PBinaryParser::buildMaps(uint32_t typeCount, uint32_t attributeCount, const HeaderRecord* records,
                                 uint32_t recordCount)
{
    const PResult made = makeMaps(typeCount, attributeCount);
    if (made != P_OK)
        return made;
    std::memset(m_attributeMap, 0, (size_t(attributeCount) + 1) * sizeof(int32_t));
    std::memset(m_typeMap, 0, (size_t(typeCount) + 1) * sizeof(PClassDescriptor*));
    for (uint32_t i = 0; i < recordCount; ++i) {
        const HeaderRecord& record = records[i];
        if (record.isAttribute)
            m_attributeMap[record.fileIndex] = record.attribute;
        else
            m_typeMap[record.fileIndex] = record.type;
    }
    return P_OK;
}

// Most elements of a file stand in the window whole with their attribute
// block, and most ends of content are reported as end markers: both are
// taken here with the checks of nextElementByField made on the fields in
// place. Anything else (a head or block across the window's end, a damaged
// or unknown element, the end of the document) is left untouched to
// nextElementByField, which takes it from the start.
bool PBinaryParser::nextElement(bool endMarkers)
{
    return nextElementIn<false>(endMarkers, nullptr);
}

bool PBinaryParser::nextElementTaking(PTakenValues* take)
{
    take->taken = false;
    return nextElementIn<true>(false, take);
}

template <bool kTake> bool PBinaryParser::nextElementIn(bool endMarkers, PTakenValues* take)
{
    if (m_typeMap) {
        uint32_t remaining = m_remaining;
        if (remaining == 0) {
            if (m_depth > 0 && endMarkers) {
                m_remaining = m_levels[--m_depth];
                m_currentElement = m_endOfChildren;
                return true;
            }
            if (!endMarkers) {
                // Levels that end here end without a report, as in
                // nextElementByField; the document ends with the last.
                while (remaining == 0 && m_depth > 0)
                    remaining = m_levels[--m_depth];
                m_remaining = remaining;
                if (remaining == 0) {
                    m_currentElement = nullptr;
                    m_readResult = P_OK;
                    return false;
                }
            }
        }
        if (remaining >= 12 && m_inputEnd - m_cursor >= 12 && m_depth < kMaxDepth) {
            const uint32_t typeIndex = loadBigEndian32(m_cursor);
            const uint32_t nodeSize = loadBigEndian32(m_cursor + 4);
            const uint32_t blockSize = loadBigEndian32(m_cursor + 8);
            const PClassDescriptor* type =
                typeIndex >= 1 && typeIndex <= m_fileTypeCount ? m_typeMap[typeIndex] : nullptr;
            // The node size counts the attribute-block size field, at
            // least, and stays inside what follows the first two fields.
            if (type && nodeSize >= 4 && nodeSize <= remaining - 8 && blockSize <= nodeSize - 4 &&
                blockSize <= size_t(m_inputEnd - m_cursor) - 12) {
                m_cursor += 12;
                // The input was last written by the read-ahead's thread or
                // the kernel: its next lines are asked for while this
                // element is decoded (a hint, which never faults).
                __builtin_prefetch(m_cursor + 512);
                // The parent level keeps what follows this element; the
                // element's level holds its attribute block until the
                // attributes are read.
                m_levels[m_depth++] = remaining - 8 - nodeSize;
                clearPresentFlags();
                if constexpr (kTake) {
                    if (type == take->type) {
                        take->taken = true;
                        for (uint32_t i = 0; i < take->count; ++i)
                            take->values[i] = nullptr;
                        if (blockSize != 0) {
                            m_remaining = blockSize;
                            if (!decodeAttributes<true>(take))
                                return false;
                        }
                        m_remaining = nodeSize - 4 - blockSize;
                        m_currentElement = type;
                        return true;
                    }
                }
                if (blockSize != 0) {
                    m_remaining = blockSize;
                    if (!decodeAttributeBlock())
                        return false;
                }
                m_remaining = nodeSize - 4 - blockSize;
                m_currentElement = type;
                return true;
            }
        }
    }
    return nextElementByField(endMarkers);
}

bool PBinaryParser::nextElementByField(bool endMarkers)
{
    m_currentElement = nullptr;
    if (!m_typeMap)
        return fail(P_CORRUPT_DATA);
    for (;;) {
        while (m_remaining == 0 && m_depth > 0) {
            m_remaining = m_levels[--m_depth];
            if (endMarkers) {
                m_currentElement = m_endOfChildren;
                return true;
            }
        }
        if (m_remaining == 0) {
            m_readResult = P_OK;
            return false;
        }

        // The element's type, size and attribute-block size are taken in
        // one step when they stand in the window; the checks are the same
        // as field by field.
        uint32_t typeIndex = 0;
        uint32_t nodeSize = 0;
        uint32_t blockSize = 0;
        const bool headInWindow = m_remaining >= 12 && m_inputEnd - m_cursor >= 12;
        if (headInWindow) {
            typeIndex = loadBigEndian32(m_cursor);
            nodeSize = loadBigEndian32(m_cursor + 4);
            blockSize = loadBigEndian32(m_cursor + 8);
            m_cursor += 8;
            m_remaining -= 8;
        } else if (!readU32(&typeIndex) || !readU32(&nodeSize)) {
            return false;
        }
        // The node size counts the attribute-block size field, at least.
        if (nodeSize < 4 || nodeSize > m_remaining)
            return fail(P_CORRUPT_DATA);
        if (typeIndex < 1 || typeIndex > m_fileTypeCount)
            return fail(P_CORRUPT_DATA);
        const PClassDescriptor* type = m_typeMap[typeIndex];
        if (!type) {
            // An unknown type goes with its whole subtree.
            if (!skipBytes(nodeSize))
                return false;
            continue;
        }

        if (headInWindow) {
            m_cursor += 4;
            m_remaining -= 4;
        } else if (!readU32(&blockSize)) {
            return false;
        }
        if (blockSize > nodeSize - 4)
            return fail(P_CORRUPT_DATA);
        if (m_depth >= kMaxDepth)
            return fail(P_CORRUPT_DATA);
        // The parent level keeps what follows this element; the element's
        // level holds its attribute block until the attributes are read.
        const uint32_t contentSize = nodeSize - 4 - blockSize;
        m_levels[m_depth++] = m_remaining - (nodeSize - 4);
        m_remaining = blockSize;
        clearPresentFlags();
        if (!readAttributes())
            return false;
        m_remaining = contentSize;
        m_currentElement = type;
        return true;
    }
}

// The slot of a value of the registry attribute and what the slot holds.
// 1 when the value is to be stored, 0 when the attribute is not in this
// program (the value is skipped), -1 when reading must end (the result is
// set).
int32_t PBinaryParser::findValueSlot(int32_t index, uint8_t** slot, uint8_t* kind)
{
    if (index == 0)
        return 0;
    *slot = static_cast<uint8_t*>(makeSlot(index));
    if (*slot) {
        *kind = getSlotKind(index);
        return 1;
    }
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row)
        return 0;
    fail(isStringType(row->type) ? P_OUT_OF_MEMORY : P_CORRUPT_DATA);
    return -1;
}

// A string value is its u32 length and the bytes; a value whose length
// does not fit its size is skipped and left absent.
bool PBinaryParser::isWholeString(const uint8_t* value, uint32_t valueSize)
{
    return valueSize >= 4 && uint64_t(loadBigEndian32(value)) + 4 == valueSize;
}

void PBinaryParser::storeNumber(int32_t index, uint8_t* slot, const uint8_t* value, uint32_t size)
{
    copySwapped(slot, value, size, 4);
    setPresent(index);
}

// The attribute block stands whole in memory in almost every file: it is
// walked in place, every field checked once against the end of the block.
// A block larger than a small read, or one that the input cuts short, is
// read field by field, so that a cut file fails where its bytes end.
bool PBinaryParser::readAttributes()
{
    if (m_remaining == 0)
        return true;
    const size_t inWindow = size_t(m_inputEnd - m_cursor);
    if (m_remaining > inWindow && (m_remaining >= kDirectReadSize || !fillWindow(m_remaining)))
        return readAttributesByField();
    return decodeAttributeBlock();
}

bool PBinaryParser::decodeAttributeBlock()
{
    return decodeAttributes<false>(nullptr);
}

template <bool kTake> bool PBinaryParser::decodeAttributes(PTakenValues* take)
{
    const uint8_t* at = m_cursor;
    const uint8_t* const end = m_cursor + m_remaining;
    // The maps and the store are read once for the block (a slot made on
    // the way stands in the same arrays).
    const int32_t* const attributeMap = m_attributeMap;
    const uint32_t fileAttributeCount = m_fileAttributeCount;
    const SlotArrays store = getSlotArrays();
    while (at != end) {
        if (end - at < 8)
            return fail(P_CORRUPT_DATA);
        const uint32_t fileIndex = loadBigEndian32(at);
        const uint32_t valueSize = loadBigEndian32(at + 4);
        at += 8;
        if (valueSize > size_t(end - at))
            return fail(P_CORRUPT_DATA);
        if (fileIndex < 1 || fileIndex > fileAttributeCount)
            return fail(P_CORRUPT_DATA);
        const uint8_t* const value = at;
        at += valueSize;
        const int32_t index = attributeMap[fileIndex];
        if constexpr (kTake) {
            // A taken value passes the checks a value of its kind passes
            // on its way into the store, and the last whole one stands.
            uint32_t taken = 0;
            while (taken < take->count && take->attributes[taken] != index)
                ++taken;
            if (taken < take->count && index != 0) {
                if (take->sizes[taken] == 0) {
                    if (!isWholeString(value, valueSize))
                        continue;
                    if (valueSize - 4 > kMaxStringLength)
                        return fail(P_CORRUPT_DATA);
                    take->values[taken] = value + 4;
                    take->lengths[taken] = valueSize - 4;
                } else if (valueSize == take->sizes[taken]) {
                    take->values[taken] = value;
                    take->lengths[taken] = valueSize;
                }
                continue;
            }
        }
        // A slot made for an element before is taken as it is; only the
        // first value of an attribute makes one.
        uint8_t kind = uint32_t(index) - 1 < store.count ? store.kinds[index] : 0;
        if (kind == 0) {
            // The slot made stands in the store's arrays, read below.
            uint8_t* made = nullptr;
            const int32_t found = findValueSlot(index, &made, &kind);
            if (found < 0)
                return false;
            if (found == 0)
                continue;
            kind = store.kinds[index];
        }
        uint8_t* const slot = static_cast<uint8_t*>(store.slots[index]);
        if (kind == 4 && valueSize == 4) {
            const uint32_t number = loadBigEndian32(value);
            std::memcpy(slot, &number, 4);
        } else if (kind == kStringSlot) {
            if (!isWholeString(value, valueSize))
                continue;
            const uint32_t length = valueSize - 4;
            if (length > kMaxStringLength)
                return fail(P_CORRUPT_DATA);
            copyText(slot, value + 4, length);
            slot[length] = '\0';
        } else if (kind == valueSize) {
            // Two to four floats: whole components, swapped inline.
            copySwappedFours(slot, value, valueSize);
        } else {
            continue;
        }
        store.present[index] = store.mark;
    }
    m_cursor = end;
    m_remaining = 0;
    return true;
}

bool PBinaryParser::readAttributesByField()
{
    while (m_remaining > 0) {
        uint32_t fileIndex = 0;
        uint32_t valueSize = 0;
        if (!readU32(&fileIndex) || !readU32(&valueSize))
            return false;
        if (valueSize > m_remaining)
            return fail(P_CORRUPT_DATA);
        if (fileIndex < 1 || fileIndex > m_fileAttributeCount)
            return fail(P_CORRUPT_DATA);
        const int32_t index = m_attributeMap[fileIndex];
        uint8_t* slot = nullptr;
        uint8_t kind = 0;
        const int32_t found = findValueSlot(index, &slot, &kind);
        if (found < 0)
            return false;
        if (found == 0 || (kind != kStringSlot && kind != valueSize)) {
            if (!skipBytes(valueSize))
                return false;
            continue;
        }
        if (!readValue(index, slot, kind, valueSize))
            return false;
    }
    return true;
}

// Reads one value of `valueSize` bytes into the attribute's slot, a
// string's length first: a long string whose length fits its size is
// refused before the rest of it is read.
bool PBinaryParser::readValue(int32_t index, uint8_t* slot, uint8_t kind, uint32_t valueSize)
{
    uint8_t bytes[16];
    if (kind != kStringSlot) {
        if (!readBytes(bytes, valueSize))
            return false;
        storeNumber(index, slot, bytes, valueSize);
        return true;
    }
    if (valueSize < 4)
        return skipBytes(valueSize);
    if (!readBytes(bytes, 4))
        return false;
    if (!isWholeString(bytes, valueSize))
        return skipBytes(valueSize - 4);
    const uint32_t length = valueSize - 4;
    if (length > kMaxStringLength)
        return fail(P_CORRUPT_DATA);
    if (!readBytes(slot, length))
        return false;
    slot[length] = '\0';
    setPresent(index);
    return true;
}

PResult PBinaryParser::readData(const PDataTypeInfo* type, void* destination, uint32_t count)
{
    if (!type || !destination)
        return P_NULL_POINTER;
    const uint64_t size = uint64_t(count) * type->elementSize;
    // Data never reaches past its element.
    if (size > m_remaining)
        return P_INSUFFICIENT_DATA;
    m_currentElement = nullptr;
    // Small blocks (a transform, a bounding box) are swapped straight out
    // of the window in one pass.
    if (size < kDirectReadSize && (size <= size_t(m_inputEnd - m_cursor) || fillWindow(uint32_t(size)))) {
        copySwapped(static_cast<uint8_t*>(destination), m_cursor, size_t(size), type->componentSize);
        m_cursor += size;
        m_remaining -= uint32_t(size);
        return P_OK;
    }
    if (!readBytes(destination, uint32_t(size)))
        return m_readResult;
    swapComponents(static_cast<uint8_t*>(destination), size_t(size), type->componentSize);
    return P_OK;
}

bool PBinaryParser::lendData(uint32_t size, const uint8_t** data, PLentBlock** block)
{
    PLentBlock* const lender = m_whole ? m_whole->getLender() : m_partLender;
    if (!lender || size == 0 || size > m_remaining)
        return false;
    // A reader of the whole input waits for the bytes as readData would; a
    // part stands whole in memory.
    if (size_t(m_inputEnd - m_cursor) < size && !(m_whole && !m_inputEnded && takeBlock(size)))
        return false;
    const uint8_t* const start = lender->data();
    if (m_cursor < start || size_t(m_cursor - start) + size > lender->size())
        return false;
    *data = m_cursor;
    *block = lender;
    m_currentElement = nullptr;
    m_cursor += size;
    m_remaining -= size;
    return true;
}

// A transform or a bounding box: the data, then the element's end, which
// follows the data at once in a sound file, is taken here instead of being
// reported as an end marker, and the step onto what follows is the next
// element's.
PResult PBinaryParser::readDataElement(const PDataTypeInfo* type, void* destination, uint32_t count)
{
    const PResult result = PBinaryParser::readData(type, destination, count);
    if (result != P_OK)
        return result;
    if (m_remaining != 0 || m_depth == 0)
        return leaveDataElement();
    m_remaining = m_levels[--m_depth];
    if (PBinaryParser::nextElement(true))
        return P_OK;
    return m_readResult != P_OK ? m_readResult : P_CORRUPT_DATA;
}

// Every head is checked before anything moves: the children must stand whole
// in the window and in the element, each of exactly its class with no
// attribute block and a node size of exactly its data, which the checks of
// nextElement and readDataElement all pass. Anything else is left to them.
bool PBinaryParser::readDataChildren(const PDataChild* children, uint32_t count, PResult* result)
{
    if (!m_typeMap || !children || !result || m_depth >= kMaxDepth)
        return false;
    const uint64_t held = uint64_t(m_inputEnd - m_cursor);
    const uint64_t limit = m_remaining < held ? m_remaining : held;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PDataChild& child = children[i];
        if (!child.type || !child.dataType || !child.destination)
            return false;
        const uint64_t size = uint64_t(child.count) * child.dataType->elementSize;
        if (size + 12 > limit - total)
            return false;
        const uint8_t* head = m_cursor + total;
        const uint32_t typeIndex = loadBigEndian32(head);
        if (typeIndex < 1 || typeIndex > m_fileTypeCount || m_typeMap[typeIndex] != child.type ||
            loadBigEndian32(head + 4) != size + 4 || loadBigEndian32(head + 8) != 0)
            return false;
        total += size + 12;
    }
    const uint8_t* data = m_cursor + 12;
    for (uint32_t i = 0; i < count; ++i) {
        const PDataChild& child = children[i];
        const uint32_t size = child.count * child.dataType->elementSize;
        copySwapped(static_cast<uint8_t*>(child.destination), data, size, child.dataType->componentSize);
        data += size + 12;
    }
    m_cursor += total;
    m_remaining -= uint32_t(total);
    // Past the data elements no value of the object's own is present any
    // more, as when each of them was stood on.
    clearPresentFlags();
    *result = P_OK;
    // A node without children ends here: its end is taken as nextElement
    // takes it.
    if (m_remaining == 0 && m_depth > 0) {
        m_remaining = m_levels[--m_depth];
        m_currentElement = m_endOfChildren;
        return true;
    }
    m_currentElement = nullptr;
    if (!PBinaryParser::nextElement(true))
        *result = m_readResult != P_OK ? m_readResult : P_CORRUPT_DATA;
    return true;
}

namespace {

// The head of `size` bytes (8 or 12) at `offset` into an element, as a
// layout keeps it.
PPlainLayout::Head takeHead(const uint8_t* element, uint32_t offset, uint32_t size)
{
    PPlainLayout::Head head{offset, 0, 0, 0};
    std::memcpy(&head.bytes, element + offset, 8);
    if (size == 12) {
        std::memcpy(&head.tail, element + offset + 8, 4);
        head.tailMask = UINT32_MAX;
    }
    return head;
}

} // namespace

bool PBinaryParser::readPlainElement(const PPlainShape& shape, PPlainValues* values)
{
    // The element's own level is one deeper, as nextElement would make it.
    const uint32_t remaining = m_remaining;
    if (!m_typeMap || m_readResult != P_OK || remaining < 12 || m_depth + 1 >= kMaxDepth)
        return false;
    if (readPlainElementAsLaidOut(shape, values))
        return true;
    const uint8_t* const head = m_cursor;
    const size_t held = size_t(m_inputEnd - head);
    if (held < 12)
        return false;
    const uint32_t typeIndex = loadBigEndian32(head);
    const uint32_t nodeSize = loadBigEndian32(head + 4);
    const uint32_t blockSize = loadBigEndian32(head + 8);
    if (typeIndex < 1 || typeIndex > m_fileTypeCount || m_typeMap[typeIndex] != shape.type || nodeSize < 4 ||
        nodeSize > remaining - 8 || blockSize > nodeSize - 4 || uint64_t(nodeSize) + 8 > held)
        return false;

    // The layout is taken as the element is checked, in place of the last;
    // an element with more heads than it holds, or with its name more than
    // once, leaves none.
    PPlainLayout& layout = values->layout;
    layout.length = 0;
    layout.headCount = 0;
    bool laidOut = shape.childCount <= PPlainLayout::kMaxChildren;
    layout.heads[layout.headCount++] = takeHead(head, 0, 12);

    // The attribute block: the name once or more (the last one counts, as
    // in the value store), numbers of the shape, nothing else.
    const uint8_t* at = head + 12;
    const uint8_t* const blockEnd = at + blockSize;
    const uint8_t* name = nullptr;
    uint32_t nameLength = 0;
    uint32_t present = 0;
    while (at != blockEnd) {
        if (blockEnd - at < 8)
            return false;
        const uint32_t fieldOffset = uint32_t(at - head);
        const uint32_t fileIndex = loadBigEndian32(at);
        const uint32_t valueSize = loadBigEndian32(at + 4);
        at += 8;
        if (valueSize > size_t(blockEnd - at) || fileIndex < 1 || fileIndex > m_fileAttributeCount)
            return false;
        const uint8_t* const value = at;
        at += valueSize;
        const int32_t index = m_attributeMap[fileIndex];
        if (index == 0)
            return false;
        laidOut = laidOut && layout.headCount < PPlainLayout::kMaxHeads;
        if (index == shape.nameAttribute) {
            // An empty name, or one with a zero byte, is left to the value
            // store, whose texts end at their first zero byte. The last
            // name is looked through as it is hashed; one it replaces, here.
            if (!isWholeString(value, valueSize) || valueSize == 4 || valueSize - 4 > kMaxStringLength ||
                (name && std::memchr(name, 0, nameLength)))
                return false;
            laidOut = laidOut && !name;
            if (laidOut) {
                layout.heads[layout.headCount++] = takeHead(head, fieldOffset, 12);
                layout.nameOffset = fieldOffset + 12;
            }
            name = value + 4;
            nameLength = valueSize - 4;
            continue;
        }
        uint32_t number = 0;
        while (number < shape.numberCount && shape.numberAttributes[number] != index)
            ++number;
        if (number == shape.numberCount || valueSize != 4)
            return false;
        values->numbers[number] = int32_t(loadBigEndian32(value));
        present |= 1u << number;
        if (laidOut) {
            layout.heads[layout.headCount++] = takeHead(head, fieldOffset, 8);
            layout.numberOffsets[number] = fieldOffset + 8;
        }
    }
    if (!name)
        return false;

    // The content: exactly the data children, each without attributes.
    const uint8_t* const elementEnd = head + 8 + nodeSize;
    const uint8_t* child = blockEnd;
    for (uint32_t i = 0; i < shape.childCount; ++i) {
        const PDataChild& expected = shape.children[i];
        const uint64_t size = uint64_t(expected.count) * expected.dataType->elementSize;
        if (uint64_t(elementEnd - child) < size + 12)
            return false;
        const uint32_t childType = loadBigEndian32(child);
        if (childType < 1 || childType > m_fileTypeCount || m_typeMap[childType] != expected.type ||
            loadBigEndian32(child + 4) != size + 4 || loadBigEndian32(child + 8) != 0)
            return false;
        laidOut = laidOut && layout.headCount < PPlainLayout::kMaxHeads;
        if (laidOut) {
            layout.heads[layout.headCount++] = takeHead(head, uint32_t(child - head), 12);
            layout.dataOffsets[i] = uint32_t(child - head) + 12;
        }
        child += size + 12;
    }
    if (child != elementEnd || !hashNameWithoutZero(name, nameLength, &values->nameHash))
        return false;

    child = blockEnd;
    uint32_t fourChildren = 0;
    for (uint32_t i = 0; i < shape.childCount; ++i) {
        const PDataChild& expected = shape.children[i];
        const uint32_t size = expected.count * expected.dataType->elementSize;
        if (expected.dataType->componentSize == 4 && size % 4 == 0) {
            copySwappedFours(static_cast<uint8_t*>(expected.destination), child + 12, size);
            fourChildren |= 1u << i;
        } else {
            copySwapped(static_cast<uint8_t*>(expected.destination), child + 12, size,
                        expected.dataType->componentSize);
        }
        if (laidOut)
            layout.dataSizes[i] = size;
        child += size + 12;
    }
    values->name = reinterpret_cast<const char*>(name);
    values->nameLength = nameLength;
    values->present = present;
    if (laidOut) {
        layout.reader = this;
        layout.shape = &shape;
        layout.length = nodeSize + 8;
        layout.nameLength = nameLength;
        layout.present = present;
        layout.fourChildren = fourChildren;
    }
    passPlainElement(nodeSize + 8);
    return true;
}

bool PBinaryParser::readPlainElementAsLaidOut(const PPlainShape& shape, PPlainValues* values)
{
    const PPlainLayout& layout = values->layout;
    const uint8_t* const head = m_cursor;
    if (layout.length == 0 || layout.reader != this || layout.shape != &shape ||
        layout.length > m_remaining || layout.length > size_t(m_inputEnd - head))
        return false;
    // Every head is compared before anything is written; the type and size
    // of the element's own first, where an element of another length
    // differs, then all of them whole.
    uint64_t first;
    std::memcpy(&first, head, 8);
    if (first != layout.heads[0].bytes)
        return false;
    // The element's own head stands at its start: its last four bytes are
    // compared here, the others' heads in the loop.
    uint32_t firstTail;
    std::memcpy(&firstTail, head + 8, 4);
    uint64_t differing = (firstTail ^ layout.heads[0].tail) & layout.heads[0].tailMask;
    for (uint32_t i = 1; i < layout.headCount; ++i) {
        const PPlainLayout::Head& expected = layout.heads[i];
        uint64_t bytes;
        uint32_t tail;
        std::memcpy(&bytes, head + expected.offset, 8);
        std::memcpy(&tail, head + expected.offset + 8, 4);
        differing |= (bytes ^ expected.bytes) | ((tail ^ expected.tail) & expected.tailMask);
    }
    // The layout's fields are taken into locals first: the bytes written
    // below (the children's above all) could otherwise be them, and they
    // would be read again after every store.
    const uint8_t* const name = head + layout.nameOffset;
    const uint32_t nameLength = layout.nameLength;
    const uint32_t present = layout.present;
    const uint32_t length = layout.length;
    const uint32_t fourChildren = layout.fourChildren;
    uint32_t nameHash = 0;
    if (differing != 0 || !hashNameWithoutZero(name, nameLength, &nameHash))
        return false;
    // Only the numbers present are visited.
    const uint32_t shapeNumbers = (1u << shape.numberCount) - 1;
    for (uint32_t left = present & shapeNumbers; left != 0; left &= left - 1) {
        const uint32_t number = uint32_t(__builtin_ctz(left));
        values->numbers[number] = int32_t(loadBigEndian32(head + layout.numberOffsets[number]));
    }
    // The children's sizes and how they are swapped were worked out with
    // the layout, of the same shape.
    const PDataChild* const children = shape.children;
    const uint32_t childCount = shape.childCount;
    if (childCount == 2 && fourChildren == 3) {
        // A node's transform and bounding box, without a loop.
        copySwappedFoursOfSize(static_cast<uint8_t*>(children[0].destination), head + layout.dataOffsets[0],
                               layout.dataSizes[0]);
        copySwappedFoursOfSize(static_cast<uint8_t*>(children[1].destination), head + layout.dataOffsets[1],
                               layout.dataSizes[1]);
    } else {
        for (uint32_t i = 0; i < childCount; ++i) {
            uint8_t* const destination = static_cast<uint8_t*>(children[i].destination);
            const uint8_t* const data = head + layout.dataOffsets[i];
            const uint32_t size = layout.dataSizes[i];
            if (fourChildren & (1u << i))
                copySwappedFoursOfSize(destination, data, size);
            else
                copySwapped(destination, data, size, children[i].dataType->componentSize);
        }
    }
    values->name = reinterpret_cast<const char*>(name);
    values->nameLength = nameLength;
    values->nameHash = nameHash;
    values->present = present;
    passPlainElement(length);
    return true;
}

void PBinaryParser::passPlainElement(uint32_t length)
{
    m_cursor += length;
    m_remaining -= length;
    m_currentElement = nullptr;
    // As nextElement does: the lines ahead are asked for while this
    // element's object is made.
    __builtin_prefetch(m_cursor + 512);
}

uint64_t PBinaryParser::getElementBytesLeft() const
{
    const uint64_t held = heldBytesLeft();
    return m_remaining < held ? m_remaining : held;
}

uint64_t PBinaryParser::getInputBytesLeft() const
{
    const uint64_t declared = declaredBytesLeft();
    const uint64_t held = heldBytesLeft();
    return declared < held ? declared : held;
}

uint64_t PBinaryParser::declaredBytesLeft() const
{
    uint64_t total = m_remaining;
    for (uint32_t level = 0; level < m_depth; ++level)
        total += m_levels[level];
    return total;
}

// The declared bytes left fall by exactly what is read, so what is read
// since the header is their fall; the stream held m_heldAtHeader then.
uint64_t PBinaryParser::heldBytesLeft() const
{
    if (m_heldAtHeader == UINT64_MAX)
        return UINT64_MAX;
    const uint64_t declared = declaredBytesLeft();
    const uint64_t consumed = m_declaredAtHeader > declared ? m_declaredAtHeader - declared : 0;
    return consumed < m_heldAtHeader ? m_heldAtHeader - consumed : 0;
}

// --- Parts read elsewhere ----------------------------------------------------

PResult PBinaryParser::openPart(const PBinaryParser& source, const uint8_t* start, uint32_t size,
                                uint32_t depth)
{
    if (!source.m_typeMap || !source.m_attributeMap || !start || depth > kMaxDepth)
        return P_CORRUPT_DATA;
    stopReadAhead();
    releaseMaps();
    m_typeMap = source.m_typeMap;
    m_attributeMap = source.m_attributeMap;
    m_mapsBorrowed = true;
    m_partLender = source.m_whole ? source.m_whole->getLender() : nullptr;
    m_fileTypeCount = source.m_fileTypeCount;
    m_fileAttributeCount = source.m_fileAttributeCount;
    m_cursor = start;
    m_inputEnd = start + size;
    m_inputEnded = true;
    m_readAheadDecided = true;
    m_remaining = size;
    m_heldAtHeader = size;
    m_declaredAtHeader = size;
    // The levels above the part hold nothing more: its end is the end of
    // the document, as nextElement finds it.
    m_depth = depth;
    for (uint32_t level = 0; level < depth; ++level)
        m_levels[level] = 0;
    m_readResult = P_OK;
    m_currentElement = nullptr;
    return P_OK;
}

bool PBinaryParser::beginRunScan(PRunScan* scan)
{
    if (!m_typeMap || m_readResult != P_OK)
        return false;
    // Only an input that stays where it is can be handed out in parts: read
    // whole, or with all the bytes still to come standing in the window
    // (which then never moves, as nothing more is read into it).
    if (!m_whole && (m_readAhead || uint64_t(m_inputEnd - m_cursor) < declaredBytesLeft()))
        return false;
    // Levels whose content has been read are left, as nextElement(false)
    // leaves them before it reads the next head.
    while (m_remaining == 0 && m_depth > 0)
        m_remaining = m_levels[--m_depth];
    if (m_remaining == 0)
        return false;
    scan->at = m_cursor;
    scan->remaining = m_remaining;
    return true;
}

namespace {

constexpr size_t kScanFetchAhead = 4096;

} // namespace

void PBinaryParser::scanRun(PRunScan* scan, uint32_t bytes, bool (*accept)(const PClassDescriptor* type),
                            PElementRun* run)
{
    // The scan runs on locals, kept in registers, and asks `accept` once
    // for each class in a row of elements of one class: a run is mostly of
    // one class, and `accept` answers by the class alone.
    const uint8_t* at = scan->at;
    uint32_t remaining = scan->remaining;
    uint32_t size = 0;
    uint32_t count = 0;
    const PClassDescriptor* firstType = nullptr;
    const PClassDescriptor* accepted = nullptr;
    const bool tooDeep = m_depth >= kMaxDepth;
    // The twelve bytes of the head before and its element's length: a run
    // mostly holds elements of one class and one length, and a head the same
    // as the one before passes every check that one passed but whether its
    // element fits in the level and in memory.
    uint64_t lastHead = 0;
    uint32_t lastTail = 0;
    uint32_t lastLength = 0;
    while (remaining >= 8 && size < bytes) {
        const uint8_t* head = at;
        // Heads lie one element apart: the bytes a few elements on are
        // fetched while this one is checked.
        __builtin_prefetch(head + kScanFetchAhead);
        // The head, then the whole element, must be in memory.
        if (m_inputEnd - head < 12 && !(m_whole && takeScanBytes(head, 12)))
            break;
        uint64_t headBytes;
        uint32_t tailBytes;
        std::memcpy(&headBytes, head, 8);
        std::memcpy(&tailBytes, head + 8, 4);
        if (lastLength != 0 && headBytes == lastHead && tailBytes == lastTail) {
            if (lastLength > remaining ||
                (size_t(m_inputEnd - head) < lastLength && !(m_whole && takeScanBytes(head, lastLength))))
                break;
            ++count;
            size += lastLength;
            at += lastLength;
            remaining -= lastLength;
            continue;
        }
        const uint32_t typeIndex = loadBigEndian32(head);
        const uint32_t nodeSize = loadBigEndian32(head + 4);
        if (nodeSize < 4 || nodeSize > remaining - 8 || typeIndex < 1 || typeIndex > m_fileTypeCount)
            break;
        const PClassDescriptor* type = m_typeMap[typeIndex];
        if (type) {
            const uint32_t blockSize = loadBigEndian32(head + 8);
            if (blockSize > nodeSize - 4 || tooDeep)
                break;
            if (type != accepted) {
                if (!accept(type))
                    break;
                accepted = type;
            }
        }
        const uint64_t length = uint64_t(nodeSize) + 8;
        if (uint64_t(m_inputEnd - head) < length && !(m_whole && takeScanBytes(head, length)))
            break;
        if (count == 0)
            firstType = type;
        ++count;
        size += uint32_t(length);
        at += length;
        remaining -= uint32_t(length);
        lastHead = headBytes;
        lastTail = tailBytes;
        lastLength = uint32_t(length);
    }
    *run = PElementRun{};
    run->start = scan->at;
    run->size = size;
    run->count = count;
    run->firstType = firstType;
    scan->at = at;
    scan->remaining = remaining;
}

// Waits until `size` bytes from `from` are in the whole block: false when
// the input ends first.
bool PBinaryParser::takeScanBytes(const uint8_t* from, uint64_t size)
{
    const uint64_t needed = uint64_t(from - m_whole->data()) + size;
    return takeWhole(needed) >= needed;
}

uint64_t PBinaryParser::takeWhole(uint64_t needed)
{
    const uint64_t before = uint64_t(m_inputEnd - m_whole->data());
    uint64_t ready = m_whole->waitFor(needed);
    // A step holds the end back: only a wait that was met is held, so
    // where the input ends, and so every outcome, stays the same.
    if (m_inputStep != 0 && ready >= needed) {
        const uint64_t limit = (needed > before ? needed : before) + m_inputStep;
        if (ready > limit)
            ready = limit;
    }
    if (ready < before)
        ready = before;
    m_inputEnd = m_whole->data() + ready;
    return ready;
}

void PBinaryParser::passRun(const PElementRun& run)
{
    m_cursor += run.size;
    m_remaining -= run.size;
    m_currentElement = nullptr;
}

// --- Writing ---------------------------------------------------------------

PResult PBinaryParser::writeBytes(const void* source, uint32_t size)
{
    m_written += size;
    if (m_measuring)
        return P_OK;
    return m_stream->write(source, size) ? P_OK : P_SYSTEM_ERROR;
}

PResult PBinaryParser::writeU32(uint32_t value)
{
    uint8_t bytes[4];
    storeBigEndian32(bytes, value);
    return writeBytes(bytes, 4);
}

// A region is a stretch of bytes preceded by its u32 length. The first pass
// records each region's length in opening order; the second writes them.
PResult PBinaryParser::openRegion()
{
    const uint32_t number = m_regionCounter++;
    if (!m_measuring) {
        if (number >= m_regionSizeCount)
            return P_SYSTEM_ERROR;
        ++m_regionDepth;
        return writeU32(m_regionSizes[number]);
    }
    if (!growArray(&m_regions, &m_regionCapacity, uint64_t(m_regionDepth) + 1) ||
        !growArray(&m_regionSizes, &m_regionSizeCapacity, uint64_t(number) + 1))
        return P_OUT_OF_MEMORY;
    m_regions[m_regionDepth++] = Region{m_written + 4, number};
    m_regionSizeCount = number + 1;
    m_written = 0;
    return P_OK;
}

PResult PBinaryParser::closeRegion()
{
    if (m_regionDepth == 0)
        return P_CORRUPT_DATA;
    --m_regionDepth;
    if (!m_measuring)
        return P_OK;
    const Region region = m_regions[m_regionDepth];
    if (m_written > UINT32_MAX)
        return P_SYSTEM_ERROR;
    m_regionSizes[region.number] = uint32_t(m_written);
    m_written += region.outerRemaining;
    return P_OK;
}

PResult PBinaryParser::closeAttributes()
{
    if (!m_attributesOpen)
        return P_OK;
    m_attributesOpen = false;
    return closeRegion();
}

void PBinaryParser::releaseWriteTables()
{
    alignedFree(m_regions);
    alignedFree(m_regionSizes);
    alignedFree(m_types);
    alignedFree(m_typeUsed);
    alignedFree(m_attributeUsed);
    alignedFree(m_attributeNumber);
    m_regions = nullptr;
    m_regionSizes = nullptr;
    m_types = nullptr;
    m_typeUsed = nullptr;
    m_attributeUsed = nullptr;
    m_attributeNumber = nullptr;
    m_regionCapacity = 0;
    m_regionSizeCapacity = 0;
    m_regionSizeCount = 0;
    m_typeCount = 0;
}

// Every class that a file can name, sorted by element name, so that the
// same database gives the same bytes whatever order the classes were
// registered in. A class whose element name an earlier class holds cannot
// be read back by name and is left out.
PResult PBinaryParser::buildTypeList()
{
    releaseWriteTables();
    uint32_t count = 0;
    for (const PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d; d = d->next) {
        if (d->elementName && d->elementName[0] != '/' &&
            PClassDescriptor::findByElementName(d->elementName) == d)
            ++count;
    }
    const size_t attributeEntries = size_t(getSlotCount()) + 1;
    m_types =
        static_cast<const PClassDescriptor**>(alignedAllocate((count + 1) * sizeof(PClassDescriptor*), 16));
    m_typeUsed = static_cast<uint8_t*>(alignedAllocate(count + 1, 16));
    m_attributeUsed = static_cast<uint8_t*>(alignedAllocate(attributeEntries, 16));
    m_attributeNumber = static_cast<uint32_t*>(alignedAllocate(attributeEntries * sizeof(uint32_t), 16));
    if (!m_types || !m_typeUsed || !m_attributeUsed || !m_attributeNumber)
        return P_OUT_OF_MEMORY;
    uint32_t filled = 0;
    for (const PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d && filled < count;
         d = d->next) {
        if (d->elementName && d->elementName[0] != '/' &&
            PClassDescriptor::findByElementName(d->elementName) == d)
            m_types[filled++] = d;
    }
    std::qsort(m_types, filled, sizeof(PClassDescriptor*), compareTypes);
    m_typeCount = filled;
    std::memset(m_typeUsed, 0, count + 1);
    std::memset(m_attributeUsed, 0, attributeEntries);
    std::memset(m_attributeNumber, 0, attributeEntries * sizeof(uint32_t));
    return P_OK;
}

namespace {

// Whether the type record lists the row: every named row while measuring,
// afterwards only the used ones.
bool isListed(const PClassAttribute& row, bool measuring, const uint8_t* used, int32_t slotCount)
{
    if (!row.name)
        return false;
    if (measuring)
        return true;
    const int32_t index = globalIndexOf(row);
    return index > 0 && index <= slotCount && used[index];
}

} // namespace

PResult PBinaryParser::compactForSecondPass()
{
    if (!m_types || m_regionSizeCount == 0)
        return P_SYSTEM_ERROR;
    const int32_t slotCount = getSlotCount();
    uint32_t kept = 0;
    for (uint32_t t = 0; t < m_typeCount; ++t) {
        const PClassDescriptor* type = m_types[t];
        bool used = m_typeUsed[t] != 0;
        for (int32_t r = 0; r < type->attributeCount && !used; ++r)
            used = isListed(type->attributes[r], false, m_attributeUsed, slotCount);
        if (used)
            m_types[kept++] = type;
    }
    m_typeCount = kept;
    m_usedAttributeCount = 0;
    for (int32_t index = 1; index <= slotCount; ++index) {
        if (m_attributeUsed[index])
            m_attributeNumber[index] = ++m_usedAttributeCount;
    }
    // The file region was measured with the whole type table.
    const int64_t size = int64_t(m_regionSizes[0]) - int64_t(m_measuredHeader) + int64_t(measureTypeTable());
    if (size < 0 || size > int64_t(UINT32_MAX))
        return P_SYSTEM_ERROR;
    m_regionSizes[0] = uint32_t(size);
    return P_OK;
}

uint64_t PBinaryParser::measureTypeTable() const
{
    uint64_t size = 0;
    for (uint32_t t = 0; t < m_typeCount; ++t) {
        const PClassDescriptor* type = m_types[t];
        size += kTypeRecordSize + std::strlen(type->elementName);
        for (int32_t r = 0; r < type->attributeCount; ++r) {
            const PClassAttribute& row = type->attributes[r];
            if (isListed(row, m_measuring, m_attributeUsed, getSlotCount()))
                size += kAttributeRecordSize + std::strlen(row.name);
        }
    }
    return size;
}

PResult PBinaryParser::writeTypeTable()
{
    const int32_t slotCount = getSlotCount();
    for (uint32_t t = 0; t < m_typeCount; ++t) {
        const PClassDescriptor* type = m_types[t];
        const uint32_t nameLength = uint32_t(std::strlen(type->elementName));
        uint32_t listed = 0;
        for (int32_t r = 0; r < type->attributeCount; ++r)
            listed += isListed(type->attributes[r], m_measuring, m_attributeUsed, slotCount) ? 1 : 0;
        PResult result = writeU32(t + 1);
        if (result == P_OK)
            result = writeU32(nameLength);
        if (result == P_OK)
            result = writeBytes(type->elementName, nameLength);
        if (result == P_OK)
            result = writeU32(listed);
        for (int32_t r = 0; r < type->attributeCount && result == P_OK; ++r) {
            const PClassAttribute& row = type->attributes[r];
            if (!isListed(row, m_measuring, m_attributeUsed, slotCount))
                continue;
            const int32_t index = globalIndexOf(row);
            const uint32_t fileIndex = m_measuring ? uint32_t(index) : m_attributeNumber[index];
            const uint32_t rowNameLength = uint32_t(std::strlen(row.name));
            result = writeU32(fileIndex);
            if (result == P_OK)
                result = writeU32(rowNameLength);
            if (result == P_OK)
                result = writeBytes(row.name, rowNameLength);
        }
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

int32_t PBinaryParser::findType(const PClassDescriptor* type) const
{
    if (!type || !type->elementName || !m_types)
        return -1;
    uint32_t low = 0;
    uint32_t high = m_typeCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(m_types[middle]->elementName, type->elementName);
        if (order == 0)
            return m_types[middle] == type ? int32_t(middle) : -1;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

PResult PBinaryParser::writeHeader(bool measuring)
{
    m_measuring = measuring;
    m_written = 0;
    m_regionDepth = 0;
    m_regionCounter = 0;
    m_elementDepth = 0;
    m_attributesOpen = false;
    m_currentElement = nullptr;
    if (getConstructionResult() != P_OK)
        return P_OUT_OF_MEMORY;
    PResult result = measuring ? buildTypeList() : compactForSecondPass();
    if (result != P_OK)
        return result;

    const uint32_t attributeCount = measuring ? uint32_t(getSlotCount()) : m_usedAttributeCount + 1;
    result = writeBytes("ZAVZ", 4);
    if (result == P_OK)
        result = openRegion();
    if (result == P_OK)
        result = writeU32(attributeCount);
    if (result == P_OK)
        result = writeU32(m_typeCount);
    if (result == P_OK)
        result = writeTypeTable();
    if (measuring)
        m_measuredHeader = measureTypeTable();
    return result == P_OUT_OF_MEMORY ? result : (result == P_OK ? P_OK : P_SYSTEM_ERROR);
}

PResult PBinaryParser::beginElement(const PClassDescriptor* type)
{
    if (!type)
        return P_NULL_POINTER;
    PResult result = closeAttributes();
    if (result != P_OK)
        return result;
    const int32_t position = findType(type);
    if (position < 0)
        return P_INSUFFICIENT_INFORMATION;
    if (m_measuring)
        m_typeUsed[position] = 1;
    result = writeU32(uint32_t(position) + 1);
    if (result == P_OK)
        result = openRegion();
    if (result == P_OK)
        result = openRegion();
    if (result != P_OK)
        return result;
    m_attributesOpen = true;
    ++m_elementDepth;
    m_currentElement = type;
    return P_OK;
}

PResult PBinaryParser::beginValue(int32_t index, const void* value)
{
    if (!m_attributesOpen)
        return P_CORRUPT_DATA;
    if (!value)
        return P_NULL_POINTER;
    if (index < 1 || index > getSlotCount())
        return P_CORRUPT_DATA;
    uint32_t fileIndex = uint32_t(index);
    if (m_measuring) {
        m_attributeUsed[index] = 1;
    } else {
        fileIndex = m_attributeNumber[index];
        if (fileIndex == 0)
            return P_SYSTEM_ERROR;
    }
    const PResult result = writeU32(fileIndex);
    return result == P_OK ? openRegion() : result;
}

PResult PBinaryParser::writeText(const char* text, uint32_t length)
{
    PResult result = writeU32(length);
    if (result == P_OK)
        result = writeBytes(text, length);
    if (result == P_OK)
        result = closeRegion();
    return result;
}

PResult PBinaryParser::writeAttributeValue(int32_t index, int32_t type, const void* value)
{
    if (value && (type < P_ATTRIBUTE_INT || type > P_ATTRIBUTE_FLOAT4))
        return P_INSUFFICIENT_INFORMATION;
    const char* text = static_cast<const char*>(value);
    const size_t textLength = value && type == P_ATTRIBUTE_STRING ? std::strlen(text) : 0;
    // A reader keeps at most this many bytes of a string and refuses longer
    // ones, so they are not written.
    if (textLength > kMaxStringLength)
        return P_INVALID_ARGUMENT;
    PResult result = beginValue(index, value);
    if (result != P_OK)
        return result;
    if (type == P_ATTRIBUTE_STRING)
        return writeText(text, uint32_t(textLength));
    const uint32_t size = PParser::getValueSize(type);
    uint8_t bytes[16];
    std::memcpy(bytes, value, size);
    swapComponents(bytes, size, 4);
    result = writeBytes(bytes, size);
    if (result == P_OK)
        result = closeRegion();
    return result;
}

PResult PBinaryParser::writeLinkValue(int32_t index, int32_t tag, const PLinkProxyBase& link)
{
    if (tag != P_ATTRIBUTE_LINK)
        return P_INSUFFICIENT_INFORMATION;
    PDynamicString text;
    bool noSave = false;
    const PResult formed = PLinkText::format(&text, link, m_database, &noSave);
    if (formed != P_OK)
        return formed == P_OUT_OF_MEMORY ? formed : P_NOT_FOUND;
    const char* characters = text.getText() ? text.getText() : "";
    const size_t length = std::strlen(characters);
    if (length > kMaxStringLength)
        return P_INVALID_ARGUMENT;
    PResult result = beginValue(index, characters);
    if (result != P_OK)
        return result;
    // A link to an object that is not saved is one zero byte: it reads back
    // as an empty text, no link.
    if (noSave)
        return writeText("", 1);
    return writeText(characters, uint32_t(length));
}

PResult PBinaryParser::endElement()
{
    if (m_elementDepth == 0)
        return P_CORRUPT_DATA;
    PResult result = closeAttributes();
    if (result == P_OK)
        result = closeRegion();
    --m_elementDepth;
    m_currentElement = nullptr;
    return result;
}

PResult PBinaryParser::endElementWithChildren(const PClassDescriptor*)
{
    return endElement();
}

PResult PBinaryParser::endDocument()
{
    if (m_elementDepth != 0 || m_regionDepth != 1)
        return P_CORRUPT_DATA;
    const PResult result = closeRegion();
    // The second pass must open exactly the regions the first one measured.
    if (result == P_OK && !m_measuring && m_regionCounter != m_regionSizeCount)
        return P_SYSTEM_ERROR;
    return result;
}

PResult PBinaryParser::writeData(const PDataTypeInfo* type, const void* source, uint32_t count)
{
    if (!type || !source)
        return P_NULL_POINTER;
    PResult result = closeAttributes();
    if (result != P_OK)
        return result;
    m_currentElement = nullptr;
    const uint64_t size = uint64_t(count) * type->elementSize;
    if (size > UINT32_MAX)
        return P_SYSTEM_ERROR;
    if (m_measuring)
        return writeBytes(source, uint32_t(size));
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    uint8_t scratch[kScratchSize];
    for (uint64_t done = 0; done < size;) {
        const uint32_t step = uint32_t(size - done < kScratchSize ? size - done : kScratchSize);
        std::memcpy(scratch, bytes + done, step);
        swapComponents(scratch, step, type->componentSize);
        result = writeBytes(scratch, step);
        if (result != P_OK)
            return result;
        done += step;
    }
    return P_OK;
}

} // namespace Zaviz
