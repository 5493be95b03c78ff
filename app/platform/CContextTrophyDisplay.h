// Shows the platform's trophy screen while the game waits, and tells the
// script "OnNextContext" when it goes. Started at once, or after the
// context that stands directly above the current area has gone.
#pragma once

#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"

class CContextTrophyDisplay : public KdSingleton<CContextTrophyDisplay>, public CContextQORV {
public:
    static constexpr int32_t kStartLayer = 0;

    CContextTrophyDisplay();
    ~CContextTrophyDisplay() override = default;

    // now: posts the start; otherwise a start after the context above the
    // current area (at once when there is none).
    void Play(bool now);

    // Updates its children and the trophy screen; stops once it is done.
    void Update() override;
    // true opens the trophy screen; false closes it and raises
    // "OnNextContext" with the empty text.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
};
