// The focus controller: its set-up by scene kind, the script events its
// focus's notifications become, the natives as a scene's script calls them
// through the controller container, and what it does idle, with an unknown
// grid or when its screen closes.
#include "game/exploration/controllers/CControllerFocus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/TemplateScene.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollerfocustest {

namespace {

// Stands in for the game around the focus controller: a scene whose flags decide menu or
// mini-game, input and closing, and whose grid container holds the grid the focus works on. The
// fixture loads a small script pack into a recording machine, so events pass from the focus
// through the controller to the script's handlers, which print their parameters into a record the
// tests compare. Calls also go the other way, from script triggers through the natives to the
// controller. Pools and the kind table are shared by the program, so the fixture builds them first
// and takes them down in a fixed order.
class FakeScene : public IControllerScene {
public:
    Zaviz::PDatabase* GetDatabase() override { return nullptr; }
    const char* GetFolder() override { return "UI/IPopupQuit"; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return interact; }
    bool IsOwnerFinishedWanted() override { return finishing; }
    CGridContainer* GetGridContainer() override { return &grids; }
    const KdResource* GetResource() override { return nullptr; }
    bool IsMenuScene() override { return menu; }
    const char* GetOwnerName() override { return "IPopupQuit"; }

    // Holds cells taken from the grid pools, so it must be unloaded before those pools are
    // destroyed.
    CGridContainer grids;
    bool interact = true;
    bool finishing = false;
    bool menu = false;
};

// Every focus event prints its name and parameters; "OnShow" drives the
// natives as a screen's script would.
const char* const kPack = R"(
extern class ControllerFocus
  method PrepareAndStartSingleObject
  method StopAndUnprepare
  method SetSound
  method GetFocusedElementId
  method GetFocusedElementX
  method GetGrid
  method AddTextElement
end
extern class DebugConsole
  method Print
end
machine aeaDebugFocus
  trigger OnShow @yes @show
  trigger OnHide @yes @hide
  trigger OnQuery @yes @query
  trigger OnPrepareFocus @takeOne @one
  trigger OnEnterFocus @takeTwo @two
  trigger OnExitFocus @takeTwo @two
  trigger OnValidateFocus @takeTwo @two
  trigger OnCancelFocus @takeTwo @two
  trigger OnBeyondElementRange @takeFour @four
end
global ControllerFocus ControllerFocus autonew
global DebugConsole console autonew
global Convert convert autonew
global aeaDebugFocus aeaDebugFocus autonew
code
yes:
  open
  bool true
  close
  return
takeOne:
  open
  local string g
  store g
  bool true
  close
  return
takeTwo:
  open
  local string g
  store g
  local string id
  store id
  bool true
  close
  return
takeFour:
  open
  local string g
  store g
  local string id
  store id
  local int x
  store x
  local int y
  store y
  bool true
  close
  return
one:
  open
  local string g
  store g
  this
  load console
  this
  load g
  call 1 Print
  close
  return
two:
  open
  local string g
  store g
  local string id
  store id
  this
  load console
  this
  load g
  call 1 Print
  this
  load console
  this
  load id
  call 1 Print
  close
  return
four:
  open
  local string g
  store g
  local string id
  store id
  local int x
  store x
  local int y
  store y
  this
  load console
  this
  load id
  call 1 Print
  this
  load console
  this
  load convert
  this
  load x
  call 1 IntToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load y
  call 1 IntToString
  call 1 Print
  close
  return
show:
  open
  this
  load ControllerFocus
  str Click
  str Change
  call 2 SetSound
  this
  load ControllerFocus
  str Menu
  call 1 PrepareAndStartSingleObject
  this
  load console
  this
  load ControllerFocus
  call 0 GetFocusedElementId
  call 1 Print
  close
  return
hide:
  open
  this
  load ControllerFocus
  call 0 StopAndUnprepare
  close
  return
query:
  open
  this
  load console
  this
  load ControllerFocus
  call 0 GetGrid
  call 1 Print
  this
  load console
  this
  load convert
  this
  load ControllerFocus
  call 0 GetFocusedElementX
  call 1 IntToString
  call 1 Print
  close
  return
)";

