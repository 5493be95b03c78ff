// The button guide on screen, driven frame by frame over a real context
// tree with a recording HUD: which context's hints show, how groups stack,
// slide, fade and rebuild, and that stopping gives everything back.
#include "game/menus/guide/CGuideManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/menus/guide/CGuideLayoutUI.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/game/menus/guide/RecordingGuideHud.h"
#include "tests/support/game/FrameStep.h"

namespace {

using guidetest::RecordingGuideHud;
using guidetest::RecordingSlot;

// The maker is a plain function without arguments, so this global is how the fixture gets hold of
// the HUD that the manager received.
RecordingGuideHud* g_hud = nullptr;

IGuideHud* MakeRecordingHud()
{
    g_hud = new RecordingGuideHud();
    return g_hud;
}

// A guided context of the tree with a layout of its own.
struct GuidedContext {
    // The layout keeps to this context and the context gets the address of the layout, so the
    // object must stay where it is in memory. It starts enabled; tests that need it off switch it
    // off.
    GuidedContext(RecordingContext& context) : context(context), layout(&context)
    {
        context.SetGuideLayout(&layout);
        layout.SetEnabled(true);
    }
    // The context outlives this object, so the layout is taken off it before the member is
    // destroyed.
    ~GuidedContext() { context.SetGuideLayout(nullptr); }

    // An enabled group of hints, each (command, text, gesture) in slot layout 0.
    CGuideGroupParam* AddGroup(const char* name, int alignment, int anchor, int effect, int hints)
    {
        // Hint number n gets command n, the text "Hint<n>" and gesture -1, which shows no gesture
        // picture. The group is enabled after its slots are in, so the guide finds it complete.
        CGuideGroupParam* group = layout.AddGroup(name, alignment, anchor, effect, nullptr);
        for (int index = 0; index < hints; ++index)
            group->AddSlot(index, ("Hint" + std::to_string(index)).c_str(), -1, 0);
        group->SetEnabled(true);
        return group;
    }

    RecordingContext& context;
    CGuideLayoutParam layout;
};

// Builds on the context tree of the base class. Tests make guided contexts, put them on the stack
// with Stand, start the guide and advance it with Frames; the recording HUD then shows what was
// taken, placed and given back.
class CGuideManagerTest : public ContextTreeTest {
protected:
    CGuideManagerTest()
    {
        CGuidePools::Create();
        // The maker must be set before Load, because the HUD is read from the global right after
        // it.
        CGuideManager::SetHudMaker(&MakeRecordingHud);
        guide = KdCreateSingleton<CGuideManager>();
        guide->Load();
        hud = g_hud;
    }
    ~CGuideManagerTest() override
    {
        // The manager goes first, while layouts and pools still exist. The guided contexts are
        // cleared by hand because members are destroyed after this body, which would be too late
        // for the pools. The contexts themselves belong to the base class and are still alive
        // here.
        KdDestroySingleton<CGuideManager>();
        CGuideManager::SetHudMaker(nullptr);
        guided.clear();
        CGuidePools::Destroy();
    }

