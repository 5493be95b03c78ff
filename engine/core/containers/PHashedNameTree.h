// A tree of names that need not end with a zero byte (a part of a longer
// text), found by the engine's name hash: entries are ordered by hash, then
// length, then the bytes of the text, so that names whose hashes collide
// ("abc" and "ABC") stay apart. The tree owns no entry.
#pragma once

#include <cstdint>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// Users derive their records from it; the text must outlive the entry.
class PHashedNameEntry : public PRedBlackTreeNode {
public:
    PHashedNameEntry(const char* text, uint32_t length);

    uint32_t getHash() const { return m_hash; }
    uint32_t getLength() const { return m_length; }
    const char* getText() const { return m_text; }

    // hashName of exactly `length` bytes; the seed alone for none.
    static uint32_t hashOf(const char* text, uint32_t length);

private:
    uint32_t m_hash;
    uint32_t m_length;
    const char* m_text;
};

class PHashedNameTree {
public:
    // 0, or 18 when an entry of the same hash, length and text is in (the
    // tree is then unchanged).
    PResult insert(PHashedNameEntry* entry);
    // The entry of exactly these bytes, or null.
    PHashedNameEntry* find(const char* text, uint32_t length) const;
    void erase(PHashedNameEntry* entry) { m_tree.erase(entry); }
    void clear() { m_tree.clear(); }
    uint32_t count() const { return m_tree.count(); }
    // For PRedBlackTreeIterator (entries in key order).
    const PRedBlackTree& getTree() const { return m_tree; }

private:
    PRedBlackTree m_tree;
};

} // namespace Zaviz
