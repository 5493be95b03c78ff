// A string buffer in the engine string heap, used to hand out link texts:
// the text, its length (characters + 1) and its capacity (characters + 129,
// so that 128 bytes stay spare for appending).
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDynamicString {
public:
    static constexpr uint32_t kSpare = 128;

    PDynamicString() = default;
    // Copies the text with its terminator; null gives the empty string (no
    // text, length 0, capacity 0). A copy that cannot be had leaves it empty.
    explicit PDynamicString(const char* text);
    PDynamicString(const PDynamicString& other);
    // Frees the old text, takes the other's length and capacity and copies
    // its text.
    PDynamicString& operator=(const PDynamicString& other);
    ~PDynamicString();

    // Replaces the text by a copy of `text` (null empties it): 0, 13 when the
    // copy cannot be had (the string is then empty).
    PResult assign(const char* text);
    void clear();

    // Null while empty.
    const char* getText() const { return m_text; }
    // Characters + 1, 0 while empty.
    uint32_t getLength() const { return m_length; }
    uint32_t getCapacity() const { return m_capacity; }

private:
    char* m_text = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

} // namespace Zaviz
