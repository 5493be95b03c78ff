// Stands in for the game area until its own class lands: a context of the
// game-area role that the application's Game state starts; it stops itself
// at its first update, so that the flow returns to the menu.
#pragma once

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"

class CAreaGame : public KdSingleton<CAreaGame>, public CContextQORV {
public:
    static constexpr const char* kDefaultEpisodeName = "Episode1";

    CAreaGame();
    ~CAreaGame() override = default;

    // Reads the boot setting "DebugGameSaveName".
    void Init();
    const char* GetCurrentEpisodeName() const { return kDefaultEpisodeName; }

    void Activate(bool flag) override;
    void Update() override;
    CContextRole GetContextRole() const override { return CContextRole_AreaGame; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_AreaGame; }

private:
    bool m_stopPosted = false;
};

void CreateAreaGame();
void DestroyAreaGame();
