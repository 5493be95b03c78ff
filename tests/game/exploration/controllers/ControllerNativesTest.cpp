// The controllers built here as scripts see them: the exploration boot puts
// them in every container in place of the stand-ins, set 0 binds them to the
// kinds' globals, and each native reads its arguments in call order.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene/PNode.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/exploration/controllers/CControllerDiscreteRotation.h"
#include "game/exploration/controllers/CControllerDiscreteTranslation.h"
#include "game/exploration/controllers/CControllerInput.h"
#include "game/exploration/controllers/CControllerPicking.h"
#include "game/exploration/controllers/CControllerRumble.h"
#include "game/exploration/controllers/CControllerTexture.h"
#include "game/exploration/controllers/CControllerTimer.h"
#include "game/exploration/controllers/CControllerUpdate.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/ScriptFixture.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"

namespace {

using qorvtest::Arg;

// Each class has a global of the same name, and Call finds it through ControllerKindNames, so the
// names here must match that table. ListeningMachine puts this text ahead of its listener in the
// pack it loads. A method that a test calls has to be declared here.
const char* const kDeclarations = R"(extern class ControllerDiscreteRotation
  method IncrementDestinationAngle
  method Start
  method Stop
end
extern class ControllerDiscreteTranslation
  method Start
  method Stop
  method SetDestinationNode
  method SetTargetedNode
  method SetVelocity
end
extern class ControllerInput
  method Add
  method Remove
  method Start
  method Stop
  method SetTimeRequired
  method SetAccelerationRequired
  method SetSpeedLimit
  method SetAngleRequired
  method SetTolerance
  method GetStarted
  method GetCurrentDirection
  method GetCurrentUser
end
extern class ControllerTexture
  method AddTarget
  method RemoveTarget
  method LoadTexture
  method UnloadTexture
  method SetTexture
end
extern class ControllerRumble
  method LaunchRumble
end
extern class ControllerTimer
  method Prepare
  method Unprepare
  method Start
  method Stop
  method PrepareAndStart
  method StopAndUnprepare
  method SetDuration
  method Pause
  method GetTime
  method IsFinished
end
extern class ControllerUpdate
  method Start
  method Stop
end
global ControllerDiscreteRotation ControllerDiscreteRotation autonew
global ControllerDiscreteTranslation ControllerDiscreteTranslation autonew
global ControllerInput ControllerInput autonew
global ControllerTexture ControllerTexture autonew
global ControllerRumble ControllerRumble autonew
global ControllerTimer ControllerTimer autonew
global ControllerUpdate ControllerUpdate autonew
)";

// Tests go through the script globals and then look at the controllers directly, so a native that
// mixes up its arguments shows in the controller's state, its events or the log.
class ControllerNativesTest : public ::testing::Test {
protected:
    ControllerNativesTest()
    {
        m_scene.AddNode("Dial");
        m_scene.AddNode("Drawer");
        Zaviz::PNode* open = m_scene.AddNode("Open");
        // "Open" is placed 2 up the y axis as the goal for "Drawer", so a finished slide can be
        // read from the height alone.
        Matrix4 at = Matrix4::constructIdentity();
        at.setTranslation(Vector3::constructXYZ(0.0f, 2.0f, 0.0f));
        open->setLocalTransform(at);
        // The controllers first get their scene and machine, then the script globals are tied to
        // them. Call depends on both steps.
        m_container.OnSceneLoad(&m_scene, &m_vm);
        m_container.BindScriptGlobals(m_vm);
    }
    // Unloads in the destructor's body, while the scene and the machine are still alive as
    // members.
    ~ControllerNativesTest() override { m_container.OnSceneUnload(); }

