/*
 * Gives access to one section's objects, which lie next to each other in the serializer's shared
 * object array. AddObject leaves the work to the serializer, while lookups go through GetObject,
 * which turns a position in the section into an array index.
 */
#include "framework/core/KdSerializerSection.h"

#include <cstring>

#include "framework/core/KdSerializer.h"

KdSerializerObject* KdSerializerSection::AddObject(const char* name)
{
    return m_serializer ? m_serializer->AddObject(*this, name) : nullptr;
}

KdSerializerObject* KdSerializerSection::FindObject(const char* name)
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < m_addedObjects; ++i) {
        KdSerializerObject* object = GetObject(i);
        if (std::strcmp(object->GetName(), name) == 0)
            return object;
    }
    return nullptr;
}

KdSerializerObject* KdSerializerSection::GetObject(uint32_t index)
{
    // This bound must come before the sum below, because m_firstObject is -1 while the section has
    // no objects.
    if (!m_serializer || index >= m_addedObjects)
        return nullptr;
    return &m_serializer->m_objects[static_cast<uint32_t>(m_firstObject) + index];
}

const char* KdSerializerSection::GetName() const
{
    return m_serializer ? m_serializer->RecordName(m_record) : "";
}

uint32_t KdSerializerSection::GetObjectCount() const
{
    return m_addedObjects;
}
