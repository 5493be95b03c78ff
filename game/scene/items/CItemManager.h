// The item tables of the game: every interactive object of a scene is a row
// of a tab-separated table of "Dictionary/Feature" whose file name holds the
// name of its group ("ItemMenu" from boot to shutdown, "ItemGame" with the
// game area). Each row keeps one mutable state (visibility, interactivity,
// lock, interaction type, wanted animation state) that the episode saves in
// its section "Item" and the scripts reach through the class "ItemManager".
//
// Columns: 0 name (the COLLADA name of the item's node), 1 scene (with its
// kind prefix, "mgi" for mini-game scenes), 2 default interaction type,
// 3 default Visible, 4 default Interactive, 5 default wanted state,
// 6 animation-state list, 7 stability, 8 target kind, 9 targets ("a,b"),
// 10 pick view, 11 selector tool, 12 cursor name.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PNode;
} // namespace Zaviz

class KdDictionary;
class KdSerializer;

// The mutable state of one row.
struct ItemState {
    static constexpr int32_t kWantedAnimStateSize = 64;
    bool Visible = false;
    bool Interactive = false;
    bool InteractiveLock = false;
    int32_t InteractionType = 0;
    char WantedAnimState[kWantedAnimStateSize] = {};
};

// One loaded table: its dictionary and one state per row.
struct CItemTable {
    KdDictionary* dictionary = nullptr;
    ItemState* states = nullptr;
    int32_t rowCount = 0;
};

// A row of a table; empty is {null, -1}.
struct ItemReference {
    CItemTable* table = nullptr;
    int32_t row = -1;
    bool IsValid() const { return table && row >= 0 && row < table->rowCount; }
    bool operator==(const ItemReference& other) const { return table == other.table && row == other.row; }
};

// A named group of tables, in load order.
struct CItemDataElementGroup {
    static constexpr int32_t kNameSize = 64;
    std::vector<CItemTable*> tables;
    char name[kNameSize] = {};
};

// What an animation-state list (column 6) says of one state.
struct ItemStateListEntry {
    bool stable = false;
    int32_t variants = 0;
    bool looping = true;
};

class CItemManager : public KdSingleton<CItemManager> {
public:
    static constexpr int32_t kMaxGroups = 16;
    static constexpr int32_t kInteractionTypeCount = 18;
    static constexpr int32_t kTargetKindCount = 5;
    static constexpr int32_t kSelectorToolCount = 3;
    enum Column : int32_t {
        kColumnName = 0,
        kColumnScene = 1,
        kColumnInteractionType = 2,
        kColumnVisible = 3,
        kColumnInteractive = 4,
        kColumnWantedAnimState = 5,
        kColumnStateList = 6,
        kColumnStability = 7,
        kColumnTargetKind = 8,
        kColumnTargets = 9,
        kColumnPickView = 10,
        kColumnSelectorTool = 11,
        kColumnCursor = 12,
    };

    CItemManager() = default;
    // Unloads every group still loaded.
    ~CItemManager() override;

    // ---- groups ----
    // A new group of every file of "Dictionary/Feature" (over the search
    // folders) whose file name contains the name, in listing order. Row
    // states stay empty until ResetGroupState or LoadGroupState. False
    // (logged) when 16 groups are loaded or the name is empty.
    bool LoadGroup(const char* name);
    // A new group without tables (AddTable gives it some); its index, or -1
    // (logged) as LoadGroup refuses.
    int32_t CreateGroup(const char* name);
    // Appends a table to a group; the dictionary manager owns the dictionary
    // and the group unloads it. False for a group that is not loaded.
    bool AddTable(int32_t group, KdDictionary* dictionary);
    // Frees the group's tables and unloads their dictionaries; the groups
    // after it move down one. An unknown name is logged.
    void UnloadGroup(const char* name);
    int32_t FindGroup(const char* name) const;
    int32_t GetGroupCount() const { return m_groupCount; }
    const CItemDataElementGroup* GetGroup(int32_t group) const;

    // ---- items ----
    // The first row, over the groups, tables and rows in order, whose name
    // is the name; out (may be null) is set or emptied.
    bool FindItem(const char* name, ItemReference* out) const;
    // The node when its COLLADA name is an item's, else the same test on its
    // parents up to (not including) a root node; null when none.
    Zaviz::PNode* FindItemNode(Zaviz::PNode* node) const;
    // Every row of the group takes its defaults.
    void ResetGroupState(int32_t group);
    // Every row of the group in that scene takes its defaults, through the
    // setters (so that the scene items follow).
    void ResetItemState(int32_t group, const char* scene);
    // Walks the rows of one scene over every group, table and row in order.
    void BeginSceneItems(const char* scene);
    bool NextSceneItem(ItemReference* out);

