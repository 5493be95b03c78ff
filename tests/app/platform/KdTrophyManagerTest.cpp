/*
 * Runs the trophy manager on a small table written to a temporary folder and checks the lookup by
 * id, the frozen flags, the unlocks and the script natives. The fixture creates the file manager,
 * the dictionary manager and the trophy manager in that order, because the last one's Init loads
 * its table by way of the other two. Callers name trophies by the id from the table, while the
 * data set turns an id into a row number. The recording manager notes which ids get as far as the
 * platform.
 */
#include "app/platform/KdTrophyManagerNatives.h"
#include "app/platform/KdTrophyManagerStaticDataSet.h"
#include "app/platform/KdTrophyManagerWin32.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "platform/os/FileSystem.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

using qorvtest::CallNative;
using qorvtest::NativeArg;

namespace {

// The game's desktop trophy manager with the unlocks it passes to the
// platform recorded (the platform's answers stay the desktop's).
class RecordingTrophyManager : public KdTrophyManagerWin32QORV {
public:
    // Notes the id and then leaves the answer to the desktop class, so the return value is the
    // real one.
    int32_t PlatformUnlock(int32_t id) override
    {
        unlocked.push_back(id);
        return KdTrophyManagerWin32QORV::PlatformUnlock(id);
    }
    std::vector<int32_t> unlocked;
};

// A data root with a "Trophy" table of three trophies, and the trophy manager
// initialised on it.
class KdTrophyManagerTest : public ::testing::Test {
protected:
    KdTrophyManagerTest()
    {
        // A header row and three rows with tabs between the columns; the ids differ from the row
        // numbers, so a mix-up of the two would show.
        m_root.Write("Common/Dictionary/Feature/Trophy.txt",
                     "Id\tName\r\n10\tFirstClue\r\n20\tSecondClue\r\n30\tCaseClosed\r\n");
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        // Names the Common folder under which the table was written.
        m_files->SetSearchLists("", "Common", "");
        m_dictionaries = KdCreateSingleton<KdDictionaryManager>();
        trophies = KdCreateSingleton<RecordingTrophyManager>();
        trophies->Init();
    }
    ~KdTrophyManagerTest() override
    {
        // Taken down in the reverse order of creation, so that the trophy manager can still unload
        // its table. Some tests have already destroyed it, and this call then finds no instance.
        KdDestroySingleton<KdTrophyManager>();
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        // The data root is not part of the fixture and would otherwise go on naming the temporary
        // folder after its removal.
        qorv::os::setDataRoot("");
    }

    qorvtest::TempDir m_root;
    KdFileManagerZaviz* m_files;
    KdDictionaryManager* m_dictionaries;
    RecordingTrophyManager* trophies = nullptr;
};

} // namespace

TEST_F(KdTrophyManagerTest, TheDataSetFindsTrophiesByTheirId)
{
    KdTrophyManagerStaticDataSet* dataSet = trophies->GetDataSet();
    ASSERT_NE(dataSet, nullptr);
    EXPECT_EQ(dataSet->GetCount(), 3);
    // Rows count from 0, so id 20 in the second row gives 1. An unknown id and a row past the last
    // both give -1.
    EXPECT_EQ(dataSet->FindTrophy(20), 1);
    EXPECT_EQ(dataSet->FindTrophy(99), -1);
    EXPECT_EQ(dataSet->GetTrophyId(2), 30);
    EXPECT_EQ(dataSet->GetTrophyId(3), -1);
    // The trophy table is the one dictionary loaded, which makes the count a measure of whether it
    // is still held.
    EXPECT_EQ(m_dictionaries->GetCount(), 1u);

    // The desktop's shut-down keeps the table; the manager's end unloads it.
    trophies->Shutdown();
    EXPECT_EQ(m_dictionaries->GetCount(), 1u);
    KdDestroySingleton<KdTrophyManager>();
    // The object is gone, so the fixture's pointer must not be used again.
    trophies = nullptr;
    EXPECT_EQ(m_dictionaries->GetCount(), 0u);
}

