// A section of a serializer buffer: a named, counted run of objects.
#pragma once

#include <cstdint>

class KdSerializer;
class KdSerializerObject;

class KdSerializerSection {
public:
    // Writing: the section's next object; null when the section already has
    // its declared count or the buffer or object capacity is full.
    KdSerializerObject* AddObject(const char* name);
    // The first object of the section with that name, or null.
    KdSerializerObject* FindObject(const char* name);
    // The section's object at that position, or null past its objects.
    KdSerializerObject* GetObject(uint32_t index);

    const char* GetName() const;
    // Objects in the section (those added so far while writing).
    uint32_t GetObjectCount() const;

private:
    friend class KdSerializer;

    KdSerializer* m_serializer = nullptr;
    uint32_t m_record = 0;
    // Index of the first object in the serializer's object array, -1 while none.
    int32_t m_firstObject = -1;
    uint32_t m_declaredObjects = 0;
    uint32_t m_addedObjects = 0;
};
