/*
 * Loads, links, saves and releases small databases in a temporary folder and checks which files
 * are opened and which databases remain. The fixture starts the engine and makes that folder the
 * working folder, so plain file names resolve there. Its helpers build databases in memory and
 * link them by user data, which is the dependency that a release follows and a load resolves.
 * Engine, search paths, working folder and registered schemes belong to the whole process, so each
 * test has to leave them as it found them.
 */
#include "engine/geometry/PDatabaseLoading.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PBinaryObject.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;

namespace {

// A "file" scheme in front of the engine's own: it notes every path opened
// through it and opens it as the engine would.
std::vector<std::string> s_opened;

// Returns a stream that the caller then owns, or null if the file does not open, in which case the
// stream is deleted here.
PStream* OpenNoted(const char* name, const char* path, bool forReading)
{
    // Noted before the attempt, so failed tries are listed too. Path and name are joined by "/",
    // and a null part counts as empty.
    s_opened.push_back(std::string(path ? path : "") + "/" + (name ? name : ""));
    PFileStream* stream = new PFileStream(name, path, forReading);
    if (stream->isOpen())
        return stream;
    delete stream;
    return nullptr;
}

// Copies each message into a string, so the lines can be read after the print call has returned.
class Printed : public PPrintfCallback {
public:
    void print(const char* message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// Shared set-up for the tests below. SetUp and TearDown mirror each other, and the order inside
// TearDown matters.
class PDatabaseLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initialise(), 0);
        // Folders left over from earlier work in this process would otherwise take part in the
        // file searches.
        clearSearchPaths();
        char folder[4096];
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        m_oldFolder = folder;
        ASSERT_EQ(chdir(m_root.Path().c_str()), 0);
    }
    void TearDown() override
    {
        // The registration holds a pointer to a member of this fixture, so it has to end before
        // the fixture does. It runs after each test, although one test alone registers the scheme.
        PStream::unregisterScheme(&m_noting);
        // Restored while m_root still exists, so the process does not stay in a folder that
        // belongs to a finished test.
        EXPECT_EQ(chdir(m_oldFolder.c_str()), 0);
        // The loading threads stop before the databases are released and the engine ends, so that
        // none of them is still working on either.
        PLinkResolver::stopLoadingThreads();
        clearSearchPaths();
        PDatabase::releaseAllApplicationHolds();
        terminate();
    }

    // A database of one binary object named `object`, kept in memory.
    uint32_t Make(const char* name, const char* object)
    {
        // Starts as an error, so a call that never writes its result is noticed.
        PResult result = -1;
        const uint32_t id = PDatabase::createDatabase(name, ("file:" + m_root.Path()).c_str(), &result);
        EXPECT_EQ(result, 0) << name;
        PDatabase* database = PDatabase::lookupDatabase(id);
        PBinaryObject* binary = database ? database->createBinaryObject(object, &result) : nullptr;
        EXPECT_NE(binary, nullptr) << name;
        if (binary) {
            EXPECT_EQ(binary->setData(4, nullptr, true), 0);
        }
        // No loader runs for a database built by hand, so it is marked as loaded here.
        if (database)
            database->setLoaded();
        return id;
    }
    // Looks the object up by id and name on each call, so no pointer is kept across a release.
    // Gives null if either the database or the object is missing.
    static PObject* Object(uint32_t database, const char* name)
    {
        PDatabase* found = PDatabase::lookupDatabase(database);
        return found ? found->findObject(name) : nullptr;
    }
    // The owner object of `from` keeps a link to the object of `to`.
    static void Link(uint32_t from, const char* owner, uint32_t to, const char* target)
    {
        // Makes `from` depend on `to`: as long as this link stands, releasing `to` alone does not
        // remove it.
        ASSERT_EQ(Object(from, owner)->addUserData(Object(to, target), nullptr), 0);
    }
    static bool Exists(uint32_t id) { return PDatabase::lookupDatabase(id) != nullptr; }

    qorvtest::TempDir m_root;
    std::string m_oldFolder;
    PStreamScheme m_noting{"file", &OpenNoted, nullptr};
};

} // namespace

