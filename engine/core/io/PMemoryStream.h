// A stream over memory: reads a byte range the caller keeps alive, or
// collects written bytes in a block of its own. Scene files held in memory
// (tests, fuzzing, files already read whole) are parsed through it.
#pragma once

#include "engine/core/io/PStream.h"

#include <cstdint>

namespace Zaviz {

class PMemoryStream : public PStream {
public:
    // A stream reading the `size` bytes at `data` (borrowed).
    PMemoryStream(const void* data, uint32_t size);
    // A stream collecting what is written.
    PMemoryStream();
    ~PMemoryStream() override;

    uint32_t readRaw(void* buffer, uint32_t size) override;
    // False when fewer than `count` bytes are left (nothing is skipped then).
    bool skipRaw(uint32_t count) override;
    // False when the collected block cannot grow or the stream reads.
    bool writeRaw(const void* buffer, uint32_t size) override;
    bool closeRaw() override { return true; }
    bool isOpen() const override { return true; }
    uint64_t getRawBytesLeft() const override { return m_forReading ? m_size - m_position : UINT64_MAX; }
    bool open(const char*, const char*, bool) override { return true; }

    // The bytes written so far (after a close, or once the buffer was
    // flushed); null while nothing was written.
    const uint8_t* getWritten() const { return m_written; }
    uint32_t getWrittenSize() const { return m_writtenSize; }

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_position = 0;
    uint8_t* m_written = nullptr;
    uint32_t m_writtenSize = 0;
    uint32_t m_writtenCapacity = 0;
    bool m_forReading;
};

} // namespace Zaviz
