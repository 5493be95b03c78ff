// The mini-game result screen ("RewardMiniGame"): shows how a mini-game (or
// the conclusion) went: won, lost or given up, the tries, the time, the
// mini-game's score, the game score and the grade. The mini-game
// interaction, the mini-game player and the conclusion book start it with
// Play. Its HUD lives with the game area (Load, Unload); it never goes
// through the loaded context's Load and Unload states and stops itself
// once closed.
#pragma once

#include "framework/core/KdSingleton.h"
#include "game/tools/reward/CReward.h"

class CRewardMiniGame : public KdSingleton<CRewardMiniGame>, public CReward {
public:
    static constexpr const char* kName = "RewardMiniGame";
    static constexpr int32_t kFieldSize = 64;

    CRewardMiniGame();
    ~CRewardMiniGame() override = default;

    // The game area's load: the HUD "HRewardMiniGame" is made and loaded.
    void Load() { LoadHUD(); }
    // The HUD is released.
    void Unload() { ReleaseHUD(); }

    // Shows the result of the mini-game named name (a book conclusion is
    // "Conclusion") over the current context; false when the start is
    // refused. A name the mini-game manager does not know shows an empty
    // screen (logged).
    bool Play(const char* name);
    // Play of the instance, for the tables of the libraries below.
    static bool PlayNamed(const char* name);

    bool LoadHUD() override;
    // Adds a try to the row, updates its score and the game score and fills
    // the HUD. Without a row nothing is read or written: the fields stay empty.
    void FillResults() override;
    // Whether the context right below is the mini-game interaction or the
    // conclusion book and its mini-game part was given up.
    bool IsGivenUpBelow() const;
};
