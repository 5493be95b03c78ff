// The countdown of a question page: an element of the component manager's
// group "HTimer" (letters L, R). Its animated object "PointRoot" plays the
// one-second clip "Play" at a speed of one over the countdown's duration,
// so that the clip ends when the time is up; pausing stops the clip where
// it stands and resuming goes on at the same speed.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CHTimer : public KdResourceUserInterface {
public:
    explicit CHTimer(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // The countdown's length in seconds (the question page gives its step's).
    void SetDuration(float seconds) { m_duration = seconds; }
    float GetDuration() const { return m_duration; }
    // "PointRoot" posed at that fraction of "Play"; the speed back to 1.
    void PoseAt(float fraction);
    // Plays "Play" at 1 / duration. A duration of 0 or less has no time to
    // run: the clip is posed at its end at once.
    void StartCountdown();
    // Speed 0 while paused; on resume the countdown's speed when "Play" is
    // the clip playing, 1 otherwise.
    void SetPaused(bool paused) override;
    float GetSpeed() const { return m_speed; }
    KdAnimatedObject* GetPointRoot() const { return m_pointRoot; }

    void OnInit() override;
    void OnRelease() override { m_pointRoot = nullptr; }

private:
    Zaviz::PAnimation* FindPlay() const;

    float m_duration = 0.0f;
    float m_speed = 1.0f;
    KdAnimatedObject* m_pointRoot = nullptr;
};
