/*
 * Exercises file and folder calls on a real disk, each test inside its own TempDir. The path tests
 * cover backslashes and the case-blind lookup, which works only below the data root. The write
 * tests check that a replacing write leaves either the new contents or the old, and no temporary
 * file. The File tests follow position, size and error through open, read, write and close.
 * Special files such as FIFOs and dangling links run through the same calls, which must refuse
 * them without blocking or changing them.
 */
#include "platform/os/FileSystem.h"
#include "platform/os/ErrorCode.h"
#include "platform/os/File.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qorv::os;
using qorvtest::TempDir;

namespace {

// Clears the data root when a test ends, whatever it set.
struct DataRootGuard {
    explicit DataRootGuard(const std::string& root) { setDataRoot(root.c_str()); }
    // Runs as well when a failed ASSERT leaves the test early, so the root does not reach the
    // tests after it.
    ~DataRootGuard() { setDataRoot(nullptr); }
};

} // namespace

TEST(FileSystem, ListsAFolderSortedWithoutDotEntries)
{
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "c", "a.txt"})
        dir.Write(std::string("list/") + name, "x");
    ASSERT_TRUE(createFolder(dir.File("list/sub").c_str()));
    std::vector<std::string> names;
    ASSERT_TRUE(listFolder(dir.File("list").c_str(), names));
    // Order is by byte value, which puts "A.txt" before "a.txt"; the names were written in another
    // order on purpose.
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt", "b.txt", "c", "sub"}));
    EXPECT_FALSE(listFolder(dir.File("missing").c_str(), names));
    // The vector held five names from the call before, so a failed listing must also clear it.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(listFolder(dir.File("list/c").c_str(), names)) << "a file is no folder";
}

TEST(FileSystem, BackslashesSeparateFolders)
{
    TempDir dir;
    dir.Write("Data/Scene.zavz", "scene");
    const std::string windowsStyle = dir.Path() + "\\Data\\Scene.zavz";
    EXPECT_TRUE(fileExists(windowsStyle.c_str()));
    EXPECT_TRUE(folderExists((dir.Path() + "\\Data").c_str()));
    EXPECT_FALSE(fileExists((dir.Path() + "\\Data").c_str()));
    EXPECT_EQ(normalisePath("a\\b/c"), "a/b/c");
    File file;
    ASSERT_TRUE(file.open(windowsStyle.c_str(), File::Mode::Read)) << "a read opens through backslashes too";
    // The buffer has no room for a terminator, so the string is built from its length.
    char text[5];
    EXPECT_EQ(file.read(text, sizeof text), 5);
    EXPECT_EQ(std::string(text, sizeof text), "scene");
}

TEST(FileSystem, LooksUpPathsUnderTheDataRootIgnoringCase)
{
    TempDir dir;
    dir.Write("GameRoot/Windows/Common/Dictionary/Config.txt", "config");
    dir.Write("Outside/File.txt", "x");
    const DataRootGuard guard(dir.File("GameRoot"));

    // A path under the root takes the spelling found on disk as far as it exists: windows/common
    // becomes Windows/Common, and the unmatched last name stays as given. Outside/File.txt does
    // exist, so the two outside cases would be found if case were ignored beyond the root or after
    // a ".." step.
    const struct {
        const char* label;
        std::string path;
        bool found;
        std::string resolved;
    } cases[] = {
        {"exact", dir.File("GameRoot/Windows/Common/Dictionary/Config.txt"), true,
         dir.File("GameRoot/Windows/Common/Dictionary/Config.txt")},
        {"other case with backslashes", dir.Path() + "/GameRoot\\WINDOWS\\common\\dictionary\\CONFIG.TXT",
         true, dir.File("GameRoot/Windows/Common/Dictionary/Config.txt")},
        {"missing", dir.File("GameRoot/windows/common/Nothing.txt"), false,
         dir.File("GameRoot/Windows/Common/Nothing.txt")},
        {"outside the root keeps its case", dir.File("outside/file.txt"), false,
         dir.File("outside/file.txt")},
        {"no climbing out of the root", dir.File("GameRoot/../outside/FILE.TXT"), false,
         dir.File("GameRoot/../outside/FILE.TXT")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExists(c.path.c_str()), c.found) << c.label;
        EXPECT_EQ(resolvePath(c.path.c_str()), c.resolved) << c.label;
    }

    File file;
    // Opening goes through the same lookup as fileExists, so a path in the wrong case reads the
    // real file.
    ASSERT_TRUE(
        file.open((dir.Path() + "/GameRoot/windows/COMMON/dictionary/config.TXT").c_str(), File::Mode::Read));
    char text[16] = {};
    // Asking for 16 bytes of a 6-byte file returns 6: a short read at the end is no error. The
    // zeroed buffer ends the string.
    EXPECT_EQ(file.read(text, sizeof text), 6);
    EXPECT_STREQ(text, "config");
}

