/*
 * Steps through dialogue tables with a cursor: choosing a dialogue looks up its table, and each
 * further step moves the current row while the rows still carry the dialogue's prefix. A line is
 * handed out as a table pointer and a row, so reading its cells does not depend on the cursor, but
 * the tables must stay loaded. A second, independent cursor walks the whole table list. Loading
 * and unloading reset both cursors, and the voice name builder works from its arguments alone.
 */
#include "app/managers/CDialogManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdTextVariableManager.h"
#include "framework/script/KdLSCallStack.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachine.h"

CDialogManager::~CDialogManager()
{
    UnloadTables();
}

void CDialogManager::LoadTables(bool packed)
{
    // Must come before m_tables is overwritten, because the old list is still needed to give it
    // back.
    UnloadTables();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("CDialogManager::LoadTables: no dictionary manager, there is no dialogue\n");
        return;
    }
    if (packed) {
        m_pack.Open("Dialog", "Pack.ZAVZ");
        m_tables = m_pack.GetTables();
        return;
    }
    m_tables = dictionaries->LoadFolder("Dialog");
}

void CDialogManager::UnloadTables()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // An open pack owns the list in m_tables, so the pack is closed; only a folder list goes back
    // to the dictionary manager.
    if (m_pack.IsOpen())
        m_pack.Close();
    else if (m_tables && dictionaries)
        dictionaries->UnloadFolder(m_tables);
    m_tables = nullptr;
    // Line references handed out earlier are not tracked here, so callers must drop them before an
    // unload.
    m_table = nullptr;
    m_row = -1;
    m_dialogName = "";
    m_allTable = 0;
    m_allRow = -1;
}

const KdDictionary* CDialogManager::FindTable(const char* name) const
{
    if (!m_tables || !name)
        return nullptr;
    for (KdDictionary* table : *m_tables) {
        if (table && std::strcmp(table->GetName(), name) == 0)
            return table;
    }
    return nullptr;
}

// Dialogues and lines

void CDialogManager::SelectDialog(const char* name)
{
    m_dialogName = name ? name : "";
    // The cursor is cleared before the checks below, so after a failed selection NextLine gives
    // false instead of continuing the previous dialogue.
    m_row = -1;
    m_table = nullptr;
    const char* text = m_dialogName.GetText();
    const char* separator = std::strchr(text, '_');
    if (!separator) {
        KdLog::Printf("CDialogManager::SelectDialog: \"%s\" names no table\n", text);
        return;
    }
    KdStringStatic<kNameSize> tableName;
    // For "Hotel_Lobby_01" the separator is at offset 5, which gives the table name "Hotel".
    tableName.AssignRange(text, 0, int32_t(separator - text));
    m_table = FindTable(tableName.GetText());
    if (!m_table)
        KdLog::Printf("CDialogManager::SelectDialog: no dialogue table \"%s\"\n", tableName.GetText());
}

bool CDialogManager::NextLine(DialogLineRef& line)
{
    if (!m_table)
        return false;
    int32_t uid = m_table->FindColumn("UID");
    if (uid < 0)
        return false;
    KdStringStatic<kNameSize + 1> prefix;
    // The closing "_" keeps "Hotel_Lobby_1" from also taking the lines of "Hotel_Lobby_10". It is
    // why the buffer is one larger than a dialogue name.
    prefix.Format("%s_", m_dialogName.GetText());
    int32_t next;
    if (m_row < 0) {
        next = m_table->FindRowByPrefix(prefix.GetText(), 0, uid);
        if (next < 0)
            return false;
    } else {
        next = m_row + 1;
        const char* cell = m_table->GetCell(next, uid);
        if (next >= m_table->GetRowCount() ||
            std::strncmp(cell, prefix.GetText(), size_t(prefix.GetLength())) != 0)
            return false;
    }
    // Stored only on success: at the end, a repeated call tests the same following row and fails
    // again, leaving the caller's line as it was.
    m_row = next;
    line.table = m_table;
    line.row = next;
    return true;
}

bool CDialogManager::FindFirstLine(const char* name, DialogLineRef& line)
{
    SelectDialog(name);
    return NextLine(line);
}

