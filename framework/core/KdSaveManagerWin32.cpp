/*
 * Keeps a job's files on disk, one folder per container below a save root that the constructor
 * fixes. PrepareJob checks the job on the main thread and hands Start a static body, which the
 * worker runs and which calls back into this object. Saving and loading are loops: TransferFiles
 * moves the entries, and on a failure HandleError decides, mostly by asking the player, whether
 * another round follows. The flag m_deviceJustSelected links the steps, as it helps decide whether
 * a save asks before replacing existing files. The save icons are a separate set, loaded from the
 * game's data and looked up by name.
 */
#include "framework/core/KdSaveManagerWin32.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/KdFileList.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "platform/os/Environment.h"
#include "platform/os/ErrorCode.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"

namespace {

// Question and answer keys. The error handler tells answers apart by
// pointer, so each key has exactly one address.
constexpr char kAskSaveAlreadyExists[] = "SaveX360_AskSaveAlreadyExists";
constexpr char kAskDeviceRemoved[] = "SaveX360_AskDeviceRemoved";
constexpr char kAskOutOfMemory[] = "SaveX360_AskOutOfMemory";
constexpr char kErrorDamagedContent[] = "SaveX360_ErrorDamagedContent";
constexpr char kErrorWhenLoading[] = "SaveX360_ErrorWhenLoading";
constexpr char kErrorWhenSaving[] = "SaveX360_ErrorWhenSaving";
constexpr char kErrorWhenSearching[] = "SaveX360_ErrorWhenSearching";
constexpr char kAnsEraseExistingSave[] = "SaveX360_AnsEraseExistingSave";
constexpr char kAnsSelectDevice[] = "SaveX360_AnsSelectDevice";
// The continue answers are offered but not compared with: the loops test for erase, select-device
// or retry, and whatever else comes back ends the job with false.
constexpr char kAnsContinueWithoutSaving[] = "SaveX360_AnsContinueWithoutSaving";
constexpr char kAnsContinueWithoutLoading[] = "SaveX360_AnsContinueWithoutLoading";
constexpr char kAnsContinueWithoutSaveData[] = "SaveX360_AnsContinueWithoutSaveData";
constexpr char kAnsRetryLoading[] = "SaveX360_AnsRetryLoading";
constexpr char kAnsRetrySaving[] = "SaveX360_AnsRetrySaving";
constexpr char kAnsRetrySearching[] = "SaveX360_AnsRetrySearching";

// The folders below the per-user data folder that hold the saves.
constexpr char kCompanyFolder[] = "/Velkrand";
// The closing slash matters: FormPath puts the container name straight after the root.
constexpr char kGameFolder[] = "/Quindarrow/";

// The data folder of the save icons.
constexpr char kIconFolder[] = "ContentInformation/2D";

KdSaveManagerWin32& Self(KdSaveManager& manager)
{
    return static_cast<KdSaveManagerWin32&>(manager);
}

} // namespace

// A given root is completed with a slash ("S:/saves" becomes "S:/saves/") and created; otherwise
// the folder is built below the user's data folder. The early returns leave m_root unset, which
// JobIsUsable tests before an exists, save or load job.
KdSaveManagerWin32::KdSaveManagerWin32(const char* root)
{
    std::string path;
    if (root && *root) {
        path = root;
        if (path.back() != '/')
            path += '/';
        qorv::os::createFolders(path.c_str(), true);
    } else {
        const std::string userData = qorv::os::userDataFolder();
        if (userData.empty()) {
            KdLog::Printf(
                "KdSaveManagerWin32::KdSaveManagerWin32: no per-user data folder; nothing can be saved");
            return;
        }
        qorv::os::createFolders(userData.c_str(), true);
        path = userData + kCompanyFolder;
        qorv::os::createFolder(path.c_str(), true);
        path += kGameFolder;
        qorv::os::createFolder(path.c_str(), true);
    }
    if (path.size() >= size_t(kMaxPath)) {
        KdLog::Printf(
            "KdSaveManagerWin32::KdSaveManagerWin32: the save folder \"%s\" is longer than %d characters; "
            "nothing can be saved",
            path.c_str(), kMaxPath - 1);
        return;
    }
    m_root = path.c_str();
}

KdSaveManagerWin32::~KdSaveManagerWin32()
{
    // The worker runs code of this class: it must end before this part goes.
    Stop();
    ReleaseIcons();
}

void KdSaveManagerWin32::Shutdown()
{
    Stop();
}

