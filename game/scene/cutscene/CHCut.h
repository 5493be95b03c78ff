// The cutscene's subtitle HUD "HCut": one text control, "CS_DialogZone",
// that shows the line of dialogue the cutscene's events ask for. Hiding the
// screen clears the line.
#pragma once

#include <string>

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;

class CHCut : public KdResourceUserInterface {
public:
    static constexpr const char* kName = "HCut";
    static constexpr const char* kDialogZone = "CS_DialogZone";

    CHCut() : KdResourceUserInterface(kName, 0, 1280, 1280) {}
    ~CHCut() override = default;

    // The line shown (kept even when the scene has no "CS_DialogZone").
    void SetText(const char* text);
    const char* GetText() const { return m_text.c_str(); }
    KdUIText* GetDialogZone() const { return m_dialogZone; }

    void OnInit() override;
    void OnRelease() override { m_dialogZone = nullptr; }
    void OnDisappear() override { SetText(""); }

private:
    KdUIText* m_dialogZone = nullptr;
    std::string m_text;
};
