/*
 * Bridges script calls named "InfoManager::*" to the single CInfoManager. A handler copies its
 * arguments off the value stack, turns ids into table rows through ItemRow or ItemRowOf where it
 * needs them, calls the manager, and ends with one return value or, for the setters, with
 * PopArguments. A row of -1 stands for a missing manager, an unknown category or an unknown id, so
 * a row of 0 or more also proves that the manager exists. Setters read their arguments before
 * popping them and pop them even when the lookup failed. Register ties the script names to the
 * handlers.
 */
#include "app/managers/CInfoManagerNatives.h"

#include "app/managers/CInfoManager.h"
#include "app/managers/CManagerNatives.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CInfoManagerNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The manager, logged when the game has none.
CInfoManager* Manager(const char* native)
{
    // The instance is fetched afresh on each call and may be null, so the callers still have to
    // test the result after the message is logged.
    CInfoManager* manager = CInfoManager::GetInstance();
    if (!manager)
        KdLSLog("%s: there is no info manager", native);
    return manager;
}

// The row of an item given by its category name and id, read from the
// arguments at those depths. Names and ids come from scripts: an unknown
// category or id is logged and gives -1, which the callers answer with
// nothing.
int32_t ItemRow(KdLSValueStack* stack, int32_t categoryDepth, int32_t idDepth, const char* native,
                int32_t& category)
{
    KdStringCopy categoryName;
    KdStringCopy id;
    CopyText(stack, categoryDepth, categoryName);
    CopyText(stack, idDepth, id);
    CInfoManager* manager = Manager(native);
    // Set before the manager is tested, which is possible because the lookup is static. The
    // caller's variable therefore holds a value on every path, -1 for an unknown name, though it
    // is only meaningful when the returned row is 0 or more.
    category = CInfoManager::GetCategoryIndex(categoryName.GetText());
    if (!manager)
        return -1;
    if (category < 0) {
        KdLSLog("%s: no info category \"%s\"", native, categoryName.GetText());
        return -1;
    }
    // Looked up only once the category is known to be valid. A miss is logged with both names, so
    // a misspelt id in a script can be traced to the native that received it.
    int32_t row = manager->FindItem(category, id.GetText());
    if (row < 0)
        KdLSLog("%s: no item \"%s\" in \"%s\"", native, id.GetText(), categoryName.GetText());
    return row;
}

// The row of an id of a fixed category, from the argument at that depth.
int32_t ItemRowOf(KdLSValueStack* stack, int32_t category, int32_t idDepth, const char* native)
{
    // Unlike ItemRow, the category is chosen by the C++ caller and needs no check; only the id
    // comes from the script.
    KdStringCopy id;
    CopyText(stack, idDepth, id);
    CInfoManager* manager = Manager(native);
    if (!manager)
        return -1;
    int32_t row = manager->FindItem(category, id.GetText());
    if (row < 0)
        KdLSLog("%s: no item \"%s\" in \"%s\"", native, id.GetText(),
                CInfoManager::GetCategoryName(category));
    return row;
}

// Hands the script the address of the one existing manager instead of creating an object, so every
// script instance refers to the same state. Without a manager the address is null, and nothing is
// logged here.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CInfoManager::GetInstance());
}

// Takes the category at depth 0, the id at depth 1 and the flag at depth 2. The flag has to be
// read before PopArguments, and the pop comes before the row test so that a failed lookup still
// clears the arguments.
void SetEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t category;
    int32_t row = ItemRow(stack, 0, 1, "InfoManager::SetEnabled", category);
    bool flag = stack->PeekBool(2);
    stack->PopArguments();
    if (row >= 0)
        CInfoManager::GetInstance()->SetEnabled(category, row, flag);
}

// The row test comes first and short-circuits: an unknown item answers false without touching a
// manager that may not exist.
void GetEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t category;
    int32_t row = ItemRow(stack, 0, 1, "InfoManager::GetEnabled", category);
    stack->ReturnBool(row >= 0 && CInfoManager::GetInstance()->IsEnabled(category, row));
}

// Clearing this flag on an enabled item makes it eligible again for the manager's announcement
// iteration; setting it takes the item out.
void SetEnabledMonitorDisplayed(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t category;
    int32_t row = ItemRow(stack, 0, 1, "InfoManager::SetEnabledMonitorDisplayed", category);
    bool flag = stack->PeekBool(2);
    stack->PopArguments();
    if (row >= 0)
        CInfoManager::GetInstance()->SetEnabledMonitorDisplayed(category, row, flag);
}

