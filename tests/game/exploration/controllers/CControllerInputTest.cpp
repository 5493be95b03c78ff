// The input controller on a scripted pad: the guide hint combined from the
// references' gestures, events of every reference checked in a frame even
// when an event removes one, references added while started waiting for the
// next start, nothing stepped under a pop-up, the limits of the request
// table and the reference pool, and the end of a mode giving every
// reference back.
#include "game/exploration/controllers/CControllerInput.h"

#include <gtest/gtest.h>

#include "framework/media/KdInputManager.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuidePools.h"
#include "game/exploration/controllers/CGuideGestureSet.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"
#include "tests/game/exploration/controllers/InputRig.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollerinputtest {

namespace {

using Heard = std::vector<std::string>;
const char* const kPad = "DeviceTypeMouse=0";

// The script side: the controller as a global the listener's code can call.
const char* const kDeclarations = R"(extern class ControllerInput
  method Add
  method Remove
  method Stop
end
global ControllerInput ControllerInput autonew
)";

// Listener code calling a method of the controller with three texts.
std::string CallInput(const char* method, const char* kind, const char* direction, const char* command)
{
    // Arguments are pushed last to first: the first is on top.
    return std::string("  this\n  load ControllerInput\n  str \"") + command + "\"\n  str \"" + direction +
           "\"\n  str \"" + kind + "\"\n  call 3 " + method + "\n";
}

class CControllerInputTest : public ::testing::Test {
protected:
    explicit CControllerInputTest(const std::string& script = "pads 1\n",
                                  const std::vector<qorvtest::EventBody>& bodies = {})
        : m_input(script, {kPad}), m_vm(kDeclarations, bodies)
    {
        m_vm.SetGlobalNativeData("ControllerInput", &m_controller);
        m_controller.Init(&m_scene, &m_vm);
    }

    // One frame of input, then the controller's update.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_input.Frame();
            m_clock.Advance();
            m_controller.Update();
        }
    }

    qorvtest::FrameStep m_clock{100.0f};
    qorvtest::InputRig m_input;
    qorvtest::KindNatives m_natives{{&CControllerInput::Install}};
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm;
    CControllerInput m_controller;
};

TEST_F(CControllerInputTest, TheGuideHintCombinesTheReferencesGestures)
{
    struct Reference {
        const char* kind;
        const char* direction;
        const char* command;
    };
    struct Case {
        const char* label;
        std::vector<Reference> references;
        bool hasCommand;
        int32_t gesture;
    };
    const Case cases[] = {
        {"none held", {}, false, CGuideGestureSet::kNoGesture},
        {"left and right",
         {{"Translation", "Left", ""}, {"Translation", "Right", ""}},
         true,
         CGuideGestureSet::kLeftRight},
        {"with up, three directions",
         {{"Translation", "Left", ""}, {"Translation", "Right", ""}, {"Translation", "Up", ""}},
         true,
         CGuideGestureSet::kNoCombination},
        {"both rotations",
         {{"Rotation", "Clockwise", ""}, {"Rotation", "CounterClockwise", ""}},
         true,
         CGuideGestureSet::kRotate},
        {"a first button has no gesture",
         {{"Button", "", "Validation"}, {"Translation", "Left", ""}},
         true,
         CGuideGestureSet::kNoGesture},
    };
    for (const Case& c : cases) {
        for (const Reference& r : c.references)
            ASSERT_TRUE(m_controller.QueueAdd(r.kind, r.direction, r.command)) << c.label;
        int command = -7;
        int gesture = -7;
        m_controller.GetGuideSlot(command, gesture);
        EXPECT_EQ(command != -1, c.hasCommand) << c.label;
        EXPECT_EQ(gesture, c.gesture) << c.label;
        for (const Reference& r : c.references)
            ASSERT_TRUE(m_controller.QueueRemove(r.kind, r.direction, r.command)) << c.label;
        EXPECT_EQ(m_controller.GetReferenceCount(), 0) << c.label;
    }
}

