// Watches one database while objects are deleted from it: for each object
// removed, the link requests still pending for it (and for the objects it
// owns) are cancelled, and every kept link to it is removed, so that no
// request or record outlives the object it names.
#pragma once

#include <cstdint>

#include "engine/core/database/PDatabaseMonitor.h"

class CDatabaseLinkRequestMonitor : public Zaviz::PDatabaseMonitor {
public:
    // Starts watching the database (null: nothing).
    explicit CDatabaseLinkRequestMonitor(Zaviz::PDatabase* database);
    // Stops watching.
    ~CDatabaseLinkRequestMonitor();
    CDatabaseLinkRequestMonitor(const CDatabaseLinkRequestMonitor&) = delete;
    CDatabaseLinkRequestMonitor& operator=(const CDatabaseLinkRequestMonitor&) = delete;

    void objectRemoved(Zaviz::PObject* object) override;

    // Requests cancelled while watching.
    uint32_t GetCancelledCount() const { return m_cancelled; }

private:
    Zaviz::PDatabase* m_watched = nullptr;
    uint32_t m_cancelled = 0;
};
