/*
 * Checks how the file manager turns a folder and a file name into a path by walking the
 * combinations of three search lists, and how it tests, lists, loads and writes files. Most tests
 * write a small tree under a temporary root, call Start with dash-separated lists and then ask for
 * files; Formed gives the spelling that the answers must have. A FileSystem.txt in the root
 * replaces the disk as the judge of what exists. The path helpers are tested last, without a
 * manager.
 */
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdPath.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file manager on a temporary data root.
class KdFileManagerTest : public ::testing::Test {
protected:
    KdFileManagerTest() { m_files = KdCreateSingleton<KdFileManagerZaviz>(); }
    ~KdFileManagerTest() override
    {
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    // Can be called again within a test: the new lists replace the old ones.
    void Start(const char* platforms, const char* contents, const char* groups)
    {
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists(platforms, contents, groups);
    }
    // The file path as the manager forms it: prefix, root, '\' parts.
    std::string Formed(const std::string& relative) const
    {
        // The root keeps its own separators, so a path can hold both '/' and '\'.
        return "file:" + m_root.Path() + "\\" + relative;
    }

    // Collects the search folders in order. NextFolderSearch has to succeed before the current
    // folder is read, the first one included. With testFolders false, folders that do not exist
    // are returned too.
    std::vector<std::string> Walk(const char* folder, bool testFolders)
    {
        std::vector<std::string> folders;
        m_files->BeginFolderSearch(folder, KdFileManager::kKindFile, testFolders);
        while (m_files->NextFolderSearch())
            folders.push_back(m_files->GetCurrentFolderPath());
        return folders;
    }

    qorvtest::TempDir m_root;
    KdFileManagerZaviz* m_files;
};

} // namespace

