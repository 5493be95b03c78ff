// The world camera on a written world with real animated views: the state
// sequence of a view change with its events and their parameters, the clip
// on the view's object and on "Root", pause during a transition only, a
// missing clip, a missing view object or camera, the same view, and a view
// id longer than the field.
#include "game/exploration/world/CWorldCamera.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/network/PAnimationClock.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMultiAnimObject.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cworldcameratest {

using namespace animtest;

namespace {

double FrameDuration(void*)
{
    return 0.1;
}

// The condition and body names must begin with the "view" passed to TriggerCode, which supplies
// the functions the two triggers refer to. The two string parameters are the world id and the view
// id, which is why a recorded event reads "OnEnterView W1 View1".
const std::string kPack = R"(
machine sceWorld
  trigger OnEnterView @viewCond @viewBody
  trigger OnExitView @viewCond @viewBody
end
global sceWorld sceWorld autonew
code
)" + continuoustest::TriggerCode("view", {"string", "string"});

// The answers come from plain fields, so a test can change them between two updates of the camera.
// The pointers are borrowed from the fixture, and a null resource stands for a host without a
// scene.
class FakeHost : public CWorldCamera::Host {
public:
    KdMultiAnimObject* GetWorldResource() override { return resource; }
    const char* GetWorldId() override { return "W1"; }
    bool IsWorldOnTop() override { return onTop; }
    KdLSVirtualMachineQORV* GetWorldMachine() override { return machine; }

    KdMultiAnimObject* resource = nullptr;
    KdLSVirtualMachineQORV* machine = nullptr;
    bool onTop = true;
};

class CWorldCameraTest : public ::testing::Test {
protected:
    // The pool must exist before AddObject acquires from it, and the scene gets its database
    // before nodes are made in it. The script is loaded before its global "sceWorld" can be made
    // active.
    void SetUp() override
    {
        ASSERT_TRUE(startMediaEngine());
        // The clock is set by hand and moves no further by itself, so the later values 20, 21.5
        // and 22 are absolute times counted against this 10.
        Zaviz::setAnimationClock(10.0f);
        KdAnimatedObject::SetFrameDurationSource(&FrameDuration, nullptr);
        KdAnimatedObjectPool::Create();
        m_database = std::make_unique<ScopedDatabase>("World");
        m_scene.SetDatabase(m_database->get());
        std::string error;
        ASSERT_TRUE(m_machine.LoadSource(kPack, error)) << error;
        m_machine.SetGlobalActive("sceWorld", true);
        m_host.resource = &m_scene;
        m_host.machine = &m_machine;
    }
    void TearDown() override
    {
        // The scene lets go of its objects while the database holding their nodes and the pool
        // they came from still exist.
        m_scene.Unload();
        m_database.reset();
        KdAnimatedObjectPool::Destroy();
        // The duration source and the clock are global to the process; without this reset the next
        // test would inherit them.
        KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
        Zaviz::setAnimationClock(0.0f);
    }

    // The camera is looked up by its Collada name, which equals the view id. The node's own name
    // differs ("View1Camera" for "View1"), so a lookup by the wrong name would show.
    Zaviz::PCameraNode* AddCamera(const std::string& view)
    {
        auto* camera = make<Zaviz::PCameraNode>(m_database->get(), (view + "Camera").c_str());
        setColladaName(m_database->get(), camera, view);
        return camera;
    }

    // An animated object named after `collada` with one-second clips
    // "<collada>_<clip>" for each clip.
    KdAnimatedObject* AddObject(const std::string& collada, const std::vector<std::string>& clips)
    {
        using namespace Zaviz;
        PDatabase* database = m_database->get();
        PNode* root = make<PNode>(database, (collada + "Node").c_str());
        setColladaName(database, root, collada);
        PNode* bone = make<PNode>(database, (collada + "Bone").c_str());
        // The clips move this bone and find it by name, so its name must match the one given to
        // makeMoveClip below.
        root->addChild(bone);
        auto* set = make<PAnimationSet>(database, (collada + "Set").c_str());
        // A clip is stored with its object's prefix, as "View1_View1ToView2", while the tests look
        // it up as "View1ToView2".
        for (const std::string& clip : clips)
            set->addAnimation(makeMoveClip(database, collada + "_" + clip, collada + "Bone", {0, 10}));
        set->rebuild();
        root->addUserData(set, nullptr);
        KdAnimatedObject* object = KdAnimatedObjectPool::GetInstance()->Acquire();
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // object is initialised and its network built before the scene receives it.
        EXPECT_TRUE(object->Init(root));
        EXPECT_TRUE(object->InstantiateNetwork());
        EXPECT_TRUE(m_scene.AddAnimatedObject(object));
        return object;
    }

