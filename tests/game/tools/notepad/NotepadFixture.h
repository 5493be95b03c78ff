// The notepad tests' world: the book tests' engine, sounds and component
// manager; the info and mini-game managers over small tables with
// translations; the list pages on written screens (a grid "List" of rows,
// their texts and pictures), a recording map page and a plain objectives
// page in the other tabs; the real context tree with a world context
// below; scripted commands; a recording game machine whose listener may
// take the map's events; the notepad with its steps and back pages.
#pragma once

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/episode/CEpisodeServices.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuidePools.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/tools/notepad/CComponentNotepadMap.h"
#include "game/tools/notepad/CComponentNotepadObjective.h"
#include "game/tools/notepad/CComponentNotepadPages.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"
#include "game/tools/notepad/CHNotepadMap.h"
#include "game/tools/notepad/CHNotepadPages.h"
#include "game/tools/score/CScorePlayer.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace notepadtest {

using qorvtest::TableText;

// "sceListener" takes "OnNotepadMapValidate" and "OnNotepadMapOrder" for the
// location "Scripted" only, and prints every location it is given.
inline const char* const kPack = R"(
extern class DebugConsole
  method Print
end
machine sceListener
  trigger OnNotepadMapValidate @takeScripted @printOne
  trigger OnNotepadMapOrder @takeScripted @printOne
end
global DebugConsole console autonew
global sceListener sceListener autonew
code
takeScripted:
  open
  local string a
  store a
  this
  load a
  str Scripted
  call 1 operator==
  close
  return
printOne:
  open
  local string a
  store a
  this
  load console
  this
  load a
  call 1 Print
  close
  return
)";

// The commands of one frame: pressed for that frame, held until released.
class NotepadCommands : public KdUserCommandManagerQORV {
public:
    // Looks in pressed alone; a command placed in held does not count as pressed, nor the other
    // way round, so a test sets the two separately.
    bool IsCommandPressed(int32_t command) override { return pressed.count(command) != 0; }
    bool IsCommandDown(int32_t command) override { return held.count(command) != 0; }
    // The second argument is ignored: a direction counts whatever it says.
    bool IsControlDirectionPressed(int32_t direction, bool) override
    {
        return directions.count(direction) != 0;
    }
    // Reads the same set as the pressed form, so a direction is both pressed and down for its one
    // frame.
    bool IsControlDirectionDown(int32_t direction, bool) override { return directions.count(direction) != 0; }
    bool IsValidationPressed() override { return pressed.count(kValidation) != 0; }
    bool IsCancelPressed() override { return pressed.count(kCancel) != 0; }
    // Called at the end of each frame. held is left alone and lasts until the test clears it.
    void EndFrame()
    {
        pressed.clear();
        directions.clear();
    }
    std::set<int32_t> pressed;
    std::set<int32_t> held;
    std::set<int32_t> directions;
};

// The map tab as the notepad sees it: it validates a location when told.
class RecordingMapPage : public CComponentNotepadBase {
public:
    // The name is what the tests compare through CurrentPageName, and what the notepad is asked to
    // open on.
    RecordingMapPage() { SetName("NotepadMap"); }
    CStepComponent* CreateStep() override
    {
        // A string goes in and a string comes out; Validate writes its location to that result.
        return MakeStepOf(CComponentParamInKind::kStrID, CComponentParamOutKind::kStrResult);
    }
    // The same number as the page's place in the component manager.
    int32_t GetType() const override { return 13; }
    void UpdateMain() override
    {
        // The page does nothing else, but it must answer a close request: the notepad waits for
        // its pages to close before it turns or leaves.
        if (IsCloseRequested())
            EnterClosingState();
    }
    // The step must exist, so the notepad has to be open. The result is written before the
    // finished flag is raised, so whoever sees the flag finds the location in place.
    void Validate(const char* location)
    {
        GetStep()->GetParamOut()->SetStrResult(0, location);
        SetFinished(true);
    }
};

