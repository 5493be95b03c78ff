/*
 * Holds groups of item tables, each pairing a dictionary that is only read with an array of row
 * states that change during play. A group is created empty and given its tables, and its rows hold
 * no defaults until a reset or a load of the episode fills them. Callers work with references, a
 * table pointer and a row number, which are good only until the table's group is unloaded. Fixed
 * columns are read through Cell and changing values through State, and both accept an empty
 * reference. Resetting a whole group or loading it writes the rows directly, while resetting one
 * scene goes through the setters, which also refresh the scene's entities.
 */
#include "game/scene/items/CItemManager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/items/CSceneItem.h"

namespace {

// The position is the stored value: "Take" is 4, and the episode save writes that number, not the
// name. Inserting or reordering names changes what existing saves mean. The list must also fill
// the whole array, since a shorter one would leave null pointers for IndexOf to compare.
const char* const ItemInteractionTypeNames[CItemManager::kInteractionTypeCount] = {
    "None",   "Mechanism", "Look",    "Speak",      "Take",      "Exit",
    "ExitBK", "ExitDOWN",  "ExitUP",  "ExitLeft",   "ExitRight", "MachineAT",
    "Map",    "Phone",     "Archive", "Conclusion", "ExitDoor",  "ShelterBook"};
const char* const ItemTargetKindNames[CItemManager::kTargetKindCount] = {"World", "View", "MiniGame",
                                                                         "HQTool", "Conclusion"};
// "None" has to stay first, because GetSelectorTool falls back to index 0.
const char* const SelectorToolNames[CItemManager::kSelectorToolCount] = {"None", "Magnify", "UV"};

// Compares whole names with case, so "look" does not find "Look". A null name gives -1 like an
// unknown one.
int32_t IndexOf(const char* const* names, int32_t count, const char* name)
{
    if (!name)
        return -1;
    for (int32_t index = 0; index < count; ++index) {
        if (std::strcmp(names[index], name) == 0)
            return index;
    }
    return -1;
}

// Items of mini-game scenes are never saved: they start from their defaults.
bool IsSaved(const char* scene)
{
    // Only the first three characters count, so "mgi" alone matches as well. Saving and loading
    // both ask here and so agree on which rows the section holds.
    return std::strncmp(scene, "mgi", 3) != 0;
}

// The text after the last separator of a listed path.
const char* FileNameOf(const char* path)
{
    // The result points into the path and lives no longer than it. LoadGroup searches this part
    // alone; otherwise a folder whose name holds the group's name would pull in every file below
    // it.
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/')
            name = at + 1;
    }
    return name;
}

// Copies at most capacity - 1 characters; false when the text was cut.
bool CopyBounded(char* destination, size_t capacity, const char* text)
{
    text = text ? text : "";
    const size_t length = std::strlen(text);
    std::snprintf(destination, capacity, "%s", text);
    // The terminator needs a place too: with a capacity of 64, a text of 63 characters fits and
    // one of 64 is cut.
    return length < capacity;
}

} // namespace

CItemManager::~CItemManager()
{
    // Taking the last group spares the moves that UnloadGroup makes to close a gap. Each call
    // lowers the count, which is what ends the loop.
    while (m_groupCount > 0)
        UnloadGroup(m_groups[m_groupCount - 1].name);
}

// ---- groups ----

int32_t CItemManager::CreateGroup(const char* name)
{
    if (!name || !name[0]) {
        KdLog::Printf("CItemManager::LoadGroup: a group needs a name");
        return -1;
    }
    if (m_groupCount >= kMaxGroups) {
        KdLog::Printf("CItemManager::LoadGroup: \"%.63s\" is refused: %d groups are loaded already", name,
                      kMaxGroups);
        return -1;
    }
    // The slot after the last group has no tables and no name, either from construction or because
    // UnloadGroup left it so. It can be filled without clearing.
    CItemDataElementGroup& group = m_groups[m_groupCount];
    if (!CopyBounded(group.name, sizeof group.name, name))
        KdLog::Printf("CItemManager::LoadGroup: the group name \"%.63s...\" is cut to %d characters", name,
                      CItemDataElementGroup::kNameSize - 1);
    // Returns the new group's index and then counts it: with two groups loaded the result is 2 and
    // the count becomes 3. The index holds until an earlier group is unloaded.
    return m_groupCount++;
}

