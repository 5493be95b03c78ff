/*
 * Recognises three gestures made with the left mouse button held: a straight drag, a circle and a
 * back-and-forth scrub. All three feed mouse positions into a ring of three samples and compare
 * the two steps between them. Each graph waits for the button, then judges the movement until it
 * matches or the button is released. The drag samples on a timer and judges once when its time is
 * up, while the circle and the scrub sample at every Update and add up what they see.
 */
#include "framework/media/patterns/CInputPatternMouse.h"

#include <cmath>

#include "framework/media/KdInputManager.h"

namespace {

// The virtual screen the mouse is measured on; the position comes back in -1..1.
constexpr float kScreenWidth = 1280.0f;
constexpr float kScreenHeight = 720.0f;
// Corresponds to a step about 0.028 long, on axes that run from -1 to 1; anything shorter counts
// as a resting mouse.
constexpr float kMinimumStep = 0.0008f; // squared length
// About the cosine of 45 degrees, so the four directions together cover the full circle.
constexpr float kDirectionDot = 0.707f;
// A dot product of two unit steps: 1 is straight on, 0 a right angle, -1 a full reversal.
constexpr float kReversalDot = -0.4f;

// Up, Down, Left, Right.
constexpr float kDirectionVectors[4][2] = {{0.0f, 1.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};

// Tells whether the button is held, not whether it was just pressed, so a button kept down after a
// match starts the next attempt without a new click.
bool LeftButtonDown()
{
    KdInputManager* input = KdInputManager::GetInstance();
    return input && input->IsMouseButtonDown(0, -1);
}

// Both steps present and of a length other than 0, normalised.
bool Normalised(const CInputPatternMouseSamples::Step& step, float& x, float& y)
{
    const float length = std::sqrt(step.x * step.x + step.y * step.y);
    if (!step.valid || length == 0.0f)
        return false;
    x = step.x / length;
    y = step.y / length;
    return true;
}

} // namespace

// ---- samples ----

void CInputPatternMouseSamples::Clear()
{
    for (Sample& sample : m_samples)
        sample = Sample();
    // m_index is the slot written next, which in a full ring also holds the oldest sample.
    m_index = 0;
}

void CInputPatternMouseSamples::PushMouse()
{
    float x = 0.0f;
    float y = 0.0f;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetMousePosition(x, y, kScreenWidth, kScreenHeight);
    Push(x, y);
}

void CInputPatternMouseSamples::Push(float x, float y)
{
    m_samples[m_index] = {true, x, y};
    m_index = (m_index + 1) % 3;
}

// The step is valid only when both samples are, so the empty slots after Clear never pass for a
// movement from the origin.
CInputPatternMouseSamples::Step CInputPatternMouseSamples::Between(const Sample& newer,
                                                                   const Sample& older) const
{
    Step step;
    step.valid = newer.valid && older.valid;
    step.x = newer.x - older.x;
    step.y = newer.y - older.y;
    return step;
}

// After a push the newest sample is at m_index + 2 and the middle one at m_index + 1, modulo 3.
// With m_index 0, this step runs from slot 1 to slot 2 and the older one from slot 0 to slot 1.
CInputPatternMouseSamples::Step CInputPatternMouseSamples::GetNewStep() const
{
    return Between(m_samples[(m_index + 2) % 3], m_samples[(m_index + 1) % 3]);
}

CInputPatternMouseSamples::Step CInputPatternMouseSamples::GetOldStep() const
{
    return Between(m_samples[(m_index + 1) % 3], m_samples[m_index]);
}

// ---- drag ----

CInputPatternMouseTranslation::CInputPatternMouseTranslation()
{
    m_wait.Init(this, nullptr, &CInputPatternMouseTranslation::WaitUpdate, nullptr);
    m_drag.Init(this, &CInputPatternMouseTranslation::DragEnter, &CInputPatternMouseTranslation::DragUpdate,
                &CInputPatternMouseTranslation::DragExit);
}

void CInputPatternMouseTranslation::Reset()
{
    m_direction = kNoDirection;
    m_active = false;
    m_detectedDirection = kNoDirection;
    m_samples.Clear();
}

// The sample timer runs from here on, in the wait state too, so positions are already there when
// the button goes down.
void CInputPatternMouseTranslation::Start()
{
    m_dragTimer.SetDuration(kDragMs);
    m_dragTimer.SetCountDown(true);
    m_sampleTimer.SetDuration(kSampleMs);
    m_sampleTimer.SetCountDown(true);
    m_active = true;
    m_sampleTimer.Start();
    SetState(&m_wait);
}

void CInputPatternMouseTranslation::Stop()
{
    LeaveState();
    m_active = false;
    m_sampleTimer.Stop();
}

void CInputPatternMouseTranslation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_sampleTimer.Update();
    // Sampling by time rather than by frame makes the length of a step depend on the speed of the
    // mouse, not on the frame rate.
    if (m_sampleTimer.IsFinished()) {
        m_samples.PushMouse();
        m_sampleTimer.Start();
    }
    UpdateState();
}

