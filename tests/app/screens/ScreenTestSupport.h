// Helpers of the screen tests: a frame clock with a fixed step, a user
// interface that plays animations by hand, and the services that make it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/screens/CScreenLoadUserInterface.h"
#include "framework/core/KdClock.h"

// A clock whose step is fixed; every timer advances by it once per update.
class StepClock : public KdClock {
public:
    // SetFixedStep takes steps per second: 100 ms become 1000 / 100 = 10. The step must not be
    // zero.
    explicit StepClock(float stepMs) { SetFixedStep(true, 1000.0f / stepMs); }

protected:
    // Both hooks do nothing, so no measured time gets into the step through them and runs are
    // repeatable.
    void RecordTime() override {}
    void MeasureStep() override {}
};

class FakeLoadUserInterface : public CScreenLoadUserInterface {
public:
    FakeLoadUserInterface(std::string name, std::vector<std::string> animations, int32_t setSize)
        : name(std::move(name)), animations(std::move(animations)), setSize(setSize)
    {
        // The two resting places of the hint panel. They differ in the second value alone, 200
        // apart, which the positions expected by the hint test are worked out from.
        nodes["InfoRootInvisiblePosition"] = {0.0f, -100.0f, 0.0f};
        nodes["InfoRootVisiblePosition"] = {0.0f, 100.0f, 0.0f};
    }

    bool Load() override { return loads; }
    void Release() override { ++releases; }
    void Show() override
    {
        shown = true;
        ++shows;
    }
    void Hide() override { shown = false; }
    void UpdateAnimations() override { ++updates; }
    void Render() override { ++renders; }
    // Independent of the animations list, so a test can claim a missing set (-1) or an empty one
    // (0).
    int32_t GetAnimationCount() const override { return setSize; }
    bool HasAnimation(const char* animation) const override
    {
        for (const std::string& candidate : animations) {
            if (candidate == animation)
                return true;
        }
        return false;
    }
    void PlayAnimation(const char* animation, bool loop) override
    {
        playing = animation;
        looping = loop;
        // A new animation starts unfinished; without this, the end of one would count for the next
        // as well.
        finished = false;
        played.push_back(animation);
    }
    bool IsAnimationFinished() const override { return finished; }
    bool GetNodeTranslation(const char* node, float translation[3]) const override
    {
        // Uses find, since operator[] would add an empty entry for an unknown node. In that case
        // the output is left untouched.
        auto found = nodes.find(node);
        if (found == nodes.end())
            return false;
        for (int i = 0; i < 3; ++i)
            translation[i] = found->second[i];
        return true;
    }
    void SetNodeTranslation(const char* node, const float translation[3]) override
    {
        nodes[node] = {translation[0], translation[1], translation[2]};
    }
    void SetTextEnabled(const char* control, bool enabled) override { textEnabled[control] = enabled; }
    // Keeps every text in order, while SetTextEnabled keeps the last state; the hint test counts
    // hints by the length of this list.
    void SetText(const char* control, const char* text) override { texts[control].push_back(text); }

    std::string name;
    std::vector<std::string> animations;
    int32_t setSize;
    bool loads = true;
    bool shown = false;
    int shows = 0;
    int releases = 0;
    int updates = 0;
    int renders = 0;
    std::string playing;
    bool looping = false;
    bool finished = false;
    std::vector<std::string> played;
    std::map<std::string, std::vector<float>> nodes;
    std::map<std::string, bool> textEnabled;
    std::map<std::string, std::vector<std::string>> texts;
};

// Makes the fake interfaces from a table of animations per screen name and
// keeps what it made; "Validation" is pressed when the test says so.
class FakeLoadServices : public CScreenLoadServices {
public:
    // Installs itself for as long as it lives, so it has to exist before a screen creates a type,
    // and only one should be alive at a time.
    FakeLoadServices() { Install(this); }
    ~FakeLoadServices() override { Install(nullptr); }

    CScreenLoadUserInterface* CreateUserInterface(const char* name) override
    {
        // An unlisted name is added with no animations. Its set size is then 1, not 0, because the
        // size is the list's length plus one; an empty set needs an entry in setSizes.
        const std::vector<std::string>& list = screens[name];
        auto* made = new FakeLoadUserInterface(name, list, static_cast<int32_t>(list.size()) + 1);
        // Asks with count first, as operator[] would add a size of 0 for a name that has no
        // override.
        if (setSizes.count(name))
            made->setSize = setSizes[name];
        // Copied at creation: changing failing later does not touch interfaces already made.
        made->loads = !failing;
        // Remembers the newest interface per name for the test. The map does not own it, and this
        // class never deletes it.
        created[name] = made;
        return made;
    }
    // Answers the same on every call until the test changes it, like a button held down.
    bool IsValidationPressed() const override { return validation; }

    std::map<std::string, std::vector<std::string>> screens;
    std::map<std::string, int32_t> setSizes;
    std::map<std::string, FakeLoadUserInterface*> created;
    bool validation = false;
    bool failing = false;
};