    // The camera in View1, in view.
    void StartInView1(CWorldCamera& camera)
    {
        // Start leads to EnterView, and one Update with the world on top leads on to InView.
        camera.SetNextViewId("View1");
        camera.Start();
        camera.Update();
        ASSERT_TRUE(camera.IsInView());
        // Drops the OnEnterView raised for View1, so the record begins with what the test does
        // next.
        m_machine.events.clear();
    }

    // Looks for a part of a line among the lines logged since the fixture was made; the log is not
    // emptied between steps.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : m_log.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<ScopedDatabase> m_database;
    KdMultiAnimObject m_scene;
    continuoustest::EventMachine m_machine;
    FakeHost m_host;
    RecordingLog m_log;
};

} // namespace

TEST_F(CWorldCameraTest, AViewChangeExitsPlaysTheClipOnTheViewAndRootThenEntersTheNextView)
{
    Zaviz::PCameraNode* camera1 = AddCamera("View1");
    Zaviz::PCameraNode* camera2 = AddCamera("View2");
    KdAnimatedObject* view1 = AddObject("View1", {"View1ToView2"});
    KdAnimatedObject* root = AddObject("Root", {"View1ToView2"});
    CWorldCamera camera(&m_host);

    camera.SetNextViewId("View1");
    camera.Start();
    // Start binds the camera and makes the view current by itself, before the first Update.
    EXPECT_TRUE(camera.IsInEnterView());
    EXPECT_EQ(m_scene.GetCamera(), camera1);
    EXPECT_STREQ(camera.GetCurrentViewId(), "View1");
    m_host.onTop = false;
    camera.Update();
    EXPECT_TRUE(camera.IsInEnterView()) << "waits until the world is on top";
    m_host.onTop = true;
    camera.Update();
    EXPECT_TRUE(camera.IsInView());
    camera.Update();
    EXPECT_TRUE(camera.IsInView()) << "nothing to change";

    // The call just stores the id. The next Update finds it different from the current one and
    // goes to ExitView, and the Update after that starts the transition.
    camera.SetNextViewId("View2");
    camera.Update();
    EXPECT_TRUE(camera.IsInExitView());
    camera.Update();
    ASSERT_TRUE(camera.IsInTransition());
    EXPECT_EQ(camera.GetViewObject(), view1);
    EXPECT_EQ(camera.GetRootObject(), root);
    EXPECT_EQ(view1->GetCurrentAnimation(), view1->FindAnimation("View1ToView2"));
    EXPECT_EQ(root->GetCurrentAnimation(), root->FindAnimation("View1ToView2"));
    EXPECT_EQ(m_scene.GetCamera(), camera1) << "the old view stays bound during the clip";

    // Pausing freezes the clip; the clip does not end while paused.
    camera.SetPaused(true);
    // The clip started at 10 and lasts one second, so at 20 it would be long over if the pause had
    // not held it.
    Zaviz::setAnimationClock(20.0f);
    camera.Update();
    EXPECT_TRUE(camera.IsInTransition()) << "paused";
    camera.SetPaused(false);
    // From the resume at 20 to 21.5 is 1.5 seconds, longer than the whole clip, so this update
    // ends the transition.
    Zaviz::setAnimationClock(21.5f);
    camera.Update();
    EXPECT_TRUE(camera.IsInEnterView());
    EXPECT_EQ(camera.GetViewObject(), nullptr);
    EXPECT_EQ(m_scene.GetCamera(), camera2);
    EXPECT_STREQ(camera.GetCurrentViewId(), "View2");
    camera.Update();
    EXPECT_TRUE(camera.IsInView());

    // The exit names the view being left and the entry the new one. The transition between them
    // raises no event.
    const std::vector<std::string> expected = {"OnEnterView W1 View1", "OnExitView W1 View1",
                                               "OnEnterView W1 View2"};
    EXPECT_EQ(m_machine.events, expected);

    // Pausing outside a transition leaves the objects alone.
    ASSERT_TRUE(view1->PlayAnimation(view1->FindAnimation("View1ToView2"), true, false));
    // The clip was restarted at 21.5 and is read at 22, so a progress above zero shows that this
    // pause did not hold it.
    camera.SetPaused(true);
    Zaviz::setAnimationClock(22.0f);
    EXPECT_GT(view1->GetProgress(), 0.0f) << "not frozen in view";
    camera.Stop();
    EXPECT_TRUE(camera.IsIdle());
}

