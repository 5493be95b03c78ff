// Collects string-heap strings and frees them together under one acquisition
// of the heap's lock. Adding to a full batch first frees its contents; a
// batch without array frees each string at once.
#pragma once

#include <cstdint>

namespace Zaviz {

class PStringFreeBatch {
public:
    // `array` (borrowed, `capacity` entries) may be null.
    PStringFreeBatch(const char** array, uint32_t capacity);
    // Frees what is left.
    ~PStringFreeBatch();
    PStringFreeBatch(const PStringFreeBatch&) = delete;
    PStringFreeBatch& operator=(const PStringFreeBatch&) = delete;

    // Null is ignored.
    void add(const char* text);
    void flush();

private:
    const char** m_array;
    uint32_t m_capacity;
    uint32_t m_count = 0;
};

} // namespace Zaviz