class ControllerFocusTest : public ::testing::Test {
protected:
    ControllerFocusTest()
    {
        CGridPools::CreateGridPools();
        CreateFocusElementPools();
        // The table is global; clearing it before Install keeps kinds left by another test out of
        // the container built below.
        ControllerKindTable::Clear();
        CControllerFocus::Install();
        ControllerContainerNatives::Install();
        m_container = std::make_unique<ControllerContainer>(1, 8, 8);
    }
    // Works from the users to what they use: the container with its controllers goes first, then
    // the machine its globals were bound to, then the global tables, and the pools last.
    ~ControllerFocusTest() override
    {
        m_container.reset();
        m_vm.Unload();
        ControllerKindTable::Clear();
        // Takes back the entry that installing the container natives set, so a later test does not
        // find them registered.
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
        // The scene is a member and outlives this body, so its grids have to give up their cells
        // here, while the pools still exist.
        m_scene.grids.Unload();
        DestroyFocusElementPools();
        CGridPools::DestroyGridPools();
    }

    // A row of text cells "a", "b", "c" in the scene's grid "Menu".
    void MakeMenu()
    {
        CGrid* grid = m_scene.grids.AddGrid("Menu");
        // A fatal assertion in a helper returns from the helper only; the calling test goes on and
        // would fail later at its own checks.
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->SetSize(CVectorInt2(3, 1)));
        const char* ids[] = {"a", "b", "c"};
        for (int32_t x = 0; x < 3; ++x) {
            // The cells come from the pools the fixture created, so this cannot run before
            // CreateGridPools.
            CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
            cell->SetNode(m_nodes.AddNode(ids[x]));
            // This is the name scripts get back: focusing the cell at x 1 makes the events carry
            // "b".
            cell->SetNamedProperty("Id", ids[x]);
            grid->SetCell(x, 0, cell);
        }
    }

    // The container's set 0 on the scene, its globals bound, the pack loaded.
    CControllerFocus* Load()
    {
        std::string error;
        // The pack has to be loaded before the globals are bound below, since it declares the
        // script global through which the natives are called.
        EXPECT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        // Events raised through the machine reach active machines only.
        m_vm.SetGlobalActive("aeaDebugFocus", true);
        m_container->OnSceneLoad(&m_scene, &m_vm);
        m_container->BindScriptGlobals(m_vm);
        // The cast gives null if another type sits under this kind, which is why callers assert on
        // the result before using it.
        auto* controller = dynamic_cast<CControllerFocus*>(m_container->GetController(ControllerKindFocus));
        EXPECT_NE(controller, nullptr);
        return controller;
    }

    // Looks for part of a line in everything logged since the fixture was made; nothing empties
    // the log between steps of a test.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : m_log.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Declared first so that it is made before the other members and destroyed after them.
    RecordingLog m_log;
    qorvtest::TemplateScene m_nodes{"FocusController"};
    FakeScene m_scene;
    qorvtest::RecordingGameMachine m_vm;
    // Made once the kind table has the focus controller.
    std::unique_ptr<ControllerContainer> m_container;
};

TEST_F(ControllerFocusTest, TheSceneKindSetsValidationAndSounds)
{
    struct Case {
        bool menu;
        bool validation;
        const char* change;
        const char* validate;
    } cases[] = {
        {true, true, "Menu_Change", "Menu_Validate"},
        {false, false, "MiniGameInteraction_Default_Change", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu ? "menu scene" : "mini-game scene");
        // Built directly, without the container, and fresh for each case, so no setting from the
        // previous scene kind carries over.
        CControllerFocus controller(4, 4);
        // The controller first sees the scene in Init, so the kind must be set before that call.
        m_scene.menu = c.menu;
        controller.Init(&m_scene, &m_vm);
        const CGridFocus& focus = controller.GetFocus();
        EXPECT_EQ(controller.IsMenuScene(), c.menu);
        EXPECT_EQ(focus.IsValidationEnabled(), c.validation);
        EXPECT_STREQ(focus.GetSoundGroup(CGridFocus::kSoundChange), "Common");
        EXPECT_STREQ(focus.GetSoundName(CGridFocus::kSoundChange), c.change);
        EXPECT_STREQ(focus.GetSoundGroup(CGridFocus::kSoundValidate), "Common");
        EXPECT_STREQ(focus.GetSoundName(CGridFocus::kSoundValidate), c.validate);
        EXPECT_EQ(controller.GetIndex(), ControllerKindFocus);
        EXPECT_TRUE(controller.IsIdle());
    }
}