    GuidedContext& MakeGuided(const char* name)
    {
        // Held by unique_ptr so that the returned reference, and the layout address known to the
        // context, stay valid when the vector grows.
        guided.push_back(std::make_unique<GuidedContext>(Make(name)));
        return *guided.back();
    }
    void Frames(int count = 1)
    {
        for (int frame = 0; frame < count; ++frame) {
            clock.Advance();
            guide->Update();
        }
    }
    // The hints on screen, in the order the HUD holds them.
    std::vector<const RecordingSlot*> Shown() const
    {
        // The pointers lead into the HUD's own slots, so a list taken once shows later changes
        // too. Take a new list after a rebuild, when other slots may be in use.
        std::vector<const RecordingSlot*> shown;
        for (const RecordingSlot& slot : hud->slots)
            if (slot.taken)
                shown.push_back(&slot);
        return shown;
    }
    bool Logged(const std::string& part) const
    {
        for (const std::string& line : log.lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    CGuideGroupUI* GroupUI(int index) const { return guide->GetLayoutUI()->GetGroupUI(index); }
    // Nothing of the guide's pools or the HUD's is out.
    void ExpectAllBack(const char* label) const
    {
        EXPECT_EQ(guide->GetGroupUIUsedCount(), 0u) << label;
        EXPECT_EQ(guide->GetSlotUIUsedCount(), 0u) << label;
        EXPECT_EQ(hud->TakenSlots(), 0) << label;
        EXPECT_EQ(hud->TakenAnchors(), 0) << label;
        EXPECT_EQ(guide->GetLayoutUI()->GetGroupCount(), 0) << label;
    }

    qorvtest::FrameStep clock{100.0f}; // a 300 ms effect takes three frames
    CGuideManager* guide = nullptr;
    // Not owned here. The test of Unload reads it before the call and not after.
    RecordingGuideHud* hud = nullptr;
    std::vector<std::unique_ptr<GuidedContext>> guided;
};

// The steps of 55 are one hint of 40 and the gap of 15: 40, 95, 150 going up from the bottom.
// TopLeft and TopRight start at 0 and go down. TopCenter also starts at 0 but goes up.
TEST_F(CGuideManagerTest, HintsStackFifteenUnitsApartUpwardsOrDownwardsByAlignment)
{
    struct Case {
        const char* label;
        int alignment;
        float x;
        float z[3];
    };
    const Case cases[] = {
        {"BottomRight", 3, -100.0f, {40.0f, 95.0f, 150.0f}}, {"TopLeft", 0, 0.0f, {0.0f, -55.0f, -110.0f}},
        {"TopRight", 1, -100.0f, {0.0f, -55.0f, -110.0f}},   {"TopCenter", 2, -50.0f, {0.0f, 55.0f, 110.0f}},
        {"BottomCenter", 4, -50.0f, {40.0f, 95.0f, 150.0f}}, {"BottomLeft", 5, 0.0f, {40.0f, 95.0f, 150.0f}},
    };
    GuidedContext& owner = MakeGuided("owner");
    Stand({&owner.context});
    guide->Start();
    for (const Case& c : cases) {
        owner.layout.RemoveAllGroups();
        owner.AddGroup("Main", c.alignment, GuideAnchor_BottomRight, GuideEffect_Slide, 3);
        // One frame is enough although the slide has just begun: the slide moves the anchor, and
        // the positions checked here are relative to it.
        Frames();
        const std::vector<const RecordingSlot*> shown = Shown();
        ASSERT_EQ(shown.size(), 3u) << c.label;
        for (int index = 0; index < 3; ++index) {
            EXPECT_FLOAT_EQ(shown[index]->position.x, c.x) << c.label << " hint " << index;
            EXPECT_FLOAT_EQ(shown[index]->position.z, c.z[index]) << c.label << " hint " << index;
            EXPECT_EQ(shown[index]->parent, GroupUI(0)->GetAnchorInstance()) << c.label;
            EXPECT_EQ(shown[index]->text, "Hint" + std::to_string(index)) << c.label << ": the key as text";
        }
        // Gives the group back at once, so the next alignment is built from nothing and not as a
        // change to the old group.
        guide->Stop();
        guide->Start();
    }
}

TEST_F(CGuideManagerTest, AnEnabledLayoutAppearsAtTheNextUpdateAndADisabledOneLeavesThenTheHudHides)
{
    GuidedContext& owner = MakeGuided("owner");
    owner.layout.SetEnabled(false);
    owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 1);
    Stand({&owner.context});
    guide->Start();
    Frames(2);
    EXPECT_FALSE(guide->IsShowing()) << "a disabled layout is not shown";
    EXPECT_FALSE(hud->visible);

    owner.layout.SetEnabled(true);
    Frames();
    EXPECT_TRUE(guide->IsShowing());
    EXPECT_TRUE(guide->IsBusy());
    EXPECT_TRUE(hud->visible);
    const Vector3 place = RecordingGuideHud::TemplatePosition(GuideAnchor_BottomRight);
    // A slide in runs from the place minus this offset to the place itself, and a slide out runs
    // the same way back.
    const Vector3 offset = GuideSlideOffsets[GuideAnchor_BottomRight];
    auto anchorX = [&] { return hud->anchors[0].position.x; };
    EXPECT_FLOAT_EQ(anchorX(), place.x - offset.x) << "the slide in starts off its place";
    Frames(3);
    EXPECT_FLOAT_EQ(anchorX(), place.x);
    EXPECT_TRUE(guide->GetLayoutUI()->IsShown());
    guide->Render();
    EXPECT_EQ(hud->renders, 1);

    // Closing the context switches its layout off through the services.
    CContextGuideServices::Get()->SetLayoutEnabled(&owner.context, false);
    EXPECT_FALSE(owner.layout.IsEnabled());
    Frames(2); // the layout sees it, then the group starts out
    EXPECT_TRUE(GroupUI(0)->IsDisappearing());
    // The frame that starts an effect shows it at time 0, so the anchor has not moved yet.
    EXPECT_FLOAT_EQ(anchorX(), place.x);
    Frames(2);
    EXPECT_TRUE(hud->visible) << "200 ms into the 300 ms slide out";
    EXPECT_NEAR(anchorX(), place.x - offset.x * 2.0f / 3.0f, 1e-3f);
    // Reaches 300 ms. The same update ends the slide, gives the slots and the anchor back and
    // hides the HUD.
    Frames();
    EXPECT_FLOAT_EQ(anchorX(), place.x - offset.x);
    EXPECT_FALSE(hud->visible);
    EXPECT_FALSE(guide->IsShowing());
    EXPECT_FALSE(guide->IsBusy());
    ExpectAllBack("after leaving");
    guide->Render();
    EXPECT_EQ(hud->renders, 1) << "nothing drawn while nothing shows";
}

// A context's script builds its layout on the loading thread: the guide
// leaves that layout alone until the load has ended.
TEST_F(CGuideManagerTest, AnEnabledLayoutWaitsForItsContextsLoadToEnd)
{
    GuidedContext& owner = MakeGuided("owner");
    owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 1);
    Stand({&owner.context});
    owner.context.loading = true;
    guide->Start();
    Frames(2);
    EXPECT_FALSE(guide->IsShowing());
    // The layout itself is enabled, yet the manager reports it as off for as long as the context
    // is loading.
    EXPECT_FALSE(CGuideManager::IsLayoutEnabled(&owner.context));
    EXPECT_EQ(guide->GetGroupUIUsedCount(), 0u);

