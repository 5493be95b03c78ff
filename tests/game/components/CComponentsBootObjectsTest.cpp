// The kinds the components library registers for the component manager: the
// dialogues and the choices take their placeholders' places with the names
// and types of the manager's table; the application keeps the two simple
// players from their creation to their deletion.
#include "game/components/CComponentsBootObjects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/application/CQORVBootObjects.h"
#include "app/options/CDialogOptionServices.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/players/CComponentPlayerSimple.h"
#include "game/components/players/CComponentPlayerSimpleNotepad.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/components/ComponentFixture.h"

namespace {

// The process is left as the test found it: the kinds unregistered, and
// the dialogue's option services (which the library's install puts in
// place) back to what they were.
class CComponentsBootObjectsTest : public ::testing::Test {
protected:
    // Clears the factory of every index, not just the registered ones, so the next test starts
    // with none whatever this one installed.
    ~CComponentsBootObjectsTest() override
    {
        for (int32_t index = 0; index < CComponentManager::kComponentCount; ++index)
            CComponentManager::SetKindFactory(index, nullptr);
        CDialogOptionServices::Install(m_optionServices);
    }

private:
    // Read while the fixture is being built, before the test body can install the library's
    // services, so the destructor has the earlier pointer to put back.
    CDialogOptionServices* m_optionServices = CDialogOptionServices::Get();
};

TEST_F(CComponentsBootObjectsTest, TheDialoguesAndChoicesReplaceTheirPlaceholders)
{
    // The factories are in place before the manager is created, and its components are then read
    // without any further setup call.
    CComponentsBootObjects::RegisterKinds();
    CComponentManager* manager = KdCreateSingleton<CComponentManager>();
    // Type and index agree except in the last row: index 20, "DialogNotepad", has type 0 like
    // "Dialog" at index 0. The type alone therefore does not identify a kind; the name and the
    // index do.
    const struct {
        int32_t index;
        const char* name;
        int32_t type;
    } kinds[] = {{0, "Dialog", 0},          {1, "TrueFalseChoice", 1},
                 {2, "MultipleChoice", 2},  {3, "DialogResult", 3},
                 {4, "Carousel", 4},        {7, "Profiler", 7},
                 {8, "ProfilerResult", 8},  {10, "PhotoDetail", 10},
                 {17, "DialogPicture", 17}, {19, "MultipleChoiceAnswer", 19},
                 {20, "DialogNotepad", 0}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const CComponent* component = manager->GetComponent(kind.index);
        ASSERT_NE(component, nullptr);
        EXPECT_FALSE(CComponentManager::IsPlaceholder(component));
        EXPECT_STREQ(component->GetName(), kind.name);
        EXPECT_STREQ(CComponentManager::GetKindName(kind.index), kind.name);
        EXPECT_EQ(component->GetType(), kind.type);
        // Steps are made by kind name, and each one goes back to the manager that made it before
        // that manager is destroyed.
        CStepComponent* step = manager->MakeStep(kind.name);
        EXPECT_NE(step, nullptr);
        manager->DestroyStep(step);
    }
    // Index 5 is absent from the table above: registering the kinds must leave the other
    // placeholders where they are.
    EXPECT_TRUE(CComponentManager::IsPlaceholder(manager->GetComponent(5))) << "the analyzer";
    KdDestroySingleton<CComponentManager>();
}

} // namespace

TEST_F(CComponentsBootObjectsTest, TheApplicationKeepsTheSimplePlayersWhileTheyLive)
{
    RecordingLog log;
    // The registry of boot objects is static, so it is emptied before the install and again at the
    // end; the test then sees only what the library put there, and leaves nothing behind.
    CQORVBootObjects::Clear();
    CComponentsBootObjects::Install();
    {
        // The application lives in an inner block, so it is gone before the registry is cleared.
        // It exists before the players do, which lets the test see its pointers go from null to
        // set and back.
        CQORVApplication application;
        EXPECT_EQ(application.GetComponentPlayerSimple(), nullptr);
        ASSERT_TRUE(CQORVBootObjects::Create("CComponentPlayerSimple"));
        ASSERT_TRUE(CQORVBootObjects::Create("CComponentPlayerSimpleNotepad"));
        ASSERT_NE(CComponentPlayerSimple::GetInstance(), nullptr);
        ASSERT_NE(CComponentPlayerSimpleNotepad::GetInstance(), nullptr);
        EXPECT_EQ(application.GetComponentPlayerSimple(), CComponentPlayerSimple::GetInstance());
        EXPECT_EQ(application.GetComponentPlayerSimpleNotepad(),
                  CComponentPlayerSimpleNotepad::GetInstance());
        EXPECT_NE(application.GetComponentPlayerSimple(), application.GetComponentPlayerSimpleNotepad());
        // The players go in reverse order of creation. Deleting the notepad player must empty only
        // its own pointer, which the check on the other player confirms.
        CQORVBootObjects::Destroy("CComponentPlayerSimpleNotepad");
        EXPECT_EQ(application.GetComponentPlayerSimpleNotepad(), nullptr);
        EXPECT_NE(application.GetComponentPlayerSimple(), nullptr);
        CQORVBootObjects::Destroy("CComponentPlayerSimple");
        EXPECT_EQ(application.GetComponentPlayerSimple(), nullptr);
        // The singleton itself has to be gone as well, not just the application's pointer to it.
        EXPECT_EQ(CComponentPlayerSimple::GetInstance(), nullptr);
    }
    CQORVBootObjects::Clear();
}
