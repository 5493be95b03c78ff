/*
 * Keeps a table of old and new object names for the targets of an animation network instance, and
 * answers name lookups from it. All strings lie in one owned buffer as old, new, old, new, each
 * ending in a zero, and the pairs only point into that buffer. The table is built from an
 * instance, copied or loaded, and each of these drops the previous content before filling. Because
 * the layout is fixed, copying and loading move just the bytes and then walk them again to recover
 * the pointers.
 */
#include "engine/animation/network/PAnimCloneRename.h"

#include <cstring>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t renameAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationNetworkInstance::renameClass(), name);
}

const PDataTypeInfo* byteType()
{
    return getDataTypeInfo(getDataTypeIndex("uchar"));
}

// The object name of a "#object..." target name: its length after the "#".
uint32_t objectNameLength(const char* name)
{
    // The search starts after the leading '#', which the caller must have checked. "#Hips#rot" and
    // "#Hips" both give 4.
    const char* end = std::strchr(name + 1, '#');
    return end ? uint32_t(end - (name + 1)) : uint32_t(std::strlen(name + 1));
}

} // namespace

PAnimCloneRename::~PAnimCloneRename()
{
    clear();
}

void PAnimCloneRename::clear()
{
    // Pairs point into the buffer, so both go together; names handed out by lookup die here too.
    alignedFree(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_pairs.resizeZeroed(0);
}

// Expects m_pairs to have its final count already, and takes two strings per pair from the buffer
// in order. Returns false when the bytes run out before the pairs do; bytes left over after the
// last pair are accepted.
bool PAnimCloneRename::pointPairs()
{
    uint32_t offset = 0;
    for (uint32_t i = 0; i < m_pairs.getCount(); ++i) {
        const char* names[2];
        for (const char*& text : names) {
            if (offset >= m_bufferSize)
                return false;
            // The search is bounded by the bytes left, so a string without a terminator is caught
            // here and not read past the end.
            const void* end = std::memchr(m_buffer + offset, 0, m_bufferSize - offset);
            if (!end)
                return false;
            text = m_buffer + offset;
            offset = uint32_t(static_cast<const char*>(end) - m_buffer) + 1;
        }
        m_pairs[i] = Pair{names[0], names[1]};
    }
    return true;
}

PResult PAnimCloneRename::buildFromInstance(const PAnimationNetworkInstance* instance)
{
    const PAnimationTargetBlenderController* target = instance ? instance->getTarget() : nullptr;
    const PAnimationSet* set = target ? target->getAnimationSet() : nullptr;
    if (!set)
        return P_INSUFFICIENT_INFORMATION;
    // Cleared only once a set is found, so P_INSUFFICIENT_INFORMATION leaves the old table as it
    // was.
    clear();
    uint64_t size = 0;
    uint32_t count = 0;
    // The first pass measures and counts, the second writes. Both must skip the same targets, or
    // the writes would not fit the buffer and pair count sized by the first.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t offset = 0;
        uint32_t pair = 0;
        for (uint32_t i = 0; i < set->getTargetNameCount(); ++i) {
            const char* name = set->getTargetName(i);
            const PAnimationTargetRecord* record = instance->getTargetRecord(i);
            if (!name || name[0] != '#' || !record || !record->object || !record->object->getName())
                continue;
            const uint32_t keyLength = objectNameLength(name);
            const char* objectName = record->object->getName();
            // An object that still has the name in its target needs no entry, since lookup returns
            // unknown names unchanged.
            if (std::strlen(objectName) == keyLength && std::memcmp(objectName, name + 1, keyLength) == 0)
                continue;
            const uint32_t newLength = uint32_t(std::strlen(objectName));
            if (pass == 0) {
                // The 2 is for the terminators: "#Hips#rot" bound to "Hips2" takes 4 + 5 + 2 = 11
                // bytes.
                size += uint64_t(keyLength) + newLength + 2;
                ++count;
                continue;
            }
            char* oldName = m_buffer + offset;
            std::memcpy(oldName, name + 1, keyLength);
            // The key may be followed by '#' in the source, so its terminator is set by hand; the
            // new name's is copied with it.
            oldName[keyLength] = 0;
            offset += keyLength + 1;
            char* newName = m_buffer + offset;
            std::memcpy(newName, objectName, newLength + 1);
            offset += newLength + 1;
            m_pairs[pair++] = Pair{oldName, newName};
        }
        if (pass == 0) {
            if (count == 0)
                return P_OK;
            // Summed in 64 bits so that the total can't wrap before this test; offsets and
            // m_bufferSize are 32-bit.
            if (size > UINT32_MAX)
                return P_OUT_OF_MEMORY;
            m_buffer = static_cast<char*>(alignedAllocate(size_t(size), 16));
            if (!m_buffer || m_pairs.resizeZeroed(count) != P_OK) {
                clear();
                return P_OUT_OF_MEMORY;
            }
            m_bufferSize = uint32_t(size);
        }
    }
    return P_OK;
}