    owner.context.loading = false;
    Frames();
    EXPECT_TRUE(guide->IsShowing());
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(CGuideManagerTest, ARebuiltGroupSlidesOutAndBackWhileATextOrSelectionChangeHasNoEffect)
{
    GuidedContext& owner = MakeGuided("owner");
    CGuideGroupParam* group = owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 2);
    Stand({&owner.context});
    guide->Start();
    // One frame builds the group and starts the slide, and three more complete its 300 ms.
    Frames(4);
    ASSERT_TRUE(GroupUI(0)->IsShown());
    const float place = RecordingGuideHud::TemplatePosition(GuideAnchor_BottomRight).x;

    // Changes to a hint that exists are taken over in place at the next update. Changing the set
    // of hints, as further down, needs the whole group to leave and return.
    group->GetSlotParam(1)->SetTextId("Other");
    group->GetSlotParam(0)->SetSelected(true);
    Frames();
    std::vector<const RecordingSlot*> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]->text, "Other");
    EXPECT_TRUE(shown[0]->selectionVisible);
    EXPECT_FALSE(shown[1]->selectionVisible);
    EXPECT_TRUE(GroupUI(0)->IsShown()) << "no effect for a text or a selection";
    EXPECT_FLOAT_EQ(hud->anchors[0].position.x, place);
    group->GetSlotParam(0)->SetSelected(false);
    Frames();
    EXPECT_FALSE(shown[0]->selectionVisible);

    // All three calls happen between two updates, so the guide never sees the group switched off;
    // it finds a group that was rebuilt. The old hints slide out before the new one is built.
    group->DisableAndUnbuild();
    group->AddSlot(5, "Back", -1, 0);
    group->SetEnabled(true);
    Frames();
    EXPECT_TRUE(GroupUI(0)->IsDisappearing());
    // The slide out ends and the slide in begins in the same update, so the anchor stands at the
    // starting point of the slide and the new hint is already in place.
    Frames(3);
    EXPECT_TRUE(GroupUI(0)->IsAppearing()) << "out, then straight back in";
    shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text, "Back");
    EXPECT_EQ(shown[0]->icon, RecordingGuideHud::IconOf(5));
    EXPECT_FLOAT_EQ(hud->anchors[0].position.x, place - GuideSlideOffsets[GuideAnchor_BottomRight].x);
    Frames(3);
    EXPECT_TRUE(GroupUI(0)->IsShown());
    EXPECT_FLOAT_EQ(hud->anchors[0].position.x, place);
}

// The first frame starts the fade at 0 and the second reaches 100 of 300 ms, a third. Switching
// the group off there does not turn the fade round: alpha goes on to two thirds and 1, and the
// fade out starts one frame later.
TEST_F(CGuideManagerTest, AGroupDisabledWhileAppearingFinishesItsEffectThenLeaves)
{
    GuidedContext& owner = MakeGuided("owner");
    CGuideGroupParam* group = owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Fade, 1);
    Stand({&owner.context});
    guide->Start();
    Frames(2);
    ASSERT_TRUE(GroupUI(0)->IsAppearing());
    EXPECT_NEAR(Shown()[0]->alpha, 1.0f / 3.0f, 1e-5f) << "the fade in, a third through";
    group->SetEnabled(false);
    Frames();
    EXPECT_TRUE(GroupUI(0)->IsAppearing());
    EXPECT_NEAR(Shown()[0]->alpha, 2.0f / 3.0f, 1e-5f);
    Frames();
    EXPECT_TRUE(GroupUI(0)->IsShown());
    EXPECT_FLOAT_EQ(Shown()[0]->alpha, 1.0f);
    Frames();
    EXPECT_TRUE(GroupUI(0)->IsDisappearing());
    Frames(3);
    EXPECT_TRUE(GroupUI(0)->IsHidden());
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(guide->IsShowing()) << "the layout itself stays";
}

