/*
 * Finds files and folders along a search path built from three lists: platforms, contents and
 * groups. BeginFolderSearch checks the relative folder and resets the search, and NextFolderSearch
 * then steps through the combinations, leaving each usable one in m_currentFolder. FindFile stops
 * at the first hit, while ListFolder gathers entries from each folder it can open. Both use this
 * one search state, so one search must end before the next begins. Text files are opened and
 * closed apart from it, by the path given.
 */
#include "framework/core/KdFileManager.h"

#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "platform/os/File.h"

#include <cstring>

namespace {

int32_t PartCount(const KdArray<KdStringCopy>& list)
{
    // An empty list still counts as one step; otherwise the product of the three counts would be 0
    // and no folder would be tried.
    return list.GetCount() == 0 ? 1 : static_cast<int32_t>(list.GetCount());
}

// Appends '\' and the part when the part is not empty.
void AppendPart(KdString& folder, const KdString& part)
{
    if (part.IsEmpty())
        return;
    folder.AppendChar('\\');
    folder.AppendString(part);
}

// True when the relative text cannot lead out of the search folder: it does
// not start with a separator and has no ".." part. Folder and file names can
// come from the game's data.
bool StaysInside(const char* relative)
{
    if (!relative || !*relative)
        return true;
    if (*relative == '/' || *relative == '\\')
        return false;
    const char* part = relative;
    for (const char* c = relative;; ++c) {
        // The terminator ends a part too, so a closing ".." is caught. "a/../b" splits into "a",
        // ".." and "b" and is refused; "a..b" is a single part and passes.
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*c == '\0')
                return true;
            part = c + 1;
        }
    }
}

} // namespace

KdFileManager::KdFileManager() = default;

KdFileManager::~KdFileManager() = default;

bool KdFileManager::Init(const char* root)
{
    SetRoot(root);
    return true;
}

void KdFileManager::SetRoot(const char* root)
{
    m_root.Assign(root ? root : "");
}

bool KdFileManager::OpenTextFile(const char* path, int32_t mode, qorv::os::File*& file)
{
    // Cleared first, so the caller holds null after a failure. On success the caller owns the
    // object and gives it back to CloseTextFile, which deletes it.
    file = nullptr;
    if (!path || (mode != 0 && mode != 1))
        return false;
    qorv::os::File* opened = new qorv::os::File();
    const qorv::os::File::Mode openMode =
        mode == 0 ? qorv::os::File::Mode::Read : qorv::os::File::Mode::WriteTruncate;
    if (!opened->open(path, openMode)) {
        delete opened;
        return false;
    }
    file = opened;
    return true;
}

bool KdFileManager::WriteText(qorv::os::File* file, const char* text)
{
    if (!file || !text)
        return false;
    return file->write(text, std::strlen(text));
}

void KdFileManager::CloseTextFile(qorv::os::File* file)
{
    if (!file)
        return;
    file->close();
    delete file;
}

KdArray<KdStringCopy>& KdFileManager::List(int32_t list)
{
    return list == kPlatforms ? m_platforms : list == kContents ? m_contents : m_groups;
}

const KdArray<KdStringCopy>& KdFileManager::List(int32_t list) const
{
    return list == kPlatforms ? m_platforms : list == kContents ? m_contents : m_groups;
}

void KdFileManager::SetSearchLists(const char* platforms, const char* contents, const char* groups)
{
    SetSearchList(kPlatforms, platforms);
    SetSearchList(kContents, contents);
    SetSearchList(kGroups, groups);
}

void KdFileManager::SetSearchList(int32_t list, const char* text)
{
    KdArray<KdStringCopy>& parts = List(list);
    parts.Clear();
    if (!text || !*text)
        return;
    const char* start = text;
    for (const char* c = text;; ++c) {
        // The end of the text closes the last part as '-' closes the others: "a-b" gives "a" and
        // "b", and "a--b" adds an empty middle part, which AppendPart leaves out of the folder.
        if (*c == '-' || *c == '\0') {
            KdStringCopy part;
            part.AssignRange(start, 0, static_cast<int32_t>(c - start));
            parts.Add(part);
            if (*c == '\0')
                break;
            start = c + 1;
        }
    }
}

int32_t KdFileManager::GetSearchList(int32_t list, KdString& text) const
{
    const KdArray<KdStringCopy>& parts = List(list);
    text.Assign("");
    for (uint32_t i = 0; i < parts.GetCount(); ++i) {
        if (i > 0)
            text.AppendChar('-');
        text.AppendString(parts[i]);
    }
    return static_cast<int32_t>(parts.GetCount());
}

void KdFileManager::BeginFolderSearch(const char* folder, int32_t kind, bool testFolders)
{
    const char* source = folder ? folder : "";
    const size_t length = std::strlen(source);
    // The flag is kept apart from the text: an empty relative folder is a valid search of the
    // root, while a refused one must make NextFolderSearch find nothing.
    m_relativeFolderFits = length < 128 && StaysInside(source);
    if (!m_relativeFolderFits)
        KdLog::Printf(
            "KdFileManager::BeginFolderSearch: folder \"%.127s\" refused (too long or leaving the root)",
            source);
    m_relativeFolder.Assign(m_relativeFolderFits ? source : "");
    for (int32_t i = 0; i < m_relativeFolder.GetLength(); ++i) {
        if (m_relativeFolder.GetText()[i] == '/')
            m_relativeFolder.Replace(i, 1, "\\");
    }
    m_kind = kind;
    m_testFolders = testFolders;
    m_searchStep = -1;
    m_platformIndex = m_contentIndex = m_groupIndex = -1;
    m_currentFolder.Assign("");
}

