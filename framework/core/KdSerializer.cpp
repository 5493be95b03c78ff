/*
 * Writes named sections, objects and fields into a caller's byte block in one forward pass, and
 * opens such a block again without copying it. A write runs BeginWrite, then BeginSection,
 * AddObject and AppendField in record order, then EndWrite, which patches queued references and
 * seals the header. BeginRead checks the checksum, header, names and each section before lookups
 * can succeed. Both directions share the section, object and name tables and the field walk. Those
 * tables hold offsets and pointers into the caller's block, so it must stay in place while they
 * are used.
 */
#include "framework/core/KdSerializer.h"

#include <cstring>

#include "framework/core/KdLog.h"

namespace {
// Sizes of the records' fixed parts.
constexpr uint32_t kCountSize = 2;       // u16 object or field count
constexpr uint32_t kOffsetSize = 4;      // u32 offset
constexpr uint32_t kFieldHeaderSize = 3; // u16 name index, u8 size
// Object counts, field counts and name indices are stored as u16, so a larger count could not be
// represented in the record.
constexpr uint32_t kMaxCount = 0xFFFF;
} // namespace

// The tables get their full size here and are not resized later, so section and object pointers
// handed out stay at the same address. GetCount() on them is therefore the capacity, while the
// separate counters say how many slots are live.
KdSerializer::KdSerializer(uint32_t sectionCapacity, uint32_t objectCapacity, uint32_t fixupCapacity,
                           uint32_t nameCapacity)
{
    m_sections.Allocate(sectionCapacity);
    m_objects.Allocate(objectCapacity);
    m_fixups.Allocate(fixupCapacity);
    m_names.Allocate(nameCapacity);
}

// Only the counters and buffer pointers are reset; the table slots keep their old contents until
// they are reused. Pointers obtained from an earlier write or read therefore must not be used
// after the next BeginWrite or BeginRead, since both start here.
void KdSerializer::Clear()
{
    m_buffer = nullptr;
    m_readBuffer = nullptr;
    m_size = 0;
    m_writing = false;
    m_writeFailed = false;
    m_declaredSections = 0;
    m_nameAreaStart = m_nameAreaSize = m_nameBytesUsed = 0;
    m_dataStart = m_dataCursor = m_usedSize = 0;
    m_currentObject = nullptr;
    m_sectionUsed = m_objectUsed = m_nameCount = m_fixupUsed = 0;
}

