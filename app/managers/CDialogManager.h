// The lines of the game's staged dialogues. Every line is a row of a dialogue
// table of the folder "Dialog"; a dialogue is the run of consecutive rows
// whose "UID" begins with the dialogue's name and "_", and the table is the
// one named by the dialogue name up to its first "_". A name without "_", a
// table that is not loaded and a table without a column give no line and
// empty cells.
#pragma once

#include <cstdint>

#include "app/managers/CTablePack.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class KdDictionary;
class KdLSVirtualMachine;
class KdTextParser;

// A line of a dialogue: its table and row.
struct DialogLineRef {
    const KdDictionary* table = nullptr;
    int32_t row = -1;
};

class CDialogManager : public KdSingleton<CDialogManager> {
public:
    static constexpr uint32_t kTextSize = 1024; // bytes of an expanded line text
    static constexpr uint32_t kNameSize = 256;  // bytes of a dialogue name

    CDialogManager() = default;
    ~CDialogManager() override;

    // Loads every table of "Dialog", or the tables of its pack "Pack.ZAVZ";
    // tables already loaded are unloaded first.
    void LoadTables(bool packed = false);
    void UnloadTables();
    // The loaded table of that name, null when none.
    const KdDictionary* FindTable(const char* name) const;

    // Selects a dialogue: its table, no current line yet.
    void SelectDialog(const char* name);
    // The first line of the selected dialogue, then each following one; at
    // the end false, and the position stays on the last line.
    bool NextLine(DialogLineRef& line);
    // SelectDialog then NextLine.
    bool FindFirstLine(const char* name, DialogLineRef& line);
    const char* GetDialogName() const { return m_dialogName.GetText(); }

    // Cells of a line by column name; "" when the line or column is missing.
    const char* GetLineUID(const DialogLineRef& line) const { return GetCell(line, "UID"); }
    const char* GetLineBlock(const DialogLineRef& line) const { return GetCell(line, "Block"); }
    const char* GetLineTalkerMood(const DialogLineRef& line) const { return GetCell(line, "TalkerMoodID"); }
    const char* GetLineListenerMood(const DialogLineRef& line) const
    {
        return GetCell(line, "ListenerMoodID");
    }
    const char* GetLineCameraProfile(const DialogLineRef& line) const
    {
        return GetCell(line, "CameraProfile");
    }
    const char* GetLineCharacter(const DialogLineRef& line) const { return GetCell(line, "CharacterID"); }
    const char* GetCell(const DialogLineRef& line, const char* column) const;
    // The "Text" cell with its text variables expanded into the manager's
    // buffer (valid until the next call), or into the caller's.
    const char* GetLineText(const DialogLineRef& line);
    bool GetLineText(const DialogLineRef& line, char* out, uint32_t capacity) const;
    // The "Delay" cell (seconds) in milliseconds; -1 without the column or with an empty cell.
    float GetLineDelay(const DialogLineRef& line) const;

    // The operations above under the names the components and players use.
    bool GetNextLine(DialogLineRef& line) { return NextLine(line); }
    const char* GetLineUid(const DialogLineRef& line) const { return GetLineUID(line); }
    const char* GetLineCharacterId(const DialogLineRef& line) const { return GetLineCharacter(line); }
    // The three texts joined by "_" (valid until the next call), cut to 255 characters.
    const char* MakeDialogName(const char* a, const char* b, const char* c);

    // Every line with a non-empty "UID" of every loaded table, table after table.
    void BeginAllLines();
    bool NextOfAllLines(DialogLineRef& line);

    // The voice sound name of a line id: an id with "_" is the name as it
    // stands; otherwise the script instance running on the machine names it,
    // "<machine>_<listener>_<id>" for a listener and "<definition>_None_<id>"
    // for anything else. False when the name had to be cut to fit.
    static bool BuildSoundId(const char* lineId, char* out, uint32_t capacity, KdLSVirtualMachine* vm);

private:
    // The loaded tables: the folder's, or the pack's.
    KdDictionaryManager::DictionaryList* m_tables = nullptr;
    CTablePack m_pack;
    // The iteration over all lines: the table's position in the list and the row.
    int32_t m_allTable = 0;
    int32_t m_allRow = -1;
    int32_t m_row = -1;
    KdStringStatic<kNameSize> m_dialogName;
    const KdDictionary* m_table = nullptr;
    char m_text[kTextSize] = {};
    KdStringStatic<kNameSize> m_madeName;
};