bool KdFileManager::FormCurrentFolder()
{
    static const KdStringCopy kNone;
    const KdString& platform = m_platformIndex < 0 ? kNone : m_platforms[m_platformIndex];
    const KdString& content = m_contentIndex < 0 ? kNone : m_contents[m_contentIndex];
    const KdString& group = m_groupIndex < 0 ? kNone : m_groups[m_groupIndex];

    // Each nonempty part costs its length plus one for the '\' that AppendPart adds: a root of 4,
    // a platform of 3 and a relative folder of 5 need 4 + 4 + 6 = 14 beyond the prefix. The sum is
    // checked before m_currentFolder is written.
    const int32_t wanted = static_cast<int32_t>(std::strlen(GetKindPrefix(m_kind))) + m_root.GetLength() +
                           (platform.IsEmpty() ? 0 : platform.GetLength() + 1) +
                           (content.IsEmpty() ? 0 : content.GetLength() + 1) +
                           (group.IsEmpty() ? 0 : group.GetLength() + 1) +
                           (m_relativeFolder.IsEmpty() ? 0 : m_relativeFolder.GetLength() + 1);
    if (wanted >= m_currentFolder.GetCapacity()) {
        KdLog::Printf("KdFileManager::FindFile: search folder of %d characters is too long", wanted);
        return false;
    }
    m_currentFolder.Assign(GetKindPrefix(m_kind));
    m_currentFolder.AppendString(m_root);
    AppendPart(m_currentFolder, platform);
    AppendPart(m_currentFolder, content);
    AppendPart(m_currentFolder, group);
    AppendPart(m_currentFolder, m_relativeFolder);
    return true;
}

bool KdFileManager::NextFolderSearch()
{
    if (!m_relativeFolderFits)
        return false;
    const int32_t contents = PartCount(m_contents);
    const int32_t groups = PartCount(m_groups);
    const int32_t total = PartCount(m_platforms) * contents * groups;
    while (++m_searchStep < total) {
        // The step is split like a number of three digits, with groups turning fastest and
        // platforms slowest. With 2 platforms, 3 contents and 2 groups there are 12 steps; step 7
        // gives platform 7 / 6 = 1, content (7 / 2) % 3 = 0 and group 7 % 2 = 1.
        const int32_t platform = m_searchStep / (contents * groups);
        const int32_t content = (m_searchStep / groups) % contents;
        const int32_t group = m_searchStep % groups;
        m_platformIndex = m_platforms.GetCount() == 0 ? -1 : platform;
        m_contentIndex = m_contents.GetCount() == 0 ? -1 : content;
        m_groupIndex = m_groups.GetCount() == 0 ? -1 : group;
        if (!FormCurrentFolder())
            continue;
        if (m_testFolders && !FolderExists(m_currentFolder.GetText()))
            continue;
        return true;
    }
    // Put back to total, so that further calls keep returning false and the counter does not grow.
    m_searchStep = total;
    m_currentFolder.Assign("");
    return false;
}

const char* KdFileManager::FindFile(const char* folder, const char* name, bool reporting, int32_t kind)
{
    // Without a name the folder itself is wanted, so the search must test that it exists; with a
    // name the FileExists test below is enough.
    const bool wantFolder = !name || !*name;
    BeginFolderSearch(folder, kind, wantFolder);
    const bool nameFits = StaysInside(name);
    if (!nameFits)
        KdLog::Printf("KdFileManager::FindFile: name \"%.127s\" leaves its folder", name);
    while (nameFits && NextFolderSearch()) {
        if (wantFolder) {
            // The answer lives in m_path and the next FindFile overwrites it, so a caller that
            // keeps it must copy it.
            m_path.Assign(m_currentFolder);
            return m_path.GetText();
        }
        const int32_t wanted = m_currentFolder.GetLength() + 1 + static_cast<int32_t>(std::strlen(name));
        if (wanted >= m_path.GetCapacity()) {
            KdLog::Printf("KdFileManager::FindFile: path of %d characters is too long", wanted);
            continue;
        }
        JoinPath(m_currentFolder.GetText(), name, m_path);
        if (FileExists(m_path.GetText()))
            return m_path.GetText();
    }
    if (!reporting)
        return nullptr;
    m_path.Assign("");
    return m_path.GetText();
}

void KdFileManager::ListFolder(const char* folder, int32_t kind)
{
    m_fileList.Clear();
    // Folders are walked in search order, so with unique names an entry of an earlier folder hides
    // the same name in a later one.
    m_fileList.SetUnique(true);
    m_fileList.SetFullPaths(true);
    BeginFolderSearch(folder, kind, true);
    char entry[512];
    while (NextFolderSearch()) {
        const int32_t handle = OpenFolder(m_currentFolder.GetText());
        if (handle == -1)
            continue;
        while (NextFolderEntry(handle, entry, sizeof(entry)))
            m_fileList.Add(m_currentFolder.GetText(), entry);
        CloseFolder(handle);
    }
}