// Copies bytes because records are unaligned, and assembles them by shifts so the result does not
// depend on the machine's byte order: bytes 34 12 (hex) give 0x1234. The caller has checked that
// the offset is in range. During a write m_readBuffer is the same block as m_buffer, so fields
// already written can be read back.
uint16_t KdSerializer::ReadU16(uint32_t offset) const
{
    uint8_t bytes[2];
    std::memcpy(bytes, m_readBuffer + offset, sizeof(bytes));
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t KdSerializer::ReadU32(uint32_t offset) const
{
    uint8_t bytes[4];
    std::memcpy(bytes, m_readBuffer + offset, sizeof(bytes));
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void KdSerializer::WriteU16(uint32_t offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    std::memcpy(m_buffer + offset, bytes, sizeof(bytes));
}

void KdSerializer::WriteU32(uint32_t offset, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(m_buffer + offset, bytes, sizeof(bytes));
}

// The failure flag stays set until the next Clear, so a caller may ignore individual null or false
// results and still learn of the refusal from EndWrite. A null name is replaced because it is
// printed with %s.
void KdSerializer::RefuseWrite(const char* operation, const char* reason, const char* name)
{
    KdLog::Printf("%s: %s (\"%s\")", operation, reason, name ? name : "");
    m_writeFailed = true;
}

void KdSerializer::Append(const void* bytes, uint32_t count)
{
    std::memcpy(m_buffer + m_dataCursor, bytes, count);
    m_dataCursor += count;
}

// Section and object records both start with a u16 count followed by the name, so one helper
// serves both. The pointer leads into the buffer itself; the terminator was either written by
// Append or found by SkipText.
const char* KdSerializer::RecordName(uint32_t recordOffset) const
{
    return reinterpret_cast<const char*>(m_readBuffer + recordOffset + kCountSize);
}

// ---- Writing ----

bool KdSerializer::BeginWrite(uint8_t* buffer, uint32_t size, uint32_t sectionCount, uint32_t nameAreaSize)
{
    Clear();
    m_writing = true;
    // Computed in 64 bits so that a huge section count or name area cannot wrap to a small value
    // and pass the size check. With 2 sections and a 40-byte name area, the offset table starts at
    // 16, the names at 24 and the records at 64.
    const uint64_t dataStart = uint64_t{kHeaderSize} + uint64_t{kOffsetSize} * sectionCount + nameAreaSize;
    // On refusal m_buffer is still null from Clear, which is what makes each later write call
    // refuse as well.
    if (!buffer || sectionCount > kMaxCount || sectionCount > m_sections.GetCount() || dataStart > size) {
        RefuseWrite("KdSerializer::BeginWrite", "the header does not fit the buffer or the section capacity",
                    "");
        return false;
    }
    m_buffer = buffer;
    m_readBuffer = buffer;
    m_size = size;
    // Later steps rely on the zeros: the name count starts at 0, object offsets not yet filled
    // read as 0, and unused bytes at the end add nothing to the checksum.
    std::memset(buffer, 0, size);
    m_declaredSections = sectionCount;
    m_nameAreaStart = kHeaderSize + kOffsetSize * sectionCount;
    m_nameAreaSize = nameAreaSize;
    m_dataStart = m_dataCursor = static_cast<uint32_t>(dataStart);
    WriteU16(8, static_cast<uint16_t>(sectionCount));
    WriteU32(10, nameAreaSize);
    return true;
}

KdSerializerSection* KdSerializer::BeginSection(const char* name, uint32_t objectCount)
{
    const char* operation = "KdSerializer::BeginSection";
    if (!m_buffer || !name) {
        RefuseWrite(operation, "no write in progress or no name", name);
        return nullptr;
    }
    // An underfilled previous section marks the whole write as failed but does not stop this one
    // from opening, so further problems can still be logged in the same run.
    if (m_sectionUsed > 0) {
        const KdSerializerSection& previous = m_sections[m_sectionUsed - 1];
        if (previous.m_addedObjects != previous.m_declaredObjects)
            RefuseWrite(operation, "the previous section has fewer objects than declared",
                        previous.GetName());
    }
    if (m_sectionUsed >= m_declaredSections) {
        RefuseWrite(operation, "more sections than declared", name);
        return nullptr;
    }
    const uint64_t length = std::strlen(name);
    // Count, name with terminator, and one offset per object: a section "A" with 3 objects takes 2
    // + 2 + 12 = 16 bytes. The whole record is reserved now because the object records follow
    // directly behind it.
    const uint64_t recordSize = kCountSize + length + 1 + uint64_t{kOffsetSize} * objectCount;
    if (objectCount > kMaxCount || !HasRoom(recordSize)) {
        RefuseWrite(operation, "the section record does not fit the buffer", name);
        return nullptr;
    }
    KdSerializerSection& section = m_sections[m_sectionUsed];
    // The slot may hold a section from an earlier use; without the reset its added-object count
    // and first-object index would carry over.
    section = KdSerializerSection();
    section.m_serializer = this;
    section.m_record = m_dataCursor;
    section.m_declaredObjects = objectCount;
    WriteU32(kHeaderSize + kOffsetSize * m_sectionUsed, m_dataCursor);
    ++m_sectionUsed;

    WriteU16(m_dataCursor, static_cast<uint16_t>(objectCount));
    m_dataCursor += kCountSize;
    Append(name, static_cast<uint32_t>(length + 1));
    m_dataCursor += kOffsetSize * objectCount; // object offsets, filled by AddObject
    // An object of the previous section must not take more fields now, because they would land
    // behind this section's record instead of behind their own object.
    m_currentObject = nullptr;
    return &section;
}

// Linear search first, so each distinct name is stored once and equal names share one index. Null
// names and calls outside a write return -1 without marking the write as failed; a full area or
// table does mark it.
int32_t KdSerializer::AddName(const char* name)
{
    if (!m_buffer || !name)
        return -1;
    for (uint32_t i = 0; i < m_nameCount; ++i) {
        if (std::strcmp(m_names[i], name) == 0)
            return static_cast<int32_t>(i);
    }
    const uint64_t bytes = std::strlen(name) + 1;
    // The used bytes never exceed the area size, so the subtraction cannot wrap.
    if (m_nameCount >= m_names.GetCount() || m_nameCount >= kMaxCount ||
        bytes > m_nameAreaSize - m_nameBytesUsed) {
        RefuseWrite("KdSerializer::AddName", "the name area or the name capacity is full", name);
        return -1;
    }
    char* stored = reinterpret_cast<char*>(m_buffer + m_nameAreaStart + m_nameBytesUsed);
    std::memcpy(stored, name, bytes);
    m_nameBytesUsed += static_cast<uint32_t>(bytes);
    // The table points at the copy in the buffer, not at the caller's text, so the caller may free
    // its string right away.
    m_names[m_nameCount] = stored;
    ++m_nameCount;
    // The header's name count is kept current with each new name, so EndWrite has nothing left to
    // do for it.
    WriteU16(14, static_cast<uint16_t>(m_nameCount));
    return static_cast<int32_t>(m_nameCount - 1);
}

bool KdSerializer::AddReferenceFixup(KdSerializerObject* object, const char* fieldName,
                                     KdSerializerObject* target)
{
    const char* operation = "KdSerializer::AddReferenceFixup";
    // Both objects must belong to this serializer, since the stored reference is the target's
    // index in this serializer's object table.
    if (!m_buffer || !object || object->m_serializer != this || !target || target->m_serializer != this) {
        RefuseWrite(operation, "the objects are not being written by this serializer", fieldName);
        return false;
    }
    if (m_fixupUsed >= m_fixups.GetCount()) {
        RefuseWrite(operation, "the fix-up table is full", fieldName);
        return false;
    }
    // The field's name is kept as its index: the caller's text may not live
    // until the write ends.
    const int32_t nameIndex = AddName(fieldName);
    if (nameIndex < 0)
        return false;
    m_fixups[m_fixupUsed++] = Fixup{object, nameIndex, target};
    return true;
}

bool KdSerializer::EndWrite()
{
    if (!m_buffer) {
        KdLog::Printf("KdSerializer::EndWrite: no write in progress");
        return false;
    }
    // References are patched before the checksum is stored, as they change bytes it covers. The
    // value written is the target's index over all sections: if the first section has 3 objects,
    // the second object of the next section is number 4. BeginRead numbers objects in the same
    // order, so the index finds the same object again.
    for (uint32_t i = 0; i < m_fixupUsed; ++i) {
        const Fixup& fixup = m_fixups[i];
        uint32_t valueOffset = 0;
        uint32_t size = 0;
        // A reference field is exactly 4 bytes, and overwriting a field of another size would
        // damage its neighbours or leave part of it stale. The loop goes on after a refusal so
        // that each bad reference is logged.
        if (!FindFieldByIndex(*fixup.object, fixup.nameIndex, valueOffset, size) || size != 4) {
            RefuseWrite("KdSerializer::EndWrite", "a queued reference has no reference field",
                        m_names[fixup.nameIndex]);
            continue;
        }
        WriteU32(valueOffset, fixup.target->m_index);
    }
    // BeginSection checks a section's object count only when the next one opens, so the last
    // section has to be checked here.
    if (m_sectionUsed != m_declaredSections) {
        RefuseWrite("KdSerializer::EndWrite", "fewer sections than declared", "");
    } else if (m_sectionUsed > 0) {
        const KdSerializerSection& last = m_sections[m_sectionUsed - 1];
        if (last.m_addedObjects != last.m_declaredObjects)
            RefuseWrite("KdSerializer::EndWrite", "the last section has fewer objects than declared",
                        last.GetName());
    }
    m_usedSize = m_dataCursor;
    WriteU32(4, m_usedSize);
    // The sum covers the full block, not just the used part, and must come after the used size is
    // stored because that field is included.
    StoreChecksum(m_buffer, m_size);
    m_currentObject = nullptr;
    return !m_writeFailed;
}

KdSerializerObject* KdSerializer::AddObject(KdSerializerSection& section, const char* name)
{
    const char* operation = "KdSerializerSection::AddObject";
    if (!m_buffer || !name) {
        RefuseWrite(operation, "no write in progress or no name", name);
        return nullptr;
    }
    if (section.m_addedObjects >= section.m_declaredObjects) {
        RefuseWrite(operation, "more objects than the section declared", name);
        return nullptr;
    }
    if (m_objectUsed >= m_objects.GetCount()) {
        RefuseWrite(operation, "the object capacity is full", name);
        return nullptr;
    }
    const uint64_t length = std::strlen(name);
    if (!HasRoom(kCountSize + length + 1)) {
        RefuseWrite(operation, "the object record does not fit the buffer", name);
        return nullptr;
    }
    // Finds the section's offset table again from its record. For a record at 64 named "Map" the
    // table starts at 64 + 2 + 3 + 1 = 70, so the second object's offset goes to 74.
    const uint32_t sectionNameEnd =
        section.m_record + kCountSize + static_cast<uint32_t>(std::strlen(section.GetName())) + 1;
    WriteU32(sectionNameEnd + kOffsetSize * section.m_addedObjects, m_dataCursor);
    // Remembers the table index of the section's first object; the section's other objects follow
    // it without gaps.
    if (section.m_firstObject < 0)
        section.m_firstObject = static_cast<int32_t>(m_objectUsed);
    ++section.m_addedObjects;

    KdSerializerObject& object = m_objects[m_objectUsed];
    object.m_serializer = this;
    object.m_record = m_dataCursor;
    object.m_index = m_objectUsed;
    ++m_objectUsed;

    // The field count starts at zero and AppendField raises it with each field, so the record is
    // complete at any point between fields.
    WriteU16(m_dataCursor, 0);
    m_dataCursor += kCountSize;
    Append(name, static_cast<uint32_t>(length + 1));
    m_currentObject = &object;
    return &object;
}

bool KdSerializer::AppendField(KdSerializerObject& object, const char* operation, const char* name,
                               const void* value, uint32_t size)
{
    if (!m_buffer || !name) {
        RefuseWrite(operation, "no write in progress or no name", name);
        return false;
    }
    // Fields follow their object's record: only the object added last can
    // take more.
    if (&object != m_currentObject) {
        RefuseWrite(operation, "the object is not the one being written", name);
        return false;
    }
    const uint16_t fieldCount = ReadU16(object.m_record);
    // Checked before AddName so that a field without room does not use up name space. A 4-byte
    // value needs 3 + 4 = 7 bytes.
    if (fieldCount >= kMaxCount || !HasRoom(uint64_t{kFieldHeaderSize} + size)) {
        RefuseWrite(operation, "the field does not fit the buffer", name);
        return false;
    }
    const int32_t nameIndex = AddName(name);
    if (nameIndex < 0)
        return false;
    WriteU16(m_dataCursor, static_cast<uint16_t>(nameIndex));
    m_buffer[m_dataCursor + 2] = static_cast<uint8_t>(size);
    m_dataCursor += kFieldHeaderSize;
    Append(value, size);
    // Raised last, after name index, size and value are in place, so the count never covers a
    // half-written field.
    WriteU16(object.m_record, static_cast<uint16_t>(fieldCount + 1));
    return true;
}

// ---- Field lookup (both directions) ----

bool KdSerializer::SkipText(uint32_t offset, uint32_t limit, uint32_t& next) const
{
    if (offset >= limit)
        return false;
    const void* end = std::memchr(m_readBuffer + offset, 0, limit - offset);
    if (!end)
        return false;
    next = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - m_readBuffer) + 1;
    return true;
}

// Each length is compared with what is left (limit - cursor) before the cursor moves, so the
// cursor never passes limit and the unsigned subtraction cannot wrap. Outputs are set only for
// kFound.
KdSerializer::FieldWalk KdSerializer::WalkFields(uint32_t recordOffset, uint32_t limit, int32_t wanted,
                                                 uint32_t& valueOffset, uint32_t& size) const
{
    if (recordOffset > limit || limit - recordOffset < kCountSize)
        return FieldWalk::kDamaged;
    const uint16_t fieldCount = ReadU16(recordOffset);
    uint32_t cursor = 0;
    if (!SkipText(recordOffset + kCountSize, limit, cursor))
        return FieldWalk::kDamaged;
    for (uint32_t field = 0; field < fieldCount; ++field) {
        if (limit - cursor < kFieldHeaderSize)
            return FieldWalk::kDamaged;
        const uint16_t nameIndex = ReadU16(cursor);
        const uint32_t fieldSize = m_readBuffer[cursor + 2];
        cursor += kFieldHeaderSize;
        // An index beyond the stored names counts as damage even when another field is wanted, so
        // a full walk also proves that each field's name can be looked up.
        if (nameIndex >= m_nameCount || limit - cursor < fieldSize)
            return FieldWalk::kDamaged;
        // A stored index is 0 to 65535 and so never equals -1; that value makes the walk visit
        // each field and end in kNotFound.
        if (nameIndex == wanted) {
            valueOffset = cursor;
            size = fieldSize;
            return FieldWalk::kFound;
        }
        cursor += fieldSize;
    }
    return FieldWalk::kNotFound;
}

bool KdSerializer::FindFieldByIndex(const KdSerializerObject& object, int32_t nameIndex,
                                    uint32_t& valueOffset, uint32_t& size) const
{
    // Bounded by the readable data, so that even a buffer that changed after
    // it was checked is never read past.
    if (!m_readBuffer || object.m_serializer != this || nameIndex < 0)
        return false;
    return WalkFields(object.m_record, DataLimit(), nameIndex, valueOffset, size) == FieldWalk::kFound;
}

// Turns the text into its name index once and then compares only numbers in the record. A name
// that no object uses is rejected without touching the record.
bool KdSerializer::FindField(const KdSerializerObject& object, const char* name, uint32_t& valueOffset,
                             uint32_t& size) const
{
    if (!name)
        return false;
    // Names are stored once, so the first equal name is the only one.
    for (uint32_t i = 0; i < m_nameCount; ++i) {
        if (std::strcmp(m_names[i], name) == 0)
            return FindFieldByIndex(object, static_cast<int32_t>(i), valueOffset, size);
    }
    return false;
}

// ---- Reading ----

void KdSerializer::StoreChecksum(uint8_t* buffer, uint32_t size)
{
    if (!buffer || size < kHeaderSize)
        return;
    uint32_t sum = 0;
    for (uint32_t i = 4; i < size; ++i)
        sum += buffer[i];
    const uint8_t stored[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                               static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)};
    std::memcpy(buffer, stored, sizeof(stored));
}

