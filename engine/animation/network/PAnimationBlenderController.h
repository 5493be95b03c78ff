// Blenders: data sources with any number of slot-array inputs. The weighted
// blender mixes its inputs by their weights (rotations kept on one side of
// the sphere); the additive blender lays weighted layers over its first
// input (rotations by conjugation). A slot that no input carries stays
// empty.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"
#include "engine/core/containers/PSmallArray.h"
#include "engine/core/links/PLinkArray.h"

namespace Zaviz {

class PAnimationBlenderController : public PAnimationDataSource {
public:
    PAnimationBlenderController(PDatabase* database, const char* name);
    ~PAnimationBlenderController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* inputClass();

    // "inputCount" (required), the data source part, one BLENDERINPUT per
    // input.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    // A source: 17 without a set, 19 when it follows another set, 3 past
    // the count; null clears the input (3 past the count); 20 for an object
    // that is no data source.
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    // "Anim Data Source " and the index.
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    // Enter, each input's walk in order, leave.
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    // A blend looks at most at this many inputs, and a node of a network
    // links at most as many: a file that lists more is refused.
    static constexpr uint32_t kMaxInputs = 32;

    // Inputs past the new count are released: 13 when storage cannot be
    // had.
    virtual PResult setInputCount(uint32_t count);
    PAnimationDataSource* getInputSource(uint32_t index) const { return m_inputs.get(index); }

private:
    PLinkArray<PAnimationDataSource> m_inputs;
};

// The part the weighted and additive blenders share: one weight per input,
// handed to the evaluation in the job data payload.
class PAnimationWeightedInputsBlender : public PAnimationBlenderController {
public:
    PAnimationWeightedInputsBlender(PDatabase* database, const char* name)
        : PAnimationBlenderController(database, name)
    {
    }

    static PClassDescriptor* weightClass();

    // The blender part, then one BLENDERWEIGHT per input.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // New weights are 0.
    PResult setInputCount(uint32_t count) override;
    // 3 past the count.
    PResult setWeight(uint32_t index, float weight);
    float getWeight(uint32_t index) const { return index < m_weights.getCount() ? m_weights[index] : 0.0f; }

    uint32_t getJobDataSize() const override;
    // A block without entries whose payload is the weights.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    bool buildsJobDataOnAnyThread() const override { return true; }

private:
    PSmallArray<float> m_weights;
};

class PAnimationWeightedBlenderController : public PAnimationWeightedInputsBlender {
public:
    PAnimationWeightedBlenderController(PDatabase* database, const char* name)
        : PAnimationWeightedInputsBlender(database, name)
    {
    }

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    PAnimationEvaluateFunction getEvaluateFunction() const override;
};

class PAnimationAdditiveBlenderController : public PAnimationWeightedInputsBlender {
public:
    PAnimationAdditiveBlenderController(PDatabase* database, const char* name)
        : PAnimationWeightedInputsBlender(database, name)
    {
    }

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    PAnimationEvaluateFunction getEvaluateFunction() const override;
};

} // namespace Zaviz