// The clip's name joins the two view ids, "View1" + "To" + "View2". The view's object is asked for
// it first, and without it there Root's clip stays unused.
TEST_F(CWorldCameraTest, TheClipPlaysOnRootOnlyWhenTheViewObjectHasItAndAMissingClipTakesOneUpdate)
{
    AddCamera("View1");
    AddCamera("View2");
    KdAnimatedObject* view1 = AddObject("View1", {"Idle"});
    KdAnimatedObject* root = AddObject("Root", {"View1ToView2"});
    CWorldCamera camera(&m_host);
    StartInView1(camera);

    camera.SetNextViewId("View2");
    camera.Update();
    camera.Update();
    ASSERT_TRUE(camera.IsInTransition());
    EXPECT_EQ(camera.GetTransitionClip(), nullptr);
    EXPECT_NE(view1->GetCurrentAnimation(), view1->FindAnimation("Idle"));
    EXPECT_NE(root->GetCurrentAnimation(), root->FindAnimation("View1ToView2"))
        << "a clip only on Root is not played";
    // The clock still stands at 10, so it is the missing clip and not elapsed time that ends the
    // transition.
    camera.Update();
    EXPECT_TRUE(camera.IsInEnterView()) << "one update without a clip";
    EXPECT_STREQ(camera.GetCurrentViewId(), "View2");
}

TEST_F(CWorldCameraTest, AViewWithoutObjectOrCameraIsEnteredAtTheNextUpdateWithALogLine)
{
    Zaviz::PCameraNode* camera1 = AddCamera("View1");
    CWorldCamera camera(&m_host);
    StartInView1(camera);

    // View1 has a camera but no animated object, so leaving it already finds nothing to play.
    // "Nowhere" lacks a camera as well.
    camera.SetNextViewId("Nowhere");
    camera.Update();
    camera.Update();
    ASSERT_TRUE(camera.IsInTransition());
    EXPECT_TRUE(Logged("no animated object"));
    camera.Update();
    EXPECT_TRUE(camera.IsInEnterView());
    EXPECT_EQ(m_scene.GetCamera(), camera1) << "no camera named Nowhere: the scene keeps its camera";
    EXPECT_TRUE(Logged("no camera node"));
    EXPECT_STREQ(camera.GetCurrentViewId(), "Nowhere");
    camera.Update();
    EXPECT_TRUE(camera.IsInView()) << "the view is current all the same: no endless change";

    // Without a scene at all.
    m_host.resource = nullptr;
    camera.SetNextViewId("View1");
    // Three updates take the camera from InView through ExitView and Transition to EnterView, the
    // same pace as with a scene.
    for (int i = 0; i < 3; ++i)
        camera.Update();
    EXPECT_TRUE(camera.IsInEnterView());
    EXPECT_STREQ(camera.GetCurrentViewId(), "View1");
}

TEST_F(CWorldCameraTest, ALongViewIdIsCutAndTerminated)
{
    CWorldCamera camera(&m_host);
    // The id is exactly as long as the field, one character too many because the terminator needs
    // a place. Of n characters n - 1 remain.
    const std::string longId(CWorldCamera::kViewIdSize, 'v');
    camera.SetNextViewId(longId.c_str());
    EXPECT_EQ(std::string(camera.GetNextViewId()), longId.substr(0, CWorldCamera::kViewIdSize - 1));
    // A null id empties the field instead of keeping the previous id.
    camera.SetNextViewId(nullptr);
    EXPECT_STREQ(camera.GetNextViewId(), "");
}

} // namespace cworldcameratest
