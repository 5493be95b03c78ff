/*
 * Runs the info manager's script natives through a script machine and compares their answers as
 * text. The fixture writes small tables, creates the CInfoManager singleton, loads the tables into
 * it, and sends calls to the script global "info". Both tests walk a list of steps against one
 * manager, so a step sees what earlier steps have set, and their order matters. The first test
 * covers known ids. The second covers unknown categories and ids, the messages logged for them,
 * and calls made once the manager has been destroyed.
 */
#include "app/managers/CInfoManagerNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/CInfoManager.h"
#include "tests/app/managers/ManagerFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cinfomanagernativestest {

namespace {

using qorvtest::Arg;
using qorvtest::TableText;

// The script side of the natives: the steps below call methods by these names, and Call addresses
// the global "info" declared on the last line.
const char* const Pack = R"(
extern class InfoManager
  method SetEnabled
  method GetEnabled
  method SetEnabledMonitorDisplayed
  method GetThemeEnabledCount
  method GetThemeEnabled
  method GetPhoneEnabledCount
  method GetPhoneEnabled
  method GetPhoneByNumber
  method GetPhoneBusy
  method SetPhoneBusy
  method GetObjectiveStatus
  method SetObjectiveStatus
  method GetIndicationCost
  method GetIndicationBuyable
  method GetIndicationCountByLocation
  method SetLocationVisited
  method GetLocationVisited
  method SetLocationLocked
  method GetLocationLocked
  method SetInfoObjectAnalyzed
end
global InfoManager info autonew
)";

class CInfoManagerNativesTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the machine has already taken in Pack while
    // no manager exists yet. The tables must be written before LoadTables, which reads them.
    CInfoManagerNativesTest()
    {
        m_root.WriteTable("Feature", "Theme",
                          TableText({{"Id"}, {"Crime_Weapon"}, {"Crime_Motive"}, {"Family"}}));
        // Knife's row stops after its id, so the other three columns have no cell for it.
        m_root.WriteTable("Feature", "Object",
                          TableText({{"Id", "Fingerprint", "Kind", "Counted"}, {"Knife"}}));
        m_root.WriteTable("Feature", "Location", TableText({{"Id", "X", "Y"}, {"Harbour", "1", "2"}}));
        m_root.WriteTable(
            "Feature", "Phone",
            TableText({{"Id", "Number", "Busy"}, {"Home", "5550", "0"}, {"Office", "5551", "1"}}));
        m_root.WriteTable("Feature", "Objective", TableText({{"Id", "Value"}, {"FindKnife", "1"}}));
        m_root.WriteTable(
            "Feature", "Indication",
            TableText({{"Id", "Location", "Cost"}, {"Hint1", "Harbour", "3"}, {"Hint2", "Harbour", "4"}}));
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
    }
    // The body runs before the members are destroyed, so the manager goes while the data root and
    // the machine still exist. After the second test it runs with the manager already destroyed.
    ~CInfoManagerNativesTest() override { KdDestroySingleton<CInfoManager>(); }

    // Gives the result as its type and value, such as "int 2" or "string \"Home\"", and "none" for
    // a method that returns nothing.
    std::string Call(const char* method, const std::vector<Arg>& args)
    {
        return m_vm.Call("info", method, args);
    }

    qorvtest::DataRoot m_root;
    CInfoManager* m_info = nullptr;
    qorvtest::ManagerMachine m_vm{Pack};
};