// Only a refusal by CreateGroup gives false. A group for which no file matched, or whose files did
// not load, still counts as loaded and takes up a slot.
bool CItemManager::LoadGroup(const char* name)
{
    const int32_t group = CreateGroup(name);
    if (group < 0)
        return false;
    KdFileManager* files = KdFileManager::GetInstance();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!files || !dictionaries) {
        KdLog::Printf("CItemManager::LoadGroup: no file or dictionary manager; \"%s\" has no tables",
                      m_groups[group].name);
        return true;
    }
    files->ListFolder("Dictionary/Feature", KdFileManager::kKindFile);
    // Copy the matching paths first: loading a table runs searches of its own.
    std::vector<std::string> paths;
    while (files->NextListedFile()) {
        const char* path = files->GetListedFileName();
        // The name may stand anywhere in the file name, so "ItemGame" takes both "ItemGame.txt"
        // and "ItemGame2.txt".
        if (std::strstr(FileNameOf(path), m_groups[group].name))
            paths.emplace_back(path);
    }
    // AddTable turns down a null dictionary and its answer is ignored here, so one file that fails
    // to load does not keep the others out.
    for (const std::string& path : paths)
        AddTable(group, dictionaries->LoadFile(path.c_str()));
    return true;
}

bool CItemManager::AddTable(int32_t group, KdDictionary* dictionary)
{
    if (group < 0 || group >= m_groupCount || !dictionary)
        return false;
    // Tables are allocated one by one so that their addresses stay the same when the vector grows
    // or the group moves to another slot. References store that address and compare by it.
    auto* table = new CItemTable();
    table->dictionary = dictionary;
    // A negative row count is taken as zero, which keeps the allocation below valid. Such a table
    // stays in the group but no loop enters it.
    table->rowCount = dictionary->GetRowCount() > 0 ? dictionary->GetRowCount() : 0;
    // The states start with their member initializers: invisible, not interactive, type 0 and no
    // wanted state. The defaults from the columns come only with ResetRow.
    table->states = new ItemState[size_t(table->rowCount)]();
    m_groups[group].tables.push_back(table);
    return true;
}

// Releases what the group owns but leaves the group count and the later groups alone; UnloadGroup
// takes care of those. Without a dictionary manager the states and tables are still freed, and the
// dictionaries are left.
void CItemManager::FreeGroup(CItemDataElementGroup& group)
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    for (CItemTable* table : group.tables) {
        delete[] table->states;
        if (dictionaries)
            dictionaries->Unload(table->dictionary);
        delete table;
    }
    group.tables.clear();
    group.name[0] = '\0';
}

void CItemManager::UnloadGroup(const char* name)
{
    const int32_t index = FindGroup(name);
    if (index < 0) {
        KdLog::Printf("CItemManager::UnloadGroup: no group \"%.63s\"", name ? name : "");
        return;
    }
    FreeGroup(m_groups[index]);
    // The groups after it move down, so that any order of unloading keeps
    // the loaded ones together.
    for (int32_t next = index + 1; next < m_groupCount; ++next) {
        // Swapping hands over the table pointers and passes the emptied vector upwards. Unloading
        // group 0 of three moves 1 to 0 and 2 to 1, and slot 2 ends up empty, as CreateGroup
        // expects.
        m_groups[next - 1].tables.swap(m_groups[next].tables);
        std::memcpy(m_groups[next - 1].name, m_groups[next].name, sizeof m_groups[next].name);
        m_groups[next].name[0] = '\0';
    }
    --m_groupCount;
    // The walk's position is made of indexes into groups that may just have moved. A walk under
    // way is therefore dropped, and BeginSceneItems has to be called again.
    m_walkGroup = m_walkTable = m_walkRow = 0;
    m_walkScene[0] = '\0';
}

// Needs the whole name, unlike the file search in LoadGroup. If two groups share a name, the first
// is found.
int32_t CItemManager::FindGroup(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t index = 0; index < m_groupCount; ++index) {
        if (std::strcmp(m_groups[index].name, name) == 0)
            return index;
    }
    return -1;
}

// The pointer is to a slot, not to a particular group: after an earlier group is unloaded, the
// same address shows the group that moved down.
const CItemDataElementGroup* CItemManager::GetGroup(int32_t group) const
{
    return group >= 0 && group < m_groupCount ? &m_groups[group] : nullptr;
}

// ---- items ----

