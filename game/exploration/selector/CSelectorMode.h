// The selector's tool sounds: a start sound as a tool is taken, a loop while
// it is held and a stop sound as it is put down. Three states: On (the start
// sound of the tool now held), Loop (its loop sound, looping, until the tool
// changes) and Off (the stop sound of the tool just put down), then On again
// for the new tool. The start and stop sounds play to their end; only the
// loop is stopped, as its tool is released or the selector hides.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"

class CSelector;

// Where the selector's sounds go: the SFX player of the current context's
// group. Tests put a recording one in its place.
class CSelectorSounds {
public:
    virtual ~CSelectorSounds() = default;
    virtual void Play(const char* name, bool loop);
    virtual void Stop(const char* name);

    // The sounds in use; the SFX player's when none was set.
    static CSelectorSounds& Get();
    static void Set(CSelectorSounds* sounds);
};

class CSelectorMode : public KdStateGraph {
public:
    enum Phase : int32_t { kPhaseStart = 0, kPhaseLoop = 1, kPhaseStop = 2 };

    CSelectorMode();

    // The sound of a tool (0 off, 1 none, 2 magnifier, 3 lamp) and phase;
    // "" when it has none.
    static const char* GetToolSound(int32_t mode, int32_t phase);

    // Takes the selector's tool and enters On.
    void Start(CSelector* selector);
    // Leaves the current state (the loop stops).
    void Stop();
    // The current state's step.
    void Update();

    int32_t GetMode() const { return m_mode; }
    const char* GetSoundName() const { return m_soundName ? m_soundName : ""; }
    bool IsIn(const KdState& state) const { return GetState() == &state; }

    KdState m_onState;
    KdState m_loopState;
    KdState m_offState;

private:
    void OnEnter();
    void OnUpdate();
    void LoopEnter();
    void LoopUpdate();
    void LoopExit();
    void OffEnter();
    void OffUpdate();
    void Nothing() {}
    int32_t SelectorTool() const;
    // soundName and hasSound for the phase of the current mode.
    void TakeSound(int32_t phase);

    int32_t m_mode = 1;
    CSelector* m_selector = nullptr;
    const char* m_soundName = nullptr;
    bool m_hasSound = false;
};
