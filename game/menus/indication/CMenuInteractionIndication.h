// The indication menu ("MenuInteractionIndication", screen "HIndication"):
// the hints a mini-game offers, each with its name and, when it can be
// bought, its price in game score. The info manager keeps the indications
// (category 10) with their location, availability, price and bought state;
// the menu fills its focus grid with those of the mini-game below it (name
// in column 0, price in column 1), colours each row available or locked,
// and lets its script drive the purchase. Its scene is loaded with the
// game area.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/menus/interaction/CMenuInteraction.h"

class CGridFocus;

class CMenuInteractionIndication : public KdSingleton<CMenuInteractionIndication>, public CMenuInteraction {
public:
    static constexpr const char* kName = "MenuInteractionIndication";
    static constexpr const char* kMenuName = "HIndication";
    static constexpr const char* kMiniGameContextName = "MiniGameInteraction";
    static constexpr int32_t kLayer = 4;
    static constexpr int32_t kDialogSize = 64;
    static constexpr int32_t kLocationSize = 64;
    static constexpr float kSoundVolume = 0.3f;

    CMenuInteractionIndication();
    ~CMenuInteractionIndication() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MenuInteractionIndication;
    }

    // The dialogue id kept (cut at 63 characters); the start posted at layer 4.
    bool Play(const char* dialogId);
    // The scene interaction's own load stays reachable beside it.
    using CSceneInteraction::LoadScene;
    // The scene "UI/HIndication" loaded with the application's machine.
    bool LoadScene();

    // The explanation comes along when a dialogue is asked for; the location
    // of the mini-game below is read; the score pop-up is lent to the menu;
    // the menu stands as the modal level. Off: all given back.
    void Activate(bool on) override;
    // The pause command over the menu opens the pause area (continue, exit
    // area game, exit application; save enabled but not offered).
    void UpdatePlay() override;

    // The name (the translation of the id when every indication is buyable
    // from the start, else "HIndication_Indication<row>" of "Menu") and,
    // withPrice, the price as game score.
    void MakeTexts(const char* itemId, KdString& name, KdString& price, bool withPrice, int32_t row) const;
    // One row per available indication of the location: its name and price.
    void FillControllerFocusElements();
    // The colours and prices again, after a purchase.
    void UpdateControllerFocusElements();

    // The grid focus of the menu's focus controller; null without one.
    CGridFocus* GetFocus();
    const char* GetBeginDialogUID() const { return m_dialogId.GetText(); }
    // "" when no mini-game stands below.
    const char* GetLocation() const { return m_location.GetText(); }
    bool GetTalkInformer() const { return m_talkInformer; }
    void SetTalkInformer(bool flag) { m_talkInformer = flag; }
    // The location of the nearest mini-game interaction below; "" when none.
    const char* FindLocationBelow() const;

private:
    void ColourRow(CGridFocus& focus, int32_t row, bool available) const;

    KdStringStatic<kDialogSize> m_dialogId;
    KdStringStatic<kLocationSize> m_location;
    bool m_talkInformer = false;
    bool m_modalPushed = false;
    bool m_scoreOwned = false;
    bool m_explanationMoved = false;
};