bool CItemManager::FindItem(const char* name, ItemReference* out) const
{
    // Emptied before anything else, so that after a failed search the caller holds an invalid
    // reference, which the getters and setters accept.
    if (out)
        *out = ItemReference();
    if (!name)
        return false;
    for (int32_t group = 0; group < m_groupCount; ++group) {
        for (CItemTable* table : m_groups[group].tables) {
            for (int32_t row = 0; row < table->rowCount; ++row) {
                // The first match wins, so a row in an earlier group hides one of the same name in
                // a later group. Each search reads the rows one after another and costs more the
                // more tables are loaded.
                if (std::strcmp(table->dictionary->GetCell(row, kColumnName), name) != 0)
                    continue;
                if (out)
                    *out = ItemReference{table, row};
                return true;
            }
        }
    }
    return false;
}

// Starts with the node itself and climbs, so a part deep inside an item's subtree leads to the
// nearest ancestor that is an item. Each level costs a full search of the tables.
Zaviz::PNode* CItemManager::FindItemNode(Zaviz::PNode* node) const
{
    for (; node && !node->isA(Zaviz::PRootNode::classDescriptor()); node = node->getParent()) {
        if (FindItem(GetColladaNodeName(node), nullptr))
            return node;
    }
    return nullptr;
}

void CItemManager::ResetRow(const ItemReference& item)
{
    ItemState* state = State(item);
    if (!state)
        return;
    // Written straight into the row instead of through SetVisible, so no scene entity is refreshed
    // here.
    state->Visible = GetDefaultVisible(item);
    state->Interactive = GetDefaultInteractive(item);
    // No column gives a default for the lock; a reset always opens it.
    state->InteractiveLock = false;
    const int32_t type = GetInteractionTypeIndex(GetDefaultInteractionType(item));
    // A type name that is not in the table, an empty cell included, becomes 0, "None", so the
    // stored value remains a valid index.
    state->InteractionType = type >= 0 ? type : 0;
    SetWantedAnimState(item, GetDefaultWantedAnimState(item));
}

void CItemManager::ResetGroupState(int32_t group)
{
    if (group < 0 || group >= m_groupCount)
        return;
    for (CItemTable* table : m_groups[group].tables) {
        for (int32_t row = 0; row < table->rowCount; ++row)
            ResetRow(ItemReference{table, row});
    }
}

void CItemManager::ResetItemState(int32_t group, const char* scene)
{
    if (group < 0 || group >= m_groupCount || !scene)
        return;
    for (CItemTable* table : m_groups[group].tables) {
        for (int32_t row = 0; row < table->rowCount; ++row) {
            const ItemReference item{table, row};
            if (std::strcmp(GetScene(item), scene) != 0)
                continue;
            // Going through the setter makes the entities of a loaded scene follow at once, which
            // ResetRow does not do.
            SetVisible(item, GetDefaultVisible(item));
            SetInteractive(item, GetDefaultInteractive(item));
            SetInteractiveLock(item, false);
            const int32_t type = GetInteractionTypeIndex(GetDefaultInteractionType(item));
            // The fallback to 0 matters here: SetInteractionType refuses -1, and the row would
            // keep its old type instead of being reset.
            SetInteractionType(item, type >= 0 ? type : 0);
            SetWantedAnimState(item, GetDefaultWantedAnimState(item));
        }
    }
}

// The scene name is copied, so the caller's string may go away during the walk. There is one walk
// per manager, and starting another before the first has ended replaces it.
void CItemManager::BeginSceneItems(const char* scene)
{
    CopyBounded(m_walkScene, sizeof m_walkScene, scene);
    m_walkGroup = m_walkTable = m_walkRow = 0;
}

bool CItemManager::NextSceneItem(ItemReference* out)
{
    // The position lives in members, so each call goes on where the last one stopped. Moving to
    // the next group sets the table back to 0, and moving to the next table sets the row back to
    // 0.
    for (; m_walkGroup < m_groupCount; ++m_walkGroup, m_walkTable = 0) {
        const std::vector<CItemTable*>& tables = m_groups[m_walkGroup].tables;
        for (; m_walkTable < int32_t(tables.size()); ++m_walkTable, m_walkRow = 0) {
            CItemTable* table = tables[size_t(m_walkTable)];
            while (m_walkRow < table->rowCount) {
                // The row is advanced before it is tested, so the next call begins behind the one
                // returned. If row 4 is returned, the walk resumes at row 5.
                const ItemReference item{table, m_walkRow++};
                if (std::strcmp(GetScene(item), m_walkScene) != 0)
                    continue;
                if (out)
                    *out = item;
                return true;
            }
        }
    }
    if (out)
        *out = ItemReference();
    return false;
}