// A buffer shorter than the header fails here, which lets BeginRead read the header fields without
// a further size check.
bool KdSerializer::CheckChecksum(const uint8_t* buffer, uint32_t size)
{
    if (!buffer || size < kHeaderSize)
        return false;
    uint32_t sum = 0;
    for (uint32_t i = 4; i < size; ++i)
        sum += buffer[i];
    uint8_t stored[4];
    std::memcpy(stored, buffer, sizeof(stored));
    const uint32_t storedSum = static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
                               static_cast<uint32_t>(stored[2]) << 16 |
                               static_cast<uint32_t>(stored[3]) << 24;
    return storedSum == sum;
}

// Reads nameCount consecutive texts and keeps pointers to them in the caller's buffer. The end of
// the area cannot overflow, because BeginRead has already checked it against the used size.
bool KdSerializer::OpenNames(uint32_t nameAreaStart, uint32_t nameAreaSize, uint32_t nameCount)
{
    if (nameCount > m_names.GetCount())
        return false;
    const uint32_t limit = nameAreaStart + nameAreaSize;
    uint32_t cursor = nameAreaStart;
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t next = 0;
        if (!SkipText(cursor, limit, next))
            return false;
        m_names[i] = reinterpret_cast<const char*>(m_readBuffer + cursor);
        cursor = next;
    }
    m_nameCount = nameCount;
    return true;
}

