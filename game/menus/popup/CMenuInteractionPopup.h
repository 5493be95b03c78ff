// The game's one shared pop-up ("MenuInteractionPopup", screen "IPopUp"): a
// message with no answer ("Ok"), "Yes" and "No", or up to four answers of the
// caller's, shown modally at layer 7 over whatever is on top. Its script
// fills the screen and records the player's answer as the choice, which the
// opener reads once the pop-up has gone. It answers the application's
// pop-up services, through which the save/load context and the platform
// screens ask their questions.
#pragma once

#include <cstdint>

#include "app/platform/CPopupServices.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/menus/interaction/CMenuInteraction.h"

class CMenuInteractionPopup : public KdSingleton<CMenuInteractionPopup>,
                              public CMenuInteraction,
                              public CPopupServices {
public:
    static constexpr const char* kName = "MenuInteractionPopup";
    static constexpr const char* kMenuName = "IPopUp";
    static constexpr int32_t kLayer = 7;
    static constexpr int32_t kTextSize = 64;
    // The save manager asks with up to four answers.
    static constexpr int32_t kMaxAnswers = 4;
    static constexpr const char* kCallbackGlobal = "lowIPopUpCallback";

    // Installs itself as the pop-up services.
    CMenuInteractionPopup();
    ~CMenuInteractionPopup() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MenuInteractionPopup;
    }
    CContextRole GetContextRole() const override { return CContextRole_PopupMenuInteraction; }

    // Mode, message id and id stored and the choice emptied; mode 1 gives
    // "Yes" and "No", mode 2 the list's answers (ids and text ids both the
    // list's texts), any other mode none. The start is posted at layer 7.
    // False (logged, nothing changed) for a list longer than four answers or
    // a negative count, or when the start is refused.
    bool Play(int32_t mode, const char* messageId, const char* id, const char* const* answers,
              int32_t answerCount);
    // The mode of a name: 1 for "YesNo", else 0.
    static int32_t ModeOfName(const char* name);
    static const char* GetModeName(int32_t mode);

    // CPopupServices.
    void Play(int32_t mode, const char* messageId, const char* popupId) override;
    void PlayQuestion(int32_t mode, const char* messageId, const char* popupId, const char* const* answers,
                      int32_t answerCount, const char* detail) override;
    const char* GetChosenAnswer() const override { return m_choice.GetText(); }

    // The scene interaction's own load stays reachable beside it.
    using CSceneInteraction::LoadScene;
    // The scene "UI/IPopUp" loaded with the application's machine.
    bool LoadScene();

    // A modal level at its own position while it is active.
    void Activate(bool on) override;
    // "lowIPopUpCallback" of the game area's machine is on around the
    // "OnNextContext" of the disappearance.
    void BeginDisappear() override;

    int32_t GetMode() const { return m_mode; }
    const char* GetMessageId() const { return m_messageId.GetText(); }
    const char* GetId() const { return m_id.GetText(); }
    const char* GetChoice() const { return m_choice.GetText(); }
    void SetChoice(const char* choice) { m_choice = choice ? choice : ""; }
    int32_t GetElementCount() const { return m_answerCount; }
    // "" for an index outside 0..count-1.
    const char* GetElementId(int32_t index) const;
    const char* GetElementTextId(int32_t index) const;

    // The game area's machine; installed by the boot (without it the
    // callback global is not switched).
    using GameMachineSource = KdLSVirtualMachineQORV* (*)();
    static void SetGameMachineSource(GameMachineSource source) { s_gameMachine = source; }

private:
    struct Answer {
        KdStringStatic<kTextSize> id;
        KdStringStatic<kTextSize> textId;
    };

    int32_t m_mode = 0;
    KdStringStatic<kTextSize> m_messageId;
    KdStringStatic<kTextSize> m_id;
    KdStringStatic<kTextSize> m_choice;
    Answer m_answers[kMaxAnswers];
    int32_t m_answerCount = 0;
    bool m_modalPushed = false;

    static inline GameMachineSource s_gameMachine = nullptr;
};