// Watches the paths through the noting scheme to see how the fallback path is formed. A name with
// a separator gets "file:" in front, a bare name gets the working folder, and the last path tried
// is compared in both cases.
TEST_F(PDatabaseLoadingTest, ANameThatDoesNotOpenIsTriedAgainAsAFilePath)
{
    m_root.Write("sub/Raw.bin", "raw bytes of a data file");
    m_root.Write("Plain.bin", "plain bytes");
    ASSERT_EQ(PStream::registerScheme(&m_noting), 0);
    const std::string here = "file:" + m_root.Path();
    // The path is split at its last separator and OpenNoted joins the parts with "/". That is why
    // the noted form ends in "\sub/Raw.bin", with one backslash left.
    const std::string backslashed = here + "\\sub\\Raw.bin";
    struct Case {
        const char* label;
        const char* name;
        PResult result;
        std::string triedLast; // the fallback path
    };
    const Case cases[] = {
        {"with a separator: \"file:\" and the name", "sub/Raw.bin", P_OK, "file:sub/Raw.bin"},
        {"a backslash is a separator too", "sub\\Raw.bin", P_OK, "file:sub/Raw.bin"},
        {"a scheme path with backslashes opens as it stands", backslashed.c_str(), P_OK,
         here + "\\sub/Raw.bin"},
        {"without: the working folder and the name", "Plain.bin", P_OK, here + "/Plain.bin"},
        {"missing with a separator", "sub/None.bin", P_FILE_NOT_FOUND, "file:sub/None.bin"},
        {"missing without", "None.bin", P_FILE_NOT_FOUND, here + "/None.bin"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the last entry belongs to this load.
        s_opened.clear();
        // Neither 0 nor an expected id: a failed load has to write 0 over it.
        uint32_t id = 77;
        EXPECT_EQ(loadDatabaseFromFile(c.name, &id, false, true), c.result) << c.label;
        ASSERT_FALSE(s_opened.empty()) << c.label;
        EXPECT_EQ(s_opened.back(), c.triedLast) << c.label;
        if (c.result == P_OK) {
            EXPECT_TRUE(Exists(id)) << c.label;
            // Three of the cases name the same file, so it has to be gone before the next one
            // loads it afresh.
            EXPECT_EQ(Extra::releaseDatabase(id), 0) << c.label;
            EXPECT_FALSE(Exists(id)) << c.label;
        } else {
            EXPECT_EQ(id, 0u) << c.label;
        }
    }
    uint32_t id = 0;
    EXPECT_EQ(loadDatabaseFromFile(nullptr, &id, false, true), P_NULL_POINTER);
    EXPECT_EQ(loadDatabaseFromFile("Plain.bin", nullptr, false, true), P_NULL_POINTER);
}

// First and Second both link into Shared, which links into Deeper. Releasing First leaves Shared
// one user; releasing Second leaves it none, and Shared and then Deeper go with it.
TEST_F(PDatabaseLoadingTest, ASharedDependencyGoesWithItsLastUser)
{
    const uint32_t shared = Make("Shared.ZAVZ", "s");
    const uint32_t first = Make("First.ZAVZ", "a");
    const uint32_t second = Make("Second.ZAVZ", "b");
    const uint32_t deeper = Make("Deeper.ZAVZ", "d");
    Link(first, "a", shared, "s");
    Link(second, "b", shared, "s");
    Link(shared, "s", deeper, "d");

    EXPECT_EQ(Extra::releaseDatabase(first), 0);
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists(shared)) << "the second database still links into it";
    EXPECT_TRUE(Exists(deeper));
    EXPECT_EQ(Extra::releaseDatabase(second), 0);
    EXPECT_FALSE(Exists(second));
    EXPECT_FALSE(Exists(shared)) << "released with its last user";
    EXPECT_FALSE(Exists(deeper)) << "and, depth first, what it depended on";
    // The id no longer names a database, so a repeated release reports an error and changes
    // nothing.
    EXPECT_EQ(Extra::releaseDatabase(second), P_RESOURCE_UNAVAILABLE);
}

