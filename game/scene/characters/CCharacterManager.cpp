/*
 * Keeps characters by table row: one index reaches the row's cells, its animation list, its facial
 * lines and its loaded character, if there is one. A table must be in use before a character can
 * be loaded, because the name is first resolved to a row. Loading takes an object from the pool
 * and unloading gives it back. Commands such as posing or placing go through a lookup that logs
 * and yields null when the row has no character, and then they change nothing. Dropping the table
 * unloads its characters first.
 */
#include "game/scene/characters/CCharacterManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "game/scene/characters/CSceneCharacter.h"

namespace {

// The line cursor that every slot shares.
int32_t g_lineCursor = 0;

// Dialogue ids that never get a facial clip: mini-games, cutscenes,
// quick-time events, theme and dialogue menus.
const char* const ExcludedUidParts[] = {"mgd", "mgi", "aea", "cut", "qte", "hq", "_Theme", "_Dialog"};
// The player character has no face on screen.
constexpr const char* kPlayerCharacter = "Kelm";

// The parts match anywhere in the id and are case-sensitive: "x_cut_01" is excluded for "cut",
// while "x_Cut_01" is not. Both arguments must be non-null.
bool IsExcludedLine(const char* uid, const char* character)
{
    for (const char* part : ExcludedUidParts) {
        if (std::strstr(uid, part))
            return true;
    }
    return std::strcmp(character, kPlayerCharacter) == 0;
}

void CopyBounded(char* out, int32_t capacity, const char* text, size_t length)
{
    if (!out || capacity <= 0)
        return;
    // One place is kept for the terminator: with capacity 8, a text of 10 characters is cut to 7.
    // A length of 0 writes an empty string.
    const size_t kept = length < size_t(capacity - 1) ? length : size_t(capacity - 1);
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

} // namespace

// ---- slots ----

void CharacterSlot::ResetLineCursor()
{
    // Needed before each walk over a slot's lines, since the cursor belongs to no slot in
    // particular.
    g_lineCursor = 0;
}

// Hands out the line at the shared cursor and steps on; at the end it returns false and leaves the
// argument as it was. Two walks cannot be interleaved: after three lines of one slot, another slot
// would go on from its index 3.
bool CharacterSlot::NextLine(DialogLineRef& line) const
{
    if (g_lineCursor < 0 || g_lineCursor >= lineCount)
        return false;
    line = lines[g_lineCursor++];
    return true;
}

// ---- the table ----

CCharacterManager::~CCharacterManager()
{
    // The characters go back to the pool before the animation lists are freed.
    UnloadAllCharacters();
    for (char*& list : m_lists) {
        delete[] list;
        list = nullptr;
    }
}

bool CCharacterManager::LoadTable()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("CCharacterManager::LoadTable: no dictionary manager, there is no character");
        return false;
    }
    return UseTable(dictionaries->Load("Feature", "Character"));
}

bool CCharacterManager::UseTable(KdDictionary* table)
{
    // The old table goes first, even when the new one is null. It must precede the assignment
    // below, because UnloadTable clears m_table and m_rowCount.
    if (m_table)
        UnloadTable();
    if (!table)
        return false;
    m_table = table;
    m_rowCount = table->GetRowCount();
    // The slots and lists are indexed by row up to this count, so extra rows are cut off to stay
    // within the arrays.
    if (m_rowCount > kMaxCharacters) {
        KdLog::Printf("CCharacterManager::UseTable: the table has %d characters; the first %d are kept",
                      m_rowCount, kMaxCharacters);
        m_rowCount = kMaxCharacters;
    }
    for (int32_t row = 0; row < m_rowCount; ++row) {
        m_slots[row].row = row;
        m_slots[row].lineCount = 0;
        const char* own = table->GetCell(row, 3);
        own = own ? own : "";
        // The 2 is for the comma and the terminator: texts of 10 and 20 characters need 32 bytes.
        // The row's own states come first, so they win over a shared cutscene state of the same
        // name. An empty cell leaves a leading comma, which the parser skips.
        const size_t size = std::strlen(own) + std::strlen(kCutsceneStates) + 2;
        delete[] m_lists[row];
        m_lists[row] = new char[size];
        std::snprintf(m_lists[row], size, "%s,%s", own, kCutsceneStates);
    }
    // Runs after the rows are set up: it looks characters up in the new table and appends to line
    // counts that must start at 0.
    CollectFacialLines();
    return table->IsLoaded();
}

