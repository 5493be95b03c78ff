// The notepad on the real context tree with its list pages, a recording map
// page and a recording game machine: the tabs it shows and turns to, the
// launch and close commands, the explanation mode, the map's validation
// with and without a script and a mini-game, the score pop-up's owner, a
// new game, and the "Notepad" section of the episode save.
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/platform/CPopupServices.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/components/hud/CHBook.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/game/tools/notepad/NotepadFixture.h"

namespace {

using notepadtest::NotepadFixture;
using notepadtest::Teleports;

// Records the calls and leaves the chosen answer to the base class; what a test checks here is
// whether and how the question was asked.
class RecordingPopup : public CPopupServices {
public:
    void Play(int32_t mode, const char* messageId, const char* popupId) override
    {
        plays.push_back(std::to_string(mode) + " " + messageId + " " + popupId);
    }
    std::vector<std::string> plays;
};

// m_realTabs stays false here, so the map tab is the recording page and the objectives tab a plain
// one, and Map() may be used.
class CComponentPlayerBookNotepadTest : public NotepadFixture {
protected:
    void SetUp() override
    {
        NotepadFixture::SetUp();
        m_previousPopup = CPopupServices::Get();
        CPopupServices::Install(&m_popup);
    }
    void TearDown() override
    {
        // Restored while m_popup still exists, before the base teardown, so the global service
        // never points to a dead object.
        CPopupServices::Install(m_previousPopup);
        NotepadFixture::TearDown();
    }
    CHBook* Book() const { return m_manager->GetBook(CComponentManager::kBookNotepad); }
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> tabs;
        // GetLastTab is the index of the last tab and not a count, so the loop includes it; an
        // index of -1 gives an empty list.
        for (int index = 0; index <= Book()->GetLastTab(); ++index)
            tabs.push_back(Book()->GetTabs().GetTab(index)->name);
        return tabs;
    }
    // Turns by the command and runs until the notepad browses again.
    void Turn(int32_t command)
    {
        Press(command);
        // This frame lets the notepad leave its browse state. FramesUntil tests its condition
        // before running anything, so without it the wait would succeed at once on the old page.
        Frame();
        ASSERT_TRUE(FramesUntil([&] { return InState(m_notepad->GetBrowseState()); }));
    }
    void Close()
    {
        // Asks for the close directly, without a command, which is why it also works in
        // explanation mode.
        m_notepad->SetFinishedWanted(true);
        ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    }

    RecordingPopup m_popup;
    CPopupServices* m_previousPopup = nullptr;
};

} // namespace

TEST_F(CComponentPlayerBookNotepadTest, HiddenTabsAreAbsentAndLockedTabsAreShownButPassedWhenTurning)
{
    // Both settings are made before the opening, since the tabs are built when the notepad opens.
    ASSERT_TRUE(m_notepad->SetStepVisible("NotepadObjective", false));
    ASSERT_TRUE(m_notepad->SetStepLock("NotepadPeople", true));
    OpenOn("NotepadFact");
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"NotepadMap", "NotepadFact", "NotepadPeople", "NotepadObject",
                                                "NotepadProgress"}));
    // With the objectives hidden, the remaining tabs close up: Map 0, Fact 1, People 2, Object 3,
    // Progress 4.
    EXPECT_TRUE(Book()->GetTabs().GetTab(2)->locked);
    EXPECT_STREQ(Book()->GetTabs().GetTab(1)->text, "Facts");
    EXPECT_STREQ(Book()->GetTabs().GetTab(3)->text, "NOT_TabObject") << "a missing text shows its id";
    EXPECT_STREQ(CurrentPageName(), "NotepadFact");

    // From Fact, next passes the locked People tab and lands on Object; next on Progress, the last
    // tab, wraps to Map. The previous command then goes back from Fact to Map.
    const std::vector<std::pair<int32_t, const char*>> turns = {
        {KdUserCommandManagerQORV::kBookTabNext, "NotepadObject"},
        {KdUserCommandManagerQORV::kBookTabNext, "NotepadProgress"},
        {KdUserCommandManagerQORV::kBookTabNext, "NotepadMap"},
        {KdUserCommandManagerQORV::kBookTabNext, "NotepadFact"},
        {KdUserCommandManagerQORV::kBookTabPrev, "NotepadMap"},
    };
    for (const auto& [command, page] : turns) {
        Turn(command);
        EXPECT_STREQ(CurrentPageName(), page);
    }
    // The last turn in the list was a backward one.
    EXPECT_EQ(m_notepad->GetTurnDirection(), -1);
}

