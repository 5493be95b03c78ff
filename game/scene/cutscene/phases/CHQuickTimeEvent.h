// The quick-time-event HUD "HQuickTimeEvent": the prompt of the input asked
// (a button, a stick, the mouse, the arrows or the motion sensor, by the
// device of the input's first pattern), a timer whose animation lasts the
// input time, and the success and failure feedbacks. Its elements are found
// by COLLADA name when the screen binds; a scene that lacks one leaves that
// element out.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class CInputPatternRef;

class CHQuickTimeEvent : public KdResourceUserInterface {
public:
    static constexpr const char* kName = "HQuickTimeEvent";
    static constexpr int32_t kButtonPromptCount = 4;

    CHQuickTimeEvent() : KdResourceUserInterface(kName, 0, 1280, 1280) {}
    ~CHQuickTimeEvent() override = default;

    // The object becomes the current feedback, plays "Play" once without
    // blend, and the node is shown.
    void PlayFeedback(KdAnimatedObject* object, Zaviz::PNode* node);
    // Both stop the timer first.
    void ShowFailure();
    void ShowSuccess();
    // Plays the timer so that one second of its animation lasts the duration.
    void StartTimer(float milliseconds);
    // Once a frame: true when no feedback plays. A finished feedback is
    // stopped and forgotten; after the failure or success feedback the
    // screen and the feedback's node are hidden.
    bool IsFeedbackDone();
    // Pauses or resumes every animated object of the screen; a resumed timer
    // gets its speed back.
    void SetPaused(bool paused) override;
    // The prompt of the reference's first pattern's device; the direction
    // names the stick, mouse and arrow animations, the command the button.
    void ShowPrompt(const CInputPatternRef& reference, const char* direction, const char* command);

    void OnInit() override;
    void OnRelease() override;
    // Feedbacks posed at their start, every feedback and prompt hidden.
    void OnAppear() override;
    void OnDisappear() override { ClearFeedback(); }
    void OnUpdate() override { IsFeedbackDone(); }

    KdAnimatedObject* GetCurrentFeedback() const { return m_feedback; }
    KdAnimatedObject* GetTimerObject() const { return m_timerObject; }
    float GetTimerDuration() const { return m_timerDuration; }
    // The speed at which the timer plays its input time (1 for none).
    static float TimerSpeed(float milliseconds);

private:
    void ClearFeedback();
    void StopTimer();
    void HidePrompts();
    // Poses the object at the start of its animation of that name, then
    // plays it looping without blend and shows the node.
    void PlayPrompt(const char* objectName, const char* animationName, Zaviz::PNode* node);

    KdAnimatedObject* m_failObject = nullptr;
    Zaviz::PNode* m_failNode = nullptr;
    KdAnimatedObject* m_successObject = nullptr;
    Zaviz::PNode* m_successNode = nullptr;
    KdAnimatedObject* m_timerObject = nullptr;
    Zaviz::PNode* m_timerNode = nullptr;
    Zaviz::PNode* m_buttonNodes[kButtonPromptCount] = {};
    Zaviz::PNode* m_stickNode = nullptr;
    Zaviz::PNode* m_mouseNode = nullptr;
    Zaviz::PNode* m_arrowNode = nullptr;
    KdAnimatedObject* m_sixaxisObject = nullptr;
    Zaviz::PNode* m_sixaxisNode = nullptr;
    KdAnimatedObject* m_feedback = nullptr;
    Zaviz::PNode* m_feedbackNode = nullptr;
    float m_timerDuration = 0.0f;
};