// ---- the episode's section "Item" ----

bool CItemManager::SaveGroup(int32_t group, KdSerializer& serializer) const
{
    // Stands in for the tables of a group that is not loaded, so that an empty section is written
    // instead of the save failing.
    const std::vector<CItemTable*> none;
    const std::vector<CItemTable*>& tables =
        group >= 0 && group < m_groupCount ? m_groups[group].tables : none;
    // BeginSection wants the number of objects up front, hence a first pass that only counts. Both
    // passes must apply the same test, or the count would not match the objects added.
    uint32_t count = 0;
    for (CItemTable* table : tables) {
        for (int32_t row = 0; row < table->rowCount; ++row)
            count += IsSaved(GetScene(ItemReference{table, row})) ? 1 : 0;
    }
    KdSerializerSection* section = serializer.BeginSection("Item", count);
    if (!section)
        return false;
    for (CItemTable* table : tables) {
        for (int32_t row = 0; row < table->rowCount; ++row) {
            const ItemReference item{table, row};
            if (!IsSaved(GetScene(item)))
                continue;
            const ItemState& state = table->states[row];
            KdSerializerObject* object = section->AddObject(GetName(item));
            // The chain stops at the first refused write and the whole save reports failure. The
            // type goes out as its index in the name table.
            if (!object || !object->WriteBool("Visible", state.Visible) ||
                !object->WriteBool("Interactive", state.Interactive) ||
                !object->WriteBool("InteractiveLock", state.InteractiveLock) ||
                !object->WriteInt("InteractionType", state.InteractionType) ||
                !object->WriteString("WantedAnimState", state.WantedAnimState))
                return false;
        }
    }
    return true;
}

void CItemManager::LoadGroupState(int32_t group, KdSerializer& serializer)
{
    if (group < 0 || group >= m_groupCount)
        return;
    KdSerializerSection* section = serializer.FindSection("Item");
    for (CItemTable* table : m_groups[group].tables) {
        for (int32_t row = 0; row < table->rowCount; ++row) {
            const ItemReference item{table, row};
            // Defaults come first, so a row that the section does not know, or one of a mini-game
            // scene, does not keep values from the previous game.
            ResetRow(item);
            if (!section || !IsSaved(GetScene(item)))
                continue;
            KdSerializerObject* object = section->FindObject(GetName(item));
            if (!object)
                continue;
            ItemState& state = table->states[row];
            object->ReadBool("Visible", state.Visible);
            object->ReadBool("Interactive", state.Interactive);
            object->ReadBool("InteractiveLock", state.InteractiveLock);
            // Read into a local so that a number outside the table does not reach the row. The
            // name test is the range test: 4 gives "Take" and is accepted, 18 gives "" and the
            // default stays.
            int32_t type = state.InteractionType;
            if (object->ReadInt("InteractionType", type) && GetInteractionTypeNameOf(type)[0])
                state.InteractionType = type;
            object->ReadString("WantedAnimState", state.WantedAnimState, sizeof state.WantedAnimState);
        }
    }
}

// ---- columns ----

const char* CItemManager::Cell(const ItemReference& item, int32_t column) const
{
    // An invalid reference reads as empty text, not null, so callers can pass the result straight
    // to the string functions.
    return item.IsValid() ? item.table->dictionary->GetCell(item.row, column) : "";
}

ItemState* CItemManager::State(const ItemReference& item) const
{
    // The states hang off the table by pointer, which is why a const manager can hand out a state
    // that may be changed. Null for an invalid reference; callers test for it.
    return item.IsValid() ? &item.table->states[item.row] : nullptr;
}

bool CItemManager::GetDefaultVisible(const ItemReference& item) const
{
    // Only the exact text "1" means true; "01", "true" and an empty cell all read as false.
    return std::strcmp(Cell(item, kColumnVisible), "1") == 0;
}

bool CItemManager::GetDefaultInteractive(const ItemReference& item) const
{
    return std::strcmp(Cell(item, kColumnInteractive), "1") == 0;
}

