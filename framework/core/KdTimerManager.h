// Makes and destroys free-standing timers (timers with no owner list).
#pragma once

#include "framework/core/KdSingleton.h"

class KdTimer;

class KdTimerManager : public KdSingleton<KdTimerManager> {
public:
    KdTimer* CreateTimer();
    // Stops and deletes the timer; null is accepted.
    void DestroyTimer(KdTimer* timer);
};
