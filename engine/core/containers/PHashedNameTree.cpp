/*
 * Orders and finds names on top of the general red-black tree. Insertion compares two entries,
 * while lookup compares a Key on the stack with an entry; both end in compareKeys(), so they
 * cannot disagree on the order.
 */
#include "engine/core/containers/PHashedNameTree.h"

#include <cstring>

#include "engine/core/datatypes/PHashName.h"

namespace Zaviz {

namespace {

struct Key {
    uint32_t hash;
    uint32_t length;
    const char* text;
};

int compareKeys(const Key& a, const PHashedNameEntry* b)
{
    // Compared, not subtracted: hash 0 minus 0xFFFFFFFF wraps to 1, which would sort the smaller
    // hash last.
    if (a.hash != b->getHash())
        return a.hash < b->getHash() ? -1 : 1;
    if (a.length != b->getLength())
        return a.length < b->getLength() ? -1 : 1;
    // An empty name may have a null text, which must not reach memcmp.
    return a.length ? std::memcmp(a.text, b->getText(), a.length) : 0;
}

int compareEntries(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    const PHashedNameEntry* entry = static_cast<const PHashedNameEntry*>(a);
    return compareKeys(Key{entry->getHash(), entry->getLength(), entry->getText()},
                       static_cast<const PHashedNameEntry*>(b));
}

int compareKey(const void* key, const PRedBlackTreeNode* node)
{
    return compareKeys(*static_cast<const Key*>(key), static_cast<const PHashedNameEntry*>(node));
}

} // namespace

PHashedNameEntry::PHashedNameEntry(const char* text, uint32_t length)
    : m_hash(hashOf(text, length)), m_length(text ? length : 0), m_text(text)
{
}

uint32_t PHashedNameEntry::hashOf(const char* text, uint32_t length)
{
    // hashName reads up to a zero byte when given no length.
    return text && length ? hashName(text, length) : kHashNameSeed;
}

PResult PHashedNameTree::insert(PHashedNameEntry* entry)
{
    if (!entry)
        return P_NULL_POINTER;
    return m_tree.insert(entry, compareEntries);
}

PHashedNameEntry* PHashedNameTree::find(const char* text, uint32_t length) const
{
    // The entry constructor stores length 0 for a null text, so the key needs it too, or it would
    // not match the entry of an empty name.
    if (!text)
        length = 0;
    const Key key{PHashedNameEntry::hashOf(text, length), length, text};
    return static_cast<PHashedNameEntry*>(m_tree.find(&key, compareKey));
}

} // namespace Zaviz
