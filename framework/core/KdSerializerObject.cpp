/*
 * Packs named values into bytes for the serializer to append, then finds and unpacks them again.
 * The Write methods end in KdSerializer::AppendField, directly or by way of WriteInt; the Read
 * methods go through FindValue or FindString, which check the field's size before any value byte
 * is read. An object holds no values itself, only its serializer, record and index, so without a
 * serializer reads and writes fail. A reference is stored as the target's index, or -1 for none,
 * so WriteNullRef can create the field and SetObjectRef fill it in once the target exists.
 */
#include "framework/core/KdSerializerObject.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"

namespace {
constexpr int32_t kNoObject = -1;
} // namespace

bool KdSerializerObject::WriteBool(const char* name, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return m_serializer && m_serializer->AppendField(*this, "KdSerializerObject::WriteBool", name, &byte, 1);
}

bool KdSerializerObject::WriteInt(const char* name, int32_t value)
{
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    // Shifting an unsigned copy keeps negative values well defined.
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return m_serializer && m_serializer->AppendField(*this, "KdSerializerObject::WriteInt", name, bytes, 4);
}

bool KdSerializerObject::WriteFloat(const char* name, float value)
{
    // The bit pattern is stored, not a converted number: 1.0f becomes 0x3F800000. The operation
    // name passed on is WriteInt's.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteInt(name, static_cast<int32_t>(bits));
}

bool KdSerializerObject::WriteString(const char* name, const char* text)
{
    if (!m_serializer)
        return false;
    const char* operation = "KdSerializerObject::WriteString";
    if (!text || std::strlen(text) > KdSerializer::kMaxStringLength) {
        m_serializer->RefuseWrite(operation, "no text, or a text longer than 254 characters", name);
        return false;
    }
    // The terminator is part of the field, so "abc" takes 4 bytes and an empty text takes 1;
    // FindString relies on it.
    return m_serializer->AppendField(*this, operation, name, text,
                                     static_cast<uint32_t>(std::strlen(text) + 1));
}

bool KdSerializerObject::WriteNullRef(const char* name)
{
    return WriteInt(name, kNoObject);
}

bool KdSerializerObject::SetObjectRef(const char* name, const KdSerializerObject* target)
{
    if (!m_serializer || !m_serializer->m_buffer)
        return false;
    uint32_t valueOffset = 0;
    uint32_t size = 0;
    // Only an index is stored, so a target from another serializer would designate an unrelated
    // object here. The field must already exist with 4 bytes, because its value is overwritten in
    // place.
    if (!target || target->m_serializer != m_serializer ||
        !m_serializer->FindField(*this, name, valueOffset, size) || size != 4) {
        m_serializer->RefuseWrite("KdSerializerObject::SetObjectRef",
                                  "no reference field of that name, or a target "
                                  "outside this buffer",
                                  name);
        return false;
    }
    m_serializer->WriteU32(valueOffset, target->m_index);
    return true;
}

const uint8_t* KdSerializerObject::FindValue(const char* name, uint32_t size) const
{
    uint32_t valueOffset = 0;
    uint32_t fieldSize = 0;
    // Only the size is compared here: a caller asking for 4 bytes gets an int, a float or a
    // reference alike.
    if (!m_serializer || !m_serializer->FindField(*this, name, valueOffset, fieldSize) || fieldSize != size)
        return nullptr;
    return m_serializer->m_readBuffer + valueOffset;
}

const uint8_t* KdSerializerObject::FindString(const char* name) const
{
    uint32_t valueOffset = 0;
    uint32_t size = 0;
    // Size 0 is refused first, since size - 1 below would wrap around to a huge offset.
    if (!m_serializer || !m_serializer->FindField(*this, name, valueOffset, size) || size == 0)
        return nullptr;
    const uint8_t* value = m_serializer->m_readBuffer + valueOffset;
    // A string ends with its terminator inside its field.
    return value[size - 1] == 0 ? value : nullptr;
}

bool KdSerializerObject::ReadBool(const char* name, bool& out) const
{
    const uint8_t* value = FindValue(name, 1);
    if (!value)
        return false;
    out = *value != 0;
    return true;
}

bool KdSerializerObject::ReadInt(const char* name, int32_t& out) const
{
    const uint8_t* value = FindValue(name, 4);
    if (!value)
        return false;
    // Each byte is widened before its shift, so that a top byte of 0x80 or more is not shifted
    // into the sign bit of an int.
    const uint32_t bits = static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                          static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24;
    out = static_cast<int32_t>(bits);
    return true;
}

bool KdSerializerObject::ReadFloat(const char* name, float& out) const
{
    int32_t bits = 0;
    if (!ReadInt(name, bits))
        return false;
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}

bool KdSerializerObject::ReadString(const char* name, char* destination, uint32_t capacity) const
{
    const uint8_t* value = FindString(name);
    if (!value || !destination || capacity == 0)
        return false;
    const char* text = reinterpret_cast<const char*>(value);
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // One byte is kept for the terminator: 20 characters into 16 bytes leave 15, and the call
    // still answers true.
    if (length >= capacity) {
        KdLog::Printf("KdSerializerObject::ReadString: text of %u characters cut to %u (\"%s\")", length,
                      capacity - 1, name);
        length = capacity - 1;
    }
    std::memcpy(destination, text, length);
    destination[length] = '\0';
    return true;
}

bool KdSerializerObject::GetStringPointer(const char* name, const char*& out) const
{
    const uint8_t* value = FindString(name);
    if (!value)
        return false;
    out = reinterpret_cast<const char*>(value);
    return true;
}

bool KdSerializerObject::ReadObjectRef(const char* name, KdSerializerObject*& out) const
{
    int32_t index = 0;
    if (!ReadInt(name, index))
        return false;
    if (index == kNoObject) {
        out = nullptr;
        return true;
    }
    // The sign is tested before the cast, which would turn -2 into a huge index. With 3 objects in
    // use, 0 to 2 pass, while 3 and -2 are refused and out is kept.
    if (index < 0 || static_cast<uint32_t>(index) >= m_serializer->m_objectUsed) {
        KdLog::Printf("KdSerializerObject::ReadObjectRef: object %d is not in the buffer (\"%s\")", index,
                      name);
        return false;
    }
    out = &m_serializer->m_objects[static_cast<uint32_t>(index)];
    return true;
}

const char* KdSerializerObject::GetName() const
{
    return m_serializer ? m_serializer->RecordName(m_record) : "";
}