TEST_F(CComponentPlayerBookNotepadTest, StepChangesWhileOpenApplyAtTheNextOpening)
{
    OpenOn();
    EXPECT_STREQ(CurrentPageName(), "NotepadMap") << "no wanted page: the first visible tab";
    ASSERT_TRUE(m_notepad->SetStepVisible("NotepadMap", false));
    // The hidden map is still among the six: the open book keeps the tabs it was built with.
    EXPECT_EQ(Tabs().size(), 6u);
    Close();
    OpenOn("NotepadNothing");
    EXPECT_EQ(Tabs().size(), 5u);
    // With the map hidden, the objectives tab is the next in order and so becomes the first one.
    EXPECT_STREQ(CurrentPageName(), "NotepadObjective") << "a wanted page of no visible tab: the first one";
    EXPECT_TRUE(Logged("no visible tab \"NotepadNothing\""));
    // An unknown name changes nothing; the call returns false and leaves a log line.
    EXPECT_FALSE(m_notepad->SetStepLock("NotepadMaps", true));
    EXPECT_TRUE(Logged("SetStepLock: no tab \"NotepadMaps\""));
}

TEST_F(CComponentPlayerBookNotepadTest, NotepadLaunchOpensAndClosesOnlyWithoutATabCommandHeld)
{
    // Held BookTabPrev: nothing opens.
    m_commands.held.insert(KdUserCommandManagerQORV::kBookTabPrev);
    // The press stays in place through the next three launch attempts, as no frame runs to end it.
    // What differs between them is the held command and the launch flag.
    Press(KdUserCommandManagerQORV::kNotepadLaunch);
    EXPECT_FALSE(m_notepad->TryLaunch(nullptr));
    m_commands.held.clear();
    // Not yet enabled by the scripts after a new game.
    m_notepad->Reset();
    // Reset has switched the launch off, so the same press is refused although no tab command is
    // held any more.
    EXPECT_FALSE(m_notepad->TryLaunch(nullptr));
    m_notepad->SetLaunchEnabled(true);
    // The same press now opens the notepad: nothing is held and the launch is enabled.
    ASSERT_TRUE(m_notepad->TryLaunch(nullptr));
    EXPECT_TRUE(m_notepad->GetTransitionFlag(0));
    ASSERT_TRUE(FramesUntil([&] { return InState(m_notepad->GetBrowseState()); }));
    EXPECT_FALSE(m_notepad->TryLaunch(nullptr)) << "the notepad is on top";

    // NotepadLaunch with BookTabNext held closes nothing.
    m_commands.held.insert(KdUserCommandManagerQORV::kBookTabNext);
    Press(KdUserCommandManagerQORV::kNotepadLaunch);
    // The press counts in the first of these frames; the other two show that no close follows
    // later.
    Frame(3);
    EXPECT_FALSE(m_notepad->IsFinishedWanted());
    m_commands.held.clear();
    Press(KdUserCommandManagerQORV::kNotepadLaunch);
    Frame();
    EXPECT_TRUE(m_notepad->IsFinishedWanted());
    ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    // The world context, pushed by the fixture, is on top again once the notepad has left the
    // stack.
    EXPECT_EQ(m_contexts->GetTop(), m_world.get());
}