const char* CDialogManager::GetCell(const DialogLineRef& line, const char* column) const
{
    if (!line.table || !column)
        return "";
    return line.table->GetCell(line.row, line.table->FindColumn(column));
}

bool CDialogManager::GetLineText(const DialogLineRef& line, char* out, uint32_t capacity) const
{
    if (!out || capacity == 0)
        return false;
    const char* text = GetCell(line, "Text");
    KdTextVariableManager* variables = KdTextVariableManager::GetInstance();
    if (variables)
        return variables->Expand(text, out, capacity);
    // snprintf returns the full length even when it cuts: 8 characters into a capacity of 8 return
    // 8, store 7 and count as a failure.
    int written = std::snprintf(out, capacity, "%s", text);
    return written >= 0 && uint32_t(written) < capacity;
}

const char* CDialogManager::GetLineText(const DialogLineRef& line)
{
    if (!GetLineText(line, m_text, kTextSize))
        KdLog::Printf("CDialogManager::GetLineText: the text of \"%s\" was cut to %u bytes\n",
                      GetLineUID(line), kTextSize);
    return m_text;
}

float CDialogManager::GetLineDelay(const DialogLineRef& line) const
{
    const char* delay = GetCell(line, "Delay");
    // Tested before atof, which would turn an empty cell into 0, a valid delay. A cell of "1.5"
    // gives 1500.
    if (!*delay)
        return -1.0f;
    return float(std::atof(delay) * 1000.0);
}

const char* CDialogManager::MakeDialogName(const char* a, const char* b, const char* c)
{
    // A null part becomes empty but keeps its separator, so "A", null, "B" gives "A__B".
    m_madeName.Format("%s_%s_%s", a ? a : "", b ? b : "", c ? c : "");
    return m_madeName.GetText();
}

// All lines

void CDialogManager::BeginAllLines()
{
    m_allTable = 0;
    m_allRow = -1;
}

bool CDialogManager::NextOfAllLines(DialogLineRef& line)
{
    if (!m_tables)
        return false;
    // Each call walks the list again from its start and skips the tables already finished; with
    // m_allTable at 2, the first two entries are passed over.
    int32_t index = 0;
    for (KdDictionary* table : *m_tables) {
        if (index++ < m_allTable)
            continue;
        // A null table or one without the column gets -1, which keeps the row loop from running at
        // all.
        int32_t uid = table ? table->FindColumn("UID") : -1;
        for (int32_t row = m_allRow + 1; uid >= 0 && row < table->GetRowCount(); ++row) {
            if (*table->GetCell(row, uid)) {
                m_allRow = row;
                line.table = table;
                line.row = row;
                return true;
            }
        }
        // After the last table this equals the list's length, so further calls give false until
        // BeginAllLines.
        ++m_allTable;
        m_allRow = -1;
    }
    return false;
}

// Voices

bool CDialogManager::BuildSoundId(const char* lineId, char* out, uint32_t capacity, KdLSVirtualMachine* vm)
{
    if (!out || capacity == 0)
        return false;
    const char* id = lineId ? lineId : "";
    int written;
    if (std::strchr(id, '_')) {
        written = std::snprintf(out, capacity, "%s", id);
    } else {
        KdLSInstance* running = vm ? vm->GetCallStack().GetCurrentInstance() : nullptr;
        const KdLSContainerDef* definition = running ? running->GetDefinition() : nullptr;
        if (definition && definition->GetKind() == KdLSContainerKind_Listener) {
            // The cast holds only because the kind was checked just above.
            const KdLSListenerDef* listener = static_cast<const KdLSListenerDef*>(definition);
            written = std::snprintf(out, capacity, "%s_%s_%s", listener->GetMachineName(),
                                    listener->GetShortName(), id);
        } else {
            written = std::snprintf(out, capacity, "%s_None_%s", definition ? definition->GetName() : "", id);
        }
    }
    // Covers both ways of building the name. A cut name stays in the caller's buffer although the
    // result is false.
    if (written < 0 || uint32_t(written) >= capacity) {
        KdLog::Printf("CDialogManager::BuildSoundId: the voice of \"%s\" was cut to %u bytes\n", id,
                      capacity);
        return false;
    }
    return true;
}
