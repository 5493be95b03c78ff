// The information monitor on the real context tree over small info tables
// and two written banners that appear and disappear in a second each: which
// entries are news, the order of the banners, the script's banner held
// until it lets it go, a disabled monitor, a second play while on the
// stack, a new game and the "InfoMonitor" section of the episode save; the
// boot wires it to the world's news check and the episode's services.
#include "game/tools/infomonitor/CInfoMonitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/components/book/BookFixture.h"

namespace {

using qorvtest::TableText;

class CInfoMonitorTest : public qorvtest::BookFixture {
protected:
    // Files come before their readers: the tables are written before LoadTables and the banner
    // screens before LoadPhases. The context manager is made before the monitor, which goes on its
    // stack.
    void SetUp() override
    {
        BookFixture::SetUp();
        const char* settings = "GlobalUseThreadLoading 0";
        m_boot.ReadSettingText(settings, static_cast<uint32_t>(std::strlen(settings)));
        // The first row of each table names the columns and the rows after it are the entries;
        // this one has the single entry "Motive".
        Write("Feature", "Theme", TableText({{"Id", "Label", "Character"}, {"Motive", "", "Anna"}}));
        Write("Feature", "Fact", TableText({{"Id", "Counted"}, {"FactA", "1"}, {"FactB", "1"}}));
        Write("Feature", "ArchiveFile", TableText({{"Id", "Name"}, {"Card", "Anna"}}));
        Write("Feature", "Path", TableText({{"Id", "To"}, {"ToHarbour", "Harbour"}}));
        Write("Feature", "Indication",
              TableText({{"Id", "Location", "Cost", "Scope"}, {"Hint1", "Harbour", "3", ""}}));
        Write("Feature", "Conclusion", TableText({{"Id", "Text"}, {"Culprit", "The butler"}}));
        // FindKnife is the first entry, so the tests reach it as objective 0.
        Write("Feature", "Objective",
              TableText({{"Id", "Value", "Counted", "Scope"},
                         {"FindKnife", "10", "1", ""},
                         {"AskAnna", "5", "1", ""}}));
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        // Both banners are saved with a builder that adds nothing to the scene, since the tests
        // look at which screen is current and not at its content.
        for (const char* banner : {"HInfoMonitor", "HInfoMonitorObjectiveDone"})
            SaveHud(
                banner, banner, [](Zaviz::PDatabase*, qorvtest::UIScene&) {}, true);
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_monitor = new CInfoMonitor();
        m_monitor->LoadPhases();
        // A disabled monitor ignores both kinds of play, so the tests start with it on; those
        // about the disabled state switch it off themselves.
        m_monitor->SetEnabled(true);
    }
    void TearDown() override
    {
        // The phases are released while the monitor still exists, and the monitor goes before the
        // context manager whose stack it may be on.
        m_monitor->UnloadPhases();
        delete m_monitor;
        DestroyContextManager();
        DestroyContextCommandPool();
        KdDestroySingleton<CInfoManager>();
        BookFixture::TearDown();
    }
    void Write(const std::string& folder, const std::string& name, const std::string& text)
    {
        m_root.Write("Common/Dictionary/" + folder + "/" + name + ".txt", text);
    }
    void Enable(int32_t category, const char* id)
    {
        // The row found is passed on unchecked, so the id has to be in the table that SetUp wrote
        // for this category.
        m_info->SetEnabled(category, m_info->FindItem(category, id), true);
    }
    bool Announced(int32_t category, const char* id) const
    {
        // Reads the mark for a new entry. A finished objective has a second mark of its own, read
        // with IsDoneMonitorDisplayed.
        return m_info->IsMonitorDisplayed(category, m_info->FindItem(category, id));
    }
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            AdvanceAnimationClock();
        }
    }
    // The banners shown, in order, until the monitor leaves the stack.
    std::vector<std::string> BannersUntilGone(int limit = 100)
    {
        std::vector<std::string> banners;
        // Running into the limit is not reported here, so a caller that needs the monitor gone
        // checks IsOnStack afterwards.
        for (int frame = 0; frame < limit && m_monitor->IsOnStack(); ++frame) {
            const CInfoMonitorPhase* phase = m_monitor->GetCurrentPhase();
            const std::string name = phase ? phase->GetHUDName() : "";
            // A banner stays up for many frames but is listed once, because a name is added only
            // when it differs from the last one. The same banner twice in a row would also be
            // listed once.
            if (!name.empty() && (banners.empty() || banners.back() != name))
                banners.push_back(name);
            Frame();
        }
        return banners;
    }
    int StackEntries() const
    {
        int entries = 0;
        // The top position is itself an entry, so the loop includes it; an empty stack with top -1
        // gives zero.
        for (int32_t position = 0; position <= m_contexts->GetTopPosition(); ++position)
            entries += m_contexts->GetActive(position) == m_monitor;
        return entries;
    }

    KdBootManager m_boot;
    CInfoManager* m_info = nullptr;
    CQORVContextManager* m_contexts = nullptr;
    CInfoMonitor* m_monitor = nullptr;
};

} // namespace