    // Calls the method of the kind's global with the arguments in call order;
    // the result as text ("none" without one).
    std::string Call(int kind, const char* method, const std::vector<Arg>& args = {})
    {
        KdLSInstance* global = m_vm.Global(ControllerKindNames[kind]);
        EXPECT_NE(global, nullptr) << ControllerKindNames[kind];
        if (!global)
            return "no global";
        // The height of the stack before the call tells whether the native returned something. A
        // result is popped, so the stack is level again for the next call, and a native without a
        // result gives "none".
        const int32_t top = m_vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_vm, global, method, args)) << method;
        return m_vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_vm) : "none";
    }
    template <class T> T* Controller(int kind) { return dynamic_cast<T*>(m_container.GetController(kind)); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the update, so each Update sees a new step.
            m_clock.Advance();
            m_container.Update();
        }
    }

    qorvtest::FrameStep m_clock{100.0f};
    // Declared before the machine and the container, as members are built in this order: the
    // machine binds the natives that are installed when it is made. It is also destroyed after
    // them.
    qorvtest::KindNatives m_natives{{&CControllerDiscreteTranslation::Install,
                                     &CControllerDiscreteRotation::Install, &CControllerInput::Install,
                                     &CControllerTexture::Install, &CControllerRumble::Install,
                                     &CControllerUpdate::Install, &CControllerTimer::Install}};
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm{kDeclarations};
    ControllerContainer m_container{4, 1, 1};
};

TEST_F(ControllerNativesTest, TheDiscreteNativesTurnAndSlideTheirNodes)
{
    auto* rotation = Controller<CControllerDiscreteRotation>(ControllerKindDiscreteRotation);
    ASSERT_NE(rotation, nullptr);
    // Start only names the node, the axis and the speed. The turn itself is asked for by
    // IncrementDestinationAngle.
    EXPECT_EQ(Call(ControllerKindDiscreteRotation, "Start", {Arg::T("Dial"), Arg::T("Y"), Arg::F(900.0f)}),
              "none");
    EXPECT_EQ(Call(ControllerKindDiscreteRotation, "IncrementDestinationAngle", {Arg::F(-90.0f)}), "none");
    EXPECT_FALSE(m_container.IsIdle()) << "the container waits for the turn";
    Frames(3);
    EXPECT_TRUE(m_container.IsIdle());
    // A turn of -90 degrees from 0 is reported as 270 degrees, which is 1.5 pi or about 4.712, so
    // the angle is kept in radians and wrapped to a positive value.
    EXPECT_NEAR(rotation->GetNodeAngle(), 1.5f * 3.14159265f, 1e-3f);

    auto* translation = Controller<CControllerDiscreteTranslation>(ControllerKindDiscreteTranslation);
    ASSERT_NE(translation, nullptr);
    Call(ControllerKindDiscreteTranslation, "Start");
    Call(ControllerKindDiscreteTranslation, "SetTargetedNode", {Arg::T("Drawer")});
    Call(ControllerKindDiscreteTranslation, "SetVelocity", {Arg::F(10.0f)});
    // The destination comes last, when the node to move and its velocity are already set.
    Call(ControllerKindDiscreteTranslation, "SetDestinationNode", {Arg::T("Open")});
    Frames(4);
    EXPECT_TRUE(m_container.IsIdle());
    // The height must equal that of "Open", so the last step may not carry the node beyond its
    // goal.
    EXPECT_FLOAT_EQ(GetNodeWorldPosition(translation->GetTargetedNode()).y, 2.0f);
    // Nothing was taken from the record before, so this list covers both movements: one begin and
    // one end for each, in order, and no other event.
    EXPECT_EQ(m_vm.TakeHeard(),
              (std::vector<std::string>{"OnRotationBegin(Dial)", "OnRotationEnd(Dial)",
                                        "OnTranslationBegin(Drawer,Open)", "OnTranslationEnd(Drawer,Open)"}));
    Call(ControllerKindDiscreteTranslation, "Stop");
    Call(ControllerKindDiscreteRotation, "Stop");
    // One expression for both controllers; it fails if either of them is still started.
    EXPECT_FALSE(rotation->IsStarted() || translation->IsStarted());
}

