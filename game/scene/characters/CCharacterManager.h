// The game's characters by name: the table "Feature/Character" read when the
// game area loads, a slot per row with the row's dialogue lines that have a
// facial animation, and the loaded scene characters by row, with the
// operations scripts and game code use to load, place, pose and show them.
//
// Every name becomes a row only after a check: a name the table does not
// list, a row out of range or a character that is not loaded answers false,
// -1 or "" with a log line and changes nothing.
#pragma once

#include <cstdint>

#include "app/managers/CDialogManager.h"
#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PDatabase;
} // namespace Zaviz

class CSceneCharacter;
class ICharacterScene;
class KdDictionary;
class KdLSVirtualMachineQORV;

// One table row's facial dialogue lines.
struct CharacterSlot {
    static constexpr int32_t kMaxLines = 8;

    int32_t row = -1;
    DialogLineRef lines[kMaxLines];
    int32_t lineCount = 0;

    // The shared cursor: only one slot is walked at a time.
    void ResetLineCursor();
    bool NextLine(DialogLineRef& line) const;
};

class CCharacterManager : public KdSingleton<CCharacterManager> {
public:
    static constexpr int32_t kMaxCharacters = 16;
    // Appended to every row's animation list.
    static constexpr const char* kCutsceneStates =
        "Cut_Simple(U),Cut_Progress0(U),Cut_Progress1(U),Cut_Progress2(U),Cut_Progress3(U),"
        "Cut_Progress4(U),Cut_Fail0(U),Cut_Fail1(U),Cut_Fail2(U),Cut_Fail3(U)";
    // The flags of a name in an animation list.
    struct StateFlags {
        bool stable = false;
        int32_t variants = 0;
        bool looping = true;
    };

    CCharacterManager() = default;
    // Unloads the characters still loaded.
    ~CCharacterManager() override;

    // ---- the table and the slots ----
    // Loads "Character" of "Feature" and uses it.
    bool LoadTable();
    // Uses a table the dictionary manager holds: slot i gets row i (the
    // first 16 rows; more are logged and left out), then the facial lines of
    // the loaded dialogue tables are collected.
    bool UseTable(KdDictionary* table);
    // Unloads every character, resets the slots and unloads the table.
    void UnloadTable();
    const KdDictionary* GetTable() const { return m_table; }
    int32_t GetRowCount() const { return m_rowCount; }

    // The row of the name (column 0); -1 when absent.
    int32_t FindCharacter(const char* name) const;
    const char* GetName(int32_t index) const { return Cell(index, 0); }
    const char* GetDefaultAttitude(int32_t index) const { return Cell(index, 1); }
    const char* GetDefaultAction(int32_t index) const { return Cell(index, 2); }
    // Column 3, a comma and the cutscene states ("" for a bad row).
    const char* GetAnimationList(int32_t index) const;
    bool HasFacialRig(int32_t index) const;
    // The flags of the state from the row's list; false when the list does
    // not hold the state as a whole entry.
    bool FindStateFlags(int32_t index, const char* state, StateFlags* flags) const;
    bool IsStableState(int32_t index, const char* state) const;
    int32_t GetStateVariantCount(int32_t index, const char* state) const;
    bool IsStateLooping(int32_t index, const char* state) const;
    // Whole-entry search of an animation list "name(flags),...".
    static bool ParseStateFlags(const char* list, const char* state, StateFlags* flags);
    CharacterSlot* GetSlot(int32_t index);

    // ---- the characters ----
    // Refused (logged) for an unknown name, a name that is no path
    // component, a character already loaded or an empty pool.
    bool LoadCharacter(const char* name, KdLSVirtualMachineQORV* machine, bool loadAnimations);
    // Nothing for a row without character.
    void UnloadCharacter(int32_t index);
    void UnloadAllCharacters();
    bool IsCharacterLoaded(const char* name) const;
    CSceneCharacter* GetCharacter(int32_t index) const;
    void UnbindAllRenderData();
    bool AddToScene(int32_t index, int32_t lightingMode, ICharacterScene* scene);
    void RemoveFromScene(int32_t index);
    bool LoadAnimations(int32_t index, const char* prefix, const char* exclude);
    void UnloadAnimations(int32_t index, const char* prefix, const char* exclude);
    bool LoadVariableAnimation(int32_t index, const char* state);
    void SetStance(int32_t index, const char* attitude);
    const char* GetStance(int32_t index) const;
    void SetPose(int32_t index, const char* action, const char* facial);
    const char* GetPose(int32_t index) const;
    void SetMoodPose(int32_t index, const char* name, const char* mood, const char* facial);
    void SetPendingPose(int32_t index, const char* attitude, const char* action);
    void ResetPosition(int32_t index);
    void SetSpawn(int32_t index, const char* node, Zaviz::PDatabase* database);
    const char* GetSpawn(int32_t index) const;
    void SetEntityShown(int32_t index, bool shown);
    void SetInteractive(int32_t index, bool interactive);
    void SetInteractiveLock(int32_t index, bool locked);
    void SetSubObjectVisible(int32_t index, const char* name, bool visible);
    bool GetSubObjectVisible(int32_t index, const char* name) const;
    void SetNoBlendOnce(int32_t index, bool skip);
    void SetFollowPositionNode(int32_t index, bool follow);
    bool IsCharacterShown(int32_t index) const;
    // The root machine's current state split at its first "_".
    void SplitCurrentState(int32_t index, char* base, int32_t baseCapacity, char* state,
                           int32_t stateCapacity) const;

private:
    const char* Cell(int32_t index, int32_t column) const;
    bool IsRow(int32_t index) const { return index >= 0 && index < m_rowCount; }
    // The loaded character of the row; null with a log line naming the
    // operation otherwise.
    CSceneCharacter* Loaded(int32_t index, const char* operation) const;
    void CollectFacialLines();

    KdDictionary* m_table = nullptr;
    int32_t m_rowCount = 0;
    CSceneCharacter* m_characters[kMaxCharacters] = {};
    CharacterSlot m_slots[kMaxCharacters];
    // The animation lists as used (column 3 and the cutscene states).
    char* m_lists[kMaxCharacters] = {};
};