TEST_F(CControllerInputTest, TheButtonGuideShowsTheCombinedHint)
{
    CGuidePools::Create();
    {
        CGuideGroupParam group;
        m_controller.QueueAdd("Translation", "Left", "");
        m_controller.QueueAdd("Translation", "Right", "");
        ASSERT_TRUE(group.AddControllerSlot(&m_controller, "Turn", GuideSlotLayout_NormalRight));
        ASSERT_EQ(group.GetSlotCount(), 1);
        EXPECT_EQ(group.GetSlotParam(0)->GetGesture(), CGuideGestureSet::kLeftRight);
        int command = -1;
        int gesture = -1;
        m_controller.GetGuideSlot(command, gesture);
        EXPECT_EQ(group.GetSlotParam(0)->GetCommand(), command);
    }
    CGuidePools::Destroy();
}

class InputPressTest : public CControllerInputTest {
protected:
    // The pad's A pressed on frames 1 and 4.
    InputPressTest()
        : CControllerInputTest("pads 1\n1 pad0 button 0 down\n2 pad0 button 0 up\n4 pad0 button 0 down\n")
    {
    }
};

TEST_F(InputPressTest, AReferenceAddedWhileStartedStartsAtTheNextStart)
{
    m_controller.QueueStart();
    m_controller.QueueAdd("Button", "", "Validation");
    Frame(); // Idle: Watching from now
    EXPECT_TRUE(m_controller.IsWatching());
    Frame(2);
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "its patterns were never started";
    m_controller.QueueStart();
    Frame(2);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnInputMatched(Button,,Validation)"});
}

class InputScriptTest : public CControllerInputTest {
protected:
    InputScriptTest()
        : CControllerInputTest("pads 1\n1 pad0 button 0 down\n1 pad0 button 1 down\n",
                               {{"OnInputMatched", CallInput("Remove", "Button", "", "Cancel")}})
    {
    }
};

TEST_F(InputScriptTest, AReferenceRemovedByAnEarlierOneIsStillCheckedThatFrame)
{
    m_controller.QueueAdd("Button", "", "Validation");
    m_controller.QueueAdd("Button", "", "Cancel");
    m_controller.QueueStart();
    RecordingLog log;
    Frame(2);
    EXPECT_EQ(m_vm.TakeHeard(),
              (Heard{"OnInputMatched(Button,,Validation)", "OnInputMatched(Button,,Cancel)"}));
    ASSERT_EQ(m_controller.GetReferenceCount(), 1);
    EXPECT_STREQ(m_controller.GetReference(0)->GetCommandName(), "Validation");
    // Both events asked for the same remove: the second found nothing left.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("no reference (\"Button\", \"\", \"Cancel\") to remove"), std::string::npos)
        << log.lines[0];
}

class InputFloodTest : public CControllerInputTest {
protected:
    // Each match asks for nine adds, more than the table holds.
    static std::string NineAdds()
    {
        std::string code;
        for (int i = 0; i < 9; ++i)
            code += CallInput("Add", "Button", "", "Cancel");
        return code;
    }
    InputFloodTest()
        : CControllerInputTest("pads 1\n1 pad0 button 0 down\n", {{"OnInputMatched", NineAdds()}})
    {
    }
};

TEST_F(InputFloodTest, ANinthPendingRequestIsRefused)
{
    m_controller.QueueAdd("Button", "", "Validation");
    m_controller.QueueStart();
    RecordingLog log;
    Frame(2);
    EXPECT_EQ(m_controller.GetReferenceCount(), 1 + CControllerInput::kMaxRequests);
    EXPECT_EQ(m_controller.GetPendingRequestCount(), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("8 requests wait already"), std::string::npos) << log.lines[0];
}

class InputPopUpTest : public CControllerInputTest {
protected:
    // The left stick pushed left from frame 1 on.
    InputPopUpTest() : CControllerInputTest("pads 1\n1 pad0 axis x -255\n") {}
};