// Two databases that use each other would send a plain recursive release round for ever. The
// release has to end and report success, even though both stay.
TEST_F(PDatabaseLoadingTest, DatabasesLinkingIntoEachOtherEndTheRelease)
{
    const uint32_t one = Make("One.ZAVZ", "a");
    const uint32_t two = Make("Two.ZAVZ", "b");
    Link(one, "a", two, "b");
    Link(two, "b", one, "a");
    // Neither can go while the other links into it: the walk visits each once.
    EXPECT_EQ(Extra::releaseDatabase(one), 0);
    EXPECT_TRUE(Exists(one));
    EXPECT_TRUE(Exists(two));
    // With this link gone nothing points into Two, so it can be released. That in turn takes away
    // the last link into One, which goes as well.
    ASSERT_EQ(Object(one, "a")->removeUserData(Object(two, "b")), 0);
    EXPECT_EQ(Extra::releaseDatabase(two), 0);
    EXPECT_FALSE(Exists(two));
    EXPECT_FALSE(Exists(one));
}

// Saves two linked databases, drops them from memory and loads the owner by name. The load has to
// bring in the target as well before it returns, both when the loading threads are used and when
// they are not.
TEST_F(PDatabaseLoadingTest, ALinkIntoAnotherFileIsWaitedForWithOrWithoutThreads)
{
    for (const bool threads : {false, true}) {
        const uint32_t target = Make("Target.ZAVZ", "t");
        const uint32_t owner = Make("Owner.ZAVZ", "o");
        Link(owner, "o", target, "t");
        ASSERT_EQ(Extra::saveDatabaseToFile(target, true), 0);
        ASSERT_EQ(Extra::saveDatabaseToFile(owner, false), 0);
        // Releasing the owner takes the target with it. Neither is left in memory, so the link
        // below can only be met by reading the target's file.
        ASSERT_EQ(Extra::releaseDatabase(owner), 0);
        ASSERT_FALSE(Exists(target));

        uint32_t loaded = 0;
        ASSERT_EQ(loadDatabaseFromFile("Owner.ZAVZ", &loaded, threads, true), 0) << threads;
        // No request may be waiting or under way once the load has returned; otherwise the linked
        // object could still be missing.
        EXPECT_EQ(PLinkResolver::getTreeCount(PLinkResolver::kPending), 0u) << threads;
        EXPECT_EQ(PLinkResolver::getTreeCount(PLinkResolver::kInProgress), 0u) << threads;
        PObject* linked = Object(loaded, "o")->getFirstUserData();
        ASSERT_NE(linked, nullptr) << threads;
        EXPECT_STREQ(linked->getDatabase()->getName(), "Target.ZAVZ") << threads;
        EXPECT_EQ(Extra::releaseDatabase(loaded), 0);
        PLinkResolver::stopLoadingThreads();
    }
    // Without any request the wait ends at once.
    bool failed = true;
    // `failed` starts as true, so the call has to clear it even when there is nothing to wait for.
    EXPECT_EQ(waitForDatabaseLoads(&failed, false, nullptr), 0);
    EXPECT_FALSE(failed);
}

TEST_F(PDatabaseLoadingTest, SavingNeedsANameAndAFolder)
{
    Printed printed;
    setPrintCallback(&printed);
    PResult result = -1;
    // Created without a path, so there is no folder to save into. The refusal has to be printed as
    // well as returned.
    const uint32_t nowhere = PDatabase::createDatabase("Nowhere", nullptr, &result);
    EXPECT_EQ(Extra::saveDatabaseToFile(nowhere, true), P_INSUFFICIENT_INFORMATION);
    ASSERT_FALSE(printed.lines.empty());
    EXPECT_NE(printed.lines.back().find("Zaviz::Extra::saveDatabaseToFile: Database has no directory"),
              std::string::npos);
    // The callback is a local object, so it is taken out before the test goes on and the object
    // ends.
    resetPrintCallback();
    // An id far beyond the one just handed out, standing for a database that does not exist.
    EXPECT_EQ(Extra::saveDatabaseToFile(nowhere + 1000, true), P_RESOURCE_UNAVAILABLE);

    const uint32_t kept = Make("Kept.ZAVZ", "k");
    ASSERT_EQ(Extra::saveDatabaseToFile(kept, false), 0);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the file begins with "<?xml". The false argument gives XML even though the name ends in
    // .ZAVZ.
    EXPECT_EQ(qorvtest::TempDir::Read(m_root.File("Kept.ZAVZ")).rfind("<?xml", 0), 0u);
}