bool CItemManager::IsAlwaysStable(const ItemReference& item) const
{
    const char* stability = Cell(item, kColumnStability);
    // The column has two spellings for stable. The number must be the whole cell, while the word
    // may stand among others.
    return std::strcmp(stability, "1") == 0 || std::strstr(stability, "AlwaysStable");
}

bool CItemManager::IsAlwaysAnimated(const ItemReference& item) const
{
    return std::strstr(Cell(item, kColumnStability), "AlwaysAnimated") != nullptr;
}

int32_t CItemManager::GetTargetKind(const ItemReference& item) const
{
    return GetTargetKindIndex(Cell(item, kColumnTargetKind));
}

void CItemManager::GetTarget(const ItemReference& item, int32_t which, char* out, int32_t capacity) const
{
    if (!out || capacity <= 0)
        return;
    const char* targets = Cell(item, kColumnTargets);
    // Only the first comma divides. "a,b" gives "a" and "b", and "a,b,c" gives "b,c" as the second
    // target.
    const char* comma = std::strchr(targets, ',');
    // Without a comma the whole cell is the first target and the second is empty. Any other value
    // of which also gives an empty text, and a long name is cut to the buffer.
    if (which == 0)
        std::snprintf(out, size_t(capacity), "%.*s", int(comma ? comma - targets : int(std::strlen(targets))),
                      targets);
    else
        std::snprintf(out, size_t(capacity), "%s", which == 1 && comma ? comma + 1 : "");
}

int32_t CItemManager::GetSelectorTool(const ItemReference& item) const
{
    const int32_t tool = GetSelectorToolIndex(Cell(item, kColumnSelectorTool));
    return tool >= 0 ? tool : 0;
}

// ---- row states ----

bool CItemManager::GetVisible(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state && state->Visible;
}

void CItemManager::SetVisible(const ItemReference& item, bool visible)
{
    ItemState* state = State(item);
    if (!state)
        return;
    // Stored before the refresh, because RefreshVisibility receives no value and the row must
    // already be up to date. The refresh also runs when the flag did not change.
    state->Visible = visible;
    RefreshSceneItems(item);
}

void CItemManager::RefreshSceneItems(const ItemReference& item)
{
    // The item's entities are those of the pools in use that stand for the row.
    for (CSceneItemListElement* entity = GetFirstSceneItem(); entity; entity = GetNextSceneItem(entity)) {
        // The loop goes on after a match, since more than one entity may stand for the same row.
        if (entity->GetItemReference() == item)
            entity->RefreshVisibility();
    }
    for (CSceneItemAnimState* entity = GetFirstSceneItemAnimState(); entity;
         entity = GetNextSceneItemAnimState(entity)) {
        if (entity->GetItemReference() == item)
            entity->RefreshVisibility();
    }
}

bool CItemManager::GetInteractive(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state && state->Interactive;
}

// Leaves the lock as it is. The two flags are independent, and GetInteractive does not take the
// lock into account, so a caller that cares must ask for both.
void CItemManager::SetInteractive(const ItemReference& item, bool interactive)
{
    if (ItemState* state = State(item))
        state->Interactive = interactive;
}

bool CItemManager::GetInteractiveLock(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state && state->InteractiveLock;
}

void CItemManager::SetInteractiveLock(const ItemReference& item, bool locked)
{
    if (ItemState* state = State(item))
        state->InteractiveLock = locked;
}

int32_t CItemManager::GetInteractionType(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state ? state->InteractionType : 0;
}

bool CItemManager::SetInteractionType(const ItemReference& item, int32_t type)
{
    ItemState* state = State(item);
    if (!state)
        return false;
    // Together with the checks in ResetRow and LoadGroupState this keeps the stored type an index
    // into the name table.
    if (type < 0 || type >= kInteractionTypeCount) {
        KdLog::Printf("CItemManager::SetInteractionType: %d is no interaction type", type);
        return false;
    }
    state->InteractionType = type;
    return true;
}

const char* CItemManager::GetInteractionTypeName(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state ? GetInteractionTypeNameOf(state->InteractionType) : "";
}

// The text is the row's own buffer: it changes with the next set or reset and is gone once the
// group is unloaded.
const char* CItemManager::GetWantedAnimState(const ItemReference& item) const
{
    const ItemState* state = State(item);
    return state ? state->WantedAnimState : "";
}