TEST_F(KdTrophyManagerTest, FrozenTrophiesUnlockWhenTheFrozenOnesAreUnlocked)
{
    trophies->SetTrophyFrozen(20, true);
    trophies->SetTrophyFrozen(30, true);
    // Takes the flag of 30 back, which leaves 20 as the only trophy to unlock.
    trophies->SetTrophyFrozen(30, false);
    trophies->SetTrophyFrozen(99, true);
    EXPECT_TRUE(trophies->GetTrophyFrozen(20));
    EXPECT_FALSE(trophies->GetTrophyFrozen(30));
    EXPECT_FALSE(trophies->GetTrophyFrozen(99)) << "an id the table lacks changes nothing";

    trophies->UnlockFrozen();
    EXPECT_EQ(trophies->unlocked, std::vector<int32_t>{20});
    EXPECT_FALSE(trophies->GetTrophyFrozen(20));
    EXPECT_FALSE(trophies->IsTrophyUnlocked(20)) << "the desktop reports no trophy as unlocked";
    // The second call finds no flag set, so the list of unlocks stays at one entry.
    trophies->UnlockFrozen();
    EXPECT_EQ(trophies->unlocked.size(), 1u) << "a flag is spent by its unlock";

    trophies->SetTrophyFrozen(10, true);
    // Clears the flag of 10 without going through UnlockFrozen.
    trophies->ResetFrozen();
    EXPECT_FALSE(trophies->GetTrophyFrozen(10));

    // A direct unlock needs no frozen flag.
    EXPECT_EQ(trophies->UnlockTrophy(30), 1);
    EXPECT_TRUE(trophies->IsLoaded());
    EXPECT_TRUE(trophies->IsDisplayDone());
}

TEST_F(KdTrophyManagerTest, ScriptNativesReachTheManager)
{
    KdLSVirtualMachineQORV vm(64, 256, false);
    int32_t count = 0;
    const KdLSNativeBinding* bindings = KdTrophyManagerNatives::GetBindings(count);
    EXPECT_EQ(count, 6);

    ASSERT_EQ(CallNative(vm, bindings, count, "TrophyManager::constructor"), 1);
    // The script object gets a null address, since the natives look up the manager themselves and
    // do not take it from the object.
    EXPECT_EQ(vm.GetValueStack().PopAddress(), nullptr);

    // CallNative returns how many values the native left on the stack. A setter leaves none; a
    // getter leaves one, which the test has to pop.
    EXPECT_EQ(CallNative(vm, bindings, count, "TrophyManager::SetTrophyFrozen",
                         {NativeArg::I(10), NativeArg::B(true)}),
              0);
    // An id the table lacks raises no error here, and reading it back below gives false.
    EXPECT_EQ(CallNative(vm, bindings, count, "TrophyManager::SetTrophyFrozen",
                         {NativeArg::I(77), NativeArg::B(true)}),
              0);
    ASSERT_EQ(CallNative(vm, bindings, count, "TrophyManager::GetTrophyFrozen", {NativeArg::I(10)}), 1);
    EXPECT_TRUE(vm.GetValueStack().PopBool());
    ASSERT_EQ(CallNative(vm, bindings, count, "TrophyManager::GetTrophyFrozen", {NativeArg::I(77)}), 1);
    EXPECT_FALSE(vm.GetValueStack().PopBool());

    EXPECT_EQ(CallNative(vm, bindings, count, "TrophyManager::UnlockTrophy", {NativeArg::I(30)}), 0);
    EXPECT_EQ(trophies->unlocked, std::vector<int32_t>{30});
    ASSERT_EQ(CallNative(vm, bindings, count, "TrophyManager::IsTrophyUnlocked", {NativeArg::I(30)}), 1);
    EXPECT_FALSE(vm.GetValueStack().PopBool());
    EXPECT_EQ(CallNative(vm, bindings, count, "TrophyManager::destructor"), 0);

    // Without a manager the natives answer false and change nothing.
    KdDestroySingleton<KdTrophyManager>();
    trophies = nullptr;
    // Id 10 was frozen above, so the false that follows comes from the absent manager and not from
    // a cleared flag.
    ASSERT_EQ(CallNative(vm, bindings, count, "TrophyManager::GetTrophyFrozen", {NativeArg::I(10)}), 1);
    EXPECT_FALSE(vm.GetValueStack().PopBool());
    EXPECT_EQ(CallNative(vm, bindings, count, "TrophyManager::UnlockTrophy", {NativeArg::I(30)}), 0);
}
