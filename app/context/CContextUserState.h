// Stands in for the user-state sequence until its own class lands: the
// application's UserState state calls Play; it shows nothing, so the
// application context stays on top and goes on to the title.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class CContextUserState : public KdSingleton<CContextUserState> {
public:
    CContextUserState() = default;
    ~CContextUserState() override = default;

    void Play() { ++m_playCount; }
    int32_t GetPlayCount() const { return m_playCount; }

private:
    int32_t m_playCount = 0;
};
