// The panel of hints of the loading screen: up to five different hint rows,
// each sliding in, staying, and sliding out, after which the panel rests.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CScreenLoadUserInterface;
class KdTextParser;

class CScreenLoadInfoAnimation : public KdStateGraph {
public:
    static constexpr int32_t kHintCount = 5;

    CScreenLoadInfoAnimation();
    ~CScreenLoadInfoAnimation() = default;

    // Finds the panel's nodes and text control and hides the text.
    void Bind(CScreenLoadUserInterface* userInterface);
    // Chooses the hints and begins with the first one's invisible pause.
    void Start();
    void Stop();
    void Update() { UpdateState(); }

    int32_t GetChosenCount() const { return m_chosenCount; }
    int32_t GetChosenRow(int32_t index) const;
    int32_t GetHintIndex() const { return m_hintIndex; }

    // The hint table shared by every panel: "LoadingInfo" followed by the
    // input device suffix ("Pad", "Mouse" or nothing), in the dictionary
    // folder "UI"; column 1 of a row is the hint text.
    static void LoadHints(const char* deviceSuffix);
    static void ReleaseHints();
    // A table the caller keeps (tests, or a table loaded elsewhere); null for none.
    static void SetHints(const KdTextParser* table);
    // Durations in milliseconds (configuration "ScreenLoadInfoInvisibleDuration",
    // "ScreenLoadInfoAppearDuration", "ScreenLoadInfoWaitDuration").
    static void SetDurations(float invisible, float appear, float wait);

private:
    void InvisibleEnter();
    void InvisibleUpdate();
    void AppearEnter();
    void AppearUpdate();
    void WaitEnter();
    void WaitUpdate();
    void DisappearEnter();
    void DisappearUpdate();
    void TimerExit();

    void StartTimer(float duration);
    // Advances the timer; answers its progress 0..1 (1 for a duration of 0 or less).
    float Advance();
    void PlaceRoot(float visibleWeight);

    CScreenLoadUserInterface* m_userInterface = nullptr;
    int32_t m_chosen[kHintCount];
    int32_t m_chosenCount = 0;
    int32_t m_hintIndex = 0;
    KdTimer m_timer;
    float m_invisible[3] = {0.0f, 0.0f, 0.0f};
    float m_visible[3] = {0.0f, 0.0f, 0.0f};
    KdState m_invisibleState;
    KdState m_appearState;
    KdState m_waitState;
    KdState m_disappearState;
};
