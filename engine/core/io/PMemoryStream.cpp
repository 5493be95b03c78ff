/*
 * Backs PStream's buffering with memory: reads copy out of a borrowed range, while flushed writes
 * append to one owned block that grows. The constructor fixes the direction. Written bytes are
 * complete only after close pushes the base buffer through writeRaw.
 */
#include "engine/core/io/PMemoryStream.h"

#include "engine/core/memory/PAlignedHeap.h"

#include <cstring>

namespace Zaviz {

PMemoryStream::PMemoryStream(const void* data, uint32_t size)
    : PStream("memory", nullptr, MinimumBufferSize, nullptr), m_data(static_cast<const uint8_t*>(data)),
      m_size(data ? size : 0), m_forReading(true)
{
    m_result = P_OK;
}

PMemoryStream::PMemoryStream() : PStream("memory", nullptr, MinimumBufferSize, nullptr), m_forReading(false)
{
    m_result = P_OK;
}

PMemoryStream::~PMemoryStream()
{
    alignedFree(m_written);
}

uint32_t PMemoryStream::readRaw(void* buffer, uint32_t size)
{
    // The position never passes the size, so this cannot wrap; a collecting stream has both at 0
    // and reads nothing.
    const uint32_t left = m_size - m_position;
    const uint32_t count = size < left ? size : left;
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

bool PMemoryStream::skipRaw(uint32_t count)
{
    if (count > m_size - m_position)
        return false;
    m_position += count;
    return true;
}

bool PMemoryStream::writeRaw(const void* buffer, uint32_t size)
{
    if (m_forReading)
        return false;
    if (size > UINT32_MAX - m_writtenSize)
        return false;
    const uint32_t needed = m_writtenSize + size;
    if (needed > m_writtenCapacity) {
        // Doubling in 64 bits cannot wrap near the 32-bit limit; a first write of 10,000 bytes
        // goes 4096, 8192, 16384.
        uint64_t capacity = m_writtenCapacity ? m_writtenCapacity : 4096;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        uint8_t* grown = static_cast<uint8_t*>(alignedAllocate(size_t(capacity), 16));
        if (!grown)
            return false;
        if (m_writtenSize > 0)
            std::memcpy(grown, m_written, m_writtenSize);
        // Freed only after the copy, so a failed allocation keeps the earlier bytes; pointers from
        // getWritten go stale here.
        alignedFree(m_written);
        m_written = grown;
        m_writtenCapacity = uint32_t(capacity);
    }
    std::memcpy(m_written + m_writtenSize, buffer, size);
    m_writtenSize = needed;
    return true;
}

} // namespace Zaviz