TEST_F(KdFileManagerTest, SearchFoldersRunPlatformThenContentThenGroup)
{
    struct Case {
        const char* label;
        const char* platforms;
        const char* contents;
        const char* groups;
        std::vector<std::string> folders; // below the root
    };
    // The lists nest with platforms outermost and groups innermost, so two entries in each give 2
    // * 2 * 2 = 8 folders, and the group changes fastest. An empty list adds no level but still
    // allows one pass, so three empty lists leave the bare folder. An empty part inside a list
    // behaves in the same way: the middle of "a--b" gives "UI\Menu" between the other two.
    const Case cases[] = {
        {"three lists",
         "Windows-CrossPlatform",
         "Episode1-Common",
         "Standard-French",
         {"Windows\\Episode1\\Standard\\UI\\Menu", "Windows\\Episode1\\French\\UI\\Menu",
          "Windows\\Common\\Standard\\UI\\Menu", "Windows\\Common\\French\\UI\\Menu",
          "CrossPlatform\\Episode1\\Standard\\UI\\Menu", "CrossPlatform\\Episode1\\French\\UI\\Menu",
          "CrossPlatform\\Common\\Standard\\UI\\Menu", "CrossPlatform\\Common\\French\\UI\\Menu"}},
        {"empty lists contribute nothing", "", "Common", "", {"Common\\UI\\Menu"}},
        {"every list empty", "", "", "", {"UI\\Menu"}},
        {"an empty part between two dashes", "", "a--b", "", {"a\\UI\\Menu", "UI\\Menu", "b\\UI\\Menu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.platforms, c.contents, c.groups);
        std::vector<std::string> expected;
        for (const std::string& folder : c.folders)
            expected.push_back(Formed(folder));
        EXPECT_EQ(Walk("UI/Menu", false), expected);
    }

    KdStringCopy list;
    // The empty part counts, so "a--b" has 3 entries, while an empty list has 0.
    EXPECT_EQ(m_files->GetSearchList(KdFileManager::kContents, list), 3);
    EXPECT_STREQ(list.GetText(), "a--b");
    EXPECT_EQ(m_files->GetSearchList(KdFileManager::kPlatforms, list), 0);
    EXPECT_STREQ(list.GetText(), "");
}

TEST_F(KdFileManagerTest, FindFileTakesTheFirstFolderThatHasTheFile)
{
    // Config.txt is in the fourth and the fifth search folder, Windows\Common\French and
    // CrossPlatform\Episode1\Standard, so the earlier one must win. Other.txt is there to make the
    // very first folder exist without holding Config.txt.
    m_root.Write("Windows/Common/French/Dictionary/Feature/Config.txt", "french");
    m_root.Write("CrossPlatform/Episode1/Standard/Dictionary/Feature/Config.txt", "cross");
    m_root.Write("CrossPlatform/Common/Standard/Dictionary/Feature/Only.txt", "only");
    m_root.Write("Windows/Episode1/Standard/Dictionary/Feature/Other.txt", "other");
    Start("Windows-CrossPlatform", "Episode1-Common", "Standard-French");

    EXPECT_STREQ(m_files->FindFile("Dictionary/Feature", "Config.txt"),
                 Formed("Windows\\Common\\French\\Dictionary\\Feature\\Config.txt").c_str());
    // After a hit the current folder is the one in which the file was found.
    EXPECT_STREQ(m_files->GetCurrentFolderPath(),
                 Formed("Windows\\Common\\French\\Dictionary\\Feature").c_str());
    EXPECT_STREQ(m_files->FindFile("Dictionary/Feature", "Only.txt", false),
                 Formed("CrossPlatform\\Common\\Standard\\Dictionary\\Feature\\Only.txt").c_str());
    // An empty name gives the first search folder that exists.
    EXPECT_STREQ(m_files->FindFile("Dictionary/Feature", ""),
                 Formed("Windows\\Episode1\\Standard\\Dictionary\\Feature").c_str());
    // A null name works like an empty one, and the folder may be written with '\' as well as '/'.
    EXPECT_STREQ(m_files->FindFile("Dictionary\\Feature", nullptr, false),
                 Formed("Windows\\Episode1\\Standard\\Dictionary\\Feature").c_str());

    // Not found: an empty path with reporting, null without.
    EXPECT_STREQ(m_files->FindFile("Dictionary/Feature", "Missing.txt"), "");
    EXPECT_EQ(m_files->FindFile("Dictionary/Feature", "Missing.txt", false), nullptr);
    EXPECT_EQ(m_files->FindFile("Nowhere", "", false), nullptr);
    // A folder name too long for the search gives nothing rather than a cut path.
    EXPECT_EQ(m_files->FindFile(std::string(300, 'x').c_str(), "Config.txt", false), nullptr);
    EXPECT_EQ(m_files->FindFile("Dictionary/Feature", std::string(600, 'y').c_str(), false), nullptr);
}

TEST_F(KdFileManagerTest, NamesFromDataStayInsideTheSearchFolders)
{
    // The file really exists two levels above Common/Data, so a miss below is a refusal and not
    // merely an absent file.
    m_root.Write("Secret.txt", "outside");
    m_root.Write("Common/Data/Inside.txt", "inside");
    m_root.Write("Common/Data/..name.txt", "dots in a name are fine");
    Start("", "Common", "");
    struct Case {
        const char* folder;
        const char* name;
        bool found;
    };
    // Stepping up is refused in the folder as well as in the name, with either separator, and so
    // are absolute paths. The test is on whole path parts: "..name.txt" begins with two dots but
    // is an ordinary name.
    const Case cases[] = {
        {"Data", "Inside.txt", true},          {"Data", "..name.txt", true},
        {"Data", "..\\..\\Secret.txt", false}, {"Data", "../../Secret.txt", false},
        {"Data/../..", "Secret.txt", false},   {"Data", "/etc/hostname", false},
        {"/etc", "hostname", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_files->FindFile(c.folder, c.name, false) != nullptr, c.found)
            << c.folder << " " << c.name;
}

TEST_F(KdFileManagerTest, ListFolderListsEachNameOnceFromTheFirstFolder)
{
    // a.ZAVZ is in both folders and must appear once, from Windows. b.ZAVZ and B.ZAVZ differ in
    // letter case and count as two names. The subfolder is listed itself, but the file inside it
    // is not.
    m_root.Write("Windows/Common/Font/b.ZAVZ", "1");
    m_root.Write("Windows/Common/Font/a.ZAVZ", "1");
    m_root.Write("Windows/Common/Font/Sub/inner.ZAVZ", "1");
    m_root.Write("CrossPlatform/Common/Font/a.ZAVZ", "2");
    m_root.Write("CrossPlatform/Common/Font/c.ZAVZ", "2");
    m_root.Write("CrossPlatform/Common/Font/B.ZAVZ", "2");
    Start("Windows-CrossPlatform", "Common", "");

    m_files->ListFolder("Font");
    std::vector<std::string> listed;
    while (m_files->NextListedFile())
        listed.push_back(m_files->GetListedFileName());
    // Asking again after the end is allowed and still answers false, with an empty name.
    EXPECT_FALSE(m_files->NextListedFile());
    EXPECT_STREQ(m_files->GetListedFileName(), "");
    // The order is first that of the search folders and then by name within each, with capitals
    // before small letters: Sub, a, b from Windows, then B, c from CrossPlatform.
    const std::vector<std::string> expected = {
        Formed("Windows\\Common\\Font\\Sub"),          Formed("Windows\\Common\\Font\\a.ZAVZ"),
        Formed("Windows\\Common\\Font\\b.ZAVZ"),       Formed("CrossPlatform\\Common\\Font\\B.ZAVZ"),
        Formed("CrossPlatform\\Common\\Font\\c.ZAVZ"),
    };
    EXPECT_EQ(listed, expected);

    // A new listing replaces the old one even when its folder is missing.
    m_files->ListFolder("Missing");
    EXPECT_FALSE(m_files->NextListedFile());
}

TEST_F(KdFileManagerTest, FolderEntriesComeInSortedOrder)
{
    m_root.Write("Shader/zeta.txt", "");
    m_root.Write("Shader/alpha.txt", "");
    m_root.Write("Shader/Mid/x.txt", "");
    Start("", "", "");
    const std::string folder = m_files->FindFile("Shader", "");
    const int32_t handle = m_files->OpenFolder(folder.c_str());
    ASSERT_EQ(handle, 0);
    // A folder test in the middle of the listing leaves it alone.
    EXPECT_TRUE(m_files->FolderExists(folder.c_str()));
    std::vector<std::string> names;
    char name[512];
    while (m_files->ReadFolderEntry(handle, name, sizeof(name)))
        names.push_back(name);
    // The call that reports the end also empties the buffer.
    EXPECT_STREQ(name, "");
    m_files->CloseFolder(handle);
    EXPECT_EQ(names, (std::vector<std::string>{"Mid", "alpha.txt", "zeta.txt"}));
    // A file cannot be opened as a folder. Handle 0 has been closed by now, so reading from it
    // gives nothing.
    EXPECT_EQ(m_files->OpenFolder((folder + "\\alpha.txt").c_str()), -1);
    EXPECT_FALSE(m_files->NextFolderEntry(0, name, sizeof(name)));
}

TEST_F(KdFileManagerTest, TheFileTableDecidesWhatExists)
{
    // The table has a heading line and then one path below the root on each line. Gone.txt is
    // listed but never written, and Unlisted.txt is written but not listed, so disk and table
    // disagree both ways.
    m_root.Write("FileSystem.txt", "Path\r\nCommon\\UI\\Listed.txt\r\nCommon\\UI\\Gone.txt\r\n");
    m_root.Write("Common/UI/Listed.txt", "listed");
    m_root.Write("Common/UI/Unlisted.txt", "unlisted");
    Start("", "Common", "");
    ASSERT_TRUE(m_files->HasFileTable());

    struct Case {
        const char* label;
        std::string path;
        bool exists;
    };
    // The part after the root has to match a table line exactly, in letter case and separators.
    // The last three rows try paths with nothing to compare: another root, the root with no file
    // after it, and a path shorter than the root.
    const Case cases[] = {
        {"listed and on disk", Formed("Common\\UI\\Listed.txt"), true},
        {"listed, not on disk", Formed("Common\\UI\\Gone.txt"), true},
        {"on disk, not listed", Formed("Common\\UI\\Unlisted.txt"), false},
        {"letter case differs", Formed("Common\\UI\\listed.txt"), false},
        {"'/' is not the table's separator", Formed("Common/UI/Listed.txt"), false},
        {"outside the root", "file:/elsewhere\\Common\\UI\\Listed.txt", false},
        {"the root alone", "file:" + m_root.Path(), false},
        {"shorter than the root", "file:/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_files->FileExists(c.path.c_str()), c.exists) << c.label;
    // The search obeys the table too: the file is in the right folder on disk and is still not
    // found.
    EXPECT_STREQ(m_files->FindFile("UI", "Unlisted.txt"), "");
}

TEST_F(KdFileManagerTest, WithoutATableLetterCaseIsLookedUpAgain)
{
    // The file is written as feature/config.TXT and asked for as Feature/Config.txt, so on a file
    // system that tells letter case apart the exact spelling misses.
    m_root.Write("Common/Dictionary/feature/config.TXT", "A\tB\r\n");
    Start("", "Common", "");
    ASSERT_FALSE(m_files->HasFileTable());
    const char* path = m_files->FindFile("Dictionary/Feature", "Config.txt", false);
    ASSERT_NE(path, nullptr);
    void* data = nullptr;
    uint32_t size = 0;
    // The path that FindFile returned must also load, whichever spelling it carries.
    void* handle = m_files->LoadPath(path, data, size, true);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "A\tB\r\n");
    m_files->Release(handle);
}

TEST_F(KdFileManagerTest, WholeFileLoadsGiveNullOnAnyFailure)
{
    m_root.Write("Common/Data/Text.txt", "hello");
    m_root.Write("Common/Data/Empty.txt", "");
    Start("", "Common", "");

    void* data = nullptr;
    uint32_t size = 0;
    void* handle = m_files->LoadFile("Data", "Text.txt", data, size, KdFileManager::kKindFile);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "hello");
    // A zero byte follows the data and is not counted in the size, so loaded text can be used as a
    // C string.
    EXPECT_EQ(static_cast<const char*>(data)[size], '\0');
    m_files->Release(handle);

    handle = m_files->LoadFile("Data", "Empty.txt", data, size, KdFileManager::kKindFile);
    // An empty file is a success: the handle is not null although the size is 0. Callers must test
    // the handle and not the size.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(size, 0u);
    m_files->Release(handle);

    const std::string folder = Formed("Common\\Data");
    const std::string missing = Formed("Common\\Data\\Missing.txt");
    // The failures tried are a missing file, a folder, an empty path and a null path.
    for (const char* path : {missing.c_str(), folder.c_str(), "", static_cast<const char*>(nullptr)}) {
        // Both outputs start with stray values, so the checks prove that a failed load resets
        // them.
        data = &size;
        size = 9;
        EXPECT_EQ(m_files->LoadPath(path, data, size, false), nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(m_files->LoadFile("Data", "Missing.txt", data, size, KdFileManager::kKindFile), nullptr);
    // Releasing the null handle of a failed load is allowed.
    m_files->Release(nullptr);
}

TEST_F(KdFileManagerTest, PathKindsAndPrefixes)
{
    struct Case {
        const char* path;
        int32_t kind;
    };
    // The prefix gives the kind by its index, and a path without a known prefix is kind 0. "fil"
    // and the empty path are shorter than a prefix, so the comparison has to stop at their end.
    const Case cases[] = {{"file:/a", 0}, {"fils:/a", 1}, {"filn:/a", 2}, {"/a", 0}, {"fil", 0}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(m_files->RootTypeOfPath(c.path), c.kind) << c.path;
    EXPECT_STREQ(m_files->GetKindPrefix(1), "fils:");
    // An index past the last kind gives an empty prefix.
    EXPECT_STREQ(m_files->GetKindPrefix(3), "");
    EXPECT_STREQ(m_files->StripKindPrefix("filn:/x"), "/x");

    Start("", "", "");
    m_files->BeginFolderSearch("UI", KdFileManager::kKindFils, false);
    ASSERT_TRUE(m_files->NextFolderSearch());
    // The kind given to the search decides the prefix of the folders it forms.
    EXPECT_EQ(std::string(m_files->GetCurrentFolderPath()), "fils:" + m_root.Path() + "\\UI");
}

TEST_F(KdFileManagerTest, TextFilesWriteAndRead)
{
    Start("", "", "");
    const std::string path = m_root.File("Log.txt");
    qorv::os::File* file = nullptr;
    // Mode 1 opens for writing and mode 0 for reading; reading needs an existing file.
    ASSERT_TRUE(m_files->OpenTextFile(path.c_str(), 1, file));
    EXPECT_TRUE(m_files->WriteText(file, "one\n"));
    EXPECT_TRUE(m_files->WriteText(file, "two\n"));
    m_files->CloseTextFile(file);
    // The file is read back after closing, when buffered text has been written out.
    EXPECT_EQ(qorvtest::TempDir::Read(path), "one\ntwo\n");
    ASSERT_TRUE(m_files->OpenTextFile(path.c_str(), 0, file));
    m_files->CloseTextFile(file);
    // An unknown mode fails and sets the file pointer to null, so the pointer closed just before
    // is not left behind.
    EXPECT_FALSE(m_files->OpenTextFile(path.c_str(), 2, file));
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(m_files->OpenTextFile(m_root.File("none/x.txt").c_str(), 0, file));
}

TEST(KdPath, NameOperations)
{
    struct Case {
        const char* path;
        const char* title;
        const char* extension;
        const char* name;
        const char* folder;
        bool hasExtension;
    };
    // The name starts after the last '\' or '/', and the extension after the first dot in the
    // name: "file.tar.gz" gives "file" and "tar.gz". The dot in the folder "a.b" does not count. A
    // path ending in a separator has an empty name, and its folder loses that separator.
    const Case cases[] = {
        {"root\\UI\\Menu.ZAVZ", "Menu", "ZAVZ", "Menu.ZAVZ", "root\\UI", true},
        {"/tmp/a.b/Sound_Index.txt", "Sound_Index", "txt", "Sound_Index.txt", "/tmp/a.b", true},
        {"file.tar.gz", "file", "tar.gz", "file.tar.gz", "", true},
        {"folder\\", "", "", "", "folder", false},
        {"Plain", "Plain", "", "Plain", "", false},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The same string receives the results one after another, so each call has to replace the
        // text and not append to it.
        KdStringCopy out;
        GetFileTitle(c.path, out);
        EXPECT_STREQ(out.GetText(), c.title);
        GetFileBaseName(c.path, out);
        EXPECT_STREQ(out.GetText(), c.title);
        GetFileExtension(c.path, out);
        EXPECT_STREQ(out.GetText(), c.extension);
        GetFileName(c.path, out);
        EXPECT_STREQ(out.GetText(), c.name);
        GetFolderName(c.path, out);
        EXPECT_STREQ(out.GetText(), c.folder);
        EXPECT_EQ(HasExtension(c.path), c.hasExtension);
    }

    KdStringCopy folder;
    KdStringCopy file;
    // The split is at the last separator of either sort, and the folder comes back with '\'
    // throughout. GetFolderName differs here: it left the '/' of "/tmp/a.b" as it was.
    SplitPath("Sound/Voice\\line.fsb", folder, file);
    EXPECT_STREQ(folder.GetText(), "Sound\\Voice");
    EXPECT_STREQ(file.GetText(), "line.fsb");
    // Without a separator the whole text is the file, and the folder from the previous split is
    // cleared.
    SplitPath("alone", folder, file);
    EXPECT_STREQ(folder.GetText(), "");
    EXPECT_STREQ(file.GetText(), "alone");
    KdStringCopy joined;
    // Joining puts one '\' between the parts.
    JoinPath("UI\\HGuide", "HGuide_A.ZAVZ", joined);
    EXPECT_STREQ(joined.GetText(), "UI\\HGuide\\HGuide_A.ZAVZ");
}