// A tab that only slides (the objectives, until they are the test's subject).
class PlainPage : public CComponentNotepadBase {
public:
    // One class can serve any tab, as the name and the type come from the caller.
    PlainPage(const char* name, int32_t type) : m_type(type) { SetName(name); }
    int32_t GetType() const override { return m_type; }
    void UpdateMain() override
    {
        // Its one duty, as on the recording map page: without it a turn away from this tab would
        // never end.
        if (IsCloseRequested())
            EnterClosingState();
    }

private:
    int32_t m_type;
};

// The world's place as the episode services answer it.
class FakeServices : public CEpisodeServices {
public:
    // The parts of an episode are neither reset, saved nor loaded here; SavePart reports success
    // so that a caller goes on.
    void ResetPart(Part) override {}
    bool SavePart(Part, KdSerializer&) override { return true; }
    void LoadPart(Part, KdSerializer&) override {}
    // The pointer is into world's buffer, so assigning world changes the answer and ends the life
    // of earlier pointers.
    const char* GetCurrentWorldId() override { return world.c_str(); }
    // Differs from the "View0" a teleport records, so the two cannot be confused in a check.
    const char* GetCurrentViewId() override { return "View1"; }
    std::string world = "Harbour";
};

// The static inside an inline function gives one list to all the test files that include this
// header. It outlives a test, which is why SetUp empties it.
inline std::vector<std::string>& Teleports()
{
    static std::vector<std::string> teleports;
    return teleports;
}

// Installed as a plain function pointer, so it cannot reach the fixture; the shared list above is
// how its calls get back to the test.
inline void RecordTeleport(const char* world, const char* view)
{
    Teleports().push_back(std::string(world) + " " + view);
}

// Builds the notepad's surroundings from the bottom up: files, managers, pools, pages, contexts,
// then the notepad itself. m_realTabs, m_factCount and m_objectiveCount are read during SetUp, so
// a derived class must set them before calling it.
class NotepadFixture : public qorvtest::BookFixture {
protected:
    // Fewer rows than the ten locations, so a long list has to scroll.
    static constexpr int kListRows = 4;