// Kind 7 gets no effect object. Two frames are 200 ms, less than a 300 ms effect needs, so being
// shown and hidden by then proves that no time was spent on one.
TEST_F(CGuideManagerTest, EffectKindsOtherThanSlideAndFadeShowAndHideAtOnce)
{
    GuidedContext& owner = MakeGuided("owner");
    CGuideGroupParam* group = owner.AddGroup("Main", 3, GuideAnchor_BottomRight, 7, 1);
    Stand({&owner.context});
    guide->Start();
    Frames(2);
    EXPECT_TRUE(GroupUI(0)->IsShown());
    EXPECT_EQ(GroupUI(0)->GetEffect(), nullptr);
    group->SetEnabled(false);
    Frames(2);
    EXPECT_TRUE(GroupUI(0)->IsHidden());
    EXPECT_EQ(hud->TakenSlots(), 0);
}

TEST_F(CGuideManagerTest, AFloatingGroupSlidesAroundItsOwnPoint)
{
    GuidedContext& owner = MakeGuided("owner");
    CGuideGroupParam* group = owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 1);
    // Replaces the corner given to AddGroup. When its slide in is over, the anchor stands one
    // floating offset away from the group's point, while a corner anchor ends exactly on its
    // place.
    ASSERT_TRUE(group->SetAnchor("Auto(2,3)"));
    Stand({&owner.context});
    guide->Start();
    Frames(4);
    const Vector3& point = group->GetFloatingPosition();
    EXPECT_FLOAT_EQ(hud->anchors[0].position.x, point.x - GuideSlideOffsets[GuideAnchor_Floating].x);
    EXPECT_FLOAT_EQ(hud->anchors[0].position.z, point.z - GuideSlideOffsets[GuideAnchor_Floating].z);
}

TEST_F(CGuideManagerTest, SwitchingContextsAndGuideContinuity)
{
    GuidedContext& below = MakeGuided("below");
    GuidedContext& above = MakeGuided("above");
    below.AddGroup("Below", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 1);
    above.AddGroup("Above", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 2);
    Stand({&below.context});
    guide->Start();
    Frames(4);
    EXPECT_EQ(guide->GetLayoutUI()->GetCurrentContext(), &below.context);

    // Covered, the group is no longer visible: it starts out at once.
    manager->PushTop(above.context.GetChildIndex(), true);
    // One frame to start the slide out and three to finish it. The layout of the upper context is
    // not taken up before the next update.
    Frames(4);
    EXPECT_EQ(guide->GetLayoutUI()->GetCurrentContext(), nullptr) << "the old layout leaves first";
    EXPECT_TRUE(Shown().empty());
    Frames();
    EXPECT_EQ(guide->GetLayoutUI()->GetCurrentContext(), &above.context);
    Frames(3);
    EXPECT_EQ(Shown().size(), 2u);

    // With continuity on, the upper context passes the guide on to the guided context below it.
    // The twelve frames leave room for one layout to slide out and the other to slide in. The
    // single hint left is the lower context's, as the upper one has two.
    above.context.SetGuideContinuity(true);
    EXPECT_EQ(guide->GetGuidedContext(ContextRequestKind_Guided), &below.context);
    EXPECT_EQ(guide->GetGuidedContext(ContextRequestKind_Any), &below.context);
    Frames(12);
    EXPECT_EQ(guide->GetLayoutUI()->GetCurrentContext(), &below.context);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0]->text, "Hint0");

    manager->Pop(1, true, true);
    EXPECT_EQ(guide->GetGuidedContext(ContextRequestKind_Guided), &above.context)
        << "with no guided context below, its own";
}

