// The notepad's map tab ("NotepadMap"): the enabled locations listed beside
// a drawn map with a pin for each of the first nine. The focused location's
// pin glides under the target marker in 500 ms; a move asked during a glide
// waits for it to end and then starts from where the map stands. Validating
// a location writes its id into the step's string result and sets the
// page's finished flag, which the notepad takes. A location without a pin
// shows its texts but moves nothing.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdTimer.h"
#include "game/tools/notepad/CComponentNotepadList.h"
#include "game/tools/notepad/NotepadTexts.h"

class CHNotepadMap;
class KdDictionary;

class CComponentNotepadMap : public CComponentNotepadList {
public:
    static constexpr const char* kName = "NotepadMap";
    static constexpr float kMoveDuration = 500.0f;

    CComponentNotepadMap();
    ~CComponentNotepadMap() override;
    // Steps with the location to start on (in) and the validated one (out).
    CStepComponent* CreateStep() override;
    void Load() override;
    void Unload() override;
    // The current world is the location to start on; no location validated yet.
    void Start() override;
    void ShowGuide() override;
    void HideGuide() override;
    int32_t GetType() const override { return 13; }
    int32_t GetInfoCategory() const override;
    const char* GetEntryTexts(const char* id) override;
    void OnListEvent(int32_t event) override;
    CVectorInt2 GetStartCell() override;
    CVectorInt2 GetScrollOrigin() override;
    // The location's title and description, and its pin highlighted.
    void ShowEntry(const CVectorInt2& cell) override;
    // The list, the pins, then the map under the start location's pin.
    void SlideIn() override;
    void EnterMain() override;
    void UpdateMain() override;
    void ExitMain() override;
    CHList* GetListHud() const override;

    // Every enabled location in table order takes the next pin, up to nine.
    void FillPins();
    CHNotepadMap* GetMapHud() const { return m_hud; }
    const CVectorInt2& GetShownCell() const { return m_shownCell; }
    const CVectorInt2& GetWantedCell() const { return m_wantedCell; }
    bool IsMoving() const { return GetState() == &m_moveState; }
    bool IsValidating() const { return GetState() == &m_validateState; }

private:
    void MoveEnter();
    void MoveUpdate();
    void MoveExit();
    void ValidateEnter();
    void ValidateUpdate();

    KdState m_moveState;
    KdState m_validateState;
    CHNotepadMap* m_hud = nullptr;
    CVectorInt2 m_shownCell{-1, -1};
    CVectorInt2 m_wantedCell{-1, -1};
    CVectorInt2 m_previousCell{-1, -1};
    Vector3 m_moveStart = Vector3::constructSplat(0.0f);
    Vector3 m_moveTarget = Vector3::constructSplat(0.0f);
    const KdDictionary* m_locationTexts = nullptr;
    bool m_validateWanted = false;
    bool m_firstEntry = false;
    // Whether this opening has logged a location without a pin.
    bool m_pinlessLogged = false;
    char m_title[NotepadTexts::kKeySize] = {};
    char m_description[NotepadTexts::kKeySize] = {};
    KdTimer m_moveTimer;
};
