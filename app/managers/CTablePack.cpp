/*
 * Loads a pack of text tables from a database file and finds them by name. Open locates the file,
 * has the dictionary manager turn the database into a list of tables, and destroys the database.
 * Find searches that list until Close unloads it.
 */
#include "app/managers/CTablePack.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"

bool CTablePack::Open(const char* folder, const char* fileName)
{
    // Closing first means that every failed return below leaves no table from an earlier pack.
    Close();
    KdFileManager* files = KdFileManager::GetInstance();
    auto* dictionaries = dynamic_cast<KdDictionaryManagerZaviz*>(KdDictionaryManager::GetInstance());
    if (!files || !dictionaries) {
        KdLog::Printf("CTablePack::Open: \"%s\" needs the engine's file and dictionary managers\n", fileName);
        return false;
    }
    KdStringStatic<256> packFolder;
    packFolder.Format("Dictionary/%s", folder);
    const char* found = files->FindFile(packFolder.GetText(), fileName, false);
    if (!found) {
        KdLog::Printf("CTablePack::Open: no pack \"%s\" in \"%s\"\n", fileName, packFolder.GetText());
        return false;
    }
    // Engine streams take the folder and the file name apart.
    const char* slash = std::strrchr(found, '/');
    const char* backslash = std::strrchr(found, '\\');
    // Takes whichever separator comes last, as a path may mix both kinds. For
    // "Dictionary/menu\a.bin" the slash is at 10 and the backslash at 15, so the folder is the
    // first 15 characters, "Dictionary/menu". With no separator the folder is empty.
    const char* separator = !slash || (backslash && backslash > slash) ? backslash : slash;
    KdStringStatic<512> path;
    path.AssignRange(found, 0, separator ? int32_t(separator - found) : 0);
    uint32_t database = Zaviz::PDatabase::loadDatabase(fileName, path.GetText(), nullptr);
    if (database == 0) {
        KdLog::Printf("CTablePack::Open: the pack \"%s\" cannot be read\n", found);
        return false;
    }
    m_tables = dictionaries->LoadDatabase(database);
    // The tables are copies: the database is not needed any more.
    if (Zaviz::PDatabase* loaded = Zaviz::PDatabase::lookupDatabase(database))
        loaded->setApplicationHold(false);
    Zaviz::PDatabase::destroyDatabase(database);
    return true;
}

void CTablePack::Close()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // An already closed pack takes the else branch, where deleting null does nothing, so repeated
    // calls and the destructor are harmless.
    if (m_tables && dictionaries)
        dictionaries->UnloadFolder(m_tables);
    else
        delete m_tables; // the manager took its dictionaries with it
    m_tables = nullptr;
}

// Compares names exactly, including case, and returns the first match in pack order. Null entries
// are skipped.
KdDictionary* CTablePack::Find(const char* name) const
{
    if (!m_tables || !name)
        return nullptr;
    for (KdDictionary* table : *m_tables) {
        if (table && std::strcmp(table->GetName(), name) == 0)
            return table;
    }
    return nullptr;
}