void CInputPatternMouseTranslation::WaitUpdate()
{
    if (LeftButtonDown())
        SetState(&m_drag);
}

void CInputPatternMouseTranslation::DragEnter()
{
    m_dragTimer.Start();
}

// Releasing the button before the time is up abandons the drag without a match. Otherwise the
// steps are judged once, and the pattern goes back to waiting whether they matched or not.
void CInputPatternMouseTranslation::DragUpdate()
{
    m_dragTimer.Update();
    if (!LeftButtonDown()) {
        SetState(&m_wait);
        return;
    }
    if (!m_dragTimer.IsFinished())
        return;
    m_matched = Analyse();
    SetState(&m_wait);
}

void CInputPatternMouseTranslation::DragExit()
{
    m_dragTimer.Stop();
}

// The result is an index of kDirectionVectors, whose order must stay that of kUp to kRight. An
// exact diagonal passes for two directions and the first wins: a step of (1, 1) gives 0.7071 for
// Up and reads as Up.
int32_t CInputPatternMouseTranslation::GetStepDirection(const CInputPatternMouseSamples::Step& step)
{
    if (!step.valid || step.x * step.x + step.y * step.y < kMinimumStep)
        return kNoDirection;
    float x = 0.0f;
    float y = 0.0f;
    if (!Normalised(step, x, y))
        return kNoDirection;
    for (int32_t direction = 0; direction < 4; ++direction)
        if (x * kDirectionVectors[direction][0] + y * kDirectionVectors[direction][1] >= kDirectionDot)
            return direction;
    return kNoDirection;
}

// The steps that are long enough must agree with the wanted direction or, when none is set, with
// each other. Right and Right match as Right, Right and Up fail, and Right with a step too short
// matches as Right. Two short steps do not match.
bool CInputPatternMouseTranslation::Analyse()
{
    bool result = false;
    m_detectedDirection = kNoDirection;
    const CInputPatternMouseSamples::Step steps[2] = {m_samples.GetNewStep(), m_samples.GetOldStep()};
    for (const CInputPatternMouseSamples::Step& step : steps) {
        const int32_t direction = GetStepDirection(step);
        if (direction == kNoDirection)
            continue;
        // With no direction set, the newer step is looked at first and decides what the older one
        // must be.
        const int32_t wanted = m_direction != kNoDirection ? m_direction : m_detectedDirection;
        if (wanted != kNoDirection && direction != wanted) {
            m_detectedDirection = kNoDirection;
            return false;
        }
        m_detectedDirection = direction;
        result = true;
    }
    return result;
}

// ---- circle ----

CInputPatternMouseRotation::CInputPatternMouseRotation()
{
    m_wait.Init(this, nullptr, &CInputPatternMouseRotation::WaitUpdate, nullptr);
    m_circle.Init(this, &CInputPatternMouseRotation::CircleEnter, &CInputPatternMouseRotation::CircleUpdate,
                  nullptr);
}