void CItemManager::SetWantedAnimState(const ItemReference& item, const char* wanted)
{
    ItemState* state = State(item);
    // Compares addresses, not texts. Passing back what GetWantedAnimState returned would make the
    // copy read and write the same buffer, which snprintf does not allow.
    if (!state || state->WantedAnimState == wanted)
        return;
    if (!CopyBounded(state->WantedAnimState, sizeof state->WantedAnimState, wanted))
        KdLog::Printf("CItemManager::SetWantedAnimState: the state of \"%.63s\" is cut to %d characters",
                      GetName(item), ItemState::kWantedAnimStateSize - 1);
}

// ---- the state list ----

bool CItemManager::FindStateListEntry(const char* list, const char* state, ItemStateListEntry* out)
{
    if (!list || !state || !state[0])
        return false;
    // The list's parts between commas, as (start, length).
    struct Part {
        const char* start;
        size_t length;
        bool Is(const char* text) const
        {
            // The length is compared first because a part is not terminated; it runs on into the
            // rest of the list.
            return std::strlen(text) == length && !std::strncmp(start, text, length);
        }
        bool IsDigit() const { return length == 1 && *start >= '0' && *start <= '9'; }
    };
    std::vector<Part> parts;
    // Empty parts are kept, so positions stay true: "a,,b" gives three parts and an empty list
    // gives one.
    for (const char* at = list;;) {
        const char* comma = std::strchr(at, ',');
        const size_t length = comma ? size_t(comma - at) : std::strlen(at);
        parts.push_back(Part{at, length});
        if (!comma)
            break;
        at = comma + 1;
    }
    for (size_t index = 0; index < parts.size();) {
        const Part name = parts[index++];
        ItemStateListEntry entry;
        // The part after a name is taken as its flag whatever it says, and only "S" means stable.
        // In "Shake,U,3,N" the "U" is used up here and the state is not stable.
        if (index < parts.size())
            entry.stable = parts[index++].Is("S");
        bool variantsRead = false;
        bool loopRead = false;
        // Each option is taken once, in either order; anything else begins the next entry. After
        // "Shake,U" the "3" sets three variants and "N" turns looping off. In "A,S,2,3,S" the "3"
        // is already the next entry's name.
        while (index < parts.size()) {
            if (!variantsRead && parts[index].IsDigit()) {
                entry.variants = *parts[index].start - '0';
                variantsRead = true;
            } else if (!loopRead && parts[index].Is("N")) {
                entry.looping = false;
                loopRead = true;
            } else {
                break;
            }
            ++index;
        }
        // Tested only after the options, because the index must pass the whole entry even when the
        // name differs, and a match needs them filled in. The first entry of a name wins.
        if (name.length && name.Is(state)) {
            if (out)
                *out = entry;
            return true;
        }
    }
    return false;
}

bool CItemManager::IsStableState(const ItemReference& item, const char* state) const
{
    ItemStateListEntry entry;
    return FindStateListEntry(GetStateList(item), state, &entry) && entry.stable;
}

int32_t CItemManager::GetVariantCount(const ItemReference& item, const char* state) const
{
    ItemStateListEntry entry;
    // 0 has two meanings: the state is not listed, or it is listed without a digit.
    return FindStateListEntry(GetStateList(item), state, &entry) ? entry.variants : 0;
}

bool CItemManager::IsLoopingState(const ItemReference& item, const char* state) const
{
    ItemStateListEntry entry;
    // An unlisted state does not loop, although a listed one loops unless it carries "N".
    return FindStateListEntry(GetStateList(item), state, &entry) && entry.looping;
}

// ---- names ----

int32_t CItemManager::GetInteractionTypeIndex(const char* name)
{
    return IndexOf(ItemInteractionTypeNames, kInteractionTypeCount, name);
}

const char* CItemManager::GetInteractionTypeNameOf(int32_t type)
{
    // LoadGroupState takes the empty answer as a sign of a bad index, so no name in the table may
    // be empty.
    return type >= 0 && type < kInteractionTypeCount ? ItemInteractionTypeNames[type] : "";
}

int32_t CItemManager::GetTargetKindIndex(const char* name)
{
    return IndexOf(ItemTargetKindNames, kTargetKindCount, name);
}

int32_t CItemManager::GetSelectorToolIndex(const char* name)
{
    return IndexOf(SelectorToolNames, kSelectorToolCount, name);
}
