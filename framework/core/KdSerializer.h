// A save buffer: named sections of named objects of named, typed fields in a
// caller-owned block of bytes, with a byte-sum checksum. Written in one pass,
// read back in place. Layout (little-endian, unaligned):
//   0 u32 checksum (sum of bytes 4..end)   4 u32 used size   8 u16 section count S
//  10 u32 name-area size N                14 u16 name count
//  16 S x u32 section offsets, then the name area (NUL-terminated names), then
//  the records. Section: u16 object count K, name, K x u32 object offsets.
//  Object: u16 field count, name, fields. Field: u16 name index, u8 size, value.
// Save files are outside input: a buffer is checked whole (checksum and
// structure) before anything in it is used, and every read stays inside it.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"

class KdSerializer {
public:
    // The fixed header before the section-offset table.
    static constexpr uint32_t kHeaderSize = 16;
    // Longest string a field holds (its size byte also counts the terminator).
    static constexpr uint32_t kMaxStringLength = 254;

    // Capacities: sections and objects per buffer, pending reference fix-ups,
    // distinct field names.
    KdSerializer(uint32_t sectionCapacity, uint32_t objectCapacity, uint32_t fixupCapacity,
                 uint32_t nameCapacity);
    virtual ~KdSerializer() = default;
    KdSerializer(const KdSerializer&) = delete;
    KdSerializer& operator=(const KdSerializer&) = delete;

    // Starts writing exactly sectionCount sections into a zero-filled buffer
    // with a name area of nameAreaSize bytes. False (and nothing can be
    // written) when the header does not fit or the count exceeds the capacity.
    bool BeginWrite(uint8_t* buffer, uint32_t size, uint32_t sectionCount, uint32_t nameAreaSize);
    // Opens the next section for exactly objectCount objects; null when refused.
    KdSerializerSection* BeginSection(const char* name, uint32_t objectCount);
    // The index of the name in the name area, storing it on first use; -1 when
    // the name area or the name capacity is full.
    int32_t AddName(const char* name);
    // Queues the reference field of object to be pointed at target when the
    // write ends (for targets not written yet; the field is written first with
    // WriteNullRef).
    bool AddReferenceFixup(KdSerializerObject* object, const char* fieldName, KdSerializerObject* target);
    // Applies the queued references, then stores the used size and the checksum
    // over the whole buffer. False when any part of the write was refused (the
    // buffer must not be saved then).
    bool EndWrite();

    // The stored checksum equals the sum of the bytes from offset 4 to size.
    static bool CheckChecksum(const uint8_t* buffer, uint32_t size);
    // Stores that sum as the checksum (nothing for a buffer shorter than the
    // header): the write's last step, and how a fuzzer repairs a mutated
    // buffer so that the checks behind the checksum are reached.
    static void StoreChecksum(uint8_t* buffer, uint32_t size);

    // Checks the whole buffer (checksum, header, name area, every section,
    // object and field inside the used size, counts within the capacities) and
    // opens its sections and objects in order. Returns the section count, or
    // -1 when the buffer is refused: then nothing is open and every lookup
    // finds nothing, so readers keep their defaults.
    int32_t BeginRead(const uint8_t* buffer, uint32_t size);

    // The first open section of that name, or null.
    KdSerializerSection* FindSection(const char* name);
    // The open section at that position, or null.
    KdSerializerSection* GetSection(uint32_t index)
    {
        return index < m_sectionUsed ? &m_sections[index] : nullptr;
    }
    // The field name stored at that index, or null.
    const char* GetName(uint32_t index) const { return index < m_nameCount ? m_names[index] : nullptr; }
    uint32_t GetSectionCount() const { return m_sectionUsed; }
    uint32_t GetObjectCount() const { return m_objectUsed; }
    uint32_t GetNameCount() const { return m_nameCount; }

private:
    friend class KdSerializerSection;
    friend class KdSerializerObject;

    struct Fixup {
        KdSerializerObject* object = nullptr;
        int32_t nameIndex = -1;
        KdSerializerObject* target = nullptr;
    };

    void Clear();
    // Logs one refused write and marks the write as failed.
    void RefuseWrite(const char* operation, const char* reason, const char* name);
    bool HasRoom(uint64_t bytes) const { return bytes <= m_size - m_dataCursor; }
    // Appends bytes at the data cursor; the caller checked the room.
    void Append(const void* bytes, uint32_t count);

    // Section and object operations, on this serializer's buffer.
    KdSerializerObject* AddObject(KdSerializerSection& section, const char* name);
    bool AppendField(KdSerializerObject& object, const char* operation, const char* name, const void* value,
                     uint32_t size);
    enum class FieldWalk { kFound, kNotFound, kDamaged };
    // Walks the fields of the object record at recordOffset, all inside limit,
    // up to the first whose name index is wanted (-1: every field). Damaged: the
    // record runs past limit or names a field beyond the stored names.
    FieldWalk WalkFields(uint32_t recordOffset, uint32_t limit, int32_t wanted, uint32_t& valueOffset,
                         uint32_t& size) const;
    // Finds the named field of the object; false when missing.
    bool FindField(const KdSerializerObject& object, const char* name, uint32_t& valueOffset,
                   uint32_t& size) const;
    bool FindFieldByIndex(const KdSerializerObject& object, int32_t nameIndex, uint32_t& valueOffset,
                          uint32_t& size) const;
    // The name of a section or object record (after its u16 count).
    const char* RecordName(uint32_t recordOffset) const;

    // Reading checks: each answers false for a damaged buffer.
    bool OpenNames(uint32_t nameAreaStart, uint32_t nameAreaSize, uint32_t nameCount);
    bool OpenSection(uint32_t recordOffset);
    bool CheckObject(uint32_t recordOffset) const;
    // Offset just past the NUL of the text at offset, if it ends before limit.
    bool SkipText(uint32_t offset, uint32_t limit, uint32_t& next) const;
    // Read-only view: ends of the readable data.
    uint32_t DataLimit() const { return m_writing ? m_dataCursor : m_usedSize; }

    uint16_t ReadU16(uint32_t offset) const;
    uint32_t ReadU32(uint32_t offset) const;
    void WriteU16(uint32_t offset, uint16_t value);
    void WriteU32(uint32_t offset, uint32_t value);

    // The buffer: writable while writing, only read while reading.
    uint8_t* m_buffer = nullptr;
    const uint8_t* m_readBuffer = nullptr;
    uint32_t m_size = 0;
    bool m_writing = false;
    bool m_writeFailed = false;

    uint32_t m_declaredSections = 0;
    uint32_t m_nameAreaStart = 0;
    uint32_t m_nameAreaSize = 0;
    uint32_t m_nameBytesUsed = 0;
    uint32_t m_dataStart = 0;
    uint32_t m_dataCursor = 0;
    uint32_t m_usedSize = 0;
    // The object whose fields are being written: only it can take fields.
    KdSerializerObject* m_currentObject = nullptr;

    KdArray<KdSerializerSection> m_sections;
    uint32_t m_sectionUsed = 0;
    KdArray<KdSerializerObject> m_objects;
    uint32_t m_objectUsed = 0;
    KdArray<const char*> m_names;
    uint32_t m_nameCount = 0;
    KdArray<Fixup> m_fixups;
    uint32_t m_fixupUsed = 0;
};
