/*
 * Drives an entity's animation from state names, using a graph of three states: stable, one-shot
 * and transition. Update runs the active one, which compares the owner's wanted name with
 * m_current and calls StepTowardsWanted when they differ. That puts the next name in m_wanted and
 * enters its state, directly or through a transition clip. Only on entering is m_wanted copied to
 * m_current, so during a transition m_current still names the origin. Start enters whatever
 * m_wanted holds, which is why PoseForWantedState has to fill it first.
 */
#include "game/scene/entities/CEntityAnimState.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/core/KdRandom.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

// An owner may return null for a name; it then counts as the empty state.
const char* TextOr(const char* text)
{
    return text ? text : "";
}

// Switches the events off for its lifetime and back to what they were.
class EventsOff {
public:
    explicit EventsOff(CEntityAnimState* machine) : m_machine(machine), m_on(machine->AreEventsOn())
    {
        machine->SetEventsOn(false);
    }
    ~EventsOff() { m_machine->SetEventsOn(m_on); }

private:
    CEntityAnimState* m_machine;
    bool m_on;
};

} // namespace

CEntityAnimState::CEntityAnimState()
{
    m_stable.Init(this, &CEntityAnimState::StableEnter, &CEntityAnimState::StableUpdate,
                  &CEntityAnimState::TerminateExit);
    m_oneShot.Init(this, &CEntityAnimState::OneShotEnter, &CEntityAnimState::OneShotUpdate,
                   &CEntityAnimState::TerminateExit);
    // The transition has no exit function: the terminate event was already due when the state
    // before it was left.
    m_transition.Init(this, &CEntityAnimState::TransitionEnter, &CEntityAnimState::TransitionUpdate, nullptr);
}

// ---- the owner's operations ----

void CEntityAnimState::Start()
{
    // Uses m_wanted, not the owner's current answer. On a fresh machine that was never posed it is
    // empty, which leads to the stable state.
    EventsOff off(this);
    EnterStateFor(m_wanted);
}

void CEntityAnimState::Stop()
{
    EventsOff off(this);
    StopClip();
    LeaveState();
}

void CEntityAnimState::Update()
{
    UpdateState();
}

void CEntityAnimState::PoseForWantedState()
{
    CopyStateName(m_current, GetInitialState());
    CopyStateName(m_wanted, GetWantedState());
    PoseAtFirstClipStart();
    // If the wanted state has a clip of its own, entering it will set the pose. Otherwise, with
    // "Closed" as the initial state, "Open" wanted and only "ClosedToOpen" present, the object is
    // posed at the end of that clip.
    if (std::strcmp(m_current, m_wanted) == 0 || HasClip(m_wanted))
        return;
    char clip[kClipNameSize];
    std::snprintf(clip, sizeof clip, "%sTo%s", m_current, m_wanted);
    if (HasClip(clip))
        PoseAtClipEnd(clip);
}

// ---- numbered states ----

int32_t CEntityAnimState::GetChainNumber(const char* name)
{
    name = TextOr(name);
    // Parts begin at the start and after each "_" or "-".
    for (const char* part = name; *part; ++part) {
        // The first test guards part[-1] at the start of the name. In "Door2_3" the 2 follows a
        // letter and begins no part, so the number is 3.
        const bool startsPart = part == name || part[-1] == '_' || part[-1] == '-';
        if (!startsPart || !std::isdigit(static_cast<unsigned char>(*part)))
            continue;
        // Wider than the result, so the test below sees the excess before anything overflows:
        // "Door_99999999999" gives 2147483647.
        int64_t number = 0;
        for (const char* digit = part; std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
            number = number * 10 + (*digit - '0');
            if (number > INT32_MAX)
                return INT32_MAX;
        }
        return int32_t(number);
    }
    return -1;
}

void CEntityAnimState::GetChainBase(const char* name, int32_t number, char* out, int32_t capacity)
{
    name = TextOr(name);
    if (capacity <= 0)
        return;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d", number);
    // "Door_2" with 2 gives "Door". "2_Door" also carries the number 2 but has no "_2", so the
    // whole name is its base.
    const char* found = number >= 0 ? std::strstr(name, suffix) : nullptr;
    const size_t length = found ? size_t(found - name) : std::strlen(name);
    std::snprintf(out, size_t(capacity), "%.*s", int(length), name);
}