    // ---- the episode's section "Item" ----
    // One object per row of a scene that does not begin with "mgi", named
    // after the item. False when the serializer refused a write.
    bool SaveGroup(int32_t group, KdSerializer& serializer) const;
    // Every row takes its defaults, then what the section holds for it
    // (rows of "mgi" scenes keep their defaults). A missing section or
    // field, and a saved type outside the table, keep the default.
    void LoadGroupState(int32_t group, KdSerializer& serializer);

    // ---- columns ----
    const char* GetName(const ItemReference& item) const { return Cell(item, kColumnName); }
    const char* GetScene(const ItemReference& item) const { return Cell(item, kColumnScene); }
    const char* GetDefaultInteractionType(const ItemReference& item) const
    {
        return Cell(item, kColumnInteractionType);
    }
    bool GetDefaultVisible(const ItemReference& item) const;
    bool GetDefaultInteractive(const ItemReference& item) const;
    const char* GetDefaultWantedAnimState(const ItemReference& item) const
    {
        return Cell(item, kColumnWantedAnimState);
    }
    const char* GetStateList(const ItemReference& item) const { return Cell(item, kColumnStateList); }
    // Column 7 is "1" or contains "AlwaysStable".
    bool IsAlwaysStable(const ItemReference& item) const;
    // Column 7 contains "AlwaysAnimated".
    bool IsAlwaysAnimated(const ItemReference& item) const;
    // Index of column 8 among the target kinds, -1 for another text.
    int32_t GetTargetKind(const ItemReference& item) const;
    // The first (which 0) or second (which 1) name of column 9; "" when
    // missing.
    void GetTarget(const ItemReference& item, int32_t which, char* out, int32_t capacity) const;
    // Column 9 as it stands.
    const char* GetTargets(const ItemReference& item) const { return Cell(item, kColumnTargets); }
    const char* GetPickView(const ItemReference& item) const { return Cell(item, kColumnPickView); }
    // Index of column 11 among the selector tools, 0 "None" for another text.
    int32_t GetSelectorTool(const ItemReference& item) const;
    const char* GetCursorName(const ItemReference& item) const { return Cell(item, kColumnCursor); }

    // ---- row states (an invalid reference reads false, 0, "" and changes nothing) ----
    bool GetVisible(const ItemReference& item) const;
    // Also refreshes the item's entities in the loaded scenes.
    void SetVisible(const ItemReference& item, bool visible);
    bool GetInteractive(const ItemReference& item) const;
    void SetInteractive(const ItemReference& item, bool interactive);
    bool GetInteractiveLock(const ItemReference& item) const;
    void SetInteractiveLock(const ItemReference& item, bool locked);
    int32_t GetInteractionType(const ItemReference& item) const;
    // False (logged, nothing changed) for an index outside the table.
    bool SetInteractionType(const ItemReference& item, int32_t type);
    const char* GetInteractionTypeName(const ItemReference& item) const;
    const char* GetWantedAnimState(const ItemReference& item) const;
    // Copies at most 63 characters; a longer state is cut and logged.
    void SetWantedAnimState(const ItemReference& item, const char* state);

    // ---- the state list (column 6) ----
    bool IsStableState(const ItemReference& item, const char* state) const;
    int32_t GetVariantCount(const ItemReference& item, const char* state) const;
    bool IsLoopingState(const ItemReference& item, const char* state) const;
    // A list is a run of entries "name,flag" ("S" marks a stable state),
    // each optionally followed by ",<digit>" (variants) and ",N" (does not
    // loop), in either order: "Closed,S,Open,S,Shake,U,3,N". States are whole
    // entries ("Open" is not found in "Reopen,S"). False when the list has no
    // entry of that name.
    static bool FindStateListEntry(const char* list, const char* state, ItemStateListEntry* out);

    // ---- names ----
    // Index of an interaction type name, -1 for another text.
    static int32_t GetInteractionTypeIndex(const char* name);
    static const char* GetInteractionTypeNameOf(int32_t type);
    static int32_t GetTargetKindIndex(const char* name);
    static int32_t GetSelectorToolIndex(const char* name);

private:
    const char* Cell(const ItemReference& item, int32_t column) const;
    ItemState* State(const ItemReference& item) const;
    void ResetRow(const ItemReference& item);
    void RefreshSceneItems(const ItemReference& item);
    void FreeGroup(CItemDataElementGroup& group);

    CItemDataElementGroup m_groups[kMaxGroups];
    int32_t m_groupCount = 0;
    // The scene walk.
    char m_walkScene[CItemDataElementGroup::kNameSize] = {};
    int32_t m_walkGroup = 0;
    int32_t m_walkTable = 0;
    int32_t m_walkRow = 0;
};