TEST_F(ControllerFocusTest, FocusEventsBecomeScriptEvents)
{
    MakeMenu();
    CControllerFocus* controller = Load();
    ASSERT_NE(controller, nullptr);
    // Column 1 is the cell "b", the middle one, so a focus wrongly placed at the first cell would
    // show in the record.
    ASSERT_TRUE(controller->PrepareAndStart("Menu", 1, 0));
    CGridFocus& focus = controller->GetFocus();
    // The record mixes two sources in order: the machine writes a line for each trigger raised,
    // and the handler then prints its parameters, the grid first and the element second.
    const std::vector<std::string> started = {"trigger aeaDebugFocus::OnPrepareFocus", "print Menu",
                                              "trigger aeaDebugFocus::OnEnterFocus", "print Menu", "print b"};
    EXPECT_EQ(m_vm.GetRecord(), started);

    struct Case {
        int32_t code;
        CVectorInt2 vector;
        bool finishing;
        std::vector<std::string> record;
    } cases[] = {
        {kGridFocusEventValidated,
         {0, 0},
         false,
         {"trigger aeaDebugFocus::OnValidateFocus", "print Menu", "print b"}},
        {kGridFocusEventCancelled,
         {0, 0},
         false,
         {"trigger aeaDebugFocus::OnCancelFocus", "print Menu", "print b"}},
        {kGridFocusEventCountdown, {0, 0}, false, {}},
        {kGridFocusEventBeyondRange,
         {-1, 0},
         false,
         {"trigger aeaDebugFocus::OnBeyondElementRange", "print b", "print -1", "print 0"}},
        {kGridFocusEventExited,
         {0, 0},
         false,
         {"trigger aeaDebugFocus::OnExitFocus", "print Menu", "print b"}},
        {kGridFocusEventExited, {0, 0}, true, {}},
    };
    // The test calls the notification itself in place of the focus, so the focus stays on "b" for
    // all cases. The handler for going beyond the range receives the grid name too but prints only
    // the element and the two vector parts, hence "b", -1 and 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Drops the lines of the start or of the previous case, so that an empty expected record
        // really means no event was raised.
        m_vm.ClearRecord();
        // The exit is sent twice with only this flag changed: it reaches the script in an ordinary
        // scene and is swallowed when the owner is finishing.
        m_scene.finishing = c.finishing;
        controller->OnFocusEvent(&focus, c.code, c.vector);
        EXPECT_EQ(m_vm.GetRecord(), c.record);
    }
    m_scene.finishing = false;
    m_container->OnSceneUnload();
}