// An undamaged record walked for -1 ends in kNotFound, so that result means success here. The
// lower bound keeps an offset from pointing into the header or the name area.
bool KdSerializer::CheckObject(uint32_t recordOffset) const
{
    uint32_t valueOffset = 0;
    uint32_t size = 0;
    return recordOffset >= m_dataStart &&
           WalkFields(recordOffset, m_usedSize, -1, valueOffset, size) == FieldWalk::kNotFound;
}

bool KdSerializer::OpenSection(uint32_t recordOffset)
{
    if (recordOffset < m_dataStart || recordOffset > m_usedSize || m_usedSize - recordOffset < kCountSize)
        return false;
    const uint32_t objectCount = ReadU16(recordOffset);
    uint32_t offsets = 0;
    if (!SkipText(recordOffset + kCountSize, m_usedSize, offsets))
        return false;
    // Counts how many whole offsets fit in the remaining bytes: 10 bytes hold 2, so a count of 3
    // is refused. The second test keeps the loop below within the object table.
    if ((m_usedSize - offsets) / kOffsetSize < objectCount ||
        objectCount > m_objects.GetCount() - m_objectUsed)
        return false;

    KdSerializerSection& section = m_sections[m_sectionUsed];
    section = KdSerializerSection();
    section.m_serializer = this;
    section.m_record = recordOffset;
    // Both counts are equal because a section that is read is already complete.
    section.m_declaredObjects = section.m_addedObjects = objectCount;
    if (objectCount > 0)
        section.m_firstObject = static_cast<int32_t>(m_objectUsed);
    for (uint32_t i = 0; i < objectCount; ++i) {
        const uint32_t objectRecord = ReadU32(offsets + kOffsetSize * i);
        if (!CheckObject(objectRecord))
            return false;
        KdSerializerObject& object = m_objects[m_objectUsed];
        object.m_serializer = this;
        object.m_record = objectRecord;
        object.m_index = m_objectUsed;
        ++m_objectUsed;
    }
    // Counted only once all its objects passed. Objects opened before a failure stay in the table
    // until BeginRead clears it.
    ++m_sectionUsed;
    return true;
}