// Counts the enabled themes whose id begins with the given text. With "A1", "A2" and "B1" enabled,
// "A" gives 2; an empty text counts every enabled theme.
void GetThemeEnabledCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy prefix;
    CopyText(stack, 0, prefix);
    CInfoManager* manager = Manager("InfoManager::GetThemeEnabledCount");
    stack->ReturnInt(manager ? manager->CountEnabledMatching(CInfoManager::kTheme, prefix.GetText(),
                                                             CInfoManager::kMatchBegins)
                             : 0);
}

// Companion of GetThemeEnabledCount with the same prefix rule: when the count is 2, n may be 0 or
// 1. Themes are numbered in table order, so enabling another theme can shift the numbers. Past the
// end the id is null, as it is without a manager.
void GetThemeEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy prefix;
    CopyText(stack, 0, prefix);
    int32_t n = stack->PeekInt(1);
    CInfoManager* manager = Manager("InfoManager::GetThemeEnabled");
    const char* id = manager ? manager->GetEnabledMatching(CInfoManager::kTheme, prefix.GetText(),
                                                           CInfoManager::kMatchBegins, n)
                             : nullptr;
    ReturnString(stack, id);
}

// The empty text matches every row, so this is the number of all enabled phones.
void GetPhoneEnabledCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CInfoManager* manager = Manager("InfoManager::GetPhoneEnabledCount");
    stack->ReturnInt(
        manager ? manager->CountEnabledMatching(CInfoManager::kPhone, "", CInfoManager::kMatchEqual) : 0);
}

// Here n counts back from the latest enabling, 0 being the most recent phone, whereas themes go in
// table order. Enabling a new phone therefore moves each of the others up by one.
void GetPhoneEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t n = stack->PeekInt(0);
    CInfoManager* manager = Manager("InfoManager::GetPhoneEnabled");
    ReturnString(stack,
                 manager ? manager->GetEnabledMatching(CInfoManager::kPhone, "", CInfoManager::kMatchEqual, n)
                         : nullptr);
}

// The number is compared with a table column and is not an item id, so it bypasses ItemRowOf and
// an unknown number is not logged here. The script gets "" both for that and for a missing
// manager.
void GetPhoneByNumber(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy number;
    CopyText(stack, 0, number);
    CInfoManager* manager = Manager("InfoManager::GetPhoneByNumber");
    ReturnString(stack, manager ? manager->GetPhoneByNumber(number.GetText()) : "");
}

void GetPhoneBusy(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kPhone, 0, "InfoManager::GetPhoneBusy");
    // The manager's phone methods take an id, so the checked row is turned back into the table's
    // own id. The argument text itself stays inside ItemRowOf.
    stack->ReturnBool(row >= 0 && CInfoManager::GetInstance()->GetPhoneBusy(
                                      CInfoManager::GetInstance()->GetItemId(CInfoManager::kPhone, row)));
}

void SetPhoneBusy(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kPhone, 0, "InfoManager::SetPhoneBusy");
    bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row >= 0) {
        CInfoManager* manager = CInfoManager::GetInstance();
        manager->SetPhoneBusy(manager->GetItemId(CInfoManager::kPhone, row), flag);
    }
}

// Answers with the status name, not its number. An unknown id gives "", the same text
// GetStatusName gives for a value outside its three states.
void GetObjectiveStatus(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kObjective, 0, "InfoManager::GetObjectiveStatus");
    ReturnString(stack, row >= 0 ? CInfoObjectiveVaryingDataArray::GetStatusName(
                                       CInfoManager::GetInstance()->GetObjectiveStatus(row))
                                 : "");
}

void SetObjectiveStatus(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kObjective, 0, "InfoManager::SetObjectiveStatus");
    KdStringCopy statusName;
    // Copied out before PopArguments because the name is only translated into a status value
    // afterwards.
    CopyText(stack, 1, statusName);
    stack->PopArguments();
    if (row >= 0)
        CInfoManager::GetInstance()->SetObjectiveStatus(
            row, CInfoObjectiveVaryingDataArray::GetStatusByName(statusName.GetText()));
}

void GetIndicationCost(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kIndication, 0, "InfoManager::GetIndicationCost");
    // May be null here; it is used only when row is 0 or more, which ItemRowOf never returns
    // without a manager.
    CInfoManager* manager = CInfoManager::GetInstance();
    stack->ReturnInt(row >= 0 ? manager->GetIndicationCost(manager->GetItemId(CInfoManager::kIndication, row))
                              : 0);
}

// Passes the row straight on, since the buying rule depends on table order within a location. An
// unknown id answers false.
void GetIndicationBuyable(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kIndication, 0, "InfoManager::GetIndicationBuyable");
    stack->ReturnBool(row >= 0 && CInfoManager::GetInstance()->IsIndicationBuyable(row));
}