TEST(FileSystem, FindCaseInsensitivePrefersTheExactNameThenSortedOrder)
{
    TempDir dir;
    dir.Write("r/Data/x", "upper");
    dir.Write("r/data/x", "lower");
    dir.Write("r/DATA/x", "all");
    std::string found;
    ASSERT_TRUE(findCaseInsensitive(dir.File("r").c_str(), "data\\x", found));
    // The exact name wins although "data" sorts last of the three folders.
    EXPECT_EQ(found, dir.File("r/data/x"));
    // No folder is spelled "dAtA", so the first match in sorted order is taken; the file name x is
    // matched without regard to case too.
    ASSERT_TRUE(findCaseInsensitive(dir.File("r").c_str(), "dAtA/X", found));
    EXPECT_EQ(found, dir.File("r/DATA/x")) << "'DATA' sorts before 'Data' and 'data'";
    EXPECT_FALSE(findCaseInsensitive(dir.File("r").c_str(), "data/y", found));
}

TEST(FileSystem, CreatesFoldersWithTheirParents)
{
    TempDir dir;
    const std::string deep = dir.File("one/two/three");
    ASSERT_TRUE(createFolders(deep.c_str(), true));
    EXPECT_TRUE(folderExists(deep.c_str()));
    EXPECT_TRUE(createFolder(deep.c_str())) << "an existing folder is fine";
    struct stat status;
    ASSERT_EQ(stat(deep.c_str(), &status), 0);
    // The mask drops the file type bits. What is left gives the owner full access and nobody else
    // any.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    dir.Write("file", "x");
    EXPECT_FALSE(createFolder(dir.File("file").c_str())) << "a file is in the way";
}

TEST(FileSystem, WriteFileReplacingLeavesTheOldFileWhenItFails)
{
    TempDir dir;
    const std::string save = dir.Write("saves/OPTIONS.SAV", "old contents");
    ASSERT_EQ(writeFileReplacing(save.c_str(), "new", 3), error::Success);
    EXPECT_EQ(TempDir::Read(save), "new");

    // A folder without write permission refuses the temporary file; the old
    // save stays as it was. (Root ignores permissions, so only check there.)
    ASSERT_EQ(chmod(dir.File("saves").c_str(), 0500), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(writeFileReplacing(save.c_str(), "lost", 4), error::AccessDenied);
        EXPECT_EQ(TempDir::Read(save), "new");
    }
    // Entries cannot be removed from a folder without write permission, so it is restored before
    // the folder is cleaned up. The checks above are EXPECTs, so a failure there still reaches
    // this line.
    chmod(dir.File("saves").c_str(), 0700);

    // The missing parent folder is reported, not created.
    EXPECT_EQ(writeFileReplacing(dir.File("missing/x.sav").c_str(), "x", 1), error::FileNotFound);
    std::vector<std::string> names;
    ASSERT_TRUE(listFolder(dir.File("saves").c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"OPTIONS.SAV"}) << "no temporary file is left";
}

