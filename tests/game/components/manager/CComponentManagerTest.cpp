// The component manager: its kind table (construction order, kinds filled
// by a registration, placeholders), steps of every pool up to exhaustion,
// names that match no component, the books, and the shared HUD groups with
// their layout letters from the configuration.
#include "game/components/manager/CComponentManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHBook.h"
#include "game/components/hud/CHMultipleChoice.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "game/components/photo/CHPhotoDetail.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentmanagertest {

namespace {

// A kind factory takes no arguments and carries no state, so the order of the calls is collected
// in this global; a test clears it before the manager is made again.
std::vector<int> g_constructed;

// The index is baked in as a template argument because the factory gets none. Returning null makes
// the manager put a placeholder in that slot.
template <int Index> CComponent* RecordConstruction()
{
    g_constructed.push_back(Index);
    return nullptr;
}

// The fold over the comma operator makes one SetKindFactory call per index, from left to right.
// This only fills the table; the factories run when the manager is next constructed.
template <int... Indices> void RecordAll(std::integer_sequence<int, Indices...>)
{
    (CComponentManager::SetKindFactory(Indices, &RecordConstruction<Indices>), ...);
}

// A kind of the tests: ready at once, finished when advanced.
class TestKind : public CComponent {
public:
    // MakeStep finds a component by this name, so it has to be the one the test asks for,
    // "DialogResult".
    TestKind() { SetName("DialogResult"); }
    CStepComponent* CreateStep() override
    {
        // Static, so it counts over all instances and tests; the test that reads it sets it to
        // zero first.
        ++made;
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kNone);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    bool IsIdle() const override { return true; }
    int32_t GetType() const override { return 3; }
    void Advance() override { SetFinished(true); }
    static inline int made = 0;
};

CComponent* MakeTestKind()
{
    return new TestKind();
}

class CComponentManagerTest : public qorvtest::ComponentFixture {
protected:
    // The kind table is static and outlives the fixture, so every slot goes back to null here;
    // otherwise the factories of one test would build the components of the next. The
    // configuration manager exists only in tests that called WriteConfig.
    ~CComponentManagerTest() override
    {
        for (int32_t index = 0; index < CComponentManager::kComponentCount; ++index)
            CComponentManager::SetKindFactory(index, nullptr);
        if (m_config) {
            KdDestroySingleton<CConfigManager>();
        }
    }
    // The manager made again, after the kind table changed.
    void Remake()
    {
        // The manager calls the factories while it is being constructed, so a changed table shows
        // only in a new one. Component pointers taken from the old manager are dead after this.
        KdDestroySingleton<CComponentManager>();
        m_manager = KdCreateSingleton<CComponentManager>();
    }
    // Writes the rows under the "Key", "Value" header, one tab between the columns and CR LF after
    // each row. It comes before LoadInterfaces, so that the groups are built from these letters.
    void WriteConfig(const std::string& rows)
    {
        m_root.WriteTable("Feature", "Config", "Key\tValue\r\n" + rows);
        m_config = KdCreateSingleton<CConfigManager>();
        m_config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
    }
    // Lists the variants in slot order. Empty slots are left out, so a gap between two variants
    // doesn't show in the result, and a null group gives an empty list.
    template <class T> static std::vector<std::string> NamesOf(const KdResourceGroupUserInterface<T>* group)
    {
        std::vector<std::string> names;
        for (int32_t slot = 0; group && slot < KdResourceGroupUserInterface<T>::kMaxVariants; ++slot) {
            if (group->GetElement(slot))
                names.push_back(group->GetElement(slot)->GetName());
        }
        return names;
    }