// Walks the lines of all the dialogues once and files each one that has a facial clip under its
// speaker's row. Without a dialogue manager the slots keep a line count of 0.
void CCharacterManager::CollectFacialLines()
{
    CDialogManager* dialogs = CDialogManager::GetInstance();
    if (!dialogs)
        return;
    DialogLineRef line;
    dialogs->BeginAllLines();
    while (dialogs->NextOfAllLines(line)) {
        const char* uid = dialogs->GetLineUID(line);
        const char* character = dialogs->GetLineCharacter(line);
        if (IsExcludedLine(uid, character))
            continue;
        const int32_t row = FindCharacter(character);
        // The clip file is asked about only once the speaker is known to have a row.
        if (row < 0 || !CSceneCharacter::HasFacialClipFile(character, uid))
            continue;
        CharacterSlot& slot = m_slots[row];
        // The walk goes on after a full slot, because later lines may belong to characters that
        // still have room.
        if (slot.lineCount >= CharacterSlot::kMaxLines) {
            KdLog::Printf("CCharacterManager::LoadTable: \"%.63s\" has more than %d facial lines; \"%.63s\" "
                          "is left out",
                          character, CharacterSlot::kMaxLines, uid);
            continue;
        }
        slot.lines[slot.lineCount++] = line;
    }
}

void CCharacterManager::UnloadTable()
{
    // Done while the rows still stand: UnloadCharacter ignores an index that is not a row, so
    // clearing the table first could leave characters loaded.
    UnloadAllCharacters();
    for (CharacterSlot& slot : m_slots) {
        slot.row = -1;
        slot.lineCount = 0;
    }
    for (char*& list : m_lists) {
        delete[] list;
        list = nullptr;
    }
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // Without a dictionary manager the table cannot be handed back, but the pointer is still
    // dropped.
    if (m_table && dictionaries)
        dictionaries->Unload(m_table);
    m_table = nullptr;
    m_rowCount = 0;
}

// Gives "" for a bad row or a missing cell instead of null, so callers can pass the result
// straight to strcmp or atoi.
const char* CCharacterManager::Cell(int32_t index, int32_t column) const
{
    if (!IsRow(index))
        return "";
    const char* cell = m_table->GetCell(index, column);
    return cell ? cell : "";
}

int32_t CCharacterManager::FindCharacter(const char* name) const
{
    // Refused early, because a row whose name cell is missing reads as "" and would match an empty
    // name.
    if (!name || !name[0])
        return -1;
    // With duplicate names the first row wins.
    for (int32_t row = 0; row < m_rowCount; ++row) {
        if (std::strcmp(Cell(row, 0), name) == 0)
            return row;
    }
    return -1;
}

const char* CCharacterManager::GetAnimationList(int32_t index) const
{
    return IsRow(index) && m_lists[index] ? m_lists[index] : "";
}

bool CCharacterManager::HasFacialRig(int32_t index) const
{
    // The cell must read as the number 1; an empty cell reads as 0, so it means no rig.
    return IsRow(index) && std::atoi(Cell(index, 4)) == 1;
}

