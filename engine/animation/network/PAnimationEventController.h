// A data source that puts out no values: each frame it reads its time
// controller and raises, on the instance being evaluated, every event of its
// event list passed since the previous frame. Events are raised while the
// frame begins, on the calling thread, before any job is submitted.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"

namespace Zaviz {

class PAnimationEventList;
class PTimeController;

class PAnimationEventController : public PAnimationDataSource {
public:
    // The node memory: the instance and the times of the last frame.
    struct Memory {
        PAnimationNetworkInstance* instance;
        float previousTime;
        float currentTime;
    };

    PAnimationEventController(PDatabase* database, const char* name);
    ~PAnimationEventController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "animationEventlist" and "timeController" (both required), then the
    // data-source part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Input 0: "Time Controller".
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    uint32_t getInstanceMemorySize() const override;
    // Raises the events with previous < time <= now (wrapping when the time
    // went back) on the instance; on the first frame at time 0 the events
    // at 0 are raised too. No job data.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PAnimationEventList* getEventList() const { return m_eventList; }
    PTimeController* getTimeController() const { return m_timeController; }
    // Link through the handler (null: the default one); null clears.
    PResult setEventList(PAnimationEventList* list, PLinkHandler* handler);
    PResult setTimeController(PTimeController* controller, PLinkHandler* handler);

private:
    PAnimationEventList* m_eventList = nullptr;
    PTimeController* m_timeController = nullptr;
};

} // namespace Zaviz
