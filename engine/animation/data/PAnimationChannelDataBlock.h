// A run of keys of one key type: keyCount keys of componentCount floats each,
// key after key. The storage ends with max(4, componentCount) spare floats so
// that reading four floats at the last key never leaves the block.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PAnimationKeyType;

class PAnimationChannelDataBlock : public PObject {
public:
    PAnimationChannelDataBlock(PDatabase* database, const char* name);
    ~PAnimationChannelDataBlock() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* keysClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Sets the key type (when one is given) and resizes the storage to the
    // count, keeping min(old, new) keys and zero-filling the rest. 7 when
    // the block has no key type and none is given; 13 when the storage
    // cannot be had (a given key type is stored all the same, the keys and
    // count stay); else 0. The channel tables that hold the block's keys
    // are dropped first.
    PResult setKeyType(PAnimationKeyType* keyType, uint32_t keyCount);
    // Same key type record, same count and every float equal.
    bool isIdentical(const PAnimationChannelDataBlock* other) const;

    float* getKeys() { return m_keys; }
    const float* getKeys() const { return m_keys; }
    PAnimationKeyType* getKeyType() const { return m_keyType; }
    uint32_t getKeyCount() const { return m_keyCount; }
    // The key type's component count, 0 without a key type.
    uint32_t getComponentCount() const;

    // Set by an animation whose channel table took the block's keys (under
    // the tables' lock); taken back by the next change of the keys, which
    // then drops such tables.
    void noteInChannelTable() const { m_inChannelTable.store(true, std::memory_order_relaxed); }

private:
    // Drops the channel tables that took the block's keys, when some may
    // have.
    void clearChannelTables();

    float* m_keys = nullptr;
    PAnimationKeyType* m_keyType = nullptr;
    uint32_t m_keyCount = 0;
    mutable std::atomic<bool> m_inChannelTable{false};
};

} // namespace Zaviz
