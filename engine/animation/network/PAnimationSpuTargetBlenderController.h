// A pass-through end of a network for evaluators that write the node
// transforms themselves: it copies its input slot array, and its job data
// lists, per slot, the local transform of the node that a rotation, scale
// or translation slot drives (null for other slots and unbound targets).
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"

namespace Zaviz {

class PAnimationSpuTargetBlenderController : public PAnimationDataSource {
public:
    PAnimationSpuTargetBlenderController(PDatabase* database, const char* name);
    ~PAnimationSpuTargetBlenderController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "dataSource" when present, then the data-source part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    // Input 0 only (3 otherwise): a data source as setDataSource, null
    // clears it; 20 for an object that is no data source.
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    uint32_t getJobDataSize() const override;
    // A block without entries whose payload is one transform address per
    // slot and a terminating null.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    bool buildsJobDataOnAnyThread() const override { return true; }
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PAnimationDataSource* getDataSource() const { return m_dataSource; }
    // 17 without a set, 19 when the source follows another set; null
    // clears the link.
    PResult setDataSource(PAnimationDataSource* source, PLinkHandler* handler);

private:
    PAnimationDataSource* m_dataSource = nullptr;
};

} // namespace Zaviz
