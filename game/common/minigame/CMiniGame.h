// The mini-game part of every context that plays a mini-game: the current and
// wanted mini-game names, the result flags, the player mode and the owning
// context; the input step those contexts share (help, cancel, cheats) and the
// questions on the mini-game's row of the mini-game manager.
#pragma once

#include "framework/core/KdString.h"

#include <cstdint>

class CContext;
class CContextLoaded;

class CMiniGame {
public:
    static constexpr int32_t kNameSize = 128;
    static constexpr int32_t kCommandCancel = 5;
    static constexpr int32_t kCommandInformerHelp = 24;
    // Added to the game score by the bonus cheat.
    static constexpr int32_t kCheatBonus = 100;

    // Opens the indication menu with an empty dialogue id; filled by the
    // menus at boot.
    using HelpHook = void (*)();
    // Whether the owner's game area has been left (the exit-game flag).
    using GameExitedQuery = bool (*)(CContextLoaded* owner);

    CMiniGame() = default;
    virtual ~CMiniGame();
    CMiniGame(const CMiniGame&) = delete;
    CMiniGame& operator=(const CMiniGame&) = delete;

    // With newGame, the wanted name becomes the name and the cheat and
    // give-up flags clear; without, nothing changes.
    virtual void Reset(bool newGame);

    // Names longer than 127 characters are cut.
    void SetMiniGameName(const char* name) { m_name.Assign(name ? name : ""); }
    void SetWantedMiniGameName(const char* name) { m_wantedName.Assign(name ? name : ""); }
    const char* GetMiniGameName() const { return m_name.GetText(); }
    const char* GetWantedMiniGameName() const { return m_wantedName.GetText(); }

    // The owner is registered so that SetReplayWantedOnContext finds this part.
    void SetOwner(CContextLoaded* owner);
    CContextLoaded* GetOwner() const { return m_owner; }
    void SetReplayWanted(bool flag) { m_replayWanted = flag; }
    bool IsReplayWanted() const { return m_replayWanted; }
    void SetGiveUp(bool flag) { m_giveUp = flag; }
    bool IsGiveUp() const { return m_giveUp; }
    void SetCheatWin(bool flag) { m_cheatWin = flag; }
    bool IsCheatWin() const { return m_cheatWin; }
    void SetPlayerMode(int32_t mode) { m_playerMode = mode; }
    int32_t GetPlayerMode() const { return m_playerMode; }

    // 0 "Gameplay", 1 "NoGameplay", -1 any other text.
    static int32_t ParsePlayerMode(const char* text);
    // Sets replayWanted on the mini-game part registered for the context;
    // false (nothing changed) for any other context.
    static bool SetReplayWantedOnContext(CContext* context, bool flag);
    // The mini-game part registered for the context; null for any other.
    static CMiniGame* FindOnContext(const CContext* context);

    // The row of the mini-game in the manager's table, -1 when none.
    int32_t GetMiniGameIndex() const;
    bool IsFirstOfGroup() const;
    bool IsNoCancel() const;
    bool IsUVLampAvailable() const;
    void EnableInfoObject() const;
    bool ShowsResult() const;

    // True when the input finished the mini-game (a cheat win or the help).
    // Cancel asks the owner to finish but answers false.
    bool UpdateInput(bool canCancel, bool allowCheat, bool canHelp);
    // Only with "CheatCodeActive": Cheatcode2 and Cheatcode3 held with
    // Cheatcode1 pressed wins (true); held with Cheatcode4 pressed adds the
    // bonus to the game score (false).
    bool UpdateCheatCodes(CContextLoaded* owner);

    static void SetHelpHook(HelpHook hook) { s_helpHook = hook; }
    static void SetGameExitedQuery(GameExitedQuery query) { s_gameExited = query; }

private:
    const char* GetCell(int32_t column) const;

    KdStringStatic<kNameSize> m_name;
    KdStringStatic<kNameSize> m_wantedName;
    bool m_cheatWin = false;
    bool m_replayWanted = false;
    bool m_giveUp = false;
    int32_t m_playerMode = 0;
    CContextLoaded* m_owner = nullptr;

    static inline HelpHook s_helpHook = nullptr;
    static inline GameExitedQuery s_gameExited = nullptr;
};