    void SetUp() override
    {
        // Comes first: the file root, the device, the UI, the clock and the component manager used
        // below belong to it.
        BookFixture::SetUp();
        const char* settings = "GlobalUseThreadLoading 0";
        m_boot.ReadSettingText(settings, static_cast<uint32_t>(std::strlen(settings)));
        m_root.Write("Common/Dictionary/UI/Menu.txt", MenuTable());
        // The UI was started before the menu table existed; shutting it down and starting it again
        // makes it read the file just written.
        m_ui->Shutdown();
        m_ui->Init(&m_device, false);
        // The tables must be on disk before the two managers load them.
        WriteTables();
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        m_miniGames = KdCreateSingleton<CMiniGameManager>();
        m_miniGames->LoadTables();
        // Written before LoadInterfaces, which reads the screens.
        WriteScreens();
        // The pools are global and may already exist from elsewhere. The flag remembers whether
        // this fixture made them, and TearDown destroys them only then; the focus and guide pools
        // below work the same way.
        m_gridPoolsMade = !CGridPools::AreCreated();
        if (m_gridPoolsMade)
            CGridPools::CreateGridPools();
        m_focusPoolsMade = !FocusElementPoolsExist();
        if (m_focusPoolsMade)
            CreateFocusElementPools();
        m_guidePoolsMade = !CGuidePools::AreCreated();
        if (m_guidePoolsMade)
            CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        // The index is the page's type, the number GetType returns on the test pages. The fixture
        // deletes none of these pages itself; it leaves them with the manager.
        m_manager->SetComponent(11, new CComponentNotepadFact());
        m_manager->SetComponent(12, new CComponentNotepadPeople());
        if (m_realTabs) {
            m_manager->SetComponent(13, new CComponentNotepadMap());
            m_manager->SetComponent(16, new CComponentNotepadObjective());
        } else {
            // Place 13 now has the type Map() casts to, and PageAt<CComponentNotepadMap>(13) would
            // be wrong.
            m_manager->SetComponent(13, new RecordingMapPage());
            m_manager->SetComponent(16, new PlainPage("NotepadObjective", 16));
        }
        m_manager->SetComponent(14, new CComponentNotepadProgress());
        m_manager->SetComponent(15, new CComponentNotepadObject());
        WriteBook("Notepad");
        // After the components and all the files, since it loads the screen of each page that was
        // set.
        m_manager->LoadInterfaces();
        // The plain pages slide on the test page screen.
        ASSERT_TRUE(m_testPage.Load(KdLoader::DefaultLoadOptions));
        // The two test pages have no screen of their own, so both borrow m_testPage, which has
        // just been loaded.
        if (!m_realTabs) {
            Map()->SetHud(&m_testPage);
            static_cast<PlainPage*>(m_manager->GetComponent(16))->SetHud(&m_testPage);
        }
        // The pool comes before the manager here, and after it in TearDown.
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_world = std::make_unique<RecordingContext>(m_journal, "World", CContextRole_WorldInteraction);
        // The world lies at the bottom of the stack, so there is a context for the notepad to
        // cover and to give control back to.
        m_contexts->PushTop(m_world->GetChildIndex(), true);
        // Made before the notepad, which takes ownership of the score pop-up when it opens.
        m_score = KdCreateSingleton<CScorePlayer>();
        m_notepad = new CComponentPlayerBookNotepad();
        m_notepad->SetMachine(&m_vm);
        m_notepad->LoadPages();
        // Gives the steps a new game's state: every tab visible and unlocked, and the launch
        // disabled.
        m_notepad->Reset();
        // After Reset, which would switch it off again.
        m_notepad->SetLaunchEnabled(true);
        std::string error;
        ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        // Switches the listener on, so that it can take the map's events for "Scripted".
        m_vm.SetGlobalActive("sceListener", true);
        // The game's events route as on the game's machine, whatever host an
        // earlier test left.
        m_previousHost = KdLSVirtualMachineQORV::GetHost();
        KdLSVirtualMachineQORV::SetHost(nullptr);
        m_previousServices = CEpisodeServices::Get();
        // The former services, like the host and the world target, are kept first so that TearDown
        // can put them back.
        CEpisodeServices::Install(&m_services);
        m_previousWorld = CSelectorTargets::Get().world;
        CSelectorTargets::Get().world = &RecordTeleport;
        // The list is static and still has the entries of earlier tests.
        Teleports().clear();
    }
    void TearDown() override
    {
        // The global pointers are restored first, before the objects they lead to in this fixture
        // go away.
        CSelectorTargets::Get().world = m_previousWorld;
        CEpisodeServices::Install(m_previousServices);
        KdLSVirtualMachineQORV::SetHost(m_previousHost);
        m_vm.Unload();
        // The pages are unloaded while the notepad still exists, and the notepad is deleted before
        // the context manager that is its parent.
        m_notepad->UnloadPages();
        delete m_notepad;
        KdDestroySingleton<CScorePlayer>();
        // The contexts above the world go first, then the world, both while their manager is
        // alive.
        m_above.clear();
        m_world.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        m_testPage.Release();
        // The notepad that used the pages is gone by now, so their screens can be unloaded.
        m_manager->UnloadInterfaces();
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        if (m_guidePoolsMade)
            CGuidePools::Destroy();
        if (m_focusPoolsMade)
            DestroyFocusElementPools();
        if (m_gridPoolsMade)
            CGridPools::DestroyGridPools();
        // Last of this fixture's own objects, because the pages read their entries from these two
        // managers.
        KdDestroySingleton<CMiniGameManager>();
        KdDestroySingleton<CInfoManager>();
        BookFixture::TearDown();
    }

