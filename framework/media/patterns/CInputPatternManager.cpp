/*
 * Owns the pool of patterns and lends them out through a separate table of handles. Init fills the
 * pool in blocks by type, Acquire finds an instance that no handle points to and resets it, and
 * Release empties the handle without deleting anything. The calls that take a handle look it up
 * through GetPattern and then forward to the pattern, so one check covers bad and released
 * handles. The remaining functions are static lookups for names, pad directions and the any-button
 * range.
 */
#include "framework/media/patterns/CInputPatternManager.h"

#include <cstring>

#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/patterns/CInputPattern.h"
#include "framework/media/patterns/CInputPatternButton.h"
#include "framework/media/patterns/CInputPatternMouse.h"
#include "framework/media/patterns/CInputPatternShake.h"
#include "framework/media/patterns/CInputPatternSixaxis.h"
#include "framework/media/patterns/CInputPatternStick.h"

CInputPatternManager::~CInputPatternManager()
{
    Terminate();
}

// Terminate comes first so that a second Init does not leak the old pool. It also empties the
// handle table, so handles acquired before must be acquired again.
void CInputPatternManager::Init()
{
    Terminate();
    for (int32_t type = 0; type < kTypeCount; ++type)
        for (int32_t instance = 0; instance < kInstanceCount; ++instance)
            m_pool[type * kInstanceCount + instance] = CreatePattern(type);
}

// Can be called repeatedly or before Init, since deleting a null pointer does nothing and each
// slot is nulled afterwards.
void CInputPatternManager::Terminate()
{
    for (int32_t i = 0; i < kPoolSize; ++i) {
        delete m_pool[i];
        m_pool[i] = nullptr;
        // Handles are borrowed pointers into the pool, so they must go with it or they would
        // dangle.
        m_handles[i] = nullptr;
    }
}

// The caller owns the result. Init stores it at the position computed from the type, so each case
// must build the class whose behaviour belongs to that type number.
CInputPattern* CInputPatternManager::CreatePattern(int32_t type)
{
    switch (type) {
    case CInputPattern::kSixaxisTranslation:
        return new CInputPatternSixaxisTranslation();
    case CInputPattern::kSixaxisRotation:
        return new CInputPatternSixaxisRotation();
    case CInputPattern::kStickTranslation:
        return new CInputPatternStickTranslation();
    case CInputPattern::kStickRotation:
        return new CInputPatternStickRotation();
    case CInputPattern::kSixaxisShake:
        return new CInputPatternSixaxisShake();
    case CInputPattern::kButton:
        return new CInputPatternButton();
    case CInputPattern::kButtonAnyUser:
        return new CInputPatternButtonAnyUser();
    case CInputPattern::kButtonArrow:
        return new CInputPatternButtonArrow();
    case CInputPattern::kStickShake:
        return new CInputPatternStickShake();
    case CInputPattern::kPad:
        return new CInputPatternPad();
    case CInputPattern::kStickAnyTranslation:
        return new CInputPatternStickAnyTranslation();
    case CInputPattern::kMouseTranslation:
        return new CInputPatternMouseTranslation();
    case CInputPattern::kMouseRotation:
        return new CInputPatternMouseRotation();
    case CInputPattern::kMouseShake:
        return new CInputPatternMouseShake();
    case CInputPattern::kMouseClic:
        return new CInputPatternMouseClic();
    default:
        return nullptr;
    }
}

// Returns a pool position, not a handle. No "in use" flag is stored: an instance is free when no
// entry of the handle table points to it, which is why Release needs only to null its entry.
int32_t CInputPatternManager::FindFreeInstance(int32_t type) const
{
    for (int32_t j = 0; j < kInstanceCount; ++j) {
        const int32_t position = type * kInstanceCount + j;
        CInputPattern* pattern = m_pool[position];
        // Before Init the pool is empty, so the search finds nothing and Acquire answers -1.
        if (!pattern)
            continue;
        bool held = false;
        for (CInputPattern* handle : m_handles)
            if (handle == pattern) {
                held = true;
                break;
            }
        if (!held)
            return position;
    }
    return -1;
}

// There are as many handles as instances and an instance is held by one handle at most, so
// whenever an instance is free a handle is free too.
int32_t CInputPatternManager::FindFreeHandle() const
{
    for (int32_t handle = 0; handle < kPoolSize; ++handle)
        if (!m_handles[handle])
            return handle;
    return -1;
}

// Handle and pool position are unrelated numbers. After Init, the first Acquire of type 5 puts
// position 80 under handle 0, and a following Acquire of type 9 puts position 144 under handle 1.
int32_t CInputPatternManager::Acquire(int32_t type)
{
    if (type < 0 || type >= kTypeCount)
        return -1;
    const int32_t position = FindFreeInstance(type);
    const int32_t handle = position < 0 ? -1 : FindFreeHandle();
    if (handle < 0)
        return -1;
    m_handles[handle] = m_pool[position];
    // The instance may carry the settings of its previous holder, so it is reset before it is
    // handed out. Settings therefore have to be given after Acquire.
    m_handles[handle]->Reset();
    return handle;
}

// Does not stop the pattern. The number can be handed out again by the next Acquire, so the holder
// must drop its copy, or it would reach somebody else's pattern.
void CInputPatternManager::Release(int32_t handle)
{
    if (handle >= 0 && handle < kPoolSize)
        m_handles[handle] = nullptr;
}