// Finds a state in a list such as "Walk(S,3,N),Idle(L)". "Walk" gives stable, 3 variants and not
// looping; "Idle" gives not stable, since its letter is not S, and leaves the other two flags at
// their defaults. The search stops at the first match or at an entry without its brackets.
bool CCharacterManager::ParseStateFlags(const char* list, const char* state, StateFlags* flags)
{
    if (!list || !state || !state[0])
        return false;
    const size_t length = std::strlen(state);
    // Entry by entry: a name counts only as a whole entry before its "(".
    const char* entry = list;
    while (*entry) {
        while (*entry == ',' || *entry == ' ')
            ++entry;
        const char* open = std::strchr(entry, '(');
        if (!open)
            return false;
        const char* close = std::strchr(open, ')');
        if (!close)
            return false;
        // The lengths are compared first, so "Walk" does not match "WalkFast(S)": 4 characters
        // against 8.
        if (size_t(open - entry) == length && std::strncmp(entry, state, length) == 0) {
            StateFlags found;
            // The letter, then ",<digit>" and ",N" in that order, each optional.
            const char* cursor = open + 1;
            found.stable = cursor < close && *cursor == 'S';
            // An empty pair of brackets has no letter to step over, so the cursor stays at the
            // closing one.
            if (cursor < close)
                ++cursor;
            // The variant count is a single digit, 0 to 9. In "(S,N)" this test fails and the
            // cursor stays on the comma, where the next test finds the N.
            if (cursor + 1 < close && cursor[0] == ',' &&
                std::isdigit(static_cast<unsigned char>(cursor[1]))) {
                found.variants = cursor[1] - '0';
                cursor += 2;
            }
            if (cursor + 1 < close && cursor[0] == ',' && cursor[1] == 'N')
                found.looping = false;
            // Written only on a match, so a failed search leaves the caller's flags alone. A null
            // pointer just asks whether the state is listed.
            if (flags)
                *flags = found;
            return true;
        }
        entry = close + 1;
    }
    return false;
}

bool CCharacterManager::FindStateFlags(int32_t index, const char* state, StateFlags* flags) const
{
    return IsRow(index) && ParseStateFlags(GetAnimationList(index), state, flags);
}

// A state that is not listed counts as not stable.
bool CCharacterManager::IsStableState(int32_t index, const char* state) const
{
    StateFlags flags;
    return FindStateFlags(index, state, &flags) && flags.stable;
}

int32_t CCharacterManager::GetStateVariantCount(int32_t index, const char* state) const
{
    StateFlags flags;
    return FindStateFlags(index, state, &flags) ? flags.variants : 0;
}

// Looping is the assumption: a state that is not listed, or a bad row, also gives true.
bool CCharacterManager::IsStateLooping(int32_t index, const char* state) const
{
    StateFlags flags;
    return !FindStateFlags(index, state, &flags) || flags.looping;
}

CharacterSlot* CCharacterManager::GetSlot(int32_t index)
{
    return IsRow(index) ? &m_slots[index] : nullptr;
}

// ---- the characters ----

CSceneCharacter* CCharacterManager::Loaded(int32_t index, const char* operation) const
{
    // The operation is the caller's name for the log. Both failures return null, so callers need a
    // single test.
    if (!IsRow(index)) {
        KdLog::Printf("CCharacterManager::%s: no character in row %d", operation, index);
        return nullptr;
    }
    if (!m_characters[index])
        KdLog::Printf("CCharacterManager::%s: \"%.63s\" is not loaded", operation, GetName(index));
    return m_characters[index];
}

// Checks the name, the folder and the row before taking an object from the pool, so those refusals
// have nothing to undo. A second load of the same character is refused and the first stays as it
// is.
bool CCharacterManager::LoadCharacter(const char* name, KdLSVirtualMachineQORV* machine, bool loadAnimations)
{
    const int32_t index = FindCharacter(name);
    if (index < 0) {
        KdLog::Printf("CCharacterManager::LoadCharacter: the table has no character \"%.63s\"",
                      name ? name : "");
        return false;
    }
    if (!IsPathComponent(name)) {
        KdLog::Printf("CCharacterManager::LoadCharacter: \"%.63s\" cannot name a folder", name);
        return false;
    }
    if (m_characters[index]) {
        KdLog::Printf("CCharacterManager::LoadCharacter: \"%.63s\" is loaded already", name);
        return false;
    }
    CSceneCharacter* character = TakeCharacter();
    if (!character)
        return false;
    // A load can fail partway, so the character is unloaded before it goes back to the pool. The
    // row is still empty at this point.
    if (!character->Load(name, machine, loadAnimations)) {
        character->Unload();
        GiveCharacter(character);
        return false;
    }
    // Entered last, so lookups by row do not find a character whose load has yet to succeed.
    m_characters[index] = character;
    return true;
}

