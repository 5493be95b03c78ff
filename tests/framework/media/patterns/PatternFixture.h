// The pattern tests' rig: the user commands set up from boot arguments (which
// sets the any-button range), the input manager over a scripted input, a
// frame clock of a fixed step and the pattern manager with its pools.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdClock.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/media/patterns/CInputPattern.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/framework/media/ScriptedInput.h"

namespace qorvtest {

// A clock whose step is fixed; every timer advances by it once per update.
class StepClock : public KdClock {
public:
    explicit StepClock(float stepMs) { SetFixedStep(true, 1000.0f / stepMs); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class PatternRig {
public:
    static constexpr float kStepMs = 10.0f;

    explicit PatternRig(const std::string& script, std::vector<const char*> arguments = {})
        : boot(std::move(arguments)), input(script)
    {
        clock = new StepClock(kStepMs);
        commands = KdCreateSingleton<KdUserCommandManagerQORVWin32>();
        commands->Setup();
        patterns = new CInputPatternManager();
        patterns->Init();
    }
    ~PatternRig()
    {
        delete patterns;
        KdDestroySingleton<KdUserCommandManager>();
        KdUserCommandManagerQORV::SetAnyButtonRange(9, 9);
        delete clock;
    }
    PatternRig(const PatternRig&) = delete;
    PatternRig& operator=(const PatternRig&) = delete;

    // A started pattern of the type.
    int32_t Started(int32_t type)
    {
        const int32_t handle = patterns->Acquire(type);
        EXPECT_GE(handle, 0) << type;
        return handle;
    }
    // One frame: the devices, the input manager, then the pattern.
    void Frame(int32_t handle)
    {
        input.Frame();
        patterns->Update(handle);
    }
    // The frames (from 0) on which the pattern matched within the count.
    std::vector<int32_t> MatchedFrames(int32_t handle, int32_t frames)
    {
        std::vector<int32_t> matched;
        for (int32_t frame = 0; frame < frames; ++frame) {
            Frame(handle);
            if (patterns->IsMatched(handle))
                matched.push_back(frame);
        }
        return matched;
    }

    // The frames (from 0) on which each event was raised within the count.
    struct Events {
        std::vector<int32_t> matched, begun, ended;
    };
    Events Collect(int32_t handle, int32_t frames)
    {
        Events events;
        for (int32_t frame = 0; frame < frames; ++frame) {
            Frame(handle);
            if (patterns->IsMatched(handle))
                events.matched.push_back(frame);
            if (patterns->IsBegun(handle))
                events.begun.push_back(frame);
            if (patterns->IsEnded(handle))
                events.ended.push_back(frame);
        }
        return events;
    }

    BootArguments boot;
    ScriptedInput input;
    StepClock* clock = nullptr;
    KdUserCommandManagerQORVWin32* commands = nullptr;
    CInputPatternManager* patterns = nullptr;
};

} // namespace qorvtest
