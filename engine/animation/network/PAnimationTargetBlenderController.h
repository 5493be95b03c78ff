// The output node of an animation network: it holds the network's root data
// source and, after an instance has evaluated the network, writes the final
// slot array onto the instance's targets. Node targets take rotation,
// translation and scale composed into their local transform; camera nodes
// also take field of view, near and far plane and orthographic extents;
// light nodes also take their colour;
// shader instances take the float and four-float parameter named after the
// target name's second "#"; user-attribute lists take the user-attribute
// key types.
#pragma once

#include <atomic>

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"

namespace Zaviz {

class PAnimationNetworkInstance;

class PAnimationTargetBlenderController : public PAnimationDataSource {
public:
    PAnimationTargetBlenderController(PDatabase* database, const char* name);
    ~PAnimationTargetBlenderController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "dataSource" (required), then the data-source part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    uint32_t getOutputCount() const override;
    PObject* getOutput(uint32_t index) override;
    int32_t getOutputType(uint32_t index) const override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t length) const override;
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    // Input 0 only (3 otherwise): a data source as setDataSource, null
    // clears it; 20 for an object that is no data source.
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    // Enter, the data source's walk, leave.
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;
    // The target blender is not evaluated: it has no evaluation function.
    PAnimationEvaluateFunction getEvaluateFunction() const override;
    // It builds no block.
    bool buildsJobDataOnAnyThread() const override { return true; }

    // Writes the final slot array (slot count of the set) onto the
    // instance's targets, target name by target name; targets without an
    // object are passed over. 1 for a null instance or array.
    virtual PResult applyToTargets(PAnimationNetworkInstance* instance, const PAnimationSlotValue* slots);
    // What applyToTargets does, for a network's frame: a blender of this
    // class itself applies without reading its class (the object's first
    // line, which a frame reads nothing else of), the class being looked
    // at once and its answer kept beside the set's field.
    PResult applyFrame(PAnimationNetworkInstance* instance, const PAnimationSlotValue* slots);

    PAnimationDataSource* getDataSource() const { return m_dataSource; }
    // 17 without a set, 19 when the source follows another set; null
    // clears the link. Links through the handler (null: the default one).
    PResult setDataSource(PAnimationDataSource* source, PLinkHandler* handler);

private:
    // Whether the object's class is this one itself (kThisClass) or one
    // derived from it, once looked at; right after the set's field, on
    // its line.
    static constexpr uint8_t kClassUnknown = 0;
    static constexpr uint8_t kThisClass = 1;
    static constexpr uint8_t kDerivedClass = 2;
    std::atomic<uint8_t> m_classKind{kClassUnknown};
    PAnimationDataSource* m_dataSource = nullptr;
};

} // namespace Zaviz
