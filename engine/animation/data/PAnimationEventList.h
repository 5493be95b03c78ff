// Timed event identifiers that accompany an animation. The event controller
// asks the list each frame for the events passed since the previous frame,
// also across a loop of the time.
#pragma once

#include <cstdint>

#include "engine/core/containers/PSmallArray.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PAnimationEventList : public PObject {
public:
    struct Event {
        float time;
        // Passed on untouched.
        int32_t id;
    };
    using Callback = void (*)(const Event& event, void* userData);

    PAnimationEventList(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* eventClass();

    // Events are read and written in array order: loading does not sort.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // New records are zero; 13 when storage cannot be had.
    PResult setEventCount(uint32_t count);
    uint32_t getEventCount() const { return m_events.getCount(); }
    // 3 past the count.
    PResult setEvent(uint32_t index, const Event& event);
    // Null past the count.
    const Event* getEvent(uint32_t index) const;
    // Grows by one and puts the event after every event of the same or an
    // earlier time (the list is taken as sorted).
    PResult insertEvent(const Event& event);
    // By ascending time (events of equal time may change order); 7 when the
    // list is empty.
    PResult sortEvents();
    // Calls back for each event with start < time <= end; when start > end
    // (the time wrapped), for those after start and then those up to end;
    // none when start equals end. 1 without a callback.
    PResult forEachEventInInterval(float start, float end, Callback callback, void* userData) const;

private:
    PSmallArray<Event> m_events;
};

} // namespace Zaviz
