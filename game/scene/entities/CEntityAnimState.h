// The named animation-state machine of animated items, cutscene actors and
// the two parts of a character. An owner sets a wanted state by name; the
// machine plays the state's clip, plays a transition clip ("<from>To<to>")
// when one exists, walks numbered states ("Door_0" to "Door_2") one step at
// a time, replays random variants ("<state>-<k>") and raises the script
// events "OnInitAnimState", "OnRequestWantedAnimState" and
// "OnTerminateAnimState" with the entity's name and the current state.
//
// The empty state is where a machine rests once a one-shot ended without a
// new request: it is stable and keeps the last pose. Events are raised only
// from Update (Start and Stop switch them off), which the scene runs on the
// main thread.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"

class KdAnimatedObject;
class KdLSVirtualMachineQORV;

class CEntityAnimState : public KdStateGraph {
public:
    static constexpr int32_t kStateNameSize = 128;
    // A clip name: two state names and "To".
    static constexpr int32_t kClipNameSize = 2 * kStateNameSize + 8;

    CEntityAnimState();
    virtual ~CEntityAnimState() = default;
    CEntityAnimState(const CEntityAnimState&) = delete;
    CEntityAnimState& operator=(const CEntityAnimState&) = delete;

    // With events off: enters Stable when the wanted text is a stable state,
    // else OneShot.
    virtual void Start();
    // With events off: stops the animated object and leaves the state.
    virtual void Stop();
    // Runs the current state's update.
    virtual void Update();

    virtual KdAnimatedObject* GetAnimatedObject() = 0;
    // The first parameter of the events.
    virtual const char* GetEntityName() = 0;
    // The state assumed before the first step.
    virtual const char* GetInitialState() = 0;
    // The wanted state as the owner holds it.
    virtual const char* GetWantedState() = 0;
    virtual bool IsStableState(const char* name) = 0;
    // Variants are named "<name>-1" to "<name>-<n>"; 0 when none.
    virtual int32_t GetVariantCount(const char* name) = 0;
    virtual bool IsLoopingState(const char* name) = 0;
    virtual KdLSVirtualMachineQORV* GetScriptMachine() = 0;
    // A one-shot clip ended and the owner asked for nothing else.
    virtual void OnOneShotFinished() = 0;
    // Lets the owner apply a state it set aside; true forces a step.
    virtual bool ApplyPendingState() { return false; }

    // Restores the look of a saved state without playing: the object posed
    // at the start of its first animation, or at the end of the transition
    // from the initial state when the wanted state has no clip of its own.
    // Owners call it just before Start.
    void PoseForWantedState();
    // One step from the current state towards the owner's wanted state.
    void StepTowardsWanted();

    const char* GetCurrentState() const { return m_current; }
    const char* GetWantedText() const { return m_wanted; }
    bool IsInStableState() const { return GetState() == &m_stable; }
    bool IsInOneShotState() const { return GetState() == &m_oneShot; }
    bool IsInTransitionState() const { return GetState() == &m_transition; }
    bool IsClipFound() const { return m_clipFound != 0; }
    bool IsLooping() const { return m_looping != 0; }
    void SetBlend(bool blend) { m_blend = blend ? 1 : 0; }
    void SetSkipBlendOnce(bool skip) { m_skipBlendOnce = skip ? 1 : 0; }
    bool IsSkipBlendOnce() const { return m_skipBlendOnce != 0; }
    void SetEventsOn(bool on) { m_eventsOn = on ? 1 : 0; }
    bool AreEventsOn() const { return m_eventsOn != 0; }
    bool IsBlendOn() const { return m_blend != 0; }

    // The number a state name carries: the leading digits of the first part,
    // splitting at "_" and "-", that begins with a digit; -1 when none
    // ("Drawer_2" gives 2, "Open" -1).
    static int32_t GetChainNumber(const char* name);
    // The text before the first "_<number>", or the whole name.
    static void GetChainBase(const char* name, int32_t number, char* out, int32_t capacity);

protected:
    // The clips of the animated object, by name. Tests give a machine
    // clips of their own through these.
    virtual bool HasClip(const char* name);
    virtual void PlayClip(const char* name, bool loop, bool blend);
    virtual void StopClip();
    virtual bool IsClipFinished();
    virtual void PoseAtFirstClipStart();
    virtual void PoseAtClipEnd(const char* name);

private:
    void StableEnter();
    void StableUpdate();
    void OneShotEnter();
    void OneShotUpdate();
    void TerminateExit();
    void TransitionEnter();
    void TransitionUpdate();

    // Stable for a stable name and for the empty state, else OneShot.
    void EnterStateFor(const char* name);
    void Play(const char* clip, bool loop);
    void Raise(const char* eventName);
    // Copies at most kStateNameSize - 1 characters; a longer name is cut and
    // logged.
    static void CopyStateName(char* destination, const char* name);

    KdState m_stable;
    KdState m_oneShot;
    KdState m_transition;
    char m_wanted[kStateNameSize] = {};
    char m_current[kStateNameSize] = {};
    uint8_t m_blend = 1;
    uint8_t m_skipBlendOnce = 0;
    uint8_t m_looping = 0;
    uint8_t m_eventsOn = 1;
    uint8_t m_clipFound = 0;
};