TEST_F(CInfoMonitorTest, OnlyTheWatchedCategoriesAreNewsAndOnlyTheyAreMarked)
{
    // Five categories the monitor does not watch each get an enabled entry, so a monitor that
    // looked at too many categories would find news here.
    Enable(CInfoManager::kTheme, "Motive");
    Enable(CInfoManager::kArchiveFile, "Card");
    Enable(CInfoManager::kConclusion, "Culprit");
    Enable(CInfoManager::kPath, "ToHarbour");
    Enable(CInfoManager::kIndication, "Hint1");
    // HasNews is asked first and is expected to be false, in which case IsFound is not evaluated;
    // a failure names the category.
    for (int32_t category = 0; category < CInfoManager::kCategoryCount; ++category)
        EXPECT_FALSE(static_cast<CInfoMonitorPhaseEnabled*>(m_monitor->GetPhase(0))->HasNews() &&
                     static_cast<CInfoMonitorPhaseEnabled*>(m_monitor->GetPhase(0))->IsFound(category))
            << category;
    EXPECT_FALSE(m_monitor->HasNews());
    m_monitor->Play(CInfoMonitor::kModeNews);
    Frame();
    EXPECT_FALSE(m_monitor->IsOnStack()) << "no banner without news";
    // Marking must pass over the unwatched categories as well: the five entries stay unmarked even
    // though they are enabled.
    m_monitor->MarkAllAnnounced();
    for (const auto& [category, id] :
         std::vector<std::pair<int32_t, const char*>>{{CInfoManager::kTheme, "Motive"},
                                                      {CInfoManager::kArchiveFile, "Card"},
                                                      {CInfoManager::kConclusion, "Culprit"},
                                                      {CInfoManager::kPath, "ToHarbour"},
                                                      {CInfoManager::kIndication, "Hint1"}})
        EXPECT_FALSE(Announced(category, id)) << id;

    // FactB is enabled after MarkAllAnnounced, so that call has not covered it and it counts as
    // news.
    Enable(CInfoManager::kFact, "FactB");
    EXPECT_TRUE(m_monitor->HasNews());
    EXPECT_FALSE(Announced(CInfoManager::kFact, "FactB")) << "asking marks nothing";
}

TEST_F(CInfoMonitorTest, DoneObjectivesAreAnnouncedBeforeNewInformationAndEachIsMarked)
{
    Enable(CInfoManager::kFact, "FactA");
    // The objective goes through status 1 to status 2, so it is both a new entry and a done one by
    // the time the monitor plays.
    m_info->SetObjectiveStatus(0, 1);
    m_info->SetObjectiveStatus(0, 2);
    m_monitor->Play(CInfoMonitor::kModeNews);
    Frame();
    ASSERT_TRUE(m_monitor->IsOnStack());
    // The queue counts banners, not entries: FactA's mark, FindKnife's mark and FindKnife's done
    // mark are all set by the end, yet only two banners are shown.
    EXPECT_EQ(m_monitor->GetQueueCount(), 2);
    EXPECT_EQ(BannersUntilGone(), (std::vector<std::string>{"HInfoMonitorObjectiveDone", "HInfoMonitor"}));
    EXPECT_FALSE(m_monitor->IsOnStack());
    EXPECT_TRUE(Announced(CInfoManager::kFact, "FactA"));
    EXPECT_TRUE(Announced(CInfoManager::kObjective, "FindKnife"));
    EXPECT_TRUE(m_info->IsDoneMonitorDisplayed(0));
    EXPECT_FALSE(m_monitor->HasNews());
}

TEST_F(CInfoMonitorTest, TheScriptsBannerShowsWithoutNewsMarksNothingAndWaitsForTheScript)
{
    // FactA is real news, so its missing mark further down shows that the script's banner leaves
    // the marks alone, not that there was nothing to mark.
    Enable(CInfoManager::kFact, "FactA");
    m_monitor->Play(CInfoMonitor::kModeScript);
    // Forty frames are more than the banner needs to appear, so the monitor has reached its hold
    // state and would stay there without the script.
    Frame(40);
    ASSERT_TRUE(m_monitor->IsOnStack());
    EXPECT_STREQ(m_monitor->GetCurrentPhase()->GetHUDName(), "HInfoMonitor");
    EXPECT_EQ(m_monitor->GetStates().GetState(), m_monitor->GetHoldState());
    EXPECT_FALSE(Announced(CInfoManager::kFact, "FactA"));
    // A second play restarts the banner in place: one entry on the stack.
    m_monitor->Play(CInfoMonitor::kModeScript);
    Frame();
    EXPECT_EQ(StackEntries(), 1);
    // Back in the show state after being in hold: the second play started the banner over instead
    // of being ignored.
    EXPECT_EQ(m_monitor->GetStates().GetState(), m_monitor->GetShowState());
    // This is the script letting go; without it the hold would last and BannersUntilGone would run
    // to its limit.
    m_monitor->SetFinishedWanted(true);
    EXPECT_EQ(BannersUntilGone(), (std::vector<std::string>{"HInfoMonitor"}));
    EXPECT_FALSE(m_monitor->IsOnStack());
}