void KdSaveManagerWin32::SetContainerName(const char* name)
{
    const char* text = name ? name : "";
    // An empty name is allowed and means the root itself. A refused name also leaves the text
    // empty, so this flag is what keeps its files from landing in the root. The worker and a shown
    // question read the name directly, so set it only between jobs.
    m_containerUsable = !*text || IsPlainName(text);
    if (!m_containerUsable) {
        KdLog::Printf("KdSaveManagerWin32::SetContainerName: \"%s\" is not a folder name; refused", text);
        m_containerName = "";
        return;
    }
    m_containerName = text;
}

KdSaveManager::JobBody KdSaveManagerWin32::PrepareJob()
{
    m_totalSize = 0;
    switch (GetMode()) {
    case kModeSelectDevice:
        return SelectDeviceBody;
    case kModeExists:
        return JobIsUsable() ? ExistsBody : nullptr;
    case kModeSave:
        // For a save, in progress means "files are being written".
        SetInProgress(false);
        if (!JobIsUsable())
            return nullptr;
        for (int32_t index = 0; index < GetFileCount(); ++index)
            m_totalSize += GetFile(index)->size;
        return SaveBody;
    case kModeLoad:
        return JobIsUsable() ? LoadBody : nullptr;
    default:
        KdLog::Printf("KdSaveManagerWin32::PrepareJob: unknown mode %d", GetMode());
        return nullptr;
    }
}

// Runs before the worker starts, so the passes can rely on a root, a usable container, at least
// one file and paths that fit their buffers.
bool KdSaveManagerWin32::JobIsUsable()
{
    if (m_root.IsEmpty()) {
        KdLog::Printf("KdSaveManagerWin32::PrepareJob: no save folder");
        return false;
    }
    if (!m_containerUsable) {
        KdLog::Printf("KdSaveManagerWin32::PrepareJob: the container name was refused");
        return false;
    }
    // A job of no file would report a save or load that never happened.
    if (GetFileCount() == 0) {
        KdLog::Printf("KdSaveManagerWin32::PrepareJob: the job has no file");
        return false;
    }
    for (int32_t index = 0; index < GetFileCount(); ++index) {
        const KdSaveFileEntry& entry = *GetFile(index);
        // root + container + '/' + name + terminator.
        const int32_t length = m_root.GetLength() + m_containerName.GetLength() + 1 + entry.name.GetLength();
        // The sum leaves out the terminator, and the comparison reserves its byte: root 30,
        // container 8, slash 1 and name 11 make 50 characters, which need 51 bytes.
        if (length >= kMaxPath) {
            KdLog::Printf("KdSaveManagerWin32::PrepareJob: the path of \"%s\" is longer than %d characters",
                          entry.name.GetText(), kMaxPath - 1);
            return false;
        }
    }
    return true;
}

// Joins root, container and name: "S:/saves/", "SLOT1" and "OPTIONS.SAV" give
// "S:/saves/SLOT1/OPTIONS.SAV". A null name gives the folder without a closing slash.
void KdSaveManagerWin32::FormPath(char (&path)[kMaxPath], const char* name) const
{
    if (name)
        std::snprintf(path, sizeof path, "%s%s/%s", m_root.GetText(), m_containerName.GetText(), name);
    else
        std::snprintf(path, sizeof path, "%s%s", m_root.GetText(), m_containerName.GetText());
}

bool KdSaveManagerWin32::SelectDeviceBody(KdSaveManager& manager)
{
    Self(manager).m_deviceJustSelected.store(true, std::memory_order_release);
    return true;
}

bool KdSaveManagerWin32::ExistsBody(KdSaveManager& manager)
{
    return Self(manager).AllFilesExist();
}

bool KdSaveManagerWin32::SaveBody(KdSaveManager& manager)
{
    return Self(manager).SavePass();
}

bool KdSaveManagerWin32::LoadBody(KdSaveManager& manager)
{
    return Self(manager).LoadPass();
}

// Runs on the worker in the middle of a pass, so it calls the body directly instead of starting a
// second job, which Start would refuse. Its lasting effect is the raised flag, which lets the next
// save round ask about existing files again.
bool KdSaveManagerWin32::SelectDevice()
{
    m_selectingDevice.store(true, std::memory_order_release);
    SelectDeviceBody(*this);
    m_selectingDevice.store(false, std::memory_order_release);
    return true;
}