TEST_F(CComponentPlayerBookNotepadTest, InExplanationTheScriptTurnsAndClosesWhileThePlayerCannot)
{
    // Asked for before the opening, which takes the wish over and uses it up.
    m_notepad->SetWantedExplanation(true);
    OpenOn("NotepadFact");
    EXPECT_TRUE(m_notepad->IsExplanation());
    // The four commands by which a player could turn the page or leave.
    for (int32_t command : {KdUserCommandManagerQORV::kBookTabNext, KdUserCommandManagerQORV::kBookTabPrev,
                            KdUserCommandManagerQORV::kCancel, KdUserCommandManagerQORV::kNotepadLaunch}) {
        Press(command);
        Frame(2);
        EXPECT_STREQ(CurrentPageName(), "NotepadFact") << command;
        EXPECT_FALSE(m_notepad->IsFinishedWanted()) << command;
    }
    // An offset counted in tabs: Fact is tab 2 of the six, so +2 passes People and gives Object,
    // tab 4.
    m_notepad->SetWantedPageOffset(2);
    Frame();
    ASSERT_TRUE(FramesUntil([&] { return InState(m_notepad->GetBrowseState()); }));
    EXPECT_STREQ(CurrentPageName(), "NotepadObject");
    // The offset is spent by the turn; left at 2 it would turn the page again.
    EXPECT_EQ(m_notepad->GetWantedPageOffset(), 0);
    Close();
    // The next opening is not in explanation unless asked again.
    OpenOn("NotepadFact");
    EXPECT_FALSE(m_notepad->IsExplanation());
}