void CEntityAnimState::StepTowardsWanted()
{
    char wanted[kStateNameSize];
    CopyStateName(wanted, GetWantedState());
    const int32_t currentNumber = GetChainNumber(m_current);
    const int32_t wantedNumber = GetChainNumber(wanted);
    char currentBase[kStateNameSize];
    char wantedBase[kStateNameSize];
    GetChainBase(m_current, currentNumber, currentBase, sizeof currentBase);
    GetChainBase(wanted, wantedNumber, wantedBase, sizeof wantedBase);

    char next[kStateNameSize + 16];
    // From "Door_0" to "Door_2" the next name is "Door_1", and a later update goes on to "Door_2";
    // downwards works the same way. Names with different bases, or without numbers, go straight to
    // the wanted state.
    if (std::strcmp(currentBase, wantedBase) != 0 || currentNumber < 0 || wantedNumber < 0 ||
        currentNumber == wantedNumber)
        std::snprintf(next, sizeof next, "%s", wanted);
    else
        std::snprintf(next, sizeof next, "%s_%d", currentBase,
                      currentNumber < wantedNumber ? currentNumber + 1 : currentNumber - 1);
    // From here m_wanted is the next step, which need not be the owner's final goal.
    CopyStateName(m_wanted, next);

    char clip[kClipNameSize];
    std::snprintf(clip, sizeof clip, "%sTo%s", m_current, m_wanted);
    if (HasClip(clip))
        SetState(&m_transition);
    else
        EnterStateFor(m_wanted);
}

void CEntityAnimState::EnterStateFor(const char* name)
{
    // The empty name is decided here, so the owner is not asked about it.
    SetState(!name[0] || IsStableState(name) ? &m_stable : &m_oneShot);
}

// ---- Stable ----

void CEntityAnimState::StableEnter()
{
    CopyStateName(m_current, m_wanted);
    m_looping = IsLoopingState(m_current) ? 1 : 0;
    const int32_t variants = GetVariantCount(m_current);
    char clip[kStateNameSize + 16];
    if (variants >= 1)
        std::snprintf(clip, sizeof clip, "%s-1", m_current);
    else
        std::snprintf(clip, sizeof clip, "%s", m_current);
    // Raised after m_current is set, because the event carries that name, and before the clip is
    // looked up and played.
    Raise("OnInitAnimState");
    m_clipFound = HasClip(clip) ? 1 : 0;
    // With variants the clip does not loop even in a looping state: it has to finish so that
    // StableUpdate can pick the next one.
    if (m_clipFound)
        Play(clip, variants == 0 && m_looping);
    else
        StopClip();
}

void CEntityAnimState::StableUpdate()
{
    const bool wantedDiffers = std::strcmp(TextOr(GetWantedState()), m_current) != 0;
    // A looping state is left at once, in the middle of its clip; one that does not loop first
    // plays to the end.
    if (m_looping && wantedDiffers) {
        StepTowardsWanted();
        return;
    }
    // Without a clip nothing could ever finish: the state is left as soon
    // as another is wanted.
    if (!m_clipFound) {
        if (wantedDiffers)
            StepTowardsWanted();
        return;
    }
    if (!IsClipFinished())
        return;
    if (!m_looping && wantedDiffers) {
        StepTowardsWanted();
        return;
    }
    const int32_t variants = GetVariantCount(m_current);
    char clip[kStateNameSize + 16];
    if (variants >= 1)
        std::snprintf(clip, sizeof clip, "%s-%d", m_current, RandomInt() % variants + 1);
    else
        std::snprintf(clip, sizeof clip, "%s", m_current);
    Play(clip, false);
}

void CEntityAnimState::TerminateExit()
{
    // m_current still names the state being left, since the next state's enter function is what
    // replaces it.
    Raise("OnTerminateAnimState");
}

// ---- OneShot ----

void CEntityAnimState::OneShotEnter()
{
    CopyStateName(m_current, m_wanted);
    Raise("OnInitAnimState");
    m_clipFound = HasClip(m_current) ? 1 : 0;
    if (m_clipFound)
        Play(m_current, false);
}

