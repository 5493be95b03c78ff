// The data source that samples one animation of its set at the time of its
// time controller. Each frame it hands its evaluation the animation's
// channel table, a window of keys per channel around the key found last
// frame (kept in node memory) and the constant channels.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"

namespace Zaviz {

class PAnimation;
class PTimeController;

class PAnimationController : public PAnimationDataSource {
public:
    PAnimationController(PDatabase* database, const char* name);
    ~PAnimationController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "animation" and "timeController" (both required), then the data
    // source part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Input 0 "Time Controller", input 1 "Animation".
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    // One cached key index per channel.
    uint32_t getInstanceMemorySize() const override;
    uint32_t getJobDataSize() const override;
    uint32_t getWorkingSize() const override;
    // Null without an animation, a set or a channel table.
    // Final: the build function calls it without reading the class.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) final;
    PAnimationBuildFunction getBuildFunction() const override;
    bool buildsJobDataOnAnyThread() const override { return true; }
    PAnimationEvaluateFunction getEvaluateFunction() const override;
    // The base's lines, the animation's table list and the time controller.
    void noteFrameLines(PAnimationFrameLines* lines, const void* jobData,
                        const void* nodeMemory) const override;

    PAnimation* getAnimation() const { return m_animation; }
    PTimeController* getTimeController() const { return m_timeController; }
    // 17 without a set, 19 when the animation is not one of the set's; a
    // null animation clears the link.
    PResult setAnimation(PAnimation* animation, PLinkHandler* handler);
    PResult setTimeController(PTimeController* controller, PLinkHandler* handler);

    struct Payload {
        float time;
        uint32_t channelCount;
        uint32_t constantCount;
        // 1 when the build took the table and the time controller's class
        // from the instance's frame view.
        uint32_t fromView;
        // The first key of each channel's window follows (channelCount of
        // them, 32-bit): the key and component counts are read from the
        // channel table's records, which the evaluation reads anyway.
    };
    // Constant channels travel in chunks of at most this many records.
    static constexpr uint32_t kConstantChunk = 512;

private:
    PAnimation* m_animation = nullptr;
    PTimeController* m_timeController = nullptr;
};

} // namespace Zaviz
