// The mouse gestures made while the left button is held: a short drag in a
// direction (type 11), a circle drawn clockwise or counter-clockwise (12) and
// a rapid back-and-forth scrub (13). Each judges the mouse from its last three
// sampled positions in screen space (-1..1, y up).
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "framework/media/patterns/CInputPattern.h"
#include "framework/media/patterns/CInputPatternShake.h"

// The last three mouse samples: Push writes at the cursor, Advance moves it on.
class CInputPatternMouseSamples {
public:
    struct Step {
        bool valid = false;
        float x = 0.0f;
        float y = 0.0f;
    };

    void Clear();
    // Samples the active user's mouse and moves on.
    void PushMouse();
    void Push(float x, float y);
    // newest - middle, and middle - oldest; invalid when a sample is missing.
    Step GetNewStep() const;
    Step GetOldStep() const;

private:
    struct Sample {
        bool valid = false;
        float x = 0.0f;
        float y = 0.0f;
    };
    Step Between(const Sample& newer, const Sample& older) const;

    Sample m_samples[3];
    int32_t m_index = 0;
};

class CInputPatternMouseTranslation : public CInputPattern {
public:
    static constexpr float kDragMs = 150.0f;
    static constexpr float kSampleMs = 50.0f;

    CInputPatternMouseTranslation();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    int32_t GetDetectedDirection() override { return m_detectedDirection; }
    int32_t GetType() override { return kMouseTranslation; }
    // The first of Up, Down, Left, Right within 45 degrees of a step; -1 for a
    // step too short or missing.
    static int32_t GetStepDirection(const CInputPatternMouseSamples::Step& step);

private:
    void WaitUpdate();
    void DragEnter();
    void DragUpdate();
    void DragExit();
    bool Analyse();

    KdState m_wait;
    KdState m_drag;
    int32_t m_detectedDirection = kNoDirection;
    KdTimer m_dragTimer;
    KdTimer m_sampleTimer;
    bool m_active = false;
    CInputPatternMouseSamples m_samples;
};

class CInputPatternMouseRotation : public CInputPattern {
public:
    // A full turn's worth of summed sines until an angle is asked.
    static constexpr float kDefaultAngleRequired = 6.2831855f;

    CInputPatternMouseRotation();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetAngleRequired(float radians) override { m_angleRequired = radians; }
    int32_t GetType() override { return kMouseRotation; }

private:
    void WaitUpdate();
    void CircleEnter();
    void CircleUpdate();

    KdState m_wait;
    KdState m_circle;
    bool m_active = false;
    CInputPatternMouseSamples m_samples;
    float m_turned = 0.0f; // positive counter-clockwise
    float m_angleRequired = kDefaultAngleRequired;
};

class CInputPatternMouseShake : public CInputPatternShake {
public:
    static constexpr int32_t kReversalsRequired = 4;

    CInputPatternMouseShake();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    int32_t GetType() override { return kMouseShake; }

private:
    void WaitUpdate();
    void ScrubEnter();
    void ScrubUpdate();

    KdState m_wait;
    KdState m_scrub;
    int32_t m_scrubReversals = 0;
    CInputPatternMouseSamples m_samples;
};