TEST_F(InputPopUpTest, UnderAPopUpNothingIsSteppedAndABegunGestureGoesOnAfter)
{
    m_controller.QueueAdd("QteTranslation", "", "");
    EXPECT_TRUE(m_controller.SetTimeRequired("QteTranslation", "", "", 0.3f));
    m_controller.QueueStart();
    Frame(2);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnInputBegin(QteTranslation,,)"});
    m_scene.m_canInteract = false;
    Frame(5);
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    m_scene.m_canInteract = true;
    // Held for 0.3 s of frames that were stepped: two more, then the match.
    Frame(2);
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    Frame();
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnInputMatched(QteTranslation,,)"});
}

bool Logged(const RecordingLog& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(CControllerInputTest, TheTwentyReferencesAndTheDirectionQueryShareThePool)
{
    // Half buttons, half stick turns: every reference gets its pattern.
    const auto add = [this](int i) {
        return i % 2 == 0 ? m_controller.QueueAdd("Button", "", "Validation")
                          : m_controller.QueueAdd("Rotation", "Clockwise", "");
    };
    RecordingLog log;
    for (int i = 0; i < CControllerInput::kMaxReferences; ++i)
        add(i);
    EXPECT_TRUE(log.lines.empty());
    add(0);
    EXPECT_EQ(m_controller.GetReferenceCount(), CControllerInput::kMaxReferences);
    EXPECT_TRUE(Logged(log, "20 references are held; (\"Button\", \"\", \"Validation\") is not added"));
    EXPECT_EQ(m_controller.GetCurrentDirection("Selection"), -1);
    EXPECT_TRUE(Logged(log, "every reference is held; no direction for \"Selection\""));
    // Names that match nothing are refused.
    EXPECT_FALSE(m_controller.SetTolerance("Button", "", "Cancel", 1.0f));
    EXPECT_TRUE(Logged(log, "SetTolerance: no reference (\"Button\", \"\", \"Cancel\")"));
    m_controller.QueueRemove("Rotation", "Left", "");
    EXPECT_TRUE(Logged(log, "no reference (\"Rotation\", \"Left\", \"\") to remove"));
    EXPECT_EQ(m_controller.GetReferenceCount(), CControllerInput::kMaxReferences);

    m_controller.QueueStart();
    m_controller.SetModeActive(false);
    EXPECT_EQ(m_controller.GetReferenceCount(), CControllerInput::kMaxReferences) << "the context goes on";
    m_scene.m_finishWanted = true;
    m_controller.SetModeActive(false);
    EXPECT_EQ(m_controller.GetReferenceCount(), 0);
    EXPECT_FALSE(m_controller.IsStarted());
    EXPECT_EQ(CInputPatternManager::GetInstance()->GetActiveUser(), -1);
    // Every reference and every pattern came back: twenty can be added again.
    for (int i = 0; i < CControllerInput::kMaxReferences; ++i)
        add(i);
    ASSERT_EQ(m_controller.GetReferenceCount(), CControllerInput::kMaxReferences);
    for (int i = 0; i < CControllerInput::kMaxReferences; ++i)
        EXPECT_EQ(m_controller.GetReference(i)->GetCount(), 1) << i;
}

TEST(CControllerInputDirection, TheDirectionHeldIsAskedOfABorrowedReference)
{
    qorvtest::FrameStep clock{100.0f};
    qorvtest::InputRig keyboard("0 key 0xD0 down\n"); // the down arrow, with keyboard and mouse
    keyboard.Frame();
    CControllerInput controller;
    EXPECT_EQ(controller.GetCurrentDirection("Selection"), KdInputManager::kDown);
    EXPECT_STREQ(KdInputManager::GetDirectionName(controller.GetCurrentDirection("Selection")), "Down");
    EXPECT_EQ(controller.GetCurrentDirection("Rotation"), -1) << "no direction on that kind";
    EXPECT_EQ(controller.GetCurrentDirection(nullptr), -1);
    EXPECT_EQ(controller.GetReferenceCount(), 0);
}

} // namespace

} // namespace ccontrollerinputtest
