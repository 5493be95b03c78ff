/*
 * Hands out heap timers that the caller has to update and give back.
 */
#include "framework/core/KdTimerManager.h"

#include "framework/core/KdTimer.h"

KdTimer* KdTimerManager::CreateTimer()
{
    return new KdTimer(nullptr);
}

void KdTimerManager::DestroyTimer(KdTimer* timer)
{
    if (!timer)
        return;
    timer->Stop();
    delete timer;
}