void CCharacterManager::UnloadCharacter(int32_t index)
{
    if (!IsRow(index) || !m_characters[index])
        return;
    CSceneCharacter* character = m_characters[index];
    // The row is emptied before the unload, so a lookup made during it finds no character.
    m_characters[index] = nullptr;
    character->Unload();
    GiveCharacter(character);
}

void CCharacterManager::UnloadAllCharacters()
{
    // Covers the whole array, not just the rows in use.
    for (int32_t index = 0; index < kMaxCharacters; ++index) {
        if (!m_characters[index])
            continue;
        // UnloadCharacter does not detach by itself, so an attached character leaves its scene
        // here first.
        if (m_characters[index]->IsAttached())
            m_characters[index]->DetachFromScene();
        UnloadCharacter(index);
    }
}

// A name missing from the table is simply not loaded; nothing is logged.
bool CCharacterManager::IsCharacterLoaded(const char* name) const
{
    const int32_t index = FindCharacter(name);
    return index >= 0 && m_characters[index] != nullptr;
}

CSceneCharacter* CCharacterManager::GetCharacter(int32_t index) const
{
    return IsRow(index) ? m_characters[index] : nullptr;
}

void CCharacterManager::UnbindAllRenderData()
{
    for (CSceneCharacter* character : m_characters) {
        if (character)
            character->UnbindRenderData();
    }
}

bool CCharacterManager::AddToScene(int32_t index, int32_t lightingMode, ICharacterScene* scene)
{
    CSceneCharacter* character = Loaded(index, "AddToScene");
    return character && character->AttachToScene(lightingMode, scene);
}

void CCharacterManager::RemoveFromScene(int32_t index)
{
    if (CSceneCharacter* character = Loaded(index, "RemoveFromScene"))
        character->DetachFromScene();
}

bool CCharacterManager::LoadAnimations(int32_t index, const char* prefix, const char* exclude)
{
    CSceneCharacter* character = Loaded(index, "LoadAnimations");
    if (!character)
        return false;
    // The qualified name calls that base's version directly, without virtual dispatch.
    const bool loaded =
        character->KdExternAnimObject::LoadAnimations(character->GetFirstAnimatedObject(), prefix, exclude);
    // Runs whatever the load returned, so clips that did load can still be put to use; the caller
    // gets the load's own result.
    character->InstantiateNetworks();
    return loaded;
}

void CCharacterManager::UnloadAnimations(int32_t index, const char* prefix, const char* exclude)
{
    CSceneCharacter* character = Loaded(index, "UnloadAnimations");
    if (!character)
        return;
    // The reverse of LoadAnimations, with the clips first and the networks after them.
    character->KdExternAnimObject::UnloadAnimations(character->GetFirstAnimatedObject(), prefix, exclude);
    character->ReleaseNetworks();
}

bool CCharacterManager::LoadVariableAnimation(int32_t index, const char* state)
{
    CSceneCharacter* character = Loaded(index, "LoadVariableAnimation");
    if (!character)
        return false;
    // LoadStateClips reports its outcome through this flag, which starts false; the count is
    // required by the call but not read here.
    bool found = false;
    int32_t count = 0;
    character->LoadStateClips(CSceneCharacter::kPartRoot, state, found, nullptr, count, 0, true);
    return found;
}

void CCharacterManager::SetStance(int32_t index, const char* attitude)
{
    if (CSceneCharacter* character = Loaded(index, "SetStance"))
        character->SetRootBase(attitude);
}

// Gives "" when the character is not loaded, so the caller gets a string in that case too.
const char* CCharacterManager::GetStance(int32_t index) const
{
    const CSceneCharacter* character = Loaded(index, "GetStance");
    return character ? character->GetRootBase() : "";
}

void CCharacterManager::SetPose(int32_t index, const char* action, const char* facial)
{
    if (CSceneCharacter* character = Loaded(index, "SetPose"))
        character->SetRootState(action, facial);
}

const char* CCharacterManager::GetPose(int32_t index) const
{
    const CSceneCharacter* character = Loaded(index, "GetPose");
    return character ? character->GetRootState() : "";
}

