/*
 * Detects presses by polling the input manager once per Update. Each pattern sits in a single
 * detect state whose handler raises the matched flag, and Update clears that flag first, so a
 * match lasts one frame. Between Stop and Start the active flag keeps Update from polling. The
 * button family shares one detect handler and varies the virtual Test or the channel range, while
 * the pad and the mouse click keep graphs of their own.
 */
#include "framework/media/patterns/CInputPatternButton.h"

#include "framework/media/KdInputManager.h"
#include "framework/media/patterns/CInputPatternManager.h"

namespace {

KdInputManager* Input()
{
    return KdInputManager::GetInstance();
}

} // namespace

// The range is copied once, at construction, and Reset leaves it alone, so a pooled pattern keeps
// the range that was in force when it was made.
CInputPatternButton::CInputPatternButton()
{
    m_detect.Init(this, nullptr, &CInputPatternButton::Detect, nullptr);
    CInputPatternManager::GetButtonRange(m_rangeFirst, m_rangeLast);
}

// Forgets the wanted channel as well as the last press, so after a reset the pattern accepts any
// channel of its range until SetButton is called.
void CInputPatternButton::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_button = kNoButton;
    m_pressedButton = kNoButton;
    m_direction = kNoDirection;
}

void CInputPatternButton::Start()
{
    m_active = true;
    SetState(&m_detect);
    CInputPattern::Start();
}

void CInputPatternButton::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternButton::Update()
{
    ClearEvents();
    if (m_active)
        UpdateState();
}

// Test is virtual, so the any-user pattern changes what counts as a press without needing a state
// of its own.
void CInputPatternButton::Detect()
{
    if (Test())
        m_matched = true;
}

bool CInputPatternButton::Test()
{
    KdInputManager* input = Input();
    if (!input)
        return false;
    if (m_button != kNoButton) {
        if (!input->IsPressed(m_button, -1))
            return false;
        // Kept until the next press or Reset, so GetButton still answers on frames without a
        // match; IsMatched tells whether the press is new.
        m_pressedButton = m_button;
        return true;
    }
    // Both ends are included and the lowest channel wins: with channels 2 and 4 pressed in the
    // same frame, 2 is reported.
    for (int32_t channel = m_rangeFirst; channel <= m_rangeLast; ++channel)
        if (input->IsPressed(channel, -1)) {
            m_pressedButton = channel;
            return true;
        }
    return false;
}

// Asks user by user instead of passing -1, because it must know who pressed. There is no search of
// the range here: without a set button it never matches.
bool CInputPatternButtonAnyUser::Test()
{
    KdInputManager* input = Input();
    if (!input || m_button == kNoButton)
        return false;
    for (int32_t user = 0; user < KdInputManager::kUserCount; ++user)
        if (input->IsPressed(m_button, user)) {
            // A missing manager loses the change of active user but not the match.
            if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
                manager->SetActiveUser(user);
            return true;
        }
    return false;
}

// Replaces the range copied by the base constructor. The search in Test runs upwards from kKeyLeft
// to kKeyDown, so the other two arrow codes must lie between them.
CInputPatternButtonArrow::CInputPatternButtonArrow()
{
    m_rangeFirst = KdInputManager::kKeyLeft;
    m_rangeLast = KdInputManager::kKeyDown;
}

// The direction is turned into a channel at once. It shares m_button with SetButton, so the later
// of the two calls wins.
void CInputPatternButtonArrow::SetDirection(int32_t direction)
{
    switch (direction) {
    case kUp:
        SetButton(KdInputManager::kKeyUp);
        break;
    case kDown:
        SetButton(KdInputManager::kKeyDown);
        break;
    case kLeft:
        SetButton(KdInputManager::kKeyLeft);
        break;
    case kRight:
        SetButton(KdInputManager::kKeyRight);
        break;
    default:
        SetButton(kNoButton);
        break;
    }
}

// Reads the key that was pressed, not the one asked for, which gives an any-arrow pattern its
// answer.
int32_t CInputPatternButtonArrow::GetDetectedDirection()
{
    switch (m_pressedButton) {
    case KdInputManager::kKeyLeft:
        return kLeft;
    case KdInputManager::kKeyRight:
        return kRight;
    case KdInputManager::kKeyUp:
        return kUp;
    case KdInputManager::kKeyDown:
        return kDown;
    default:
        return kNoDirection;
    }
}

CInputPatternPad::CInputPatternPad()
{
    m_detect.Init(this, nullptr, &CInputPatternPad::Detect, nullptr);
}

void CInputPatternPad::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_direction = kNoDirection;
}

void CInputPatternPad::Start()
{
    m_active = true;
    SetState(&m_detect);
    CInputPattern::Start();
}

void CInputPatternPad::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternPad::Update()
{
    ClearEvents();
    if (m_active)
        UpdateState();
}

// The two direction codes differ: kLeft is 2 for a pattern but 3 for the pad. A direction that the
// pad lacks, or none at all, maps to -1 and never matches.
void CInputPatternPad::Detect()
{
    const int32_t padDirection = CInputPatternManager::GetPadDirection(m_direction);
    if (padDirection >= 0 && Input() && Input()->IsPadDirectionPressed(padDirection, -1))
        m_matched = true;
}

CInputPatternMouseClic::CInputPatternMouseClic()
{
    m_detect.Init(this, nullptr, &CInputPatternMouseClic::Detect, nullptr);
}

void CInputPatternMouseClic::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_mouseButton = -1;
    m_clickedButton = -1;
    m_direction = kNoDirection;
}

void CInputPatternMouseClic::Start()
{
    m_active = true;
    SetState(&m_detect);
    CInputPattern::Start();
}

void CInputPatternMouseClic::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternMouseClic::Update()
{
    ClearEvents();
    if (m_active)
        UpdateState();
}

void CInputPatternMouseClic::Detect()
{
    if (Test())
        m_matched = true;
}

// With no button chosen, the lowest pressed one wins: buttons 1 and 2 clicked in the same frame
// report 1.
bool CInputPatternMouseClic::Test()
{
    KdInputManager* input = Input();
    if (!input)
        return false;
    if (m_mouseButton != -1) {
        if (!input->IsMouseButtonPressed(m_mouseButton, -1))
            return false;
        m_clickedButton = m_mouseButton;
        return true;
    }
    for (int32_t button = 0; button < KdInputManager::kMouseButtonCount; ++button)
        if (input->IsMouseButtonPressed(button, -1)) {
            m_clickedButton = button;
            return true;
        }
    return false;
}