TEST(File, ModesKeepTruncateAndReport)
{
    TempDir dir;
    const std::string path = dir.Write("f.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.open(path.c_str(), File::Mode::Write));
    EXPECT_EQ(file.size(), 10) << "Write keeps the contents";
    // Writing "ab" over "01" leaves the position at 2, the relative seek moves it to 4, and
    // cutting there keeps "ab23".
    ASSERT_TRUE(file.write("ab", 2));
    ASSERT_TRUE(file.seekRelative(2));
    EXPECT_EQ(file.position(), 4);
    ASSERT_TRUE(file.truncateAtPosition());
    ASSERT_TRUE(file.close());
    EXPECT_EQ(TempDir::Read(path), "ab23");

    ASSERT_TRUE(file.open(path.c_str(), File::Mode::WriteTruncate));
    EXPECT_EQ(file.size(), 0);
    file.close();

    EXPECT_FALSE(file.open(dir.File("missing").c_str(), File::Mode::Read));
    EXPECT_EQ(file.lastError(), error::FileNotFound);
    EXPECT_FALSE(file.open(dir.Path().c_str(), File::Mode::Read)) << "a folder is no file";
    EXPECT_FALSE(file.open("", File::Mode::Read));
    char byte;
    // After a failed open the object holds no file, so a read gives -1, which differs from the 0
    // of a file at its end.
    EXPECT_EQ(file.read(&byte, 1), -1);
    EXPECT_FALSE(file.write("x", 1));
}

TEST(File, OpensOnlyRegularFilesAndNeverWaitsOnAFifo)
{
    const File::Mode modes[] = {File::Mode::Read, File::Mode::Write, File::Mode::WriteTruncate};
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        TempDir dir;
        const std::string path = dir.File("Config.txt");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        const unsigned type = qorvtest::FileTypeAt(path);
        for (File::Mode mode : modes) {
            SCOPED_TRACE(int(mode));
            // Starts true, so an open that never ran cannot pass for one that was refused.
            bool opened = true;
            // For kinds other than a FIFO the helper still needs a FIFO path, so it gets one
            // beside the file under test.
            const std::string fifo = special.kind == qorvtest::Special::Fifo ? path : path + ".fifo";
            EXPECT_TRUE(qorvtest::ReturnsWithoutWaitingOnFifo(fifo, [&] {
                File file;
                opened = file.open(path.c_str(), mode);
            }));
            // A write through a link that leads nowhere makes the file it names, as a write does.
            const bool makesTheFile =
                special.kind == qorvtest::Special::DanglingLink && mode != File::Mode::Read;
            EXPECT_EQ(opened, makesTheFile);
            // FileTypeAt looks at a link itself, as the S_IFLNK check in the next test shows. A
            // dangling link must therefore still be a link after a write has made the file it
            // names.
            EXPECT_EQ(qorvtest::FileTypeAt(path), type) << "left as it was";
        }
    }

    // A link to a regular file is that file.
    TempDir dir;
    const std::string target = dir.Write("real.txt", "read through");
    ASSERT_EQ(symlink(target.c_str(), dir.File("link.txt").c_str()), 0);
    File file;
    ASSERT_TRUE(file.open(dir.File("link.txt").c_str(), File::Mode::Read));
    char text[12];
    EXPECT_EQ(file.read(text, sizeof text), 12);
    EXPECT_EQ(std::string(text, sizeof text), "read through");
}

TEST(FileSystem, ReplacingWritesRefuseSpecialFilesAndWriteThroughLinks)
{
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        TempDir dir;
        const std::string path = dir.File("saves/OPTIONS.SAV");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        const unsigned type = qorvtest::FileTypeAt(path);
        // No kind is excepted here, not even the dangling link, through which File::open lets a
        // write make the file.
        EXPECT_EQ(writeFileReplacing(path.c_str(), "new", 3), error::AccessDenied);
        EXPECT_EQ(qorvtest::FileTypeAt(path), type) << "not replaced by a plain file";
        std::string target;
        // The search for the target gives the same verdict by itself, before anything is written.
        EXPECT_EQ(findReplaceTarget(path.c_str(), target), error::AccessDenied);
        std::vector<std::string> names;
        ASSERT_TRUE(listFolder(dir.File("saves").c_str(), names));
        for (const std::string& name : names)
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "no temporary file is left";
    }

    // A link to a save stays a link; the save it leads to is replaced.
    TempDir dir;
    const std::string real = dir.Write("elsewhere/OPTIONS.SAV", "old");
    const std::string link = dir.File("saves/OPTIONS.SAV");
    ASSERT_TRUE(createFolder(dir.File("saves").c_str()));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(writeFileReplacing(link.c_str(), "new", 3), error::Success);
    EXPECT_EQ(qorvtest::FileTypeAt(link), unsigned(S_IFLNK));
    EXPECT_EQ(TempDir::Read(real), "new");
    std::vector<std::string> names;
    // The replacement happens in the folder of the real file, so that is where a leftover
    // temporary file would show.
    ASSERT_TRUE(listFolder(dir.File("elsewhere").c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"OPTIONS.SAV"});
}