TEST_F(ControllerFocusTest, ScriptsDriveTheFocusThroughItsNatives)
{
    MakeMenu();
    // Set before Load, because loading the scene is what hands it to the controller.
    m_scene.menu = true;
    CControllerFocus* controller = Load();
    ASSERT_NE(controller, nullptr);
    int command = 0;
    int gesture = 0;
    // Both variables start at 0, so reading -1 and -2 afterwards shows that the call wrote them
    // even with nothing prepared.
    controller->GetGuideSlot(command, gesture);
    EXPECT_EQ(command, -1);
    EXPECT_EQ(gesture, -2);

    // Nothing prepared: the queries answer "" and -1.
    EXPECT_TRUE(m_vm.CallOn("aeaDebugFocus", "OnQuery"));
    // OnQuery prints the grid and then the column, so the column is the last record and the grid
    // the one before it.
    EXPECT_EQ(m_vm.GetRecord().back(), "print -1");
    EXPECT_EQ(m_vm.GetRecord()[m_vm.GetRecord().size() - 2], "print ");

    m_vm.ClearRecord();
    // The handler sets the sound, prepares and starts the focus, then prints the focused id; "a"
    // as the last line shows that the native had started it at the first cell by the time it
    // returned.
    EXPECT_TRUE(m_vm.CallOn("aeaDebugFocus", "OnShow"));
    EXPECT_EQ(m_vm.GetRecord().back(), "print a");
    const CGridFocus& focus = controller->GetFocus();
    EXPECT_EQ(focus.GetCurrent(), CVectorInt2(0, 0));
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeStarted);
    // The change sound belongs to the screen's own group.
    EXPECT_STREQ(focus.GetSoundGroup(CGridFocus::kSoundChange), "IPopupQuit");
    // The script passes the sound's name first and its kind second, so "Click" ends up as the
    // change sound.
    EXPECT_STREQ(focus.GetSoundName(CGridFocus::kSoundChange), "Click");
    controller->GetGuideSlot(command, gesture);
    // Compared through the lookup functions rather than as numbers, so reordering the guide tables
    // does not break the test.
    EXPECT_EQ(command, FindGuideCommand("SelectionControl"));
    EXPECT_EQ(gesture, FindGuideGesture("LeftRight"));

    EXPECT_TRUE(m_vm.CallOn("aeaDebugFocus", "OnHide"));
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeIdle);
    // Being stopped and not being started are asked separately, since the controller offers a
    // query for each.
    EXPECT_TRUE(controller->IsStopped());
    EXPECT_FALSE(controller->IsStarted());

    // Prepared but not started: StopAndUnprepare from a script does nothing.
    ASSERT_TRUE(controller->Prepare("Menu", 0, 0, true, true));
    EXPECT_TRUE(m_vm.CallOn("aeaDebugFocus", "OnHide"));
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModePrepared);
    // The script call left the focus prepared, so the C++ side has to unprepare it before the
    // scene is unloaded.
    controller->Unprepare();
    m_container->OnSceneUnload();
}

TEST_F(ControllerFocusTest, AnUnknownGridIsRefusedAndAClosingScreenTakesItsFocusDown)
{
    MakeMenu();
    CControllerFocus* controller = Load();
    ASSERT_NE(controller, nullptr);
    // Both ways in are tried with a missing grid, and the mode is checked after the two, so
    // neither may leave anything half prepared.
    EXPECT_FALSE(controller->PrepareAndStart("Nope", 0, 0));
    EXPECT_FALSE(controller->Prepare("Nope", 0, 0, true, true));
    EXPECT_TRUE(Logged("CControllerFocus::PrepareAndStart: the scene has no grid \"Nope\""));
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeIdle);
    EXPECT_FALSE(controller->IsStarted());

    // A mode left while the screen keeps going changes nothing.
    ASSERT_TRUE(controller->PrepareAndStart("Menu", 2, 0));
    controller->SetModeActive(false);
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeStarted);
    // Closing: no exit event, the focus stopped and its elements given back.
    m_vm.ClearRecord();
    // The same call that did nothing a moment ago now takes the focus down; this flag is the one
    // thing changed between them.
    m_scene.finishing = true;
    controller->SetModeActive(false);
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeIdle);
    EXPECT_TRUE(controller->IsStopped());
    EXPECT_TRUE(m_vm.GetRecord().empty());
    EXPECT_EQ(controller->GetFocus().GetElement(CVectorInt2(0, 0)), nullptr);

    // A scene unloaded with its focus prepared gives the elements back too.
    m_scene.finishing = false;
    // The earlier closing gave the elements back, so preparing again also shows that the
    // controller can be used once more after it.
    ASSERT_TRUE(controller->Prepare("Menu", 0, 0, true, true));
    // Reaches the started state in two steps, where the other tests use PrepareAndStart, and
    // unloading has to undo this path as well.
    controller->StartAt(0, 0);
    m_container->OnSceneUnload();
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeIdle);
    EXPECT_EQ(controller->GetFocus().GetElement(CVectorInt2(0, 0)), nullptr);
    EXPECT_EQ(CGridPools::CountUsed(3), 0);

    // A menu still playing when the program ends is unloaded after the
    // element pools are gone: its focus is left without reading them.
    m_container->OnSceneLoad(&m_scene, &m_vm);
    // The controller pointer is still good after the unload, because the container keeps its
    // controllers and here serves a second load with the same one.
    ASSERT_TRUE(controller->PrepareAndStart("Menu", 1, 0));
    // Clears the prepare and enter events of this start, so the empty record checked at the end
    // speaks for the unload alone.
    m_vm.ClearRecord();
    // Only the element pools go here; the grid pools and the grid stay. The unload that follows
    // must therefore reset the focus without giving elements back.
    DestroyFocusElementPools();
    m_container->OnSceneUnload();
    // Made again because the fixture's destructor destroys these pools and expects them to exist.
    CreateFocusElementPools();
    EXPECT_EQ(controller->GetMode(), CControllerFocus::kModeIdle);
    EXPECT_FALSE(controller->IsStarted());
    EXPECT_TRUE(m_vm.GetRecord().empty()) << "no exit event";
}