void CInputPatternMouseRotation::Reset()
{
    m_direction = kNoDirection;
    m_active = false;
    m_samples.Clear();
    m_turned = 0.0f;
    // An angle of the caller's own is lost here, so it must be set after Reset.
    m_angleRequired = kDefaultAngleRequired;
}

void CInputPatternMouseRotation::Start()
{
    m_active = true;
    SetState(&m_wait);
}

void CInputPatternMouseRotation::Stop()
{
    LeaveState();
    m_active = false;
}

void CInputPatternMouseRotation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_samples.PushMouse();
    UpdateState();
}

void CInputPatternMouseRotation::WaitUpdate()
{
    if (LeftButtonDown())
        SetState(&m_circle);
}

void CInputPatternMouseRotation::CircleEnter()
{
    // Each press starts from zero, so turns of separate presses do not add up.
    m_turned = 0.0f;
}

void CInputPatternMouseRotation::CircleUpdate()
{
    if (!LeftButtonDown()) {
        SetState(&m_wait);
        return;
    }
    float nx = 0.0f;
    float ny = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    // The sine of the turn from the older step to the newer one.
    if (Normalised(m_samples.GetNewStep(), nx, ny) && Normalised(m_samples.GetOldStep(), ox, oy))
        m_turned += ox * ny - oy * nx;
    // Without a clockwise or counterclockwise direction neither side can hold, so the pattern
    // never matches.
    const bool rightSense = (m_direction == kClockwise && m_turned < 0.0f) ||
                            (m_direction == kCounterClockwise && m_turned > 0.0f);
    if (!m_matched && rightSense && std::fabs(m_turned) >= m_angleRequired) {
        m_matched = true;
        SetState(&m_wait);
    }
}

// ---- scrub ----

CInputPatternMouseShake::CInputPatternMouseShake()
{
    m_wait.Init(this, nullptr, &CInputPatternMouseShake::WaitUpdate, nullptr);
    m_scrub.Init(this, &CInputPatternMouseShake::ScrubEnter, &CInputPatternMouseShake::ScrubUpdate, nullptr);
}

void CInputPatternMouseShake::Reset()
{
    CInputPatternShake::Reset();
    m_active = false;
    m_scrubReversals = 0;
    m_samples.Clear();
}

void CInputPatternMouseShake::Start()
{
    m_active = true;
    CInputPatternShake::Start();
    // Set after the base's Start, so that the wait state of this graph is the last one asked for.
    SetState(&m_wait);
}

void CInputPatternMouseShake::Stop()
{
    CInputPatternShake::Stop();
}

void CInputPatternMouseShake::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_samples.PushMouse();
    m_windowTimer.Update();
    UpdateState();
}

void CInputPatternMouseShake::WaitUpdate()
{
    if (LeftButtonDown())
        SetState(&m_scrub);
}

void CInputPatternMouseShake::ScrubEnter()
{
    // Reversals are counted within one press; releasing the button loses them.
    m_scrubReversals = 0;
}

// Counts sharp turns of the path. A step right followed by a step left gives -1 and counts, while
// a right-angle turn gives 0 and does not.
void CInputPatternMouseShake::ScrubUpdate()
{
    if (!LeftButtonDown()) {
        SetState(&m_wait);
        return;
    }
    float nx = 0.0f;
    float ny = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    // A frame in which the mouse rests has no direction to compare; it is skipped and the count is
    // kept.
    if (!Normalised(m_samples.GetNewStep(), nx, ny) || !Normalised(m_samples.GetOldStep(), ox, oy))
        return;
    // The path turned back by more than about 114 degrees.
    if (nx * ox + ny * oy < kReversalDot && ++m_scrubReversals >= kReversalsRequired) {
        m_matched = true;
        SetState(&m_wait);
    }
}
