// The file manager over the operating system's files: paths may carry a
// stream scheme prefix ("file:", "fils:", "filn:"), whole files load as
// one-object databases through the framework loader (read straight from disk
// when there is no loader or no running engine), folders are listed in a stable (sorted) order, and when the
// data root holds "FileSystem.txt" existence tests answer from that table.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTextTable.h"

class KdFileManagerZaviz : public KdFileManager {
public:
    KdFileManagerZaviz();
    ~KdFileManagerZaviz() override;

    // Sets the root (also for the OS layer's letter-case lookup) and loads
    // the file table when the root has one.
    bool Init(const char* root) override;
    void Shutdown() override;
    void* LoadFile(const char* folder, const char* name, void*& data, uint32_t& size, int32_t kind) override;
    void* LoadPath(const char* path, void*& data, uint32_t& size, bool report) override;
    void Release(void* handle) override;
    void SetRoot(const char* root) override;
    bool FileExists(const char* path) override;
    int32_t OpenFolder(const char* path) override;
    bool NextFolderEntry(int32_t handle, char* name, uint32_t capacity) override;
    void CloseFolder(int32_t handle) override;
    bool FolderExists(const char* path) override;
    int32_t GetPathKind(const char* path) const override;
    const char* GetKindPrefix(int32_t kind) const override;

    bool HasFileTable() const { return m_fileTable.IsLoaded(); }
    // The boot setting "ProfileFileExist", kept for a tracing of the
    // existence tests; nothing traces them yet.
    void SetExistenceProfiling(bool flag) { m_existenceProfiling = flag; }
    bool IsExistenceProfiling() const { return m_existenceProfiling; }
    // The path without its scheme prefix (a pointer into it).
    const char* StripKindPrefix(const char* path) const;

private:
    struct IndexEntry {
        const char* path = nullptr; // a cell of the file table
        int32_t row = -1;
    };

    void LoadFileTable();
    bool IsListed(const char* relativePath) const;

    // Folder listing: 0 closed, 1 opened, 2 reading.
    int32_t m_listingState = 0;
    KdArray<KdStringCopy> m_entries;
    uint32_t m_nextEntry = 0;

    KdTextTable m_fileTable;
    KdArray<IndexEntry> m_index; // sorted by path with strcmp
    bool m_existenceProfiling = false;
};
