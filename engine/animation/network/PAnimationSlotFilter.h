// The data source that passes its input through except for chosen slots,
// which stay empty. Slots are chosen by target name and key type; while the
// set is not linked yet (loading), the choices wait as pending blocks until
// postClone.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"
#include "engine/core/containers/PSmallArray.h"

namespace Zaviz {

class PAnimationKeyType;

class PAnimationSlotFilter : public PAnimationDataSource {
public:
    PAnimationSlotFilter(PDatabase* database, const char* name);
    ~PAnimationSlotFilter() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* blockClass();

    // "animDataSource" (optional), "blockCount" (0 when absent), the data
    // source part, then one ANIMATIONSLOTFILTERBLOCK per block.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // With a set and pending blocks: the set is rebuilt and the blocks
    // added.
    PResult postClone() override;

    // Input 0 "Anim Data Source".
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    uint32_t getJobDataSize() const override;
    // A block without entries whose payload is the count and the blocked
    // slot indices.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    bool buildsJobDataOnAnyThread() const override { return true; }
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    // 17 without a set, 19 when the source follows another set; null
    // clears.
    PResult setDataSource(PAnimationDataSource* source, PLinkHandler* handler);
    PAnimationDataSource* getDataSource() const { return m_dataSource; }

    // Blocks the slot of (name, key type) of the set: nothing when the set,
    // the name or the slot is missing or the slot is listed already; 13
    // when storage cannot be had.
    PResult addBlock(const char* nodeName, const PAnimationKeyType* keyType);
    uint32_t getBlockedCount() const { return m_blocked.getCount(); }
    uint32_t getBlockedSlot(uint32_t index) const
    {
        return index < m_blocked.getCount() ? m_blocked[index] : 0;
    }
    uint32_t getPendingCount() const { return m_pending.getCount(); }

private:
    struct PendingBlock {
        const PAnimationKeyType* keyType;
        char* nodeName;
    };

    PResult addBlockedSlot(uint32_t slot);
    PResult addPending(const char* nodeName, const PAnimationKeyType* keyType);
    void clearPending();

    // Ascending, no repeats.
    PSmallArray<uint32_t> m_blocked;
    PAnimationDataSource* m_dataSource = nullptr;
    PSmallArray<PendingBlock> m_pending;
};

} // namespace Zaviz