TEST_F(CComponentPlayerBookNotepadTest, AValidatedLocationClosesTeleportsAsksOrIsLeftToTheScripts)
{
    // Each case says whether the notepad closes by itself, and which teleports and pop-ups it must
    // have caused by the end of one frame.
    struct Case {
        const char* label;
        const char* location;
        bool miniGame;
        bool closes;
        std::vector<std::string> teleports;
        std::vector<std::string> popups;
    } cases[] = {
        {"the current world", "Harbour", false, true, {}, {}},
        {"another world", "Church", false, true, {"Church View0"}, {}},
        {"another world over a mini-game",
         "Church",
         true,
         false,
         {},
         {"1 IPopUp_WantTeleport NotepadWantTeleport"}},
        // The listener takes it: no teleport, no question, the notepad stays.
        {"a location the scripts take", "Scripted", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The list is shared by all tests and cases, so each case starts it empty.
        Teleports().clear();
        m_popup.plays.clear();
        if (c.miniGame)
            PushAbove("MiniGame", CContextRole_MiniGameInteraction);
        // In the mini-game case the notepad opens above the mini-game context, which is already on
        // the stack.
        OpenOn("NotepadMap");
        Map()->Validate(c.location);
        Frame();
        // The notepad has cleared the finished flag on taking the result, so the page can go on if
        // the notepad stays open.
        EXPECT_FALSE(Map()->IsFinished()) << "the notepad took the validation";
        EXPECT_EQ(Teleports(), c.teleports);
        EXPECT_EQ(m_popup.plays, c.popups);
        if (c.closes) {
            EXPECT_TRUE(FramesUntil([&] { return !Open(); }));
        } else {
            // The map order, then browsing again.
            EXPECT_TRUE(FramesUntil([&] { return InState(m_notepad->GetBrowseState()); }));
            Close();
        }
        if (c.miniGame) {
            // The context leaves the stack before m_above destroys it; the notepad above it has
            // already closed.
            m_contexts->PopTop();
            m_above.clear();
        }
    }
    // The scripts' answer to the question: the teleport gives nothing to a
    // notepad that is not open.
    m_notepad->Teleport();
    // Once closed, the notepad has no validated location left, so the call logs and teleports
    // nowhere.
    EXPECT_TRUE(Logged("no location was validated"));
}

TEST_F(CComponentPlayerBookNotepadTest, TheNotepadOwnsTheScorePopupAndAModalLevelWhileOpen)
{
    OpenOn();
    EXPECT_EQ(m_score->GetOwner(), m_notepad);
    // Level 0 is the first modal level and -1 means there is none.
    EXPECT_EQ(m_contexts->GetModalTop(), 0);
    Close();
    EXPECT_EQ(m_score->GetOwner(), nullptr);
    EXPECT_EQ(m_contexts->GetModalTop(), -1);
    // Over the mini-game player no modal level is pushed, and none is popped.
    PushAbove("MiniGamePlayer", CContextRole_MiniGamePlayer);
    // The owner's role decides: the notepad must remember that it pushed no level here, or its
    // closing would pop one that is not its own.
    OpenOn();
    EXPECT_EQ(m_contexts->GetModalTop(), -1);
    Close();
    EXPECT_EQ(m_contexts->GetModalTop(), -1);
}

TEST_F(CComponentPlayerBookNotepadTest, EveryTabHiddenOpensNothing)
{
    for (const char* name : CComponentPlayerBookNotepad::kTabNames)
        m_notepad->SetStepVisible(name, false);
    // Play is called directly because OpenOn asserts that the opening succeeds.
    EXPECT_FALSE(m_notepad->Play("", false));
    EXPECT_TRUE(Logged("every tab is hidden"));
    // A few frames to show that no queued context command opens the notepad afterwards.
    Frame(3);
    EXPECT_FALSE(Open());
}

TEST_F(CComponentPlayerBookNotepadTest, ANewGameShowsSixUnlockedTabsAndWaitsForTheScriptsToEnableLaunch)
{
    m_notepad->SetStepVisible("NotepadFact", false);
    m_notepad->SetStepLock("NotepadMap", true);
    m_notepad->Reset();
    // The fixture had enabled the launch after its own Reset, so false here comes from the Reset
    // just above.
    EXPECT_FALSE(m_notepad->IsLaunchEnabled());
    for (const char* name : CComponentPlayerBookNotepad::kTabNames) {
        EXPECT_TRUE(m_notepad->FindTabStep(name)->IsVisible()) << name;
        EXPECT_FALSE(m_notepad->FindTabStep(name)->IsLocked()) << name;
    }
}

// ---- the episode save ----

class NotepadSaveTest : public NotepadFixture {
protected:
    // Writes the section (and, when asked, a damaged one by hand) and reads it back.
    bool Write(const std::function<bool(KdSerializer&)>& write)
    {
        // A fresh, zeroed buffer for each write, so nothing of an earlier save can be read back.
        m_buffer.assign(4096, 0);
        KdSerializer writer(4, 16, 4, 16);
        // The calls are chained: a failed begin skips the callback, and a failed callback skips
        // EndWrite; either way the result is false.
        return writer.BeginWrite(m_buffer.data(), uint32_t(m_buffer.size()), 1, 256) && write(writer) &&
               writer.EndWrite();
    }
    void Read()
    {
        // Made with the same four values as the writer.
        KdSerializer reader(4, 16, 4, 16);
        ASSERT_EQ(reader.BeginRead(m_buffer.data(), uint32_t(m_buffer.size())), 1);
        m_notepad->Load(reader);
    }
    std::vector<uint8_t> m_buffer;
};

TEST_F(NotepadSaveTest, TheSectionRoundTripsAndWhatItLacksReadsAsANewGame)
{
    // Three values that differ from a new game's, so that reading them back cannot be mistaken for
    // defaults.
    m_notepad->SetStepVisible("NotepadPeople", false);
    m_notepad->SetStepLock("NotepadMap", true);
    m_notepad->SetLaunchEnabled(true);
    ASSERT_TRUE(Write([&](KdSerializer& serializer) { return m_notepad->Save(serializer); }));
    {
        KdSerializer reader(4, 16, 4, 16);
        ASSERT_EQ(reader.BeginRead(m_buffer.data(), uint32_t(m_buffer.size())), 1);
        ASSERT_NE(reader.FindSection("Notepad"), nullptr);
        // One "Global" object and one for each of the six tabs.
        EXPECT_EQ(reader.FindSection("Notepad")->GetObjectCount(), 7u);
    }
    // Wipes the three values first; what is checked afterwards can only come from the buffer.
    m_notepad->Reset();
    Read();
    EXPECT_TRUE(m_notepad->IsLaunchEnabled());
    EXPECT_FALSE(m_notepad->FindTabStep("NotepadPeople")->IsVisible());
    EXPECT_TRUE(m_notepad->FindTabStep("NotepadMap")->IsLocked());
    EXPECT_TRUE(m_notepad->FindTabStep("NotepadFact")->IsVisible());

    // An older save: "Global" lacks its field, the map lacks "Visible", the
    // people's object is missing: each reads as a new game's.
    m_notepad->SetLaunchEnabled(true);
    // Set against a new game's values on purpose: the checks below pass only if Load itself puts
    // the defaults back.
    m_notepad->SetStepVisible("NotepadMap", false);
    m_notepad->SetStepVisible("NotepadPeople", false);
    ASSERT_TRUE(Write([&](KdSerializer& serializer) {
        // Written by hand with three objects: an empty "Global", the map with its lock alone, and
        // a hidden fact tab.
        KdSerializerSection* section = serializer.BeginSection("Notepad", 3);
        return section && section->AddObject("Global") &&
               section->AddObject("NotepadMap")->WriteBool("Lock", true) &&
               section->AddObject("NotepadFact")->WriteBool("Visible", false);
    }));
    Read();
    EXPECT_FALSE(m_notepad->IsLaunchEnabled()) << "the reset value";
    EXPECT_TRUE(m_notepad->FindTabStep("NotepadMap")->IsVisible()) << "a missing field reads as visible";
    EXPECT_TRUE(m_notepad->FindTabStep("NotepadMap")->IsLocked());
    EXPECT_FALSE(m_notepad->FindTabStep("NotepadFact")->IsVisible()) << "the others keep theirs";
    EXPECT_TRUE(m_notepad->FindTabStep("NotepadPeople")->IsVisible()) << "a missing object reads as new";

    // No section at all: the reset values.
    m_notepad->SetLaunchEnabled(true);
    // Again away from the defaults, so a Load that merely returned on a missing section would be
    // noticed.
    m_notepad->SetStepLock("NotepadObject", true);
    ASSERT_TRUE(
        Write([&](KdSerializer& serializer) { return serializer.BeginSection("Other", 0) != nullptr; }));
    Read();
    EXPECT_FALSE(m_notepad->IsLaunchEnabled());
    for (const char* name : CComponentPlayerBookNotepad::kTabNames) {
        EXPECT_TRUE(m_notepad->FindTabStep(name)->IsVisible()) << name;
        EXPECT_FALSE(m_notepad->FindTabStep(name)->IsLocked()) << name;
    }
}

TEST(CComponentPlayerBookNotepadBoot, TheBootMakesTheNotepadItsTabsAndItsNatives)
{
    // The command pool is made before the manager, and the end of the test destroys them in the
    // opposite order.
    CreateContextCommandPool();
    CreateContextManager();
    // Registers the entry that the next line creates by name.
    CToolsBootObjects::Install();
    ASSERT_TRUE(CQORVBootObjects::Create("CComponentPlayerBookNotepad"));
    ASSERT_NE(CComponentPlayerBookNotepad::GetInstance(), nullptr);
    EXPECT_EQ(CComponentPlayerBookNotepad::GetInstance()->GetParent(), CQORVContextManager::GetInstance());
    // The same six places that the fixture fills by hand with the notepad's pages.
    for (int32_t kind = 11; kind <= 16; ++kind)
        EXPECT_NE(CComponentManager::GetKindFactory(kind), nullptr) << kind;
    EXPECT_NE(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_ComponentPlayerBookNotepad), nullptr);
    EXPECT_TRUE(CQORVBootObjects::IsSet(CAreaGame::kNotepadBookEntry));
    // Without a launch request the scene's hook takes nothing.
    EXPECT_FALSE(CComponentPlayerBookNotepad::TryLaunchHook(nullptr));
    CQORVBootObjects::Destroy("CComponentPlayerBookNotepad");
    EXPECT_EQ(CComponentPlayerBookNotepad::GetInstance(), nullptr);
    // The hook is a static function that may be called with no notepad alive; it then takes
    // nothing.
    EXPECT_FALSE(CComponentPlayerBookNotepad::TryLaunchHook(nullptr));
    // The boot entries and the native registrar are global and are emptied here, so that later
    // tests do not find them.
    CQORVBootObjects::Clear();
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerBookNotepad, nullptr);
    DestroyContextManager();
    DestroyContextCommandPool();
}
