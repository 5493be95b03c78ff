/*
 * Holds one value in a union, with the type telling which member is live. Setters go through
 * setType, which frees and zeroes the old value before the new one is stored. Only a dynamic text
 * owns memory, so copying and moving treat that type with care.
 */
#include "engine/core/attributes/PUserAttribute.h"

#include <cstring>

#include "engine/core/file/PParser.h"
#include "engine/core/memory/PStringHeap.h"

namespace Zaviz {

const PLookupTableEntry* PUserAttribute::typeTable()
{
    static const PLookupTableEntry table[] = {
        {"unknown", kUnknown}, {"bool", kBool},     {"int", kInt},
        {"float", kFloat},     {"static", kStatic}, {"dynamic", kDynamic},
        {"vector", kVector},   {"matrix", kMatrix}, {nullptr, 8},
    };
    return table;
}

PUserAttribute::~PUserAttribute()
{
    clear();
}

void PUserAttribute::setType(int32_t type)
{
    clear();
    m_type = type;
}

void PUserAttribute::clear()
{
    // Must run before the value is zeroed and the type reset, as both are needed to find the heap
    // text.
    if (m_type == kDynamic)
        PStringHeap::free(m_value.dynamicText);
    m_value = Value{};
    m_type = kUnknown;
}

void PUserAttribute::setBool(bool value)
{
    setType(kBool);
    m_value.word = value ? 1 : 0;
}

void PUserAttribute::setInt(int32_t value)
{
    setType(kInt);
    m_value.word = value;
}

void PUserAttribute::setFloat(float value)
{
    setType(kFloat);
    m_value.floats[0] = value;
}

void PUserAttribute::setVector(const float value[4])
{
    setType(kVector);
    std::memcpy(m_value.floats, value, 4 * sizeof(float));
}

PResult PUserAttribute::setMatrix(const float* value)
{
    if (!value)
        return P_NULL_POINTER;
    setType(kMatrix);
    std::memcpy(m_value.floats, value, 16 * sizeof(float));
    return P_OK;
}

PResult PUserAttribute::setString(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    const size_t length = std::strlen(text);
    if (length <= kMaxStaticLength) {
        setType(kStatic);
        // The extra byte is the terminator: 63 characters fill the 64 bytes exactly, while a text
        // of 64 goes to the heap.
        std::memcpy(m_value.text, text, length + 1);
        return P_OK;
    }
    char* copy = PStringHeap::allocate(length + 1);
    if (!copy) {
        clear();
        return P_OUT_OF_MEMORY;
    }
    std::memcpy(copy, text, length + 1);
    // The pointer is stored after this call, which zeroes the whole value.
    setType(kDynamic);
    m_value.dynamicText = copy;
    return P_OK;
}

PResult PUserAttribute::getStringValue(const char** text) const
{
    if (m_type == kStatic) {
        *text = m_value.text;
        return P_OK;
    }
    if (m_type == kDynamic) {
        *text = m_value.dynamicText;
        return P_OK;
    }
    return P_INSUFFICIENT_INFORMATION;
}

PResult PUserAttribute::copyFrom(const PUserAttribute& other)
{
    if (&other == this)
        return P_OK;
    m_semantic = other.m_semantic;
    // Copying the union would leave two attributes owning one heap text, and both would free it.
    // The semantic is already taken over at this point, so it stays even if the copy fails.
    if (other.m_type == kDynamic)
        return setString(other.m_value.dynamicText);
    clear();
    m_value = other.m_value;
    m_type = other.m_type;
    return P_OK;
}

void PUserAttribute::moveFrom(PUserAttribute& other)
{
    if (&other == this)
        return;
    clear();
    m_semantic = other.m_semantic;
    m_value = other.m_value;
    m_type = other.m_type;
    // Reset by hand, not with clear(), which would free the text that now belongs to this
    // attribute. The other keeps its semantic.
    other.m_value = Value{};
    other.m_type = kUnknown;
}

} // namespace Zaviz
