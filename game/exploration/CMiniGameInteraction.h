// Stands in for the mini-game interaction until its own class lands: a
// singleton that the boot job creates and destroys in its place in the
// manager order. It already answers the sound manager with its context name
// and whether it is asked to finish, so that its effects' ends reach the
// scripts.
#pragma once

#include "framework/core/KdSingleton.h"
#include "framework/media/QORVSoundManagerHost.h"

class CMiniGameInteraction : public KdSingleton<CMiniGameInteraction>, public QORVSoundMiniGameScreen {
public:
    static constexpr const char* kName = "MiniGameInteraction";

    CMiniGameInteraction();
    ~CMiniGameInteraction() override;

    const char* GetMiniGameContextName() const override { return kName; }
    bool IsMiniGameFinishWanted() const override { return m_finishWanted; }
    void SetFinishWanted(bool wanted) { m_finishWanted = wanted; }

private:
    bool m_finishWanted = false;
};
