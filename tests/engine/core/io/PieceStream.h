// A read stream over memory whose back end hands out pieces of at most a
// given size and fails (reads nothing more) once a given number of bytes
// were delivered: short reads and a read error part-way through.
#pragma once

#include <cstring>
#include <string>

#include "engine/core/io/PStream.h"

namespace qorvtest {

class PieceStream : public Zaviz::PStream {
public:
    PieceStream(std::string data, uint32_t piece, size_t failAt)
        : PStream("pieces", nullptr, 4096, nullptr), m_data(std::move(data)), m_piece(piece), m_failAt(failAt)
    {
        m_result = Zaviz::P_OK;
    }
    uint32_t readRaw(void* buffer, uint32_t size) override
    {
        const size_t end = m_failAt < m_data.size() ? m_failAt : m_data.size();
        size_t count = end - m_position;
        count = count < size ? count : size;
        count = count < m_piece ? count : m_piece;
        std::memcpy(buffer, m_data.data() + m_position, count);
        m_position += count;
        return uint32_t(count);
    }
    bool skipRaw(uint32_t) override { return false; }
    bool writeRaw(const void*, uint32_t) override { return false; }
    bool closeRaw() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*, const char*, bool) override { return true; }

private:
    std::string m_data;
    uint32_t m_piece;
    size_t m_failAt;
    size_t m_position = 0;
};

} // namespace qorvtest
