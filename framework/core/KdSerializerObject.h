// An object of a serializer buffer: a named list of named, typed fields. A
// read of a missing field (or of a field of another kind) answers false and
// leaves the output as it was, so that values absent from older saves keep
// their defaults. Writes answer false when the field was refused.
#pragma once

#include <cstdint>

class KdSerializer;

class KdSerializerObject {
public:
    virtual ~KdSerializerObject() = default;

    bool WriteBool(const char* name, bool value);
    bool WriteInt(const char* name, int32_t value);
    bool WriteFloat(const char* name, float value);
    // At most 254 characters; a longer text is refused.
    bool WriteString(const char* name, const char* text);
    // An object-reference field designating no object.
    bool WriteNullRef(const char* name);
    // Points the named reference field at target (an object of the same buffer).
    bool SetObjectRef(const char* name, const KdSerializerObject* target);

    bool ReadBool(const char* name, bool& out) const;
    bool ReadInt(const char* name, int32_t& out) const;
    bool ReadFloat(const char* name, float& out) const;
    // Copies the text into destination, which holds capacity bytes; a longer
    // text is cut to fit (and logged).
    bool ReadString(const char* name, char* destination, uint32_t capacity) const;
    // The text in place in the buffer.
    bool GetStringPointer(const char* name, const char*& out) const;
    // Null for a reference to no object; false for an index outside the buffer.
    bool ReadObjectRef(const char* name, KdSerializerObject*& out) const;

    const char* GetName() const;
    // Position among all objects of the buffer, over the sections in order.
    uint32_t GetIndex() const { return m_index; }

private:
    friend class KdSerializer;

    // The value of the named field when it has exactly size bytes.
    const uint8_t* FindValue(const char* name, uint32_t size) const;
    const uint8_t* FindString(const char* name) const;

    KdSerializer* m_serializer = nullptr;
    uint32_t m_record = 0;
    uint32_t m_index = 0;
};
