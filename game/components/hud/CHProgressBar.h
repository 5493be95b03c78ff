// The progress bar of the headquarters analyzer and comparator ("HProgressBar"):
// as it comes in it shows "HProgressBar_Analyze" or "HProgressBar_Compare"
// of the UI text table on "PlaneTexteAnalyseur" and plays "Progress" once on
// its root object; sent away early it stops and goes back to the clip's start.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class KdDictionary;
class KdUIText;

class CHProgressBar : public KdResourceUserInterface {
public:
    static constexpr int32_t kModeAnalyzer = 0;
    static constexpr int32_t kModeComparator = 1;

    CHProgressBar() : KdResourceUserInterface("HProgressBar", 0, 1280, 1280) {}

    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }
    // Whether the root object's clip has run to its end.
    bool IsFinished() const;
    // The label shown by the last appearance.
    const char* GetLabel() const { return m_label; }

    void OnInit() override;
    void OnRelease() override;
    void OnAppear() override;
    void OnDisappear() override;

private:
    KdUIText* m_text = nullptr;
    KdDictionary* m_table = nullptr;
    const char* m_label = "";
    int32_t m_mode = kModeAnalyzer;
};