void CCharacterManager::SetMoodPose(int32_t index, const char* name, const char* mood, const char* facial)
{
    // The pose is the name followed by the mood, or by "Neutral".
    if (CSceneCharacter* character = Loaded(index, "SetMoodPose"))
        character->SetRootStateOrNeutral(name, mood, facial);
}

void CCharacterManager::SetPendingPose(int32_t index, const char* attitude, const char* action)
{
    if (CSceneCharacter* character = Loaded(index, "SetPendingPose"))
        character->SetPendingRootState(attitude, action);
}

void CCharacterManager::ResetPosition(int32_t index)
{
    if (CSceneCharacter* character = Loaded(index, "ResetPosition"))
        character->ResetMount();
}

void CCharacterManager::SetSpawn(int32_t index, const char* node, Zaviz::PDatabase* database)
{
    if (CSceneCharacter* character = Loaded(index, "SetSpawn"))
        character->SetMount(node, database);
}

const char* CCharacterManager::GetSpawn(int32_t index) const
{
    const CSceneCharacter* character = Loaded(index, "GetSpawn");
    return character ? character->GetMountName() : "";
}

void CCharacterManager::SetEntityShown(int32_t index, bool shown)
{
    if (CSceneCharacter* character = Loaded(index, "SetEntityShown"))
        character->SetShown(shown);
}

void CCharacterManager::SetInteractive(int32_t index, bool interactive)
{
    if (CSceneCharacter* character = Loaded(index, "SetInteractive"))
        character->SetInteractive(interactive);
}

void CCharacterManager::SetInteractiveLock(int32_t index, bool locked)
{
    if (CSceneCharacter* character = Loaded(index, "SetInteractiveLock"))
        character->SetInteractiveLock(locked);
}

void CCharacterManager::SetSubObjectVisible(int32_t index, const char* name, bool visible)
{
    if (CSceneCharacter* character = Loaded(index, "SetSubObjectVisible"))
        character->SetSubObjectShown(name, visible);
}

bool CCharacterManager::GetSubObjectVisible(int32_t index, const char* name) const
{
    // Asked of characters that may not be loaded (the components' phone
    // rule): no log line for those.
    const CSceneCharacter* character = GetCharacter(index);
    return character && character->IsSubObjectShown(name);
}

void CCharacterManager::SetNoBlendOnce(int32_t index, bool skip)
{
    if (CSceneCharacter* character = Loaded(index, "SetNoBlendOnce"))
        character->SetSkipBlendOnce(skip);
}

void CCharacterManager::SetFollowPositionNode(int32_t index, bool follow)
{
    if (CSceneCharacter* character = Loaded(index, "SetFollowPositionNode"))
        character->SetFollowMount(follow);
}

bool CCharacterManager::IsCharacterShown(int32_t index) const
{
    // Uses the quiet lookup: a character that is not loaded is just not shown, with no log line.
    CSceneCharacter* character = GetCharacter(index);
    return character && character->IsVisible();
}

// Splits the root's current state at its first underscore: "Sit_Talk_Happy" gives "Sit" and
// "Talk_Happy". Without an underscore the whole name is the base and the state stays empty.
void CCharacterManager::SplitCurrentState(int32_t index, char* base, int32_t baseCapacity, char* state,
                                          int32_t stateCapacity) const
{
    // Both outputs are emptied first, so they hold valid strings even when no character is loaded.
    // A null buffer or a capacity of 0 is skipped, so a caller may ask for one half only.
    CopyBounded(base, baseCapacity, "", 0);
    CopyBounded(state, stateCapacity, "", 0);
    const CSceneCharacter* character = Loaded(index, "SplitCurrentState");
    if (!character)
        return;
    const char* current = character->GetRootCurrentState();
    const char* underscore = std::strchr(current, '_');
    if (!underscore) {
        CopyBounded(base, baseCapacity, current, std::strlen(current));
        return;
    }
    CopyBounded(base, baseCapacity, current, size_t(underscore - current));
    CopyBounded(state, stateCapacity, underscore + 1, std::strlen(underscore + 1));
}