// The pointer belongs to the pool and stays valid until Terminate or the next Init, even after the
// handle is released.
CInputPattern* CInputPatternManager::GetPattern(int32_t handle) const
{
    return handle >= 0 && handle < kPoolSize ? m_handles[handle] : nullptr;
}

void CInputPatternManager::Start(int32_t handle)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->Start();
}

void CInputPatternManager::Stop(int32_t handle)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->Stop();
}

void CInputPatternManager::SetSuspended(int32_t handle, bool suspended)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetSuspended(suspended);
}

// Nothing here updates all patterns together: the holder of a handle must call this once a frame,
// before it reads the event flags.
void CInputPatternManager::Update(int32_t handle)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->Update();
}

void CInputPatternManager::DrawDebug(int32_t handle, int32_t x, int32_t y)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->DrawDebug(x, y);
}

// Answers for the last Update of this handle, so a holder that skips an Update sees the same match
// again.
bool CInputPatternManager::IsMatched(int32_t handle) const
{
    const CInputPattern* pattern = GetPattern(handle);
    return pattern && pattern->IsMatched();
}

bool CInputPatternManager::IsBegun(int32_t handle) const
{
    const CInputPattern* pattern = GetPattern(handle);
    return pattern && pattern->IsBegun();
}

bool CInputPatternManager::IsEnded(int32_t handle) const
{
    const CInputPattern* pattern = GetPattern(handle);
    return pattern && pattern->IsEnded();
}

// For a button pattern this is the last channel pressed, which may date from an earlier frame;
// read it together with IsMatched.
int32_t CInputPatternManager::GetButton(int32_t handle) const
{
    CInputPattern* pattern = GetPattern(handle);
    return pattern ? pattern->GetButton() : CInputPattern::kNoButton;
}

int32_t CInputPatternManager::GetDetectedDirection(int32_t handle) const
{
    CInputPattern* pattern = GetPattern(handle);
    return pattern ? pattern->GetDetectedDirection() : CInputPattern::kNoDirection;
}

void CInputPatternManager::SetDirection(int32_t handle, int32_t direction)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetDirection(direction);
}

void CInputPatternManager::SetTimeRequired(int32_t handle, float seconds)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetTimeRequired(seconds);
}

void CInputPatternManager::SetAccelerationRequired(int32_t handle, float value)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetAccelerationRequired(value);
}

void CInputPatternManager::SetSpeedLimit(int32_t handle, float limit)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetSpeedLimit(limit);
}

void CInputPatternManager::SetTolerance(int32_t handle, float tolerance)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetTolerance(tolerance);
}

void CInputPatternManager::SetAngleRequired(int32_t handle, float radians)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetAngleRequired(radians);
}

void CInputPatternManager::SetStick(int32_t handle, int32_t stick)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetStick(stick);
}

void CInputPatternManager::SetAxis(int32_t handle, int32_t axis)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetAxis(axis);
}

void CInputPatternManager::SetButton(int32_t handle, int32_t channel)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetButton(channel);
}

void CInputPatternManager::SetMouseButton(int32_t handle, int32_t button)
{
    if (CInputPattern* pattern = GetPattern(handle))
        pattern->SetMouseButton(button);
}

int32_t CInputPatternManager::GetStick(int32_t handle) const
{
    CInputPattern* pattern = GetPattern(handle);
    return pattern ? pattern->GetStick() : -1;
}

int32_t CInputPatternManager::GetType(int32_t handle) const
{
    CInputPattern* pattern = GetPattern(handle);
    return pattern ? pattern->GetType() : -1;
}

// The button patterns copy the range when they are constructed, so a change made after Init does
// not reach those already in the pool.
void CInputPatternManager::SetButtonRange(int32_t first, int32_t last)
{
    KdUserCommandManagerQORV::SetAnyButtonRange(first, last);
}

void CInputPatternManager::GetButtonRange(int32_t& first, int32_t& last)
{
    KdUserCommandManagerQORV::GetAnyButtonRange(first, last);
}

const char* CInputPatternManager::GetTypeName(int32_t type)
{
    return type >= 0 && type < kTypeCount ? CInputPattern::InputPatternTypeNames[type] : "";
}

const char* CInputPatternManager::GetDirectionName(int32_t direction)
{
    return direction >= 0 && direction < CInputPattern::kDirectionCount
               ? CInputPattern::InputPatternDirectionNames[direction]
               : "";
}

// The match is case-sensitive: "Left" gives 2, "left" gives -1. The result can be passed to
// SetDirection as it is, since -1 is also kNoDirection.
int32_t CInputPatternManager::FindDirection(const char* name)
{
    if (!name)
        return -1;
    for (int32_t direction = 0; direction < CInputPattern::kDirectionCount; ++direction)
        if (std::strcmp(CInputPattern::InputPatternDirectionNames[direction], name) == 0)
            return direction;
    return -1;
}

// The pad counts clockwise from up, while the patterns count up, down, left, right, so kDown (1)
// becomes 2 and kLeft (2) becomes 3.
int32_t CInputPatternManager::GetPadDirection(int32_t direction)
{
    switch (direction) {
    case CInputPattern::kUp:
        return 0;
    case CInputPattern::kRight:
        return 1;
    case CInputPattern::kDown:
        return 2;
    case CInputPattern::kLeft:
        return 3;
    default:
        return -1;
    }
}