// A read open brings the first bytes with it; a file that ends inside them
// has told its size, a longer or empty one is asked. Sizes stand around the
// bytes asked for (16), and the reads after go on where the open stopped.
TEST(File, OpenForReadingBringsTheFirstBytesAndGoesOnWhereTheyEnd)
{
    constexpr std::size_t kAsked = 16;
    TempDir dir;
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), kAsked - 1, kAsked, kAsked + 1, std::size_t(40)}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The letters differ from one position to the next, so a read that starts at the wrong
        // offset is noticed.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        const std::string path = dir.Write(("f" + std::to_string(size)).c_str(), bytes);
        File file;
        char first[kAsked + 8] = {};
        // No size in the list can give 99, so a call that forgets to set the count is caught.
        std::size_t got = 99;
        ASSERT_TRUE(file.openForReading(path.c_str(), first, kAsked, &got));
        const std::size_t expected = size < kAsked ? size : kAsked;
        ASSERT_EQ(got, expected);
        EXPECT_EQ(std::string(first, got), bytes.substr(0, got));
        EXPECT_EQ(file.sizeAtOpen(), int64_t(size));
        EXPECT_EQ(file.position(), int64_t(got)) << "the first bytes count as read";
        char rest[64] = {};
        // For 40 bytes the open brought 16 and this read returns the other 24. For sizes up to 16
        // nothing is left and the read must give 0, not an error.
        const int64_t more = file.read(rest, sizeof rest);
        ASSERT_EQ(more, int64_t(size - got));
        EXPECT_EQ(std::string(rest, size_t(more)), bytes.substr(got));
        // Moving from where the open left the file counts its bytes too.
        File moved;
        ASSERT_TRUE(moved.openForReading(path.c_str(), first, kAsked, &got));
        // Going back by the count lands on 0 only if the bytes of the open moved the position;
        // with an empty file it is a seek by 0.
        ASSERT_TRUE(moved.seekRelative(-int64_t(got)));
        EXPECT_EQ(moved.position(), 0);
        EXPECT_EQ(moved.read(rest, sizeof rest), int64_t(size));
        EXPECT_EQ(std::string(rest, size), bytes);
    }

    // The size the file had when its first bytes came, bytes added later
    // read on after them.
    const std::string growing = dir.Write("growing", "0123456789");
    File file;
    char first[kAsked] = {};
    std::size_t got = 0;
    // Only 10 of the 16 bytes asked for arrive, so the size is settled by this short read.
    ASSERT_TRUE(file.openForReading(growing.c_str(), first, kAsked, &got));
    ASSERT_EQ(got, 10u);
    FILE* appender = std::fopen(growing.c_str(), "ab");
    ASSERT_NE(appender, nullptr);
    std::fputs("abc", appender);
    // Closing flushes the three bytes to the file, which the read below depends on.
    std::fclose(appender);
    EXPECT_EQ(file.sizeAtOpen(), 10);
    char rest[8] = {};
    // Having met the end once must not stick: the read goes on at position 10 and finds what was
    // appended.
    ASSERT_EQ(file.read(rest, sizeof rest), 3);
    EXPECT_EQ(std::string(rest, 3), "abc");

    // No file opens this way without being one, nor waits on a FIFO; a
    // FIFO that holds bytes keeps them.
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        TempDir specials;
        const std::string path = specials.File("Config.txt");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        const std::string fifo = special.kind == qorvtest::Special::Fifo ? path : path + ".fifo";
        bool opened = true;
        EXPECT_TRUE(qorvtest::ReturnsWithoutWaitingOnFifo(fifo, [&] {
            File opening;
            char bytes[kAsked];
            std::size_t read = 0;
            opened = opening.openForReading(path.c_str(), bytes, kAsked, &read);
        }));
        EXPECT_FALSE(opened);
    }
    TempDir specials;
    const std::string fifo = specials.File("pipe");
    ASSERT_TRUE(qorvtest::MakeSpecial(qorvtest::Special::Fifo, fifo));
    // Opening for both reading and writing keeps both ends of the FIFO alive, so the open does not
    // wait and the bytes stay queued. O_NONBLOCK makes the later read fail instead of hanging if
    // they are gone.
    const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(both, 0);
    ASSERT_EQ(::write(both, "held", 4), 4);
    File held;
    EXPECT_FALSE(held.openForReading(fifo.c_str(), first, kAsked, &got));
    // Something that exists but is no regular file gives AccessDenied, while a missing path gives
    // FileNotFound, so callers can tell the two apart.
    EXPECT_EQ(held.lastError(), error::AccessDenied);
    char kept[8] = {};
    EXPECT_EQ(::read(both, kept, sizeof kept), 4);
    EXPECT_EQ(std::string(kept, 4), "held");
    ::close(both);
    EXPECT_FALSE(held.openForReading(specials.Path().c_str(), first, kAsked, &got)) << "a folder is no file";
    EXPECT_EQ(held.lastError(), error::AccessDenied);
    EXPECT_FALSE(held.openForReading(specials.File("missing").c_str(), first, kAsked, &got));
    EXPECT_EQ(held.lastError(), error::FileNotFound);
}

