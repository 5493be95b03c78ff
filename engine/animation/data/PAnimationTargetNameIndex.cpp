/*
 * Keeps a lookup from target name to position: add puts records from the block pool into a hashed
 * tree, and find searches that tree.
 */
#include "engine/animation/data/PAnimationTargetNameIndex.h"

#include <cstring>
#include <new>

namespace Zaviz {

namespace {

constexpr uint32_t kEntriesPerChunk = 32;

struct NameEntry : PHashedNameEntry {
    NameEntry(const char* text, uint32_t position)
        : PHashedNameEntry(text, uint32_t(std::strlen(text))), position(position)
    {
    }
    uint32_t position;
};

} // namespace

PAnimationTargetNameIndex::PAnimationTargetNameIndex()
    : m_pool(sizeof(NameEntry), kEntriesPerChunk, "PHashEntryConst")
{
}

PAnimationTargetNameIndex::~PAnimationTargetNameIndex()
{
    // Entries are plain records: the tree is emptied and the chunks go.
    m_tree.clear();
    // The tree's entries live in these chunks, so it has to be emptied before they are released.
    m_pool.releaseChunks();
}

PResult PAnimationTargetNameIndex::add(const char* name, uint32_t position)
{
    if (!name)
        return P_NULL_POINTER;
    void* block = m_pool.allocate();
    if (!block)
        return P_OUT_OF_MEMORY;
    NameEntry* entry = new (block) NameEntry(name, position);
    // When the name is already present, the new record goes back to the pool and the tree keeps
    // the first position.
    const PResult result = m_tree.insert(entry);
    if (result != P_OK)
        m_pool.free(entry);
    return result;
}

int32_t PAnimationTargetNameIndex::find(const char* name) const
{
    if (!name)
        return -1;
    const PHashedNameEntry* entry = m_tree.find(name, uint32_t(std::strlen(name)));
    // The downcast holds because add enters nothing but NameEntry records.
    return entry ? int32_t(static_cast<const NameEntry*>(entry)->position) : -1;
}

} // namespace Zaviz