// The location is only a text to compare with and is not checked against the location table, so a
// misspelt name is not logged here.
void GetIndicationCountByLocation(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy location;
    CopyText(stack, 0, location);
    CInfoManager* manager = Manager("InfoManager::GetIndicationCountByLocation");
    stack->ReturnInt(manager ? manager->CountApplicableIndications(location.GetText()) : 0);
}

// The location and object flags: set or read by id, with the id checked.
enum class ItemFlag { Visited, Locked, Analyzed };

// Shared body of the three flag setters. The category has to follow the flag: Analyzed belongs to
// objects and the other two to locations, so a new ItemFlag needs both a category here and a case
// in the switch.
void SetItemFlag(KdLSValueStack* stack, ItemFlag which, const char* native)
{
    int32_t category = which == ItemFlag::Analyzed ? CInfoManager::kObject : CInfoManager::kLocation;
    int32_t row = ItemRowOf(stack, category, 0, native);
    bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row < 0)
        return;
    CInfoManager* manager = CInfoManager::GetInstance();
    const char* id = manager->GetItemId(category, row);
    switch (which) {
    case ItemFlag::Visited:
        manager->SetLocationVisited(id, flag);
        break;
    case ItemFlag::Locked:
        manager->SetLocationLocked(id, flag);
        break;
    case ItemFlag::Analyzed:
        manager->SetAnalyzed(id, flag);
        break;
    }
}

// Expects only Visited or Locked, as its two callers pass; any other value would read the locked
// flag. An unknown location answers false.
void GetLocationFlag(KdLSValueStack* stack, ItemFlag which, const char* native)
{
    int32_t row = ItemRowOf(stack, CInfoManager::kLocation, 0, native);
    bool flag = false;
    if (row >= 0) {
        CInfoManager* manager = CInfoManager::GetInstance();
        const char* id = manager->GetItemId(CInfoManager::kLocation, row);
        flag = which == ItemFlag::Visited ? manager->GetLocationVisited(id) : manager->GetLocationLocked(id);
    }
    stack->ReturnBool(flag);
}

void SetLocationVisited(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetItemFlag(stack, ItemFlag::Visited, "InfoManager::SetLocationVisited");
}

void GetLocationVisited(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    GetLocationFlag(stack, ItemFlag::Visited, "InfoManager::GetLocationVisited");
}

void SetLocationLocked(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetItemFlag(stack, ItemFlag::Locked, "InfoManager::SetLocationLocked");
}

void GetLocationLocked(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    GetLocationFlag(stack, ItemFlag::Locked, "InfoManager::GetLocationLocked");
}

// The id is looked up among the objects, not the locations as for the two flags above.
void SetInfoObjectAnalyzed(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetItemFlag(stack, ItemFlag::Analyzed, "InfoManager::SetInfoObjectAnalyzed");
}

} // namespace

// Must run on a virtual machine before its scripts can reach these handlers through this table.
// The binding count comes from the array size, so adding a native takes one more row and no other
// change.
void Register(KdLSVirtualMachineQORV* vm)
{
    // The destructor is bound to the shared pop-only native: a script instance going away leaves
    // the manager alone, just as the constructor did not create it.
    static const KdLSNativeBinding Bindings[] = {
        {"InfoManager::constructor", Constructor},
        {"InfoManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"InfoManager::SetEnabled", SetEnabled},
        {"InfoManager::GetEnabled", GetEnabled},
        {"InfoManager::SetEnabledMonitorDisplayed", SetEnabledMonitorDisplayed},
        {"InfoManager::GetThemeEnabledCount", GetThemeEnabledCount},
        {"InfoManager::GetThemeEnabled", GetThemeEnabled},
        {"InfoManager::GetPhoneEnabledCount", GetPhoneEnabledCount},
        {"InfoManager::GetPhoneEnabled", GetPhoneEnabled},
        {"InfoManager::GetPhoneByNumber", GetPhoneByNumber},
        {"InfoManager::GetPhoneBusy", GetPhoneBusy},
        {"InfoManager::SetPhoneBusy", SetPhoneBusy},
        {"InfoManager::GetObjectiveStatus", GetObjectiveStatus},
        {"InfoManager::SetObjectiveStatus", SetObjectiveStatus},
        {"InfoManager::GetIndicationCost", GetIndicationCost},
        {"InfoManager::GetIndicationBuyable", GetIndicationBuyable},
        {"InfoManager::GetIndicationCountByLocation", GetIndicationCountByLocation},
        {"InfoManager::SetLocationVisited", SetLocationVisited},
        {"InfoManager::GetLocationVisited", GetLocationVisited},
        {"InfoManager::SetLocationLocked", SetLocationLocked},
        {"InfoManager::GetLocationLocked", GetLocationLocked},
        {"InfoManager::SetInfoObjectAnalyzed", SetInfoObjectAnalyzed},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace CInfoManagerNatives