TEST_F(CInfoManagerNativesTest, NativesReadAndSetItemsByCategoryAndId)
{
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // The steps build on each other. Family and Crime_Motive are enabled but Crime_Weapon is not,
    // so "Crime" counts 1 and index 1 is past the end. Office is enabled before Home, yet Home has
    // index 0, because phones are listed in table order. Opening FindKnife also enables it without
    // a SetEnabled call. Hint2 becomes buyable once Hint1, the earlier hint of Harbour, is
    // enabled. The count by location is 2 although Hint2 is still not enabled.
    const Step steps[] = {
        {"GetEnabled", {Arg::T("Theme"), Arg::T("Family")}, "bool false"},
        {"SetEnabled", {Arg::T("Theme"), Arg::T("Family"), Arg::B(true)}, "none"},
        {"SetEnabled", {Arg::T("Theme"), Arg::T("Crime_Motive"), Arg::B(true)}, "none"},
        {"GetEnabled", {Arg::T("Theme"), Arg::T("Family")}, "bool true"},
        {"GetThemeEnabledCount", {Arg::T("Crime")}, "int 1"},
        {"GetThemeEnabledCount", {Arg::T("")}, "int 2"},
        {"GetThemeEnabled", {Arg::T("Crime"), Arg::I(0)}, "string \"Crime_Motive\""},
        {"GetThemeEnabled", {Arg::T("Crime"), Arg::I(1)}, "string \"\""},
        {"SetEnabled", {Arg::T("Phone"), Arg::T("Office"), Arg::B(true)}, "none"},
        {"SetEnabled", {Arg::T("Phone"), Arg::T("Home"), Arg::B(true)}, "none"},
        {"GetPhoneEnabledCount", {}, "int 2"},
        {"GetPhoneEnabled", {Arg::I(0)}, "string \"Home\""},
        {"GetPhoneEnabled", {Arg::I(1)}, "string \"Office\""},
        {"GetPhoneByNumber", {Arg::T("5551")}, "string \"Office\""},
        {"GetPhoneByNumber", {Arg::T("911")}, "string \"\""},
        {"GetPhoneBusy", {Arg::T("Office")}, "bool true"},
        {"SetPhoneBusy", {Arg::T("Office"), Arg::B(false)}, "none"},
        {"GetPhoneBusy", {Arg::T("Office")}, "bool false"},
        {"GetObjectiveStatus", {Arg::T("FindKnife")}, "string \"Close\""},
        {"SetObjectiveStatus", {Arg::T("FindKnife"), Arg::T("Open")}, "none"},
        {"GetObjectiveStatus", {Arg::T("FindKnife")}, "string \"Open\""},
        {"GetEnabled", {Arg::T("Objective"), Arg::T("FindKnife")}, "bool true"},
        {"GetIndicationCost", {Arg::T("Hint2")}, "int 4"},
        {"GetIndicationBuyable", {Arg::T("Hint2")}, "bool false"},
        {"SetEnabled", {Arg::T("Indication"), Arg::T("Hint1"), Arg::B(true)}, "none"},
        {"GetIndicationBuyable", {Arg::T("Hint2")}, "bool true"},
        {"GetIndicationCountByLocation", {Arg::T("Harbour")}, "int 2"},
        {"SetLocationVisited", {Arg::T("Harbour"), Arg::B(true)}, "none"},
        {"GetLocationVisited", {Arg::T("Harbour")}, "bool true"},
        {"GetLocationLocked", {Arg::T("Harbour")}, "bool false"},
        {"SetLocationLocked", {Arg::T("Harbour"), Arg::B(true)}, "none"},
        {"GetLocationLocked", {Arg::T("Harbour")}, "bool true"},
        {"SetInfoObjectAnalyzed", {Arg::T("Knife"), Arg::B(true)}, "none"},
        {"SetEnabledMonitorDisplayed", {Arg::T("Theme"), Arg::T("Family"), Arg::B(true)}, "none"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
    // The script class declares no getter for these two flags, so their setters are checked on the
    // manager itself.
    EXPECT_TRUE(m_info->GetAnalyzed("Knife"));
    EXPECT_TRUE(m_info->GetEnabledMonitorDisplayed(CInfoManager::kTheme,
                                                   m_info->FindItem(CInfoManager::kTheme, "Family")));
}

TEST_F(CInfoManagerNativesTest, UnknownCategoriesAndIdsAreReportedAndIgnored)
{
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
        // Part of a message the call must log, or null where the log is not checked.
        const char* logged;
    };
    // An unknown category is reported before the id is considered: "Clue" with the valid id Family
    // names the category. Getters still answer with a value of their own type: false, 0 or an
    // empty string.
    const Step steps[] = {
        {"SetEnabled", {Arg::T("Clue"), Arg::T("Family"), Arg::B(true)}, "none", "no info category \"Clue\""},
        {"GetEnabled", {Arg::T("Theme"), Arg::T("Nobody")}, "bool false", "no item \"Nobody\" in \"Theme\""},
        {"SetEnabledMonitorDisplayed",
         {Arg::T(""), Arg::T(""), Arg::B(true)},
         "none",
         "no info category \"\""},
        {"GetPhoneBusy", {Arg::T("Mobile")}, "bool false", "no item \"Mobile\" in \"Phone\""},
        {"SetPhoneBusy", {Arg::T("Mobile"), Arg::B(true)}, "none", "InfoManager::SetPhoneBusy"},
        {"GetObjectiveStatus", {Arg::T("Win")}, "string \"\"", "no item \"Win\" in \"Objective\""},
        {"SetObjectiveStatus", {Arg::T("Win"), Arg::T("Open")}, "none", "InfoManager::SetObjectiveStatus"},
        {"GetIndicationCost", {Arg::T("Hint9")}, "int 0", "no item \"Hint9\" in \"Indication\""},
        {"GetIndicationBuyable", {Arg::T("Hint9")}, "bool false", "InfoManager::GetIndicationBuyable"},
        {"SetLocationVisited", {Arg::T("Moon"), Arg::B(true)}, "none", "no item \"Moon\" in \"Location\""},
        {"GetLocationLocked", {Arg::T("Moon")}, "bool false", "InfoManager::GetLocationLocked"},
        {"SetInfoObjectAnalyzed", {Arg::T("Fork"), Arg::B(true)}, "none", "no item \"Fork\" in \"Object\""},
        {"GetPhoneEnabled", {Arg::I(-1)}, "string \"\"", nullptr},
    };
    for (const Step& step : steps) {
        // Without this, a message left by an earlier step could satisfy the check for this one.
        m_root.Log().lines.clear();
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
        if (step.logged) {
            EXPECT_TRUE(qorvtest::Logged(m_root.Log(), step.logged)) << step.method;
        }
    }
    // The refused setters must not have fallen through to some existing row, so no theme is
    // enabled and no location visited.
    EXPECT_EQ(m_info->CountEnabledMatching(CInfoManager::kTheme, "", CInfoManager::kMatchEqual), 0);
    EXPECT_EQ(m_info->CountVisitedLocations(false), 0);

    // Without a manager the natives answer nothing.
    KdDestroySingleton<CInfoManager>();
    // The object is gone, so the fixture must not keep a pointer to it.
    m_info = nullptr;
    EXPECT_EQ(Call("GetThemeEnabledCount", {Arg::T("")}), "int 0");
    EXPECT_EQ(Call("GetEnabled", {Arg::T("Theme"), Arg::T("Family")}), "bool false");
    // The log was last cleared before the final step, when the manager still existed, so this
    // message comes from the two calls above.
    EXPECT_TRUE(qorvtest::Logged(m_root.Log(), "there is no info manager"));
}

} // namespace

} // namespace cinfomanagernativestest
