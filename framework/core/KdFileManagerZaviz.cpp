/*
 * Serves file loads, existence tests and folder listings for paths that may carry a scheme prefix,
 * which is stripped for direct disk access. Init sets the root and then loads FileSystem.txt if
 * the root has one; from then on FileExists answers from a sorted index over that table instead of
 * the disk. LoadFile searches for the name and passes the path to LoadPath, whose handle must go
 * to Release to free the bytes. One folder listing exists at a time, its state shared by
 * OpenFolder, NextFolderEntry and CloseFolder.
 */
#include "framework/core/KdFileManagerZaviz.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "framework/core/KdDatabaseLoadHook.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdWholeFile.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The index of a prefix is its Kind value, which GetPathKind returns and GetKindPrefix takes, so
// the order must follow the enum and kKindCount must match the length.
const char* const kKindPrefixes[] = {"file:", "fils:", "filn:"};
constexpr int32_t kKindCount = 3;

// What LoadPath hands out: a database that the loader hook loaded, whose
// binary object holds the bytes, or the bytes read straight from disk when
// no loader is there.
struct LoadedFile {
    const KdDatabaseLoadHook* hook; // null for bytes read from disk
    uint32_t database;
    // Owned by the handle after a disk read; null for a database, where the loaded object holds
    // the bytes.
    char* bytes;
};

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

KdFileManagerZaviz::KdFileManagerZaviz() : m_fileTable(1)
{
}

KdFileManagerZaviz::~KdFileManagerZaviz()
{
    Shutdown();
}

bool KdFileManagerZaviz::Init(const char* root)
{
    KdFileManager::Init(root);
    // Builds the table's path from GetRoot, so the root has to be set first; a root without a
    // table still counts as success.
    LoadFileTable();
    return true;
}

void KdFileManagerZaviz::Shutdown()
{
    // The index goes before the table because its paths point at the table's cells.
    m_index.Clear();
    m_fileTable.Unload();
    m_entries.Clear();
    m_listingState = 0;
}

void KdFileManagerZaviz::SetRoot(const char* root)
{
    KdFileManager::SetRoot(root);
    qorv::os::setDataRoot(GetRoot());
}

const char* KdFileManagerZaviz::StripKindPrefix(const char* path) const
{
    if (!path)
        return "";
    for (const char* prefix : kKindPrefixes) {
        if (StartsWith(path, prefix))
            return path + std::strlen(prefix);
    }
    return path;
}

int32_t KdFileManagerZaviz::GetPathKind(const char* path) const
{
    if (!path)
        return kKindFile;
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        if (StartsWith(path, kKindPrefixes[kind]))
            return kind;
    }
    return kKindFile;
}

const char* KdFileManagerZaviz::GetKindPrefix(int32_t kind) const
{
    return kind >= 0 && kind < kKindCount ? kKindPrefixes[kind] : "";
}

void KdFileManagerZaviz::LoadFileTable()
{
    m_index.Clear();
    m_fileTable.Unload();
    // Tested on disk: the table that would answer the test is not loaded yet.
    std::string path = GetKindPrefix(kKindFile);
    path += GetRoot();
    path += "\\FileSystem.txt";
    if (!qorv::os::fileExists(StripKindPrefix(path.c_str())))
        return;
    if (!m_fileTable.Load(path.c_str()))
        return;
    const int32_t rows = m_fileTable.GetRowCount();
    m_index.Allocate(static_cast<uint32_t>(rows));
    for (int32_t row = 0; row < rows; ++row) {
        // Only the cell's address is kept, so the index is valid just as long as this table stays
        // loaded.
        m_index[static_cast<uint32_t>(row)].path = m_fileTable.GetCell(row, 0);
        m_index[static_cast<uint32_t>(row)].row = row;
    }
    // A stable sort keeps the first row of a path listed twice in front.
    std::stable_sort(m_index.begin(), m_index.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return std::strcmp(a.path, b.path) < 0;
    });
}

// Binary search, which relies on LoadFileTable having sorted by the same strcmp order. The match
// is exact, so letter case and the kind of slash must be as in the table.
bool KdFileManagerZaviz::IsListed(const char* relativePath) const
{
    const IndexEntry* found = std::lower_bound(
        m_index.begin(), m_index.end(), relativePath,
        [](const IndexEntry& entry, const char* path) { return std::strcmp(entry.path, path) < 0; });
    return found != m_index.end() && std::strcmp(found->path, relativePath) == 0;
}

bool KdFileManagerZaviz::FileExists(const char* path)
{
    const char* stripped = StripKindPrefix(path);
    if (!m_fileTable.IsLoaded())
        return qorv::os::fileExists(stripped);
    // The table lists paths relative to the root: a path elsewhere is not in it.
    const int32_t rootLength = static_cast<int32_t>(std::strlen(GetRoot()));
    if (std::strncmp(stripped, GetRoot(), static_cast<size_t>(rootLength)) != 0)
        return false;
    // The character after the root must be a separator, so that a longer folder name does not
    // pass: with root "data", "data\a.txt" looks up "a.txt", but "database\a.txt" has 'b' at index
    // 4 and fails.
    const char separator = stripped[rootLength];
    if (separator != '\\' && separator != '/')
        return false;
    return IsListed(stripped + rootLength + 1);
}