TEST_F(ControllerFocusTest, TheFocusReadsInputOnlyWhileTheContextLetsThePlayerInteract)
{
    CControllerFocus controller(2, 2);
    controller.Init(&m_scene, &m_vm);
    EXPECT_TRUE(controller.AcceptsInput());
    // The controller asks the scene at each call and keeps no copy, so changing the flag is
    // enough, with no new Init.
    m_scene.interact = false;
    EXPECT_FALSE(controller.AcceptsInput());
    // Back in the foreground a validation is taken again.
    controller.GetFocus().SetAcceptedCommand(CGridFocus::kAcceptedValidation);
    // Interaction is still off at this point, so clearing the accepted command does not depend on
    // it.
    controller.SetForeground(true);
    EXPECT_EQ(controller.GetFocus().GetAcceptedCommand(), CGridFocus::kAcceptedNone);
}

TEST_F(ControllerFocusTest, TheButtonGuideTakesTheFocusHintOnlyWhileAFocusIsPrepared)
{
    MakeMenu();
    CControllerFocus* controller = Load();
    ASSERT_NE(controller, nullptr);
    // The guide pools belong to this test alone, not to the fixture, so it has to destroy them
    // itself.
    CGuidePools::Create();
    CGuideGroupParam* group = CGuidePools::TakeGroup("test");
    ASSERT_NE(group, nullptr);
    // Nothing is prepared yet, so the controller has no guide slot to offer and the group refuses
    // it.
    EXPECT_FALSE(group->AddControllerSlot(controller, "Select", GuideSlotLayout_NormalRight));
    ASSERT_TRUE(controller->PrepareAndStart("Menu", 0, 0));
    EXPECT_TRUE(group->AddControllerSlot(controller, "Select", GuideSlotLayout_NormalRight));
    // A count of 1 after two tries shows that the refused one left no slot behind, and it guards
    // the reads of slot 0 below.
    ASSERT_EQ(group->GetSlotCount(), 1);
    // The slot's numbers are used as indexes into the name tables, which works only for a prepared
    // focus; an idle one answers -1 and -2.
    EXPECT_STREQ(GuideCommandNames[group->GetSlotParam(0)->GetCommand()], "SelectionControl");
    EXPECT_STREQ(GuideGestureNames[group->GetSlotParam(0)->GetGesture()], "LeftRight");
    // The group goes back to its pool before the pools are destroyed.
    CGuidePools::GiveGroup(group);
    CGuidePools::Destroy();
    m_container->OnSceneUnload();
}

} // namespace

} // namespace ccontrollerfocustest