// Start without a standing context leaves the guide idle, and Stop must cope with that too. The
// loop then stops in the middle of the effects and after them: 3 and 2 hints make 5 slots, on 2
// anchors, and all are back at once without waiting for a slide or fade.
TEST_F(CGuideManagerTest, StopGivesEverythingBackInAnyState)
{
    GuidedContext& owner = MakeGuided("owner");
    owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 3);
    owner.AddGroup("Side", 0, GuideAnchor_TopLeft, GuideEffect_Fade, 2);
    guide->Start();
    Frames();
    guide->Stop();
    EXPECT_TRUE(guide->GetLayoutUI()->IsIdle());
    ExpectAllBack("stopped in Idle");

    // A layout of no group still shows the HUD until stopped.
    GuidedContext& empty = MakeGuided("empty");
    Stand({&empty.context});
    guide->Start();
    Frames();
    EXPECT_TRUE(hud->visible);
    guide->Stop();
    EXPECT_FALSE(hud->visible);
    manager->PopTop();

    Stand({&owner.context});
    for (int frames : {1, 2, 5}) { // appearing, appearing, shown
        guide->Start();
        Frames(frames);
        EXPECT_EQ(hud->TakenSlots(), 5) << frames;
        EXPECT_EQ(hud->TakenAnchors(), 2) << frames;
        guide->Stop();
        ExpectAllBack(("stopped after " + std::to_string(frames)).c_str());
        EXPECT_FALSE(hud->visible);
        EXPECT_FALSE(guide->IsShowing());
        Frames();
        EXPECT_EQ(hud->TakenSlots(), 0) << "nothing updates once stopped";
    }
}

// The HUD has six copies of slot layout 0, so the seventh hint is refused. The group goes on with
// six, and the refused one leaves nothing taken after Stop.
TEST_F(CGuideManagerTest, HintsBeyondTheHudsCopiesAreNotShownAndLogged)
{
    GuidedContext& owner = MakeGuided("owner");
    owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 7);
    Stand({&owner.context});
    guide->Start();
    Frames(4);
    EXPECT_EQ(Shown().size(), 6u);
    EXPECT_EQ(GroupUI(0)->GetSlotCount(), 6);
    EXPECT_TRUE(Logged("CGuideSlotUI::Build: no free hint of slot layout 0"));
    guide->Stop();
    ExpectAllBack("after the refused hint");
}

TEST_F(CGuideManagerTest, GesturesAndIconsOfAHint)
{
    GuidedContext& owner = MakeGuided("owner");
    // Built without the helper because the gestures differ. The three hints are an icon alone, an
    // icon with a gesture beside it, and a command for which the gesture picture takes the icon's
    // place.
    CGuideGroupParam* group = owner.layout.AddGroup("Main", 3, GuideAnchor_BottomRight, 1, nullptr);
    group->AddSlot(0, "Plain", -1, 0);
    group->AddSlot(0, "Gesture", 4, 0);
    group->AddSlot(RecordingGuideHud::kReplacingCommand, "Replaced", 4, 0);
    group->SetEnabled(true);
    Stand({&owner.context});
    guide->Start();
    Frames();
    const std::vector<const RecordingSlot*> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0]->gestureVisible);
    EXPECT_EQ(shown[0]->gesture, nullptr);
    EXPECT_TRUE(shown[0]->iconVisible);
    EXPECT_EQ(shown[0]->icon, RecordingGuideHud::IconOf(0));
    EXPECT_TRUE(shown[1]->gestureVisible);
    EXPECT_EQ(shown[1]->gesture, RecordingGuideHud::GestureOf(4));
    EXPECT_TRUE(shown[1]->iconVisible) << "the gesture beside the icon";
    EXPECT_TRUE(shown[2]->gestureVisible);
    EXPECT_FALSE(shown[2]->iconVisible) << "the gesture picture shows the input itself";
    EXPECT_EQ(shown[2]->icon, nullptr);
}

TEST_F(CGuideManagerTest, UnloadGivesTheHudBackAndTheManagerServesContexts)
{
    EXPECT_EQ(CContextGuideServices::Get(), guide);
    GuidedContext& owner = MakeGuided("owner");
    owner.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, 2);
    Stand({&owner.context});
    guide->Start();
    Frames(2);
    EXPECT_EQ(hud->loads, 1);
    EXPECT_EQ(hud->updates, 2);
    EXPECT_EQ(hud->TakenSlots(), 2);
    // Called without Stop while the group is still sliding in, so Unload has to give back the
    // slots and groups by itself. The update and render after it must cope with there being no
    // HUD.
    guide->Unload();
    EXPECT_EQ(guide->GetHud(), nullptr);
    EXPECT_EQ(guide->GetSlotUIUsedCount(), 0u);
    EXPECT_EQ(guide->GetGroupUIUsedCount(), 0u);
    EXPECT_FALSE(guide->IsShowing());
    Frames(); // nothing loaded: nothing runs
    guide->Render();
}

} // namespace
