// An event: a flag that threads wait for. A manual-reset event stays set until
// reset and releases every waiter; an auto-reset event releases one waiter and
// clears itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qorv::os {

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void signal();
    void reset();
    void wait();
    // True when the event was set within `milliseconds`.
    bool waitFor(uint32_t milliseconds);
    bool isSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_manualReset;
    bool m_set;
};

} // namespace qorv::os