int32_t KdSerializer::BeginRead(const uint8_t* buffer, uint32_t size)
{
    Clear();
    const char* refusal = nullptr;
    if (!CheckChecksum(buffer, size)) {
        refusal = "the checksum does not match (damaged or not a save buffer)";
    } else {
        m_readBuffer = buffer;
        m_size = size;
        m_usedSize = ReadU32(4);
        const uint32_t sectionCount = ReadU16(8);
        const uint32_t nameAreaSize = ReadU32(10);
        const uint32_t nameCount = ReadU16(14);
        // 64-bit arithmetic again, this time against damaged input: with no sections, a name-area
        // size of 0xFFFFFFF0 plus the 16-byte header would wrap to 0 in 32 bits and pass the
        // check.
        const uint64_t dataStart =
            uint64_t{kHeaderSize} + uint64_t{kOffsetSize} * sectionCount + nameAreaSize;
        if (m_usedSize > size || dataStart > m_usedSize) {
            refusal = "the header's sizes run past the buffer";
        } else if (sectionCount > m_sections.GetCount()) {
            refusal = "more sections than this reader holds";
        } else {
            m_nameAreaStart = kHeaderSize + kOffsetSize * sectionCount;
            m_nameAreaSize = nameAreaSize;
            m_dataStart = static_cast<uint32_t>(dataStart);
            // Names are opened before sections because the field walk compares each name index
            // with the number of open names.
            if (!OpenNames(m_nameAreaStart, nameAreaSize, nameCount)) {
                refusal = "the name area is damaged or holds more names than this reader holds";
            } else {
                for (uint32_t i = 0; i < sectionCount && !refusal; ++i) {
                    if (!OpenSection(ReadU32(kHeaderSize + kOffsetSize * i)))
                        refusal = "a section or one of its objects is damaged or beyond the capacities";
                }
            }
        }
    }
    // The single exit for all refusals: Clear drops whatever was opened so far, so no lookup can
    // reach part of a refused buffer. An accepted buffer with no sections returns 0, which is
    // distinct from the -1 here.
    if (refusal) {
        KdLog::Printf("KdSerializer::BeginRead: buffer refused: %s", refusal);
        Clear();
        return -1;
    }
    return static_cast<int32_t>(m_sectionUsed);
}

KdSerializerSection* KdSerializer::FindSection(const char* name)
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < m_sectionUsed; ++i) {
        if (std::strcmp(m_sections[i].GetName(), name) == 0)
            return &m_sections[i];
    }
    return nullptr;
}