bool KdFileManagerZaviz::FolderExists(const char* path)
{
    // Asked directly rather than by opening the folder, so that a test made
    // during a listing leaves the listing alone.
    return qorv::os::folderExists(StripKindPrefix(path));
}

int32_t KdFileManagerZaviz::OpenFolder(const char* path)
{
    // Opening drops any listing in progress, and a failure leaves the state at 0, so
    // NextFolderEntry then returns false. The names are copied up front, so later changes to the
    // folder do not show in the listing.
    m_entries.Clear();
    m_nextEntry = 0;
    m_listingState = 0;
    std::vector<std::string> names;
    if (!qorv::os::listFolder(StripKindPrefix(path), names))
        return -1;
    m_entries.Allocate(static_cast<uint32_t>(names.size()));
    for (uint32_t i = 0; i < names.size(); ++i)
        m_entries[i].Assign(names[i].c_str());
    m_listingState = 1;
    return 0;
}

bool KdFileManagerZaviz::NextFolderEntry(int32_t handle, char* name, uint32_t capacity)
{
    if (name && capacity > 0)
        name[0] = '\0';
    if (handle != 0 || m_listingState == 0 || !name || capacity == 0)
        return false;
    while (m_nextEntry < m_entries.GetCount()) {
        const KdStringCopy& entry = m_entries[m_nextEntry++];
        // The terminator needs a byte too: a 16-byte buffer takes names of up to 15 characters. A
        // longer name is skipped rather than cut, since a cut one would no longer name the file.
        if (static_cast<uint32_t>(entry.GetLength()) >= capacity) {
            KdLog::Printf("KdFileManager::NextFolderEntry: entry name of %d characters skipped",
                          entry.GetLength());
            continue;
        }
        std::memcpy(name, entry.GetText(), static_cast<size_t>(entry.GetLength()) + 1);
        m_listingState = 2;
        return true;
    }
    m_listingState = 0;
    return false;
}

void KdFileManagerZaviz::CloseFolder(int32_t)
{
    m_entries.Clear();
    m_nextEntry = 0;
    m_listingState = 0;
}

void* KdFileManagerZaviz::LoadPath(const char* path, void*& data, uint32_t& size, bool report)
{
    data = nullptr;
    size = 0;
    const char* shown = path ? path : "";
    // Databases need the engine: before it runs files are read from disk.
    const KdDatabaseLoadHook* hook = Zaviz::isInitialised() ? KdGetDatabaseLoadHook() : nullptr;
    // Without a loader the handle owns the bytes itself. The disk reader gets the path without its
    // prefix, while the loader below gets it whole.
    if (!hook) {
        char* bytes = KdReadWholeFile(StripKindPrefix(path), size);
        if (!bytes) {
            if (report)
                KdLog::Printf("KdFileManager::LoadPath: cannot load \"%s\"", shown);
            return nullptr;
        }
        data = bytes;
        return new LoadedFile{nullptr, 0, bytes};
    }
    uint32_t database = 0;
    if (!path || !*path || !hook->load(path, database, report)) {
        if (report)
            KdLog::Printf("KdFileManager::LoadPath: cannot load \"%s\"", shown);
        return nullptr;
    }
    // A data file loads as one binary object named "object"; a scene file
    // has none and is no data file.
    const uint8_t* bytes = nullptr;
    bool found = false;
    {
        // The block limits the lock to the lookup, so it is gone before the release below.
        Zaviz::PDatabaseWriteLock lock(database, false);
        Zaviz::PObject* object = lock.get() ? lock.get()->findObject("object") : nullptr;
        if (object &&
            Zaviz::PClassDescriptor::isA(object->getType(), Zaviz::PBinaryObject::classDescriptor())) {
            const auto* binary = static_cast<const Zaviz::PBinaryObject*>(object);
            bytes = binary->getData();
            size = binary->getSize();
            found = true;
        }
    }
    if (!found) {
        KdLog::Printf("KdFileManager::LoadPath: \"%s\" is no data file", shown);
        // The load itself succeeded and no handle will be returned, so the database has to be
        // released here.
        hook->release(database);
        size = 0;
        return nullptr;
    }
    // The bytes are the object's: parsers that work in place write into them.
    data = const_cast<uint8_t*>(bytes);
    return new LoadedFile{hook, database, nullptr};
}

void* KdFileManagerZaviz::LoadFile(const char* folder, const char* name, void*& data, uint32_t& size,
                                   int32_t kind)
{
    data = nullptr;
    size = 0;
    const char* path = FindFile(folder, name, true, kind);
    if (!path || !*path) {
        KdLog::Printf("KdFileManager::LoadFile: \"%s\" not found in \"%s\"", name ? name : "",
                      folder ? folder : "");
        return nullptr;
    }
    return LoadPath(path, data, size, true);
}

void KdFileManagerZaviz::Release(void* handle)
{
    LoadedFile* file = static_cast<LoadedFile*>(handle);
    if (!file)
        return;
    // The hook kept in the handle decides how the bytes are freed, so a handle made before the
    // engine ran is still freed as a disk read after it started.
    if (file->hook)
        file->hook->release(file->database);
    KdFreeWholeFile(file->bytes);
    delete file;
}
