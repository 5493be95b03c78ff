// The quick-time-event HUD on a scene saved by the engine's writer: its
// feedbacks and prompts hidden when it shows, the prompt of each device, the
// timer played at the input time's pace and the feedbacks hiding the screen
// once played.
#include "game/scene/cutscene/phases/CHQuickTimeEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/patterns/CInputPatternRef.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/framework/media/patterns/PatternFixture.h"

// This file's own names, apart from those of the files built with it.
namespace chquicktimeeventtest {

namespace {

using Zaviz::PNode;

// An animated object rooted at the node (collada name = the node's name)
// with one-second clips "<name>_<clip>".
void AddAnimated(Zaviz::PDatabase* database, Zaviz::PNode* root, PNode* node,
                 const std::vector<std::string>& clips)
{
    // One name drives everything below: for "Timer" the node is found as "Timer", its bone is
    // "TimerBone", its set "TimerSet" and its clips "Timer_Pose" and "Timer_Play".
    const std::string name = node->getName();
    animtest::setColladaName(database, node, name);
    root->addChild(node);
    auto* bone = animtest::make<PNode>(database, (name + "Bone").c_str());
    node->addChild(bone);
    auto* set = animtest::make<Zaviz::PAnimationSet>(database, (name + "Set").c_str());
    for (const std::string& clip : clips)
        set->addAnimation(animtest::makeMoveClip(database, name + "_" + clip, name + "Bone", {0, 10}));
    set->rebuild();
    // The set is attached to the node before the template is added, so the scene is complete when
    // it is saved.
    node->addUserData(set, nullptr);
    animtest::addTemplate(database, static_cast<PNode*>(root), "Animation_Root", name.c_str());
}

void MakeHudScene(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    auto* sceneRoot = animtest::make<PRootNode>(database, "SceneRoot");
    EXPECT_EQ(database->addRootNode(sceneRoot), 0);
    // The feedbacks carry a "Play" clip, which the tests expect to run when one is shown, next to
    // a "Pose" clip.
    for (const char* feedback : {"QteFail", "QteSuccess", "Timer"})
        AddAnimated(database, sceneRoot, animtest::make<PNode>(database, feedback), {"Pose", "Play"});
    // Prompts for buttons, stick, mouse and motion are render nodes, while the feedbacks and the
    // arrow are plain nodes. The screen has to show and hide both sorts.
    for (const char* button : {"QteButton1", "QteButton2", "QteButton3", "QteButton4"})
        AddAnimated(database, sceneRoot, animtest::make<PRenderNode>(database, button), {"Press"});
    // Stick and Mouse serve both a movement and a shake, so the clip, not the element, tells the
    // two prompts apart.
    AddAnimated(database, sceneRoot, animtest::make<PRenderNode>(database, "Stick"), {"Right", "Shake"});
    AddAnimated(database, sceneRoot, animtest::make<PRenderNode>(database, "Mouse"), {"Right", "Shake"});
    AddAnimated(database, sceneRoot, animtest::make<PNode>(database, "Arrow"), {"Right", "Up"});
    // No case below expects this element. It is in the scene and in kElements so that a shake
    // prompt that showed it by mistake would be noticed.
    AddAnimated(database, sceneRoot, animtest::make<PRenderNode>(database, "Sixaxis"), {"Shake"});
}

// Keep this list in step with MakeHudScene: an element missing here would go unnoticed when shown,
// and a name the scene lacks fails the check in Shown. Its order is also the order of the names
// that ShownElements returns.
const char* const kElements[] = {"QteFail",    "QteSuccess", "Timer",      "QteButton1",
                                 "QteButton2", "QteButton3", "QteButton4", "Stick",
                                 "Mouse",      "Arrow",      "Sixaxis"};

class CHQuickTimeEventTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        // The order matters: the base SetUp has to prepare the data root before Save writes into
        // it, and the file has to exist before Load, which is given no path, reads it.
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        KdAnimatedObjectPool::Create();
        // The clock starts at 10 and not 0, so progress has to come from the time that passed and
        // not from the clock's absolute value.
        m_clock = 10.0f;
        Zaviz::setAnimationClock(m_clock);
        Save("UI/HQuickTimeEvent", "HQuickTimeEvent.ZAVZ", MakeHudScene);
        hud = std::make_unique<CHQuickTimeEvent>();
        ASSERT_TRUE(hud->Load(KdLoader::DefaultLoadOptions));
    }
    void TearDown() override
    {
        // SetUp can stop at a failed check before the screen exists, and GoogleTest still runs
        // TearDown then, hence the test for null. The screen is released before the object pool is
        // destroyed.
        if (hud)
            hud->Release();
        hud.reset();
        // The animation clock is global, so it is put back for the tests that follow.
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        MediaDataRoot::TearDown();
    }
    void Frame(float seconds)
    {
        // The clock is absolute, so the step is added to a running total and set before the update
        // that reads it.
        m_clock += seconds;
        Zaviz::setAnimationClock(m_clock);
        hud->UpdateAnimations(true);
    }
    bool Shown(const char* name) const
    {
        PNode* node = hud->FindNode(name);
        // A missing node fails the test but doesn't crash it: the check is not fatal and the
        // return below tests the pointer again.
        EXPECT_NE(node, nullptr) << name;
        return node && node->isEnabled();
    }
    std::vector<std::string> ShownElements() const
    {
        std::vector<std::string> shown;
        for (const char* name : kElements) {
            if (Shown(name))
                shown.push_back(name);
        }
        return shown;
    }
    const char* Playing(const char* object) const
    {
        KdAnimatedObject* animated = hud->FindAnimatedObject(object);
        Zaviz::PAnimation* animation = animated ? animated->GetCurrentAnimation() : nullptr;
        // An object can still have a current animation while its index is negative; that counts as
        // not playing. The empty string stands for a missing object, no animation and a stopped
        // one alike, so the callers can compare without testing for null.
        return animation && animated->GetCurrentIndex() >= 0 ? animation->getName() : "";
    }

