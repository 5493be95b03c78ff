// The context that shows a user-interface scene driven by script: it raises
// the script events of its appearance and play, switches the script globals
// of its menu ("mnu<menu>" and "mnu<menu><platform>"), offers text and node
// operations on its screen to scripts, and owns three guide groups along the
// bottom of the screen. The base of the menus and of the loaded UI screen.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"
#include "game/scene/interaction/CSceneInteraction.h"

class CGuideGroupParam;
class KdUIText;
class KdUserInterface;

namespace Zaviz {
class PNode;
}

class CUIInteraction : public CSceneInteraction {
public:
    static constexpr int32_t kMenuNameSize = 64;
    static constexpr int32_t kGuideGroupCount = 3;
    // The user commands that end the advert screen without a script.
    static constexpr int32_t kCommandCancel = 5;
    static constexpr int32_t kCommandQuit = 7;

    // Names the context, adds its sound group to the SFX player and its
    // three guide groups to its layout.
    explicit CUIInteraction(const char* contextName);
    // The guide groups and the sound group go.
    ~CUIInteraction() override;

    // ---- the context ----
    // On: the application's machine, the current menu name latched from the
    // menu name, the menu's globals on, the guide groups bound. Off: the
    // menu's globals off after the scene interaction's own.
    void Activate(bool on) override;
    void SetForeground(bool on) override;
    // The scene interaction's, then the sounds of its group paused or resumed.
    void Suspend(bool on) override;
    // Its group's effects stopped, and the group no longer paused.
    void PauseSounds() override;
    // The state graph, then the scene interaction.
    void Update() override;
    // Only in the running and ready states.
    void Render() override;
    // The routing of its events: the globals named after the current menu.
    const char* GetEventRoutingName() const override { return m_currentMenuName.GetText(); }

    // ---- its own ----
    // The Play state's update: "IAdvert" ends on Cancel or Quit; finishing
    // on top goes to the fade-out.
    virtual void UpdatePlay();
    // Raises "OnBeginAppear", shows the guide, the appear state.
    void OnBeginAppear();
    // Hides the guide, finishes its own top child and, unless the context
    // below is finishing, raises "OnNextContext" with the current menu name.
    void OnEndAppear();
    void CreateGuideGroups();
    void BindGuideGroupGlobals();
    // Every global containing "mnu<name>" is reset, and that global (and
    // the one with the platform's name after it, where it exists) is
    // switched on or off.
    void SetMenuGlobalsActive(const char* name, bool active);

    // Copies at most 63 characters; a longer name is cut.
    void SetMenuName(const char* name);
    const char* GetMenuName() const { return m_menuName.GetText(); }
    const char* GetCurrentMenuName() const { return m_currentMenuName.GetText(); }
    CGuideGroupParam* GetGuideGroup(int32_t index) const;
    // Whether the address is a user-interface context that lives now: the
    // natives check the objects scripts hand them.
    static bool IsLive(const void* address);
    bool IsInPlay() const { return GetLoadedState() == &m_playState; }

    // The screen the operations below act on: the one set, else the user
    // interface of its scene; null when neither.
    KdUserInterface* GetMenuUserInterface() const;
    void SetMenuUserInterface(KdUserInterface* screen) { m_menuUserInterface = screen; }

    // ---- screen operations: a control or node the screen lacks is logged and skipped ----
    // The text of the id in the UI text table (the id itself when missing).
    void SetUIText(const char* controlName, const char* textId);
    void SetUITextByValue(const char* controlName, const char* text);
    // With isId the text is first looked up in the dictionary "Menu".
    void SetMenuUIText(const char* controlName, const char* text, bool isId);
    // Red, green and blue (0..255) set, alpha kept.
    void SetUITextColor(const char* controlName, int32_t red, int32_t green, int32_t blue);
    // Alpha (0..255) set, the colour kept.
    void SetUITextAlpha(const char* controlName, int32_t alpha);
    void SetUITextShadowVisible(const char* controlName, bool visible);
    // The node and its descendants enabled or disabled.
    void SetMenuNodeVisible(const char* nodeName, bool visible);
    // The moved node's local and world matrices become the source node's.
    void AlignMenuNodeToNode(const char* sourceName, const char* movedName);
    // The y of the node's local translation, the screen's depth axis; 0 for
    // a missing node.
    float GetMenuNodeZ(const char* nodeName);
    void SetMenuNodeZ(const char* nodeName, float value);

protected:
    // The advert screen ("IAdvert") is set finished-wanted when the Cancel
    // or Quit command was pressed this frame.
    void FinishAdvertOnCommand();
    // Raises the event on its machine with (context name, current menu
    // name) and runs a matched trigger at once.
    void RaiseMenuEvent(const char* eventName);
    void EnterPlayState() { KdStateGraph::SetState(&m_playState); }
    // Leaves the current state raising no script event; from then on the
    // menu touches its script machine no more: the menus' destructors run
    // when that machine may be gone already.
    void LeaveStateQuietly();

    KdState m_playState;

private:
    void PlayEnter();
    void PlayUpdate() { UpdatePlay(); }
    void PlayExit();
    KdUIText* FindText(const char* controlName, const char* operation);
    Zaviz::PNode* FindMenuNode(const char* nodeName, const char* operation);

    KdUserInterface* m_menuUserInterface = nullptr;
    bool m_quiet = false;
    KdStringStatic<kMenuNameSize> m_menuName;
    KdStringStatic<kMenuNameSize> m_currentMenuName;
    CGuideGroupParam* m_guideGroups[kGuideGroupCount] = {};

    static constexpr int32_t kMaxLive = 32;
    static inline CUIInteraction* s_live[kMaxLive] = {};
};