// An optional entry is not looked at, so a job of optional entries alone counts as existing. A
// file that cannot be opened for reading counts as missing, whatever the reason.
bool KdSaveManagerWin32::AllFilesExist()
{
    char path[kMaxPath];
    for (int32_t index = 0; index < GetFileCount(); ++index) {
        const KdSaveFileEntry& entry = *GetFile(index);
        if (entry.optional)
            continue;
        FormPath(path, entry.name.GetText());
        if (TestFile(path) != qorv::os::error::Success)
            return false;
    }
    return true;
}

// Stops at the first required file that fails; the entries after it keep done false. With three
// files of which only the second, an optional one, fails, the result is success and done reads
// true, false, true.
uint32_t KdSaveManagerWin32::TransferFiles(bool write)
{
    char path[kMaxPath];
    for (int32_t index = 0; index < GetFileCount(); ++index)
        GetFile(index)->done = false;
    for (int32_t index = 0; index < GetFileCount(); ++index) {
        KdSaveFileEntry& entry = *GetFile(index);
        FormPath(path, entry.name.GetText());
        const uint32_t code = write ? WriteWholeFile(path, entry.data, entry.size)
                                    : ReadWholeFile(path, entry.data, entry.size);
        entry.done = code == qorv::os::error::Success;
        if (!entry.done && !entry.optional)
            return code ? code : qorv::os::error::GeneralFailure;
    }
    return qorv::os::error::Success;
}

bool KdSaveManagerWin32::SavePass()
{
    char folder[kMaxPath];
    FormPath(folder, nullptr);
    for (;;) {
        // Asks only when the required files are there, a device was selected since the last
        // transfer, and the question is not skipped. A plain retry after a write error therefore
        // does not ask again, while selecting a device can.
        if (AllFilesExist() && m_deviceJustSelected.load(std::memory_order_acquire) && !GetSkipQuestion()) {
            const char* answer = AskQuestion(kAskSaveAlreadyExists, kAnsEraseExistingSave, kAnsSelectDevice,
                                             kAnsContinueWithoutSaving);
            if (answer == kAnsSelectDevice) {
                if (SelectDevice())
                    continue;
                return false;
            }
            // No answer (a cancelled job, an unknown text) saves nothing.
            if (answer != kAnsEraseExistingSave)
                return false;
        }
        m_deviceJustSelected.store(false, std::memory_order_release);
        SetInProgress(true);
        CreateFolder(folder);
        const uint32_t code = TransferFiles(true);
        SetInProgress(false);
        if (code == qorv::os::error::Success)
            return true;
        if (!HandleError(code))
            return false;
    }
}

// The first round reads at once, so a missing file is reported by its own error. Later rounds
// first make sure the required files are there, asking again each time they are not; giving up
// ends the job.
bool KdSaveManagerWin32::LoadPass()
{
    for (bool firstPass = true;; firstPass = false) {
        if (!firstPass) {
            while (!AllFilesExist()) {
                if (!HandleError(qorv::os::error::FileNotFound))
                    return false;
            }
        }
        // Clearing it here also means that a save after this load replaces the files without
        // asking, unless a device is selected again.
        m_deviceJustSelected.store(false, std::memory_order_release);
        const uint32_t code = TransferFiles(false);
        if (code == qorv::os::error::Success)
            return true;
        if (!HandleError(code))
            return false;
    }
}

// Returns true when the caller should go round again and false to end the job. After a cancel
// AskQuestion returns null, which equals none of the answers, so every branch gives false and the
// loops end.
bool KdSaveManagerWin32::HandleError(uint32_t code)
{
    const char* errorText = kErrorWhenSearching;
    const char* retryAnswer = kAnsRetrySearching;
    const char* continueAnswer = kAnsContinueWithoutSaveData;
    if (GetMode() == kModeLoad) {
        errorText = kErrorWhenLoading;
        retryAnswer = kAnsRetryLoading;
        continueAnswer = kAnsContinueWithoutLoading;
    } else if (GetMode() == kModeSave) {
        errorText = kErrorWhenSaving;
        retryAnswer = kAnsRetrySaving;
        continueAnswer = kAnsContinueWithoutSaving;
    }

    namespace error = qorv::os::error;
    switch (code) {
    case error::MediaChanged:
    case error::NoMediaInDrive:
    case error::DeviceNotConnected:
    case error::DeviceRemoved:
        if (AskQuestion(kAskDeviceRemoved, kAnsSelectDevice, continueAnswer) == kAnsSelectDevice)
            return SelectDevice();
        return false;
    case error::NotEnoughMemory:
    case error::DiskFull:
        if (AskQuestion(kAskOutOfMemory, kAnsSelectDevice, kAnsContinueWithoutSaving) == kAnsSelectDevice)
            return SelectDevice();
        return false;
    case error::AccessDenied:
    case error::NoSuchUser:
        return false;
    case error::FileCorrupt:
        // The container name goes with the question as its own text.
        return AskQuestion(kErrorDamagedContent, retryAnswer, continueAnswer, nullptr, nullptr,
                           m_containerName.GetText()) == retryAnswer;
    default:
        return AskQuestion(errorText, retryAnswer, continueAnswer) == retryAnswer;
    }
}