TEST(File, SizeAtOpenIsTheSizeTheFileHadWhenOpened)
{
    TempDir dir;
    const std::string path = dir.Write("f.bin", "0123456789");
    File file;
    EXPECT_EQ(file.sizeAtOpen(), -1) << "never opened";
    ASSERT_TRUE(file.open(path.c_str(), File::Mode::Write));
    EXPECT_EQ(file.sizeAtOpen(), 10);
    // Write mode starts at position 0 and keeps the contents, so without this seek the bytes would
    // overwrite the first two and the size would stay 10.
    ASSERT_TRUE(file.seek(10));
    ASSERT_TRUE(file.write("ab", 2));
    EXPECT_EQ(file.size(), 12);
    EXPECT_EQ(file.sizeAtOpen(), 10) << "writes since do not count";
    ASSERT_TRUE(file.close());
    EXPECT_EQ(file.sizeAtOpen(), -1) << "closed";

    ASSERT_TRUE(file.open(path.c_str(), File::Mode::Read));
    EXPECT_EQ(file.sizeAtOpen(), 12);
    // The object is still open for reading here; opening again replaces the old file and its size.
    // Truncation comes before the size is taken, hence 0.
    ASSERT_TRUE(file.open(path.c_str(), File::Mode::WriteTruncate));
    EXPECT_EQ(file.sizeAtOpen(), 0);
    // The open before this one had set the size to 0, so -1 shows that a failed open also forgets
    // the previous file.
    EXPECT_FALSE(file.open(dir.File("missing").c_str(), File::Mode::Read));
    EXPECT_EQ(file.sizeAtOpen(), -1) << "a failed open knows no size";
}

TEST(FileSystem, BlockSizeIsKnownForFilesNotYetMade)
{
    TempDir dir;
    EXPECT_GT(fileSystemBlockSize(dir.Path().c_str()), 0u);
    // A file that does not exist yet has no block size of its own, so the answer must match that
    // of the folder it would be made in.
    EXPECT_EQ(fileSystemBlockSize(dir.File("new.bin").c_str()), fileSystemBlockSize(dir.Path().c_str()));
}