TEST_F(ControllerNativesTest, TheTimerRumbleAndUpdateNativesReadTheirArgumentsInOrder)
{
    auto* timer = Controller<CControllerTimer>(ControllerKindTimer);
    ASSERT_NE(timer, nullptr);
    Call(ControllerKindTimer, "PrepareAndStart", {Arg::T("Fuse"), Arg::B(true), Arg::F(1.5f)});
    EXPECT_STREQ(timer->GetName(), "Fuse");
    // No frame has run yet and the time is already 1.5, so GetTime starts from the duration. A
    // count of elapsed time would read 0.
    EXPECT_EQ(Call(ControllerKindTimer, "GetTime"), "float 1.5");
    // While paused, two frames must leave the time at 1.5 and the timer unfinished.
    Call(ControllerKindTimer, "Pause", {Arg::B(true)});
    Frames(2);
    EXPECT_EQ(Call(ControllerKindTimer, "GetTime"), "float 1.5");
    EXPECT_EQ(Call(ControllerKindTimer, "IsFinished"), "bool false");
    // With a duration of 0 the timer is finished as soon as it starts, without waiting for a
    // frame.
    Call(ControllerKindTimer, "SetDuration", {Arg::F(0.0f)});
    Call(ControllerKindTimer, "Start");
    EXPECT_EQ(Call(ControllerKindTimer, "IsFinished"), "bool true");
    // The two checks below cover one half each: the timer is no longer started, and its name is
    // gone.
    Call(ControllerKindTimer, "StopAndUnprepare");
    EXPECT_FALSE(timer->IsStarted());
    EXPECT_STREQ(timer->GetName(), "");
    Call(ControllerKindTimer, "Prepare", {Arg::T("Again"), Arg::B(false), Arg::F(2.0f)});
    EXPECT_STREQ(timer->GetName(), "Again");
    Call(ControllerKindTimer, "Unprepare");
    EXPECT_STREQ(timer->GetName(), "");

    auto* rumble = Controller<CControllerRumble>(ControllerKindRumble);
    ASSERT_NE(rumble, nullptr);
    // The two motor flags differ, so swapped arguments would be noticed.
    Call(ControllerKindRumble, "LaunchRumble", {Arg::B(false), Arg::B(true), Arg::I(300)});
    EXPECT_TRUE(rumble->IsRumbling());
    EXPECT_FALSE(rumble->GetMotor1());
    EXPECT_TRUE(rumble->GetMotor2());
    EXPECT_EQ(rumble->GetDuration(), 300);
    // Suspending goes through the container and has to reach the rumble and end it.
    m_container.Suspend(true);
    EXPECT_FALSE(rumble->IsRumbling());

    Call(ControllerKindUpdate, "Start");
    Frames(1);
    // The list holds everything heard since the test began. The timer that finished above was
    // stopped before another frame ran, so no OnTimerFinished may appear in it.
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnUpdate()"});
    Call(ControllerKindUpdate, "Stop");
    Frames(1);
    // TakeHeard emptied the record above, so an empty list means that the frame after Stop sent
    // nothing.
    EXPECT_TRUE(m_vm.TakeHeard().empty());
}

