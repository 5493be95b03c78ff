// Observer of link changes: every change made through the link resolver is
// told to the attached monitors, newest first, on the thread that made it.
#pragma once

#include "engine/core/containers/PSimpleListElement.h"

namespace Zaviz {

class PObject;

class PLinkResolverMonitor : public PSimpleListElement<PLinkResolverMonitor> {
public:
    PLinkResolverMonitor() = default;
    PLinkResolverMonitor(const PLinkResolverMonitor&) = delete;
    PLinkResolverMonitor& operator=(const PLinkResolverMonitor&) = delete;
    // Detaches the monitor.
    ~PLinkResolverMonitor() override;

    virtual void linkChanged(PObject* owner, PObject* newTarget, PObject* oldTarget) = 0;

    // Puts the monitor at the head of the list; false when it is listed.
    bool attach();
    // False when it was not listed.
    bool detach();
};

} // namespace Zaviz
