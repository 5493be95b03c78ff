// The desktop save manager: a job's files live in a container folder below
// the per-user save root ("<user data>/Velkrand/Quindarrow/<container>/"),
// device selection always succeeds, and the error code of a failed file
// decides which question the player is asked. A save replaces each file
// through a temporary file, so a failed write keeps the previous save.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/core/KdSaveManager.h"
#include "framework/core/KdString.h"

// An image of the folder "ContentInformation/2D", loaded whole through the
// file manager and kept until ReleaseIcons.
struct KdSaveIcon {
    KdStringStatic<13> name;
    void* handle = nullptr;
    void* data = nullptr;
    uint32_t size = 0;
};

class KdSaveManagerWin32 : public KdSaveManager {
public:
    // Longest path of a job's folder or file, terminator included.
    static constexpr int32_t kMaxPath = 260;

    // root: the save root to use (a test's folder); null makes the default
    // from the per-user data folder. The root's folders are created when
    // missing.
    explicit KdSaveManagerWin32(const char* root = nullptr);
    ~KdSaveManagerWin32() override;

    // Stops a running job.
    void Shutdown() override;
    void SetGameTitle(const char*) override {}
    void OnApplicationUnload() override {}
    // A name that is not one plain path component is refused (logged): the
    // container becomes unusable and jobs that need it fail, rather than
    // falling back to another container's files.
    void SetContainerName(const char* name) override;
    void SetSubtitle(const char* subtitle) override { m_subtitle = subtitle ? subtitle : ""; }
    const char* GetContainerName() const override { return m_containerName.GetText(); }
    void BeforeSave() override {}
    void AfterSave() override {}
    // Loads every file of "ContentInformation/2D" over the search folders
    // (each name once, from the first search folder holding it). Names
    // longer than 12 characters are skipped.
    void LoadIcons() override;
    void ReleaseIcons() override;
    // The icon named "<name>.PNG", or null.
    const KdSaveIcon* FindIcon(const char* name) const;
    uint32_t GetIconCount() const { return m_icons.GetCount(); }
    JobBody PrepareJob() override;

    // The save root, ending with '/'; empty when no usable root exists.
    const char* GetRoot() const { return m_root.GetText(); }
    const char* GetSubtitle() const { return m_subtitle.GetText(); }
    // Sum of the entries' sizes for a save; 0 for other jobs.
    uint64_t GetTotalSize() const { return m_totalSize; }
    bool IsDeviceJustSelected() const { return m_deviceJustSelected.load(std::memory_order_acquire); }
    bool IsSelectingDevice() const { return m_selectingDevice.load(std::memory_order_acquire); }

protected:
    // One storage operation each, on the worker; 0 on success, else the
    // error code (platform/os/ErrorCode.h). A test replaces them to inject
    // failures that a real disk cannot be made to give on demand.
    // TestFile: the file opens for reading.
    virtual uint32_t TestFile(const char* path);
    // WriteWholeFile: the file holds exactly these bytes afterwards, or
    // keeps its previous contents.
    virtual uint32_t WriteWholeFile(const char* path, const void* data, uint32_t size);
    // ReadWholeFile: size bytes read from the start of the file.
    virtual uint32_t ReadWholeFile(const char* path, void* data, uint32_t size);
    // Errors are ignored: a missing folder shows as a failed open.
    virtual void CreateFolder(const char* path);

private:
    static bool SelectDeviceBody(KdSaveManager& manager);
    static bool ExistsBody(KdSaveManager& manager);
    static bool SaveBody(KdSaveManager& manager);
    static bool LoadBody(KdSaveManager& manager);

    bool SavePass();
    bool LoadPass();
    // From a question: the device selection of a mode-0 job; always true.
    bool SelectDevice();
    // True when every required file of the job opens for reading.
    bool AllFilesExist();
    // Writes (or reads) every file in order; 0, or the code of the first
    // required file that failed.
    uint32_t TransferFiles(bool write);
    // Asks what the error calls for; true when the pass is to be tried again.
    bool HandleError(uint32_t code);
    // True when the container, the names and every path of the job fit.
    bool JobIsUsable();
    // "<root><container>/<name>" (or the job's folder for a null name);
    // the job was checked to fit.
    void FormPath(char (&path)[kMaxPath], const char* name) const;

    KdStringStatic<kMaxPath> m_root;
    KdStringCopy m_containerName;
    bool m_containerUsable = true;
    KdStringStatic<128> m_subtitle;
    uint64_t m_totalSize = 0;
    std::atomic<bool> m_selectingDevice{false};
    std::atomic<bool> m_deviceJustSelected{false};
    KdArray<KdSaveIcon> m_icons;
};
