// The root loaded context "QORVApplication": the six states of a loaded
// context plus Boot (the boot job on its loading thread), UserState (the
// user-state sequence), Menu and Game (the two areas in turn). Its load and
// unload are the application's; its unload ends the program.
#pragma once

#include "app/context/CContextLoaded.h"

class CQORVApplication;

class CQORVApplicationContext : public CContextLoaded {
public:
    static constexpr const char* kName = "QORVApplication";

    explicit CQORVApplicationContext(CQORVApplication& application);
    ~CQORVApplicationContext() override;

    CQORVApplication& GetApplication() const { return m_application; }

    // Runs the current state's update.
    void Update() override;
    void Render() override {}
    // On activation the Boot state; on deactivation the graph is left and
    // the application quits.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    bool IsIdle() const override;
    CContextRole GetContextRole() const override { return CContextRole_Application; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_Application; }

    void OnLoaded() override;
    void OnUnloaded() override;
    void LoadEnter() override;
    void LoadExit() override;
    void UnloadExit() override;

    const KdState* GetBootState() const { return &m_bootState; }
    const KdState* GetUserStateState() const { return &m_userState; }
    const KdState* GetMenuState() const { return &m_menuState; }
    const KdState* GetGameState() const { return &m_gameState; }
    bool IsBooting() const { return GetLoadedState() == &m_bootState; }
    // Neither idle nor booting: the frame runs the game's services.
    bool IsRunning() const { return GetLoadedState() && !IsBooting(); }

    // The Menu state, or the Game state with the shortcut setting; the menu
    // opens on the launch mode "ITitle".
    void GoToTitle();

private:
    void BootEnter();
    void BootUpdate();
    void BootExit();
    void UserStateEnter();
    void UserStateUpdate();
    void MenuEnter();
    void MenuUpdate();
    void MenuExit();
    void GameEnter();
    void GameUpdate();
    void GameExit();

    CQORVApplication& m_application;
    KdState m_bootState;
    KdState m_userState;
    KdState m_menuState;
    KdState m_gameState;
};
