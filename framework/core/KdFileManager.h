// Finds the game's data files below one data root along ordered search
// folders made from three lists (platforms, contents, groups), loads files
// whole, lists folders over every search folder, and answers existence tests.
// One search runs at a time, on the thread that started it.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/core/KdFileList.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

namespace qorv::os {
class File;
}

class KdFileManager : public KdSingleton<KdFileManager> {
public:
    // Path kinds select a stream scheme prefix: "file:", "fils:", "filn:".
    enum Kind : int32_t { kKindFile = 0, kKindFils = 1, kKindFiln = 2 };
    enum SearchList : int32_t { kPlatforms = 0, kContents = 1, kGroups = 2 };

    KdFileManager();
    ~KdFileManager() override;

    virtual bool Init(const char* root);
    virtual void Shutdown() {}
    // FindFile (reporting) of the name in the folder, then LoadPath with
    // reporting. The handle is null when nothing was loaded.
    virtual void* LoadFile(const char* folder, const char* name, void*& data, uint32_t& size,
                           int32_t kind) = 0;
    // Loads a whole file: data and size describe its bytes while the handle
    // lives. Null (and data null, size 0) when the file cannot be read; with
    // report set the failure is logged.
    virtual void* LoadPath(const char* path, void*& data, uint32_t& size, bool report) = 0;
    // Frees what LoadFile or LoadPath handed out; null is accepted.
    virtual void Release(void* handle) = 0;
    virtual void SetRoot(const char* root);
    virtual bool FileExists(const char* path) = 0;
    // Opens a folder for NextFolderEntry: 0, or -1 when it is not a folder.
    virtual int32_t OpenFolder(const char* path) = 0;
    // The next entry name of the open folder (folders are listed like files,
    // "." and ".." never). At the end the name is empty and the result false.
    virtual bool NextFolderEntry(int32_t handle, char* name, uint32_t capacity) = 0;
    virtual void CloseFolder(int32_t handle) = 0;
    virtual bool FolderExists(const char* path) = 0;
    // Mode 0 reads, mode 1 writes a new file; any other mode fails.
    virtual bool OpenTextFile(const char* path, int32_t mode, qorv::os::File*& file);
    virtual bool WriteText(qorv::os::File* file, const char* text);
    virtual void CloseTextFile(qorv::os::File* file);
    virtual int32_t GetPathKind(const char* path) const = 0;
    virtual const char* GetKindPrefix(int32_t kind) const = 0;

    // The name callers elsewhere use for NextFolderEntry and GetPathKind.
    bool ReadFolderEntry(int32_t handle, char* name, uint32_t capacity)
    {
        return NextFolderEntry(handle, name, capacity);
    }
    int32_t RootTypeOfPath(const char* path) const { return GetPathKind(path); }

    const char* GetRoot() const { return m_root.GetText(); }

    // Fills the three lists from texts split at every '-'.
    void SetSearchLists(const char* platforms, const char* contents, const char* groups);
    // Empties the list, then splits the text at every '-' (empty parts kept);
    // an empty text leaves it empty.
    void SetSearchList(int32_t list, const char* text);
    // The parts joined with '-'; returns the part count.
    int32_t GetSearchList(int32_t list, KdString& text) const;

    // The first search folder holding the file: folder\name (the text lives in
    // the manager until its next search). An empty name gives the first
    // existing search folder. When nothing is found: "" with reporting, null
    // without.
    const char* FindFile(const char* folder, const char* name, bool reporting = true,
                         int32_t kind = kKindFile);

    // The folder walk behind FindFile and ListFolder: every combination of
    // platform, content and group, group varying fastest; with testFolders
    // only folders that exist.
    void BeginFolderSearch(const char* folder, int32_t kind, bool testFolders);
    // Steps to the next search folder; false when none remains.
    bool NextFolderSearch();
    // The search folder the walk stands on.
    const char* GetCurrentFolderPath() const { return m_currentFolder.GetText(); }

    // Lists the entries of the folder over every existing search folder, each
    // file name once; earlier search folders win.
    void ListFolder(const char* folder, int32_t kind = kKindFile);
    bool NextListedFile() { return m_fileList.Next(); }
    const char* GetListedFileName() { return m_fileList.GetCurrent(); }
    KdFileList& GetFileList() { return m_fileList; }

private:
    KdArray<KdStringCopy>& List(int32_t list);
    const KdArray<KdStringCopy>& List(int32_t list) const;
    // Builds the search folder of the current combination; false when it
    // does not fit.
    bool FormCurrentFolder();

    KdStringStatic<256> m_root;
    KdStringStatic<512> m_path;
    KdStringStatic<128> m_relativeFolder;
    bool m_testFolders = false;
    bool m_relativeFolderFits = true;
    KdStringStatic<512> m_currentFolder;
    int32_t m_platformIndex = -1;
    int32_t m_contentIndex = -1;
    int32_t m_groupIndex = -1;
    int32_t m_kind = kKindFile;
    // Position of the walk over all combinations; -1 before the first.
    int32_t m_searchStep = -1;
    KdArray<KdStringCopy> m_platforms;
    KdArray<KdStringCopy> m_contents;
    KdArray<KdStringCopy> m_groups;
    KdFileList m_fileList;
};
