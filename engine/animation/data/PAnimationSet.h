// An animation set: animations grouped so that a network can blend them. It
// merges their target names and key types into one table of slots (one per
// distinct pair), which fixes the layout of every slot array of a network
// that reads the set. Names and slots are not saved: rebuild makes them.
#pragma once

#include <cstdint>

#include "engine/animation/data/PAnimationHierarchyNode.h"
#include "engine/core/containers/PSmallArray.h"
#include "engine/core/links/PLinkArray.h"

namespace Zaviz {

class PAnimation;
class PAnimationKeyType;

// One slot of a set's table (16 bytes; a slot value of a network carries a
// copy as its description). The key type is kept as its index plus one, so
// that the record holds no pointer and a zero-filled slot (word 0) names no
// key type.
struct PAnimationSlot {
    uint32_t keyTypeNumber;
    uint16_t targetNameIndex;
    // Index of the channel (or constant channel) that first gave the pair,
    // within its animation.
    uint16_t channelIndex;
    // The key type's flags.
    uint32_t flags;
    // The table position of the slot that comes at this position when the
    // slots are walked name by name.
    uint32_t nameMajorMap;

    // The key type's index shifted left by 24 bits, or the name index.
    uint32_t getSortKey() const { return getKeyTypeIndex() << 24 | targetNameIndex; }
    uint32_t getKeyTypeIndex() const { return keyTypeNumber - 1; }
    bool hasKeyType() const { return keyTypeNumber != 0; }
    // Null for a slot without key type.
    PAnimationKeyType* getKeyType() const;
};

class PAnimationSet : public PAnimationHierarchyNode {
public:
    // Target names, slots and channel indices are 16 bits wide in the slot
    // table and the channel tables: rebuild refuses sets past this.
    static constexpr uint32_t kMaxTableEntries = 0xFFFF;

    PAnimationSet(PDatabase* database, const char* name);
    ~PAnimationSet() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* animationRefClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // Rebuilds a set whose slot table is empty.
    PResult postClone() override;

    // The node interface: one output per animation, no inputs.
    uint32_t getOutputCount() const override;
    PObject* getOutput(uint32_t index) override;
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    int32_t getOutputType(uint32_t index) const override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    // Animations: links counted whether resolved or not.
    uint32_t getAnimationCount() const { return m_animations.getCount(); }
    // Null past the count and for an unresolved link.
    PAnimation* getAnimation(uint32_t index) const { return m_animations.get(index); }
    PResult setAnimationCount(uint32_t count);
    // 1 without an animation, 3 out of range.
    PResult setAnimation(uint32_t index, PAnimation* animation, PLinkHandler* handler);
    PResult addAnimation(PAnimation* animation);
    // Swapped with the last and the count reduced; 19 when absent.
    PResult removeAnimation(PAnimation* animation);
    bool containsAnimation(const PAnimation* animation) const;
    // Compared without regard to case; null when absent.
    PAnimation* findAnimationByName(const char* name) const;

    // Target names: names past a new count are freed, new ones are empty.
    PResult setTargetNameCount(uint32_t count);
    PResult setTargetName(uint32_t index, const char* name);
    PResult addTargetName(const char* name);
    // Index of the first equal name; -1 for none or a null text.
    int32_t findTargetName(const char* name) const;
    uint32_t getTargetNameCount() const { return m_targetNames.getCount(); }
    const char* getTargetName(uint32_t index) const;

    uint32_t getSlotCount() const { return m_slots.getCount(); }
    const PAnimationSlot* getSlot(uint32_t index) const;
    const PAnimationSlot* getSlots() const { return m_slots.data(); }
    // Where the slot table's count and address are held: fetched ahead of a
    // frame that reads them.
    const void* getSlotsField() const { return &m_slots; }
    // The table position of the slot of (key type, name index); -1 when
    // there is none.
    int32_t findSlot(const PAnimationKeyType* keyType, int32_t targetNameIndex) const;

    // Recomputes the target names and the slot table from the animations.
    // 13 when storage cannot be had; 3 when the names, slots or an
    // animation's channels pass what a table can index (the set is then
    // left without names and slots).
    PResult rebuild();
    // Drops the names that no channel or constant channel uses (the others
    // may change order).
    PResult removeUnusedTargetNames();
    // Relinks every later channel's data block to an earlier identical one.
    PResult mergeIdenticalChannelDataBlocks();
    // A deep copy (channels and data blocks too) of an animation of the
    // source set, made in the database and added to this set; null when the
    // animation is not in the source set or the copy fails.
    PAnimation* cloneAnimation(PAnimation* animation, PAnimationSet* source, PDatabase* database);

private:
    PResult buildSlotTable();
    void clearNamesAndSlots();

    PLinkArray<PAnimation> m_animations;
    PSmallArray<char*> m_targetNames;
    PSmallArray<PAnimationSlot> m_slots;
};

} // namespace Zaviz