    std::unique_ptr<CHQuickTimeEvent> hud;
    float m_clock = 0.0f;
    RecordingLog m_log;
};

TEST_F(CHQuickTimeEventTest, EachDeviceShowsItsPrompt)
{
    struct Case {
        const char* label;
        bool pad;
        const char* kind;
        const char* direction;
        const char* command;
        const char* shown;
        const char* animation;
    };
    // The kind picks the element, then the direction or the command refines it. "QteTranslation"
    // with "Right" on a pad gives Stick playing "Stick_Right", while "QteButton" with "QteButton2"
    // gives the element of that name playing its "Press" clip.
    const Case cases[] = {
        {"a pad button", true, "QteButton", "", "QteButton2", "QteButton2", "QteButton2_Press"},
        {"a pad movement: the left stick", true, "QteTranslation", "Right", "", "Stick", "Stick_Right"},
        {"a pad shake: the right stick", true, "QteSensorShake", "", "", "Stick", "Stick_Shake"},
        {"a mouse movement", false, "QteTranslation", "Right", "", "Mouse", "Mouse_Right"},
        {"a mouse shake", false, "QteSensorShake", "", "", "Mouse", "Mouse_Shake"},
        {"the arrow keys", false, "MultipleChoice", "Up", "", "Arrow", "Arrow_Up"},
        {"a click: nothing", false, "ValidationManipulation", "", "", nullptr, ""},
        {"no pattern: nothing", true, "SensorRotation", "", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The rig is built for each case, since the device it sets up decides between the stick
        // and the mouse for the same kind.
        qorvtest::PatternRig rig("pads 1\n", c.pad ? std::vector<const char*>{"DeviceTypeMouse=0"}
                                                   : std::vector<const char*>{});
        CInputPatternRefWin32 reference;
        reference.Set(c.kind, c.direction, c.command);
        hud->Appear();
        // The same screen serves all the cases, so this also shows that nothing of the previous
        // prompt is left once the screen appears again.
        EXPECT_EQ(ShownElements(), std::vector<std::string>{});
        EXPECT_TRUE(hud->IsVisible());
        hud->ShowPrompt(reference, c.direction, c.command);
        // Comparing the whole list catches a second element shown beside the right one, which a
        // check of the one name would miss.
        EXPECT_EQ(ShownElements(), c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        if (c.shown) {
            EXPECT_STREQ(Playing(c.shown), c.animation);
        }
        hud->Disappear();
        // The reference is cleared while the rig it was set under still exists; the rig goes at
        // the end of the iteration.
        reference.Clear();
    }
}

TEST_F(CHQuickTimeEventTest, TheTimerLastsTheInputTimeAndAFeedbackHidesTheScreenOncePlayed)
{
    hud->Appear();
    // The argument is in milliseconds: 6000 stretches the one-second clip over six seconds.
    hud->StartTimer(6000.0f);
    KdAnimatedObject* timer = hud->FindAnimatedObject("Timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(hud->GetCurrentFeedback(), timer);
    EXPECT_EQ(ShownElements(), std::vector<std::string>{"Timer"});
    // One second of the clock plays a sixth of the timer's second.
    Frame(0.5f);
    Frame(0.5f);
    EXPECT_NEAR(timer->GetProgress(), 1.0f / 6.0f, 0.02f);
    // Paused it stands still; resumed it keeps the input time's pace.
    hud->SetPaused(true);
    Frame(1.0f);
    // A second passes on the clock during the pause and the progress must not move.
    EXPECT_NEAR(timer->GetProgress(), 1.0f / 6.0f, 0.02f);
    hud->SetPaused(false);
    Frame(1.0f);
    // Two of the three seconds since the start count, which gives 2/6. A result near 3/6 would
    // mean that the paused second was caught up on resuming.
    EXPECT_NEAR(timer->GetProgress(), 2.0f / 6.0f, 0.02f);
    EXPECT_FALSE(hud->IsFeedbackDone());

    hud->ShowSuccess();
    KdAnimatedObject* success = hud->FindAnimatedObject("QteSuccess");
    EXPECT_EQ(hud->GetCurrentFeedback(), success);
    EXPECT_STREQ(Playing("QteSuccess"), "QteSuccess_Play");
    // Showing a feedback stops the timer, so the two don't run side by side.
    EXPECT_STREQ(Playing("Timer"), "");
    EXPECT_TRUE(Shown("QteSuccess"));
    // The clip lasts one second, and four half-second frames leave room to spare. The limit lets a
    // feedback that doesn't end fail at the next check instead of looping forever.
    for (int i = 0; i < 4 && hud->GetCurrentFeedback(); ++i)
        Frame(0.5f);
    EXPECT_EQ(hud->GetCurrentFeedback(), nullptr);
    EXPECT_FALSE(hud->IsVisible());
    EXPECT_FALSE(Shown("QteSuccess"));
    EXPECT_TRUE(hud->IsFeedbackDone());

    // The failure feedback, shown again.
    hud->Appear();
    hud->ShowFailure();
    EXPECT_EQ(ShownElements(), std::vector<std::string>{"QteFail"});
    EXPECT_STREQ(Playing("QteFail"), "QteFail_Play");
    hud->Disappear();
    // Disappear drops a feedback that is still playing, here right after it started.
    EXPECT_EQ(hud->GetCurrentFeedback(), nullptr);
}

TEST_F(CHQuickTimeEventTest, AScreenWithoutItsElementsShowsNothingAndKeepsGoing)
{
    // This scene has a root and nothing else, so every lookup of an element fails.
    Save("UI/HEmpty", "HEmpty.ZAVZ", [](Zaviz::PDatabase* database) {
        auto* sceneRoot = animtest::make<Zaviz::PRootNode>(database, "SceneRoot");
        EXPECT_EQ(database->addRootNode(sceneRoot), 0);
    });
    // The screen loaded by SetUp is let go first, and the same object then loads the other file.
    hud->Release();
    ASSERT_TRUE(hud->LoadFromFolder("UI/HEmpty", "HEmpty.ZAVZ", KdLoader::DefaultLoadOptions));
    qorvtest::PatternRig rig("pads 1\n", {"DeviceTypeMouse=0"});
    CInputPatternRefWin32 reference;
    reference.Set("QteButton", "", "QteButton1");
    hud->Appear();
    hud->ShowPrompt(reference, "", "QteButton1");
    hud->StartTimer(1000.0f);
    hud->ShowFailure();
    // A feedback that has no element counts as done straight away; otherwise a caller waiting for
    // its end would wait forever.
    EXPECT_TRUE(hud->IsFeedbackDone());
    hud->SetPaused(true);
    hud->SetPaused(false);
    hud->Disappear();
    reference.Clear();
}

} // namespace

} // namespace chquicktimeeventtest