void CEntityAnimState::OneShotUpdate()
{
    // A new wish cuts the one-shot short without waiting for its clip.
    if (std::strcmp(TextOr(GetWantedState()), m_current) != 0) {
        StepTowardsWanted();
        return;
    }
    // A one-shot without a clip has nothing to wait for (the previous clip
    // may loop and never finish).
    if (m_clipFound && !IsClipFinished())
        return;
    OnOneShotFinished();
    char before[kStateNameSize];
    // Copied because the script may change the owner's text in place. It is taken after
    // OnOneShotFinished, so a change made there is not seen below but by the next update's first
    // test.
    CopyStateName(before, GetWantedState());
    Raise("OnRequestWantedAnimState");
    // Called before the comparison so that a pending state is applied even when the script has
    // changed the wanted one.
    const bool pending = ApplyPendingState();
    if (pending || std::strcmp(TextOr(GetWantedState()), before) != 0)
        StepTowardsWanted();
}

// ---- Transition ----

void CEntityAnimState::TransitionEnter()
{
    char clip[kClipNameSize];
    std::snprintf(clip, sizeof clip, "%sTo%s", m_current, m_wanted);
    // StepTowardsWanted enters this state only after finding this same clip name.
    Play(clip, false);
}

void CEntityAnimState::TransitionUpdate()
{
    // The owner's wish is not read here: a change during the transition waits until the state in
    // m_wanted has been entered.
    if (IsClipFinished())
        EnterStateFor(m_wanted);
}

// ---- helpers ----

void CEntityAnimState::Play(const char* clip, bool loop)
{
    PlayClip(clip, loop, m_blend && !m_skipBlendOnce);
    // The skip is used up by this one clip, and later clips blend again if m_blend is set.
    m_skipBlendOnce = 0;
}

void CEntityAnimState::Raise(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = m_eventsOn ? GetScriptMachine() : nullptr;
    if (!machine)
        return;
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, TextOr(GetEntityName()));
    machine->SetTriggerParamString(1, m_current);
    // The trigger is continued only when the event was accepted.
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

void CEntityAnimState::CopyStateName(char* destination, const char* name)
{
    name = TextOr(name);
    // Copying a buffer onto itself with snprintf is undefined, and an owner may hand back the
    // machine's own text.
    if (destination == name)
        return;
    const size_t length = std::strlen(name);
    if (length >= size_t(kStateNameSize))
        KdLog::Printf("CEntityAnimState::CopyStateName: the state \"%.32s...\" is cut to %d characters", name,
                      kStateNameSize - 1);
    std::snprintf(destination, size_t(kStateNameSize), "%s", name);
}

// ---- the animated object's clips ----

bool CEntityAnimState::HasClip(const char* name)
{
    KdAnimatedObject* object = GetAnimatedObject();
    return object && object->FindAnimation(name) != nullptr;
}

void CEntityAnimState::PlayClip(const char* name, bool loop, bool blend)
{
    KdAnimatedObject* object = GetAnimatedObject();
    Zaviz::PAnimation* animation = object ? object->FindAnimation(name) : nullptr;
    // An unknown name leaves the current clip playing.
    if (animation)
        object->PlayAnimation(animation, loop, blend);
}

void CEntityAnimState::StopClip()
{
    if (KdAnimatedObject* object = GetAnimatedObject())
        object->Stop();
}

bool CEntityAnimState::IsClipFinished()
{
    KdAnimatedObject* object = GetAnimatedObject();
    // Nothing to play is nothing to wait for.
    return !object || object->IsAnimationFinished();
}

void CEntityAnimState::PoseAtFirstClipStart()
{
    KdAnimatedObject* object = GetAnimatedObject();
    Zaviz::PAnimation* first = object ? object->GetAnimation(0) : nullptr;
    if (first)
        object->PoseAtStart(first);
}

void CEntityAnimState::PoseAtClipEnd(const char* name)
{
    KdAnimatedObject* object = GetAnimatedObject();
    Zaviz::PAnimation* animation = object ? object->FindAnimation(name) : nullptr;
    if (animation)
        object->PoseAtEnd(animation);
}