const char* PAnimCloneRename::lookup(const char* name) const
{
    if (!name)
        return name;
    // The first match wins if an old name occurs twice. Names are compared whole and without the
    // leading '#'.
    for (uint32_t i = 0; i < m_pairs.getCount(); ++i) {
        if (std::strcmp(m_pairs[i].oldName, name) == 0)
            return m_pairs[i].newName;
    }
    return name;
}

PResult PAnimCloneRename::copyFrom(const PAnimCloneRename& other)
{
    clear();
    if (other.isEmpty())
        return P_OK;
    m_buffer = static_cast<char*>(alignedAllocate(other.m_bufferSize, 16));
    if (!m_buffer || m_pairs.resizeZeroed(other.m_pairs.getCount()) != P_OK) {
        clear();
        return P_OUT_OF_MEMORY;
    }
    m_bufferSize = other.m_bufferSize;
    std::memcpy(m_buffer, other.m_buffer, m_bufferSize);
    // The other table's pairs point into its own buffer, so they are worked out anew for this
    // copy.
    pointPairs();
    return P_OK;
}

PResult PAnimCloneRename::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t bufferSize = 0;
    int32_t renameCount = 0;
    // Reading starts at the attributes, so the parser must already be in the element. Failures up
    // to the size checks leave the present table untouched.
    if (!parser->readAttribute(renameAttribute("stringBufferSize"), &bufferSize) ||
        !parser->readAttribute(renameAttribute("renameCount"), &renameCount) || bufferSize < 0 ||
        renameCount < 0)
        return P_CORRUPT_DATA;
    // Every pair takes at least its two terminators.
    if (uint64_t(renameCount) * 2 > uint64_t(bufferSize) ||
        uint64_t(bufferSize) > parser->getElementBytesLeft())
        return P_CORRUPT_DATA;
    // With a size of 0 the checks above force a count of 0, so the buffer stays null and the table
    // ends up empty.
    clear();
    if (bufferSize > 0) {
        m_buffer = static_cast<char*>(alignedAllocate(size_t(bufferSize), 16));
        if (!m_buffer)
            return P_OUT_OF_MEMORY;
        m_bufferSize = uint32_t(bufferSize);
        PResult result = parser->readData(byteType(), m_buffer, m_bufferSize);
        if (result != P_OK) {
            clear();
            return result;
        }
    }
    if (m_pairs.resizeZeroed(uint32_t(renameCount)) != P_OK) {
        clear();
        return P_OUT_OF_MEMORY;
    }
    // The size check alone doesn't prove that the strings are there: 2 pairs in 4 bytes pass it,
    // but fail here if those bytes hold fewer than four zeros.
    if (!pointPairs()) {
        clear();
        return P_CORRUPT_DATA;
    }
    return PRenderFile::leaveElement(parser);
}

PResult PAnimCloneRename::save(PParser* parser) const
{
    if (!parser)
        return P_NULL_POINTER;
    // An empty table writes no element at all, so a reader must cope with its absence.
    if (isEmpty())
        return P_OK;
    const int32_t bufferSize = int32_t(m_bufferSize);
    const int32_t renameCount = int32_t(m_pairs.getCount());
    // Each step runs only if the one before succeeded, and the first error is returned.
    PResult result = parser->beginElement(PAnimationNetworkInstance::renameClass());
    if (result == P_OK)
        result = parser->writeAttribute(renameAttribute("stringBufferSize"), P_ATTRIBUTE_INT, &bufferSize);
    if (result == P_OK)
        result = parser->writeAttribute(renameAttribute("renameCount"), P_ATTRIBUTE_INT, &renameCount);
    if (result == P_OK)
        result = parser->writeData(byteType(), m_buffer, m_bufferSize);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

} // namespace Zaviz