TEST_F(PDatabaseLoadingTest, SearchFoldersFromAnEnvironmentVariable)
{
    std::vector<std::string> folders;
    // Called once for each folder; `out` is the vector passed along below, and returning true asks
    // for the next folder.
    auto collect = [](const char* folder, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(folder);
        return true;
    };
    // The value ends in a slash and the folder added to it starts with a backslash. The result
    // must still have one forward slash between them: "/data/root/Scenes".
    qorvtest::ScopedVariable data("QORV_TEST_ZAVIZ_DATA", "/data/root/");
    // Without a variable the folder is taken as it stands, with "file:" in front.
    EXPECT_EQ(Extra::addSearchPath(nullptr, "/Scenes/Examples", false), 0);
    EXPECT_EQ(Extra::addSearchPath("QORV_TEST_ZAVIZ_DATA", "\\Scenes", false), 0);
    EXPECT_EQ(Extra::addSearchPath("QORV_TEST_NO_SUCH_VARIABLE", "Scenes", false),
              P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(Extra::addSearchPath(nullptr, nullptr, false), P_NULL_POINTER);
    forEachSearchPath(false, collect, &folders);
    // Two of the four calls failed, and a failed call must not add a folder.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "file:/Scenes/Examples");
    EXPECT_EQ(folders[1], "file:/data/root/Scenes");

    // Names the root under which the example loader looks: "/games" and "/Scenes/Examples" make up
    // the database's path.
    qorvtest::ScopedVariable examples("ZAVIZ_DATA", "/games");
    PResult result = -1;
    const uint32_t example = Extra::loadExampleDatabase("Example.ZAVZ", &result);
    ASSERT_EQ(result, 0);
    EXPECT_STREQ(PDatabase::lookupDatabase(example)->getPath(), "/games/Scenes/Examples");
}

// A file of a few bytes is still valid data and is kept whole in one binary object. The beginning
// of a scene file's signature, or no bytes at all, is refused, and the id is then 0.
TEST_F(PDatabaseLoadingTest, AShortDataFileIsOneBinaryObjectAndAShortSceneFileIsCut)
{
    struct Case {
        const char* label;
        const char* name;
        std::string bytes;
        PResult result;
    };
    const Case cases[] = {
        {"a short table", "Short.txt", "A\tB\r\n", P_OK},
        {"one byte", "One.txt", "x", P_OK},
        {"the start of a binary scene file", "Cut.ZAVZ", "ZAV", P_ACCESS_DENIED},
        {"the start of an XML scene file", "Cut.xml", "<?xm", P_ACCESS_DENIED},
        {"nothing", "Empty.txt", "", P_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        m_root.Write(c.name, c.bytes);
        uint32_t id = 0;
        EXPECT_EQ(loadDatabaseFromFile(c.name, &id, false, true), c.result) << c.label;
        if (c.result != P_OK) {
            EXPECT_EQ(id, 0u) << c.label;
            // A refused file leaves no database whose object could be examined or released.
            continue;
        }
        // The loader names the object "object". A missing one gives null, which passes through the
        // cast and is caught by the next line.
        const auto* object = static_cast<const PBinaryObject*>(Object(id, "object"));
        ASSERT_NE(object, nullptr) << c.label;
        // Built with an explicit length, so every byte counts, including the tab and the line
        // ending of "A\tB\r\n", and no terminating zero is needed.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->getData()), object->getSize()), c.bytes)
            << c.label;
        EXPECT_EQ(Extra::releaseDatabase(id), 0);
    }
}