uint32_t KdSaveManagerWin32::TestFile(const char* path)
{
    qorv::os::File file;
    if (!file.open(path, qorv::os::File::Mode::Read))
        return file.lastError() ? file.lastError() : qorv::os::error::GeneralFailure;
    file.close();
    return qorv::os::error::Success;
}

uint32_t KdSaveManagerWin32::WriteWholeFile(const char* path, const void* data, uint32_t size)
{
    return qorv::os::writeFileReplacing(path, data, size);
}

// Fills the buffer with exactly size bytes; anything after them in the file is ignored. With size
// 100, reads of 60 and 40 succeed, while 60 and then 0 fail with those 60 bytes already in the
// buffer. A size of 0 only opens and closes the file.
uint32_t KdSaveManagerWin32::ReadWholeFile(const char* path, void* data, uint32_t size)
{
    qorv::os::File file;
    if (!file.open(path, qorv::os::File::Mode::Read))
        return file.lastError() ? file.lastError() : qorv::os::error::GeneralFailure;
    uint32_t done = 0;
    while (done < size) {
        const int64_t got = file.read(static_cast<char*>(data) + done, size - done);
        if (got < 0) {
            const uint32_t code = file.lastError();
            file.close();
            return code ? code : qorv::os::error::GeneralFailure;
        }
        // A file shorter than the entry is not this save.
        if (got == 0) {
            file.close();
            return qorv::os::error::GeneralFailure;
        }
        done += uint32_t(got);
    }
    if (!file.close())
        return file.lastError() ? file.lastError() : qorv::os::error::GeneralFailure;
    return qorv::os::error::Success;
}

// The result is dropped: if the folder cannot be made, the trouble shows in the writes that
// follow, whose code SavePass handles.
void KdSaveManagerWin32::CreateFolder(const char* path)
{
    qorv::os::createFolder(path, true);
}

void KdSaveManagerWin32::LoadIcons()
{
    ReleaseIcons();
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files) {
        KdLog::Printf("KdSaveManagerWin32::LoadIcons: no file manager");
        return;
    }
    files->ListFolder(kIconFolder);
    KdFileList& list = files->GetFileList();
    // Sized for every listed file, then cut to the number loaded: five files, one with a long name
    // and one that fails to load, leave three. The index moves on only after a success, so the
    // next file reuses a failed slot.
    m_icons.Allocate(list.GetCount());
    uint32_t loaded = 0;
    while (list.Next()) {
        const char* name = FindFileNamePart(list.GetCurrent());
        if (std::strlen(name) > size_t(kMaxFileNameLength)) {
            KdLog::Printf("KdSaveManagerWin32::LoadIcons: \"%s\" is longer than %d characters; skipped", name,
                          kMaxFileNameLength);
            continue;
        }
        KdSaveIcon& icon = m_icons[loaded];
        icon.handle = files->LoadFile(kIconFolder, name, icon.data, icon.size, KdFileManager::kKindFile);
        if (!icon.handle)
            continue;
        icon.name = name;
        ++loaded;
    }
    m_icons.Resize(loaded);
}

// With no file manager left the handles are not released, only forgotten. The list ends up empty,
// so a second call finds nothing to release.
void KdSaveManagerWin32::ReleaseIcons()
{
    KdFileManager* files = KdFileManager::GetInstance();
    for (KdSaveIcon& icon : m_icons) {
        if (files)
            files->Release(icon.handle);
    }
    m_icons.Clear();
}

// Adds ".PNG", so a name may have at most 8 characters: 8 and 4 make 12, while 9 would be cut off
// and gives null instead. The returned pointer holds until the next LoadIcons or ReleaseIcons.
const KdSaveIcon* KdSaveManagerWin32::FindIcon(const char* name) const
{
    char wanted[kMaxFileNameLength + 1];
    const int written = std::snprintf(wanted, sizeof wanted, "%s.PNG", name ? name : "");
    if (written < 0 || written >= int(sizeof wanted))
        return nullptr;
    for (const KdSaveIcon& icon : m_icons) {
        if (icon.name.IsEqual(wanted))
            return &icon;
    }
    return nullptr;
}