TEST_F(CInfoMonitorTest, ADisabledMonitorShowsNothingAndANewGameDisablesIt)
{
    m_monitor->Reset();
    EXPECT_FALSE(m_monitor->IsEnabled());
    // With real news waiting, staying off the stack can only come from the monitor being disabled.
    Enable(CInfoManager::kFact, "FactA");
    m_monitor->Play(CInfoMonitor::kModeScript);
    m_monitor->Play(CInfoMonitor::kModeNews);
    // A play takes effect in a later frame, so a few frames have to pass before its absence means
    // anything.
    Frame(3);
    EXPECT_FALSE(m_monitor->IsOnStack());
    EXPECT_FALSE(Announced(CInfoManager::kFact, "FactA"));
}

TEST_F(CInfoMonitorTest, TheSectionRoundTripsAndWhatItLacksLeavesTheMonitorDisabled)
{
    std::vector<uint8_t> buffer(1024, 0);
    // The buffer is cleared before each write so that no bytes of an earlier case are left for the
    // reader. The chain stops at the first step that fails and returns false.
    auto write = [&](const std::function<bool(KdSerializer&)>& fill) {
        std::fill(buffer.begin(), buffer.end(), 0);
        KdSerializer writer(2, 4, 0, 4);
        return writer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 64) && fill(writer) &&
               writer.EndWrite();
    };
    auto read = [&] {
        // The reader is built with the same four values as the writer, so that both agree on the
        // layout of the buffer.
        KdSerializer reader(2, 4, 0, 4);
        EXPECT_EQ(reader.BeginRead(buffer.data(), uint32_t(buffer.size())), 1);
        m_monitor->Load(reader);
    };
    ASSERT_TRUE(write([&](KdSerializer& serializer) { return m_monitor->Save(serializer); }));
    // The flag is turned to the opposite of what was saved, so it can be true after the read only
    // if Load restored it.
    m_monitor->SetEnabled(false);
    read();
    EXPECT_TRUE(m_monitor->IsEnabled());
    // Each case gets one level further than the one before: another section only, then the right
    // section with another object, then the right object without its field.
    struct Case {
        const char* label;
        std::function<bool(KdSerializer&)> fill;
    } cases[] = {
        {"no section", [](KdSerializer& s) { return s.BeginSection("Notepad", 0) != nullptr; }},
        {"no Global",
         [](KdSerializer& s) {
             KdSerializerSection* section = s.BeginSection("InfoMonitor", 1);
             return section && section->AddObject("Other");
         }},
        {"no field",
         [](KdSerializer& s) {
             KdSerializerSection* section = s.BeginSection("InfoMonitor", 1);
             return section && section->AddObject("Global");
         }},
    };
    for (const Case& c : cases) {
        // Enabled before each read, so the false expected below must come from Load itself and not
        // from the previous case.
        m_monitor->SetEnabled(true);
        ASSERT_TRUE(write(c.fill)) << c.label;
        read();
        EXPECT_FALSE(m_monitor->IsEnabled()) << c.label;
    }
}

// Uses no fixture on purpose: without the info manager that CInfoMonitorTest makes, the news hook
// has to cope with its absence.
TEST(CInfoMonitorBoot, TheBootMakesTheMonitorAndAnswersTheWorldsNewsCheck)
{
    CreateContextCommandPool();
    CreateContextManager();
    CToolsBootObjects::Install();
    ASSERT_TRUE(CQORVBootObjects::Create("CInfoMonitor"));
    ASSERT_NE(CInfoMonitor::GetInstance(), nullptr);
    const CWorldInfoMonitor& hooks = CWorldInfoMonitor::Get();
    // The hooks are called directly below, so a missing one must end the test here instead of
    // crashing it.
    ASSERT_NE(hooks.isEnabled, nullptr);
    CInfoMonitor::GetInstance()->SetEnabled(true);
    EXPECT_TRUE(hooks.isEnabled());
    EXPECT_FALSE(hooks.isOnStack());
    EXPECT_FALSE(hooks.hasNews()) << "no info manager, no news";
    EXPECT_NE(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_InfoMonitor), nullptr);
    EXPECT_TRUE(CQORVBootObjects::IsSet(CAreaGame::kInfoMonitorEntry));
    // Destroying the boot object also has to empty the world's hooks, or they would go on calling
    // into a deleted monitor.
    CQORVBootObjects::Destroy("CInfoMonitor");
    EXPECT_EQ(CInfoMonitor::GetInstance(), nullptr);
    EXPECT_EQ(CWorldInfoMonitor::Get().play, nullptr);
    // The boot entries and the script registrar outlive this test, so they are cleared by hand to
    // keep them out of the tests that run after it.
    CQORVBootObjects::Clear();
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_InfoMonitor, nullptr);
    DestroyContextManager();
    DestroyContextCommandPool();
}
