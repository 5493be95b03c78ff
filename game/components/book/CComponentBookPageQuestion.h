// A book page that asks a question: above the page the question HUD (the
// component manager's group "HQuestion", by layout letter) shows line 0 of
// the step's dialogue, and when the step has a duration a countdown runs from
// the end of the slide-in, shown by the group "HTimer" (letters "L" and "R"
// only; another letter counts down without a timer HUD). The carousel, the
// choices, the photo detail and the profiler derive from it.
#pragma once

#include <cstddef>

#include "game/components/book/CComponentBookPage.h"
#include "game/components/book/CQuestionTimer.h"

class CHQuestion;
class CHTimer;

class CComponentBookPageQuestion : public CComponentBookPage {
public:
    // The buffer the question's text is read into.
    static constexpr size_t kQuestionTextSize = 1024;

    CComponentBookPageQuestion() = default;

    // The question and timer HUDs chosen and shown, then the page's Start.
    void Start() override;
    // The countdown stopped, the question and timer HUDs hidden and
    // forgotten, then the page's Stop.
    void Stop() override;
    void Pause(bool paused) override;
    bool IsGameplay() const override { return true; }
    void Update() override;
    void Render() override;
    void PlayPageAnimation(const char* name) override;
    bool ArePageAnimationsFinished() const override;
    // The countdown starts once the page is in place.
    void EndSlideIn() override;
    // Slid out, the page stops itself.
    void OnSlideOutDone() override { Stop(); }

    // Whether the countdown may advance this frame.
    virtual bool CanTimerRun() const = 0;
    // Line 0 of the step's dialogue into the buffer; a longer text is cut at
    // a character boundary (logged). "" without a step input.
    virtual void GetQuestionText(char* buffer, size_t size) const;

    // The step has an input with a duration other than -1.
    bool HasCountdown() const;
    // The timer HUD's clip and the countdown started; nothing without a countdown.
    void StartCountdown();
    void SetQuestionHudUsed(bool used) { m_questionHudUsed = used; }
    bool IsQuestionHudUsed() const { return m_questionHudUsed; }
    // Whether the question line is voiced (read by the kinds).
    void SetSpeak(bool speak) { m_speak = speak; }
    bool IsSpeak() const { return m_speak; }

    CHQuestion* GetQuestionHud() const { return m_questionHud; }
    CHTimer* GetTimerHud() const { return m_timerHud; }
    const CQuestionTimer& GetQuestionTimer() const { return m_questionTimer; }

private:
    bool m_questionHudUsed = true;
    CHTimer* m_timerHud = nullptr;
    CHQuestion* m_questionHud = nullptr;
    KdAnimatedObject* m_questionObject = nullptr;
    KdAnimatedObject* m_timerObject = nullptr;
    CQuestionTimer m_questionTimer;
    bool m_speak = true;
};