    CConfigManager* m_config = nullptr;
};

TEST_F(CComponentManagerTest, KindsAreMadeInTheOrderZeroTwoOneThenOnAndUnfilledKindsArePlaceholders)
{
    g_constructed.clear();
    RecordAll(std::make_integer_sequence<int, CComponentManager::kComponentCount>());
    Remake();
    // Kind 2 is made before kind 1, then the rest follow in rising order: 0, 2, 1, 3, 4 and so on
    // up to 20.
    std::vector<int> expected = {0, 2, 1};
    for (int index = 3; index < CComponentManager::kComponentCount; ++index)
        expected.push_back(index);
    EXPECT_EQ(g_constructed, expected);

    // Factories that made nothing leave placeholders, logged, with the table's names.
    EXPECT_TRUE(Logged("the kind \"HQMap\" made no component"));
    for (int32_t index = 0; index < CComponentManager::kComponentCount; ++index) {
        CComponent* component = m_manager->GetComponent(index);
        ASSERT_NE(component, nullptr) << index;
        EXPECT_TRUE(CComponentManager::IsPlaceholder(component)) << index;
        EXPECT_STREQ(component->GetName(), CComponentManager::GetKindName(index));
        EXPECT_EQ(m_manager->FindComponent(CComponentManager::GetKindName(index)), component);
    }
    // One below and one past the valid range 0 to 20; both give null instead of reading outside
    // the table.
    EXPECT_EQ(m_manager->GetComponent(-1), nullptr);
    EXPECT_EQ(m_manager->GetComponent(21), nullptr);
}

TEST_F(CComponentManagerTest, AKindFilledByARegistrationMakesTheStepsOfItsName)
{
    CComponentManager::SetKindFactory(3, &MakeTestKind);
    // 21 is one past the last slot: the call is refused with a log entry, while slot 3 above takes
    // the factory.
    CComponentManager::SetKindFactory(21, &MakeTestKind);
    EXPECT_TRUE(Logged("CComponentManager::SetKindFactory: no kind 21"));
    Remake();
    ASSERT_NE(dynamic_cast<TestKind*>(m_manager->GetComponent(3)), nullptr);
    EXPECT_FALSE(CComponentManager::IsPlaceholder(m_manager->GetComponent(3)));

    TestKind::made = 0;
    CStepComponent* step = m_manager->MakeStep("DialogResult");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(TestKind::made, 1);
    // The step points back to the component that made it, here the one in slot 3.
    EXPECT_EQ(step->GetComponent(), m_manager->GetComponent(3));
    m_manager->DestroyStep(step);
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
}

TEST_F(CComponentManagerTest, ANameOfNoComponentMakesNoStep)
{
    // Names are compared exactly: "Dialog" is a component, but neither its lower-case form nor the
    // one with a trailing space finds it.
    for (const char* name : {"Nobody", "", "dialog", "Dialog "}) {
        EXPECT_EQ(m_manager->FindComponent(name), nullptr) << name;
        EXPECT_EQ(m_manager->MakeStep(name), nullptr) << name;
    }
    EXPECT_EQ(m_manager->MakeStep(nullptr), nullptr);
    EXPECT_TRUE(Logged("CComponentManager::MakeStep: no component \"Nobody\""));
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    // Destroying a null step is allowed and does nothing the test could trip over.
    m_manager->DestroyStep(nullptr);
}

// A step needs a block from the step pool and, depending on its kind, blocks from the parameter
// pools, so the smallest pool involved sets the limit. "Dialog" stops at 128 although 256 steps
// exist; "NotepadFact" reaches the full 256.
TEST_F(CComponentManagerTest, EachPoolRunsOutIntoNullAndGivesBackWhatItTook)
{
    const struct {
        const char* component;
        int steps; // made before the first null
    } rows[] = {
        {"Dialog", 128},         // dialogue parameters in
        {"MultipleChoice", 128}, // with integer results out
        {"Carousel", 64},        // carousel in, multiple results out
        {"Profiler", 64},        {"ArchiveFile", 64}, {"PhotoDetail", 64},
        {"DialogPicture", 64},   {"NotepadMap", 64}, // text id in, text result out
        {"NotepadFact", 256},                        // the steps themselves
    };
    for (const auto& row : rows) {
        std::vector<CStepComponent*> steps;
        // The loop ends at the first null. The limit of 256 inside it stops the test if a pool
        // kept handing out steps.
        while (CStepComponent* step = m_manager->MakeStep(row.component)) {
            steps.push_back(step);
            ASSERT_LE(int(steps.size()), 256) << row.component;
        }
        EXPECT_EQ(int(steps.size()), row.steps) << row.component;
        for (CStepComponent* step : steps)
            m_manager->DestroyStep(step);
        // Zero here also covers the failed last call: had it kept a step or a parameter it took
        // before running out, that block would still count as in use.
        EXPECT_EQ(Pools().GetStepsInUse(), 0u) << row.component;
        EXPECT_EQ(Pools().GetParamsInUse(), 0u) << row.component;
    }
    std::vector<CStepComponentGroup*> groups;
    while (CStepComponentGroup* group = Pools().TakeGroup())
        groups.push_back(group);
    EXPECT_EQ(groups.size(), 32u);
    for (CStepComponentGroup* group : groups)
        Pools().GiveGroup(group);
}

TEST_F(CComponentManagerTest, BooksAreTheNotepadAndTheHeadquartersOnlyWhileTheInterfacesAreLoaded)
{
    EXPECT_EQ(m_manager->GetBook(0), nullptr);
    m_manager->LoadInterfaces();
    ASSERT_NE(m_manager->GetBook(0), nullptr);
    ASSERT_NE(m_manager->GetBook(1), nullptr);
    EXPECT_STREQ(m_manager->GetBook(0)->GetVariant(), "Notepad");
    EXPECT_STREQ(m_manager->GetBook(1)->GetVariant(), "HQ");
    // Only 0 and 1 are books; 2 is the first index past them, and -1 and 100 lie further out.
    for (int32_t index : {2, -1, 100})
        EXPECT_EQ(m_manager->GetBook(index), nullptr) << index;
    EXPECT_NE(m_manager->GetDialogNormal(), nullptr);
    m_manager->UnloadInterfaces();
    EXPECT_EQ(m_manager->GetBook(0), nullptr);
    EXPECT_EQ(m_manager->GetBook(1), nullptr);
    EXPECT_EQ(m_manager->GetDialogNormal(), nullptr);
    // After unloading, the getters give null again, so a caller must not keep a book or group
    // pointer across UnloadInterfaces.
    EXPECT_EQ(m_manager->GetTimerGroup(), nullptr);
    EXPECT_EQ(m_manager->GetCarouselGroup(), nullptr);
}

TEST_F(CComponentManagerTest, GroupsTakeTheirLettersInOrderWithTheCarouselsCHLRByDefault)
{
    m_manager->LoadInterfaces();
    using Names = std::vector<std::string>;
    // With no configuration written, each group uses its own default letters: the timer has no
    // "C", and the carousel is the one here that has an "H".
    EXPECT_EQ(NamesOf(m_manager->GetTimerGroup()), (Names{"HTimer-L", "HTimer-R"}));
    EXPECT_EQ(NamesOf(m_manager->GetQuestionGroup()), (Names{"HQuestion-C", "HQuestion-L", "HQuestion-R"}));
    EXPECT_EQ(NamesOf(m_manager->GetMultipleChoiceGroup()),
              (Names{"HMultipleChoice-C", "HMultipleChoice-L", "HMultipleChoice-R"}));
    EXPECT_EQ(NamesOf(m_manager->GetCarouselGroup()),
              (Names{"HCarousel-C", "HCarousel-H", "HCarousel-L", "HCarousel-R"}));
    EXPECT_EQ(NamesOf(m_manager->GetPhotoDetailGroup()),
              (Names{"HPhotoDetail-C", "HPhotoDetail-L", "HPhotoDetail-R"}));
}

TEST_F(CComponentManagerTest, ConfiguredLettersPastTheFourthAreDroppedAndOddOnesSkipped)
{
    // The carousel row has five letters with a space before "L", which is trimmed. The photo row
    // holds an empty piece and one that is no plain letter; neither yields a variant, and the "R"
    // behind them is still taken.
    WriteConfig("CarouselUIList\tR, L,C,H,X\r\nPhotoDetailUIList\tL,,../x,R\r\n");
    m_manager->LoadInterfaces();
    using Names = std::vector<std::string>;
    // The order is that of the row, R, L, C, H, not the default C, H, L, R.
    EXPECT_EQ(NamesOf(m_manager->GetCarouselGroup()),
              (Names{"HCarousel-R", "HCarousel-L", "HCarousel-C", "HCarousel-H"}));
    EXPECT_TRUE(Logged("\"HCarousel\" keeps 4 letters, \"X\" and the rest are dropped"));
    EXPECT_EQ(NamesOf(m_manager->GetPhotoDetailGroup()), (Names{"HPhotoDetail-L", "HPhotoDetail-R"}));
    EXPECT_TRUE(Logged("\"HPhotoDetail\" skips the letter \"../x\""));
}

TEST_F(CComponentManagerTest, SelectingAMissingLetterKeepsThePreviousVariant)
{
    m_manager->LoadInterfaces();
    KdResourceGroupUserInterface<CHTimer>* timer = m_manager->GetTimerGroup();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetCurrent(), nullptr);
    // Nothing is selected until the first successful call, so a failure at this point leaves the
    // current variant null.
    EXPECT_FALSE(timer->SelectVariant("C"));
    EXPECT_EQ(timer->GetCurrent(), nullptr);

    ASSERT_TRUE(timer->SelectVariant("R"));
    EXPECT_STREQ(timer->GetCurrent()->GetName(), "HTimer-R");
    // The default timer has just L and R. The lower-case "r" fails too, as letters are compared
    // with their case, and "HTimer-R" stays current through all four misses.
    for (const char* missing : {"C", "H", "", "r"}) {
        EXPECT_FALSE(timer->SelectVariant(missing)) << missing;
        EXPECT_STREQ(timer->GetCurrent()->GetName(), "HTimer-R") << missing;
    }
    EXPECT_FALSE(timer->SelectVariant(nullptr));
    ASSERT_TRUE(timer->SelectVariant("L"));
    EXPECT_STREQ(timer->GetCurrent()->GetName(), "HTimer-L");
}

} // namespace

} // namespace ccomponentmanagertest
