/*
 * Keeps each string in one heap buffer of its own, replaced whole and never grown in place. Every
 * replacement starts with clear, so a failed allocation leaves the string empty, with its three
 * fields in agreement.
 */
#include "engine/core/links/PDynamicString.h"

#include <cstring>

#include "engine/core/memory/PStringHeap.h"

namespace Zaviz {

PDynamicString::PDynamicString(const char* text)
{
    assign(text);
}

PDynamicString::PDynamicString(const PDynamicString& other)
{
    *this = other;
}

PDynamicString& PDynamicString::operator=(const PDynamicString& other)
{
    // Without this test, clear would free the very text about to be copied.
    if (this == &other)
        return *this;
    clear();
    if (!other.m_text)
        return *this;
    char* copy = PStringHeap::allocate(other.m_capacity);
    // Assignment has no result to return, so a failed copy shows only as an empty string.
    if (!copy)
        return *this;
    std::memcpy(copy, other.m_text, other.m_length);
    m_text = copy;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    return *this;
}

PDynamicString::~PDynamicString()
{
    clear();
}

PResult PDynamicString::assign(const char* text)
{
    clear();
    if (!text)
        return P_OK;
    // For "node" the length is 5 and the capacity 133.
    const uint32_t length = uint32_t(std::strlen(text)) + 1;
    const uint32_t capacity = length + kSpare;
    char* copy = PStringHeap::allocate(capacity);
    if (!copy)
        return P_OUT_OF_MEMORY;
    std::memcpy(copy, text, length);
    m_text = copy;
    m_length = length;
    m_capacity = capacity;
    return P_OK;
}

void PDynamicString::clear()
{
    PStringHeap::free(m_text);
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
}

} // namespace Zaviz