TEST_F(ControllerNativesTest, TheInputAndTextureNativesReadTheirArgumentsInOrder)
{
    auto* input = Controller<CControllerInput>(ControllerKindInput);
    ASSERT_NE(input, nullptr);
    Call(ControllerKindInput, "Add", {Arg::T("Rotation"), Arg::T("Clockwise"), Arg::T("")});
    // An ASSERT, because the lines below use the reference at index 0.
    ASSERT_EQ(input->GetReferenceCount(), 1);
    EXPECT_STREQ(input->GetReference(0)->GetKindName(), "Rotation");
    EXPECT_STREQ(input->GetReference(0)->GetDirectionName(), "Clockwise");
    RecordingLog log;
    // Each setter finds its reference by the same three texts that were given to Add, with the
    // value as fourth argument. A silent log shows that the reference was found each time.
    for (const char* setter :
         {"SetTimeRequired", "SetAccelerationRequired", "SetSpeedLimit", "SetAngleRequired", "SetTolerance"})
        Call(ControllerKindInput, setter,
             {Arg::T("Rotation"), Arg::T("Clockwise"), Arg::T(""), Arg::F(1.0f)});
    // The message is built only when the check fails, that is when there is a line, so lines[0] is
    // not read from an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(Call(ControllerKindInput, "GetStarted"), "bool false");
    Call(ControllerKindInput, "Start");
    EXPECT_EQ(Call(ControllerKindInput, "GetStarted"), "bool true");
    // Nothing has been matched yet, which scripts see as an empty direction and user -1.
    EXPECT_EQ(Call(ControllerKindInput, "GetCurrentDirection", {Arg::T("Selection")}), "string \"\"");
    EXPECT_EQ(Call(ControllerKindInput, "GetCurrentUser"), "int -1");
    Call(ControllerKindInput, "Remove", {Arg::T("Rotation"), Arg::T("Clockwise"), Arg::T("")});
    EXPECT_EQ(input->GetReferenceCount(), 0);
    Call(ControllerKindInput, "Stop");
    EXPECT_EQ(Call(ControllerKindInput, "GetStarted"), "bool false");

    // The scene has no "Lid", and each of these five calls is refused. The messages quote the
    // arguments, which shows the order in which they were read. A refusal is only logged: the
    // script call itself still succeeds, as Call checks.
    Call(ControllerKindTexture, "AddTarget", {Arg::T("Lid"), Arg::T("diffuseMap")});
    Call(ControllerKindTexture, "LoadTexture", {Arg::T("../Glow")});
    Call(ControllerKindTexture, "SetTexture", {Arg::T("Lid"), Arg::T("diffuseMap"), Arg::T("Dark")});
    Call(ControllerKindTexture, "UnloadTexture", {Arg::T("Dark")});
    Call(ControllerKindTexture, "RemoveTarget", {Arg::T("Lid"), Arg::T("gloss")});
    const std::vector<std::string> expected = {
        "no render node \"Lid\"", "\"../Glow\" is not a file name", "no texture \"Dark\" is loaded",
        "no texture \"Dark\" is loaded", "no target (\"Lid\", \"gloss\")"};
    // Exactly five lines, one for each refused call, so the input calls since the last check must
    // have logged nothing. Asserting the size also keeps the index below within both lists.
    ASSERT_EQ(log.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(log.lines[i].find(expected[i]), std::string::npos) << log.lines[i];
}

TEST(ExplorationBootObjects, TheKindsBuiltHereReplaceEveryStandIn)
{
    // The kind table is shared by the whole program, so it is emptied before the boot objects fill
    // it and again at the end, to leave nothing for other tests.
    ControllerKindTable::Clear();
    CExplorationBootObjects::Install();
    // Made after Install, so that it can take its controllers from the filled table.
    ControllerContainer container(4, 1, 1);
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        EXPECT_EQ(dynamic_cast<CControllerStub*>(container.GetController(kind)), nullptr)
            << ControllerKindNames[kind];
        EXPECT_NE(ControllerKindTable::GetRegistrar(kind), nullptr) << ControllerKindNames[kind];
        // A controller's index has to equal the kind it is stored under.
        EXPECT_EQ(container.GetController(kind)->GetIndex(), kind);
    }
    // The spare sets lend real timers too.
    EXPECT_NE(dynamic_cast<CControllerTimer*>(container.GetSet(3)->GetController(ControllerKindTimer)),
              nullptr);
    EXPECT_NE(dynamic_cast<CControllerPicking*>(container.GetSet(3)->GetController(ControllerKindPicking)),
              nullptr);
    ControllerKindTable::Clear();
}

} // namespace