    // NOT_TabObject is left out on purpose of the tests: the object tab then shows the id itself,
    // which one of them checks.
    static std::string MenuTable()
    {
        return TableText({{"Key", "Text"},
                          {"NONE", "-"},
                          {"NOT_TabFact", "Facts"},
                          {"NOT_TabPeople", "People"},
                          {"NOT_TabMap", "Map"},
                          {"NOT_ProgressProgress", "Progress"},
                          {"NOT_ProgressPeople", "People met"},
                          {"NOT_ObjectStatus_Win", "Won"},
                          {"NOT_ObjectStatus_Loose", "Lost"},
                          {"NOT_ObjectStatus_Analyzed", "Analysed"},
                          {"NOT_ObjectStatus_NotAnalyzed", "Not analysed"},
                          {"NOT_ObjectNotAnalyzed", "Bring it to the lab"},
                          {"NOT_MapLocationNotVisited", "Not visited yet"},
                          {"NOT_Unknown", "???"},
                          {"Score_Currency", "$"}});
    }
    void WriteTables()
    {
        std::string facts = TableText({{"Id", "Counted"}});
        // Rows are appended under the header, so a count of zero gives a valid table with no
        // entry.
        for (int i = 0; i < m_factCount; ++i)
            facts += TableText({{"Fact" + std::to_string(i), "1"}});
        WriteTable("Feature", "Fact", facts);
        WriteTable("Feature", "People",
                   TableText({{"Id", "Suspect", "Counted"},
                              {"Anna", "1", "1"},
                              {"Boris", "0", "1"},
                              {"Clara", "1", "1"}}));
        WriteTable("Feature", "Object",
                   TableText({{"Id", "Fingerprint", "Kind", "Counted", "Analysable"},
                              {"Knife", "1", "Object", "1", "1"},
                              {"Safe", "0", "MiniGame", "1", "0"},
                              {"Glove", "0", "Object", "1", "1"}}));
        std::string locations = TableText({{"Id", "X", "Y", "Counted"}});
        const char* const places[] = {"Harbour", "Church", "Mill", "Forge", "Bridge",
                                      "Well",    "Tower",  "Farm", "Inn",   "Chapel"};
        // Row i stands at pixel (20 * i, 10 * i): Church at (20, 10), Chapel at (180, 90). All ten
        // lie inside the 200 by 100 picture, at different places.
        for (int i = 0; i < 10; ++i)
            locations += TableText({{places[i], std::to_string(20 * i), std::to_string(10 * i), "1"}});
        WriteTable("Feature", "Location", locations);
        std::string objectives = TableText({{"Id", "Value", "Counted", "Scope"}});
        // The value is the cost of the hint: 10 for Goal0, 20 for Goal1, 30 for Goal2. The
        // purchase test depends on the first two.
        for (int i = 0; i < m_objectiveCount; ++i)
            objectives += TableText({{"Goal" + std::to_string(i), std::to_string(10 * (i + 1)), "1", ""}});
        WriteTable("Feature", "Objective", objectives);
        // Two titles and one description are given; any other location shows its text id, such as
        // "Chapel_Title".
        WriteTable("UI", "TLocation",
                   TableText({{"Id", "Text"},
                              {"Harbour_Title", "The harbour"},
                              {"Harbour_Description", "Boats"},
                              {"Church_Title", "The church"}}));
        WriteTable("UI", "TObjective",
                   TableText({{"Id", "Text"},
                              {"Goal0_Title", "Find the knife"},
                              {"Goal0_Description", "Look in the kitchen"},
                              {"Goal1_Title", "Ask Anna"},
                              {"Goal2_Title", "Open the safe"},
                              {"Goal2_Description", "It was open"}}));
        // The row has the same id as the object "Safe", whose kind is MiniGame, so that object has
        // a mini-game to refer to.
        WriteTable("Feature", "MiniGame",
                   TableText({{"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted"},
                              {"Safe", "200", "", "", "1", "MgiNormal", "", "", "1"}}));
        WriteTable("UI", "TFact",
                   TableText({{"Id", "Text"}, {"Fact0_Title", "The door"}, {"Fact1_Title", "The key"}}));
        WriteTable("UI", "TPeople",
                   TableText({{"Id", "Text"}, {"Anna_Title", "Anna"}, {"Anna_Description", "The cook"}}));
        // Incomplete as well: the safe has no title, and the glove has no text at all.
        WriteTable("UI", "TObject",
                   TableText({{"Id", "Text"},
                              {"Knife_Title", "A knife"},
                              {"Knife_Location", "Kitchen"},
                              {"Safe_Description", "A locked safe"}}));
    }
    // The folder "UI" and the name "TFact" give Common/Dictionary/UI/TFact.txt.
    void WriteTable(const std::string& folder, const std::string& name, const std::string& text)
    {
        m_root.Write("Common/Dictionary/" + folder + "/" + name + ".txt", text);
    }
    // The three list screens, the progress screen and the pictures of Anna
    // and the knife.
    void WriteScreens()
    {
        // Builds what the three list screens share: the sliding root point, the grid and the
        // texts. A null picture name leaves the picture out, as on the fact screen.
        auto list = [&](const char* name, std::vector<std::string> texts, const char* picture) {
            SaveHud(name, name, [&](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
                qorvtest::AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", qorvtest::SlideClips());
                qorvtest::AddListGrid(database, scene.sceneRoot, kListRows);
                for (const std::string& text : texts)
                    qorvtest::AddHudText(database, scene.sceneRoot, text);
                if (picture)
                    qorvtest::MakeHudPicture(database, scene.sceneRoot, picture,
                                             std::string(name) + "Own.dds");
            });
        };
        list("HNotepadFact", {"HNFact_Title", "HNFact_Description"}, nullptr);
        list("HNotepadPeople", {"HNPeople_Title", "HNPeople_Description"}, "HNPeople_Picto");
        list("HNotepadObject",
             {"HNObject_Title", "HNObject_StatusTxt", "HNObject_LocationTxt", "HNObject_DescriptionTxt"},
             "HNObject_Picto");
        SaveHud("HNotepadProgress", "HNotepadProgress",
                [&](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
                    qorvtest::AddAnimatedPoint(database, scene.sceneRoot, "PointRoot",
                                               qorvtest::SlideClips());
                    // The names come from the HUD class itself, so the screen follows when a
                    // control is added or renamed there.
                    for (const char* name : CHNotepadProgress::kControlNames)
                        qorvtest::AddHudText(database, scene.sceneRoot, name);
                });
        WriteMapScreen();
        SaveHud(
            "HNotepadObjective", "HNotepadObjective",
            [&](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
                qorvtest::AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", qorvtest::SlideClips());
                qorvtest::AddListGrid(database, scene.sceneRoot, kListRows);
                for (const char* text : {"HNObjective_HelpDescription", "HNObjective_HelpTitle",
                                         "HNObjective_InformerHelpCost", "HNObjective_DoneHelpDescription"})
                    qorvtest::AddHudText(database, scene.sceneRoot, text);
                for (const char* node :
                     {"HNObjective_Help", "HNObjective_InformerHelp", "HNObjective_Done"}) {
                    // The object's own name gets a "Node" suffix, while the Collada name is the
                    // plain one that the tests' screen is searched by. These three nodes are what
                    // the objectives page shows and hides.
                    auto* made = animtest::make<Zaviz::PNode>(database, (std::string(node) + "Node").c_str());
                    animtest::setColladaName(database, made, node);
                    scene.sceneRoot->addChild(made);
                }
            });
        // The other people and objects get no picture file.
        WritePicture("UI/HNotepadPeople", "People_Anna");
        WritePicture("UI/HCarousel", "HCarousel_Knife");
    }
    // The map: half-width 300 ("MapRight"), half-height 150 ("MapUp"), a
    // picture of 200 by 100 on "PlanMap", the target at (50, 0, 20), nine
    // pins with their "Lock".
    void WriteMapScreen()
    {
        SaveHud("HNotepadMap", "HNotepadMap", [&](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
            qorvtest::AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", qorvtest::SlideClips());
            qorvtest::AddListGrid(database, scene.sceneRoot, kListRows);
            qorvtest::AddHudText(database, scene.sceneRoot, "HNMap_Title");
            qorvtest::AddHudText(database, scene.sceneRoot, "HNMap_Description");
            Zaviz::PRenderNode* map =
                qorvtest::MakeHudPicture(database, scene.sceneRoot, "PlanMap", "Plan.dds");
            auto* picture = HudPicture::TexBase(map);
            ASSERT_NE(picture, nullptr);
            // Zero means success. The size matters: the places of the pins are worked out from 200
            // by 100.
            ASSERT_EQ(picture->initialize2D(200, 100, Zaviz::PTexelFormat::kU8, 0), 0);
            // The counter makes each object name unique, which is needed because the nine "Lock"
            // nodes share one Collada name.
            auto node = [&](const char* name, Zaviz::PNode* parent, Vector3 position) {
                auto* made = animtest::make<Zaviz::PNode>(
                    database, (std::string(name) + "Node" + std::to_string(m_nodeCount++)).c_str());
                animtest::setColladaName(database, made, name);
                // The matrix is changed in a local copy, so it has to be written back for the node
                // to move.
                Matrix4 local = made->getLocalTransform();
                local.setTranslation(position);
                made->setLocalTransform(local);
                parent->addChild(made);
                return made;
            };
            node("MapRight", scene.sceneRoot, Vector3::constructXYZ(300.0f, 0.0f, 0.0f));
            node("MapUp", scene.sceneRoot, Vector3::constructXYZ(0.0f, 0.0f, 150.0f));
            node("PlaneCible", scene.sceneRoot, Vector3::constructXYZ(50.0f, 0.0f, 20.0f));
            for (int pin = 0; pin < CHNotepadMap::kPinCount; ++pin) {
                char name[8];
                // Gives Pin00 to Pin08: five characters and the terminator, within the eight.
                std::snprintf(name, sizeof name, "Pin%02d", pin);
                // A child of the map, so it travels with the map during a glide. x and z start at
                // 0 and are set from the location's pixel; the height 3 is kept, as in (-240, 3,
                // 120) for the church.
                Zaviz::PNode* made = node(name, map, Vector3::constructXYZ(0.0f, 3.0f, 0.0f));
                // A child of its pin at no offset, so the lock goes wherever the pin goes.
                node("Lock", made, Vector3::constructSplat(0.0f));
            }
        });
    }
    void WritePicture(const std::string& folder, const std::string& name)
    {
        // The file holds a single 4 by 4 texture named after the entry, enough for the picture to
        // be found and loaded.
        Save(folder, (name + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
            auto* texture = animtest::make<Zaviz::PTexture>(database, (name + ".dds").c_str());
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
    }

    // One frame of the program, the commands of the frame ending with it.
    void Frame(int count = 1)
    {
        // Queued context commands run before the contexts update, so a context pushed before the
        // frame is already on the stack in it. The presses are cleared last: with Frame(3) a press
        // is seen in the first frame and gone in the other two.
        for (int i = 0; i < count; ++i) {
            m_clock.Tick();
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            AdvanceAnimationClock();
            m_commands.EndFrame();
        }
    }
    // The condition is tested before the first frame, so one that already holds runs none. It is
    // tested again after the limit, so reaching it in the very last frame still counts.
    template <class Condition> bool FramesUntil(Condition condition, int limit = 200)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    // Compares addresses: a state is one object of the notepad, and not a value.
    bool InState(const KdState* state) const { return m_notepad->GetLoadedState() == state; }
    // A notepad that is not on the context stack has a negative position.
    bool Open() const { return m_notepad->GetStackPosition() >= 0; }
    // Plays the notepad from the player on the page and runs it to browse.
    void OpenOn(const char* page = "")
    {
        ASSERT_TRUE(m_notepad->Play(page, false));
        // Play only starts the opening; loading and sliding in take more frames. The assertion
        // leaves this helper and not the calling test, which goes on after a failure.
        ASSERT_TRUE(FramesUntil([&] { return InState(m_notepad->GetBrowseState()); }));
    }
    // Takes effect in the next Frame and ends with it.
    void Press(int32_t command) { m_commands.pressed.insert(command); }
    CComponent* CurrentPage() const { return m_notepad->GetCurrentComponent(); }
    // An empty name when there is no current page, so a comparison fails with a readable message.
    const char* CurrentPageName() const { return CurrentPage() ? CurrentPage()->GetName() : ""; }
    // Valid only while m_realTabs is false; the cast is not checked.
    RecordingMapPage* Map() const { return static_cast<RecordingMapPage*>(m_manager->GetComponent(13)); }
    // The caller must name the class that SetUp put at that index, as the cast is not checked here
    // either.
    template <class Page> Page* PageAt(int32_t index) const
    {
        return static_cast<Page*>(m_manager->GetComponent(index));
    }
    int32_t Row(int32_t category, const char* id) const { return m_info->FindItem(category, id); }
    void Enable(int32_t category, const char* id) { m_info->SetEnabled(category, Row(category, id), true); }
    RecordingContext& PushAbove(const char* name, CContextRole role)
    {
        // Held by pointer, so the returned reference stays good when the vector grows. It ends
        // when m_above is cleared, and the test must take the context off the stack before that.
        m_above.push_back(std::make_unique<RecordingContext>(m_journal, name, role));
        m_contexts->PushTop(m_above.back()->GetChildIndex(), true);
        return *m_above.back();
    }
    bool Recorded(const std::string& line) const
    {
        // Looks for a whole line, equal character by character, anywhere in the machine's record.
        for (const std::string& recorded : m_vm.GetRecord())
            if (recorded == line)
                return true;
        return false;
    }
    // Reads the first line of the laid-out text, which is what the player would see, and not the
    // string that was set. A missing text, layout or line gives an empty string.
    static const char* Shown(KdUIText* text)
    {
        const char* line = text && text->GetLayout() ? text->GetLayout()->GetLine(0) : nullptr;
        return line ? line : "";
    }

    int m_factCount = 3;
    int m_objectiveCount = 3;
    int m_nodeCount = 0;
    // The real map and objectives tabs, or the recording and plain ones.
    bool m_realTabs = false;
    KdBootManager m_boot;
    NotepadCommands m_commands;
    CInfoManager* m_info = nullptr;
    CMiniGameManager* m_miniGames = nullptr;
    // One screen shared by the two test pages; unused by them when the real tabs are in place.
    qorvtest::TestPageHud m_testPage;
    CQORVContextManager* m_contexts = nullptr;
    ContextJournal m_journal;
    std::unique_ptr<RecordingContext> m_world;
    // Declared apart from m_world because a test may empty it between two cases while the world
    // stays.
    std::vector<std::unique_ptr<RecordingContext>> m_above;
    CScorePlayer* m_score = nullptr;
    // Owned here: made in SetUp and deleted in TearDown.
    CComponentPlayerBookNotepad* m_notepad = nullptr;
    qorvtest::RecordingGameMachine m_vm;
    FakeServices m_services;
    // This and the next two keep the global values found at SetUp, so that a test leaves them as
    // they were.
    CEpisodeServices* m_previousServices = nullptr;
    KdLSMachineHost* m_previousHost = nullptr;
    CSelectorTargets::WorldTarget m_previousWorld = nullptr;
    bool m_gridPoolsMade = false;
    bool m_focusPoolsMade = false;
    bool m_guidePoolsMade = false;
};

} // namespace notepadtest
