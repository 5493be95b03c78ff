/*
 * Drives the database search path, stream opening and the queue of database requests. Scene files
 * are saved into temporary folders and asked for by name, and the requests are served either one
 * step at a time on the test's own thread, where their order can be checked, or by real loading
 * threads. Search folders, loading threads and the list of databases are shared by the whole
 * process, so the fixture clears them around its tests. Waits on another thread go through a
 * watchdog, and the link test stops the threads before it reads what they wrote.
 */
#include "engine/core/database/PDatabaseRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../file/SceneFileFixtures.h"
#include "../links/LinkFixtures.h"
#include "../threads/Watchdog.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/io/PStream.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/links/PLinkResolverMonitor.h"
#include "tests/support/TempDir.h"

// This file's own names, apart from those of the files built with it.
namespace pdatabaserequesttest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PDatabaseRequestTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        registerFileStreamSchemes();
        // A folder left over from an earlier test could answer a name that this one expects to be
        // missing.
        clearSearchPaths();
    }
    void TearDown() override
    {
        // The threads go first, since one still at work could load another database while the ones
        // below are being collected.
        PLinkResolver::stopLoadingThreads();
        clearSearchPaths();
        // Databases loaded from files belong to no test list: they go here.
        PDatabase::releaseAllApplicationHolds();
        // An id of 0 both starts and ends this walk. The ids are only gathered here and left to
        // the base class, so nothing is destroyed while the walk still needs its place.
        for (uint32_t id = PDatabase::getNextDatabaseID(0); id; id = PDatabase::getNextDatabaseID(id))
            m_databases.push_back(id);
        LinkTest::TearDown();
    }

    // Saves a database holding one TESTSCENE "obj" (count as given) as the
    // file `name` inside the folder, then destroys it again.
    void writeSceneFile(const TempDir& folder, const std::string& name, int32_t count)
    {
        // The database is called after its count, source42 for 42, and not after the file. A later
        // search for library.zvz therefore cannot be answered by this one, only by reading the
        // file.
        PDatabase* database = makeDatabase(("source" + std::to_string(count)).c_str());
        // A failed assertion returns from this helper only; the calling test goes on and then
        // misses the file.
        ASSERT_NE(database, nullptr);
        TestScene* object =
            static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "obj"));
        ASSERT_NE(object, nullptr);
        object->count = count;
        const std::string bytes = saveToBytes(database);
        ASSERT_FALSE(bytes.empty());
        folder.Write(name, bytes);
        // A new database starts with an application hold, which is given up before it is
        // destroyed.
        database->setApplicationHold(false);
        ASSERT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    }

    // Gives -1 when the database or its object is missing, a value that no test here saves as a
    // real count.
    static int32_t countOf(uint32_t id)
    {
        PDatabase* database = PDatabase::lookupDatabase(id);
        TestScene* object = database ? static_cast<TestScene*>(database->findObject("obj")) : nullptr;
        return object ? object->count : -1;
    }

    // Waits for the request under the watchdog, which ends the run when it
    // never gets served (a stuck waiter could not be joined).
    static void waitServed(PDatabaseRequest* request)
    {
        // The launch policy is needed: a deferred call would not start until somebody waited on it
        // without a time limit, which the watchdog is there to avoid.
        std::future<void> served = std::async(std::launch::async, [request] { request->waitDone(); });
        waitOrAbort(served, "serving a database request");
    }

    // Stops the loading threads under the watchdog: a thread that never
    // leaves its loop ends the run instead of hanging the join.
    static void stopThreads()
    {
        // Tests call this before they compare the queued work count or a link's target, so that no
        // loading thread is changing them at the same time.
        std::future<void> stopped =
            std::async(std::launch::async, [] { PLinkResolver::stopLoadingThreads(); });
        waitOrAbort(stopped, "stopping the loading threads");
    }
};

// Told on the loading thread: keeps the engine's messages and opens a latch
// at the first one that begins with the awaited text.
class AwaitedPrint : public PPrintfCallback {
public:
    // Registers in the constructor body, when the members are already built, and leaves in the
    // destructor body, before they are destroyed, because messages arrive from another thread.
    explicit AwaitedPrint(std::string awaited) : m_awaited(std::move(awaited)) { setPrintCallback(this); }
    ~AwaitedPrint() override { resetPrintCallback(); }
    void print(const char* message) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_lines.push_back(message);
        // With a start position of 0, rfind can match at the very beginning only, so this is a
        // prefix test. The flag limits set_value to one call, because a second one on the same
        // promise throws.
        if (!m_seen && m_lines.back().rfind(m_awaited, 0) == 0) {
            m_seen = true;
            m_printed.set_value();
        }
    }
    // To be called once for each object: a promise hands out its future a single time.
    std::future<void> printed() { return m_printed.get_future(); }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_guard);
        return m_lines;
    }

private:
    std::string m_awaited;
    std::mutex m_guard;
    std::vector<std::string> m_lines;
    bool m_seen = false;
    std::promise<void> m_printed;
};

// Opens a latch at the first link change it is told of.
class AwaitedLink : public PLinkResolverMonitor {
public:
    void linkChanged(PObject*, PObject*, PObject*) override
    {
        // The exchange gives false to the first caller alone, even if two threads arrive together,
        // so the promise is set once.
        if (!m_seen.exchange(true))
            m_changed.set_value();
    }
    std::future<void> changed() { return m_changed.get_future(); }

private:
    std::atomic<bool> m_seen{false};
    std::promise<void> m_changed;
};

// Reads the whole stream as text, closes and deletes it.
std::string drain(PStream* stream)
{
    // A failed open becomes a text of its own, so a comparison reports it instead of using a null
    // stream.
    if (!stream)
        return "<none>";
    uint32_t size = 0;
    char* bytes = static_cast<char*>(stream->readAll(&size, false));
    // The length comes from the stream and not from a terminator, so zero bytes inside the text
    // would be kept.
    std::string text(bytes ? bytes : "", size);
    // The caller owns the buffer and gives it back through the engine's own operator, not through
    // delete[].
    PMemoryBase::operator delete(bytes);
    stream->close();
    delete stream;
    return text;
}

} // namespace

TEST(PSearchPathTest, FoldersAreNormalisedBeforeTheyAreComparedOrStored)
{
    // Backslashes turn into slashes, runs of slashes shrink to one and a trailing one is dropped.
    // The exceptions are the pair right after the scheme and a path that is nothing but the root.
    struct Case {
        const char* label;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"backslashes", "file:data\\scenes\\", "file:data/scenes"},
        {"repeated separators", "file:data//scenes///x", "file:data/scenes/x"},
        {"double separator after the scheme stays", "file://net/share", "file://net/share"},
        {"root stays", "/", "/"},
    };
    for (const Case& c : cases) {
        char out[kSearchPathCapacity];
        // Must stop the test on failure, since the buffer is uninitialised until the call fills
        // it.
        ASSERT_EQ(normaliseFolder(c.folder, out, sizeof out), 0) << c.label;
        EXPECT_STREQ(out, c.expected) << c.label;
    }
    // As many letters as the buffer has bytes leave no room for the terminator, so this is the
    // shortest text that is refused.
    std::string tooLong(kSearchPathCapacity, 'a');
    char out[kSearchPathCapacity];
    EXPECT_EQ(normaliseFolder(tooLong.c_str(), out, sizeof out), P_INSUFFICIENT_DATA);
    EXPECT_EQ(addSearchPath(tooLong.c_str(), false), P_INSUFFICIENT_DATA);
    EXPECT_EQ(addSearchPath(nullptr, false), P_NULL_POINTER);

    clearSearchPaths();
    // Three additions leave two entries: the first two both normalise to file:a/b and are stored
    // once in the list searched last, while the third, with true, goes into the list searched
    // first.
    EXPECT_EQ(addSearchPath("file:a\\b", false), 0);
    EXPECT_EQ(addSearchPath("file:a/b/", false), 0) << "the same folder again";
    EXPECT_EQ(addSearchPath("file:a/b", true), 0);
    std::vector<std::string> after;
    forEachSearchPath(
        false,
        [](const char* folder, void* list) {
            static_cast<std::vector<std::string>*>(list)->push_back(folder);
            return true;
        },
        &after);
    EXPECT_EQ(after, std::vector<std::string>{"file:a/b"});
    EXPECT_EQ(removeSearchPath("file:a\\b"), 0) << "removed from both lists";
    // Fails because the removal above, given the other spelling, already took the folder out of
    // both lists.
    EXPECT_EQ(removeSearchPath("file:a/b"), P_INVALID_ARGUMENT);
    clearSearchPaths();
}

TEST_F(PDatabaseRequestTest, StreamOpenTriesFoldersBeforeTheDatabaseFolderAndAfter)
{
    TempDir before, own, after;
    before.Write("sub/first.txt", "before");
    own.Write("sub/first.txt", "own");
    own.Write("sub/second.txt", "own");
    after.Write("sub/first.txt", "after");
    after.Write("sub/second.txt", "after");
    after.Write("sub/third.txt", "after");
    PDatabase* requesting = makeDatabase("requesting");
    ASSERT_EQ(requesting->setPath(own.Path().c_str()), 0);
    ASSERT_EQ(addSearchPath(("file:" + before.Path()).c_str(), true), 0);
    ASSERT_EQ(addSearchPath(("file:" + after.Path()).c_str(), false), 0);

    const uint32_t read = PStream::kOpenForReading;
    EXPECT_EQ(drain(PStream::open("sub/first.txt", read, requesting)), "before");
    EXPECT_EQ(drain(PStream::open("sub\\second.txt", read, requesting)), "own");
    EXPECT_EQ(drain(PStream::open("sub/third.txt", read, requesting)), "after");
    // Without a requesting database the middle step falls away, so the copy in the own folder is
    // passed over.
    EXPECT_EQ(drain(PStream::open("sub/second.txt", read, nullptr)), "after") << "no database folder";
    EXPECT_EQ(drain(PStream::open(("file:" + own.Path() + "/sub/first.txt").c_str(), read, nullptr)), "own")
        << "a path with a scheme is tried as it stands first";
    EXPECT_EQ(PStream::open("sub/missing.txt", read, requesting), nullptr);
    EXPECT_EQ(PStream::open(nullptr, read, requesting), nullptr);
    EXPECT_EQ(drain(openFileStreamByName("sub/third.txt")), "after");
}

// The part of the link before the # names the database and the part after it the object. The call
// resolves on this thread, so the file has been loaded by the time it returns.
TEST_F(PDatabaseRequestTest, ALinkIntoAMissingDatabaseLoadsItFromTheSearchFolders)
{
    TempDir folder;
    writeSceneFile(folder, "library.zvz", 42);
    ASSERT_EQ(addSearchPath(("file:" + folder.Path()).c_str(), false), 0);
    PDatabase* scene = makeLoadedDatabase("scene");
    TestLinkOwner* owner = makeOwner(scene, "owner");

    EXPECT_EQ(
        PLinkResolver::resolveLink(owner, "library.zvz#obj", PLinkProxy<PObject>(&owner->target), false), 0);
    ASSERT_NE(owner->target, nullptr);
    EXPECT_STREQ(owner->target->getDatabase()->getName(), "library.zvz");
    EXPECT_EQ(static_cast<TestScene*>(owner->target)->count, 42);
    EXPECT_TRUE(owner->target->getDatabase()->isLoaded());

    uint32_t id = 0;
    // The last argument decides whether files are tried, and the error tells the two apart: no
    // such file when they are, merely not found when they are not.
    EXPECT_EQ(PDatabase::findDatabase(&id, "nowhere.zvz", scene, true), P_FILE_NOT_FOUND);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(PDatabase::findDatabase(&id, "nowhere.zvz", scene, false), P_NOT_FOUND);
    EXPECT_EQ(PDatabase::findDatabase(&id, nullptr, scene, true), P_NULL_POINTER);
    PLinkResolver::removeLink(owner, PLinkProxy<PObject>(&owner->target));
}

TEST_F(PDatabaseRequestTest, ADamagedFileLeavesNoDatabaseBehind)
{
    TempDir folder;
    // The length is given because the text holds zero bytes: 4 letters, 3 zeros, the byte 0x40 and
    // 7 letters make 15. The escape ends at the g, which is no hex digit.
    folder.Write("broken.zvz", std::string("ZAVZ\0\0\0\x40garbage", 15));
    ASSERT_EQ(addSearchPath(("file:" + folder.Path()).c_str(), false), 0);
    const uint32_t before = PDatabase::getDatabaseCount();
    // Starts at a value other than 0, so the check below proves that the failed call reset it.
    uint32_t id = 7;
    EXPECT_NE(PDatabase::findDatabase(&id, "broken.zvz", nullptr, true), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(PDatabase::getDatabaseCount(), before);
}

// Three requests for one path give one queue entry with three references. The smallest number
// wins: 9 stays 9 when 400 is asked for and becomes 3 when 3 is.
TEST_F(PDatabaseRequestTest, TheSamePathSharesOneRequestWithTheLowerPriority)
{
    PDatabase* requesting = makeLoadedDatabase("asking");
    PDatabaseRequest* first = nullptr;
    PDatabaseRequest* second = nullptr;
    ASSERT_EQ(PLinkResolver::requestDatabase(&first, "some.zvz", requesting, 9), 0);
    ASSERT_EQ(PLinkResolver::requestDatabase(&second, "some.zvz", requesting, 400), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_EQ(first->getPriority(), 9u);
    ASSERT_EQ(PLinkResolver::requestDatabase(&second, "some.zvz", requesting, 3), 0);
    EXPECT_EQ(first->getPriority(), 3u);
    EXPECT_EQ(PDatabaseRequest::getQueuedCount(), 1u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 1);

    // Cancelling gives back one reference while others remain, and does not take the request off
    // the queue. The count goes from 3 to 2 here, to 1 with the release below, and to 0 with the
    // last one.
    EXPECT_EQ(PLinkResolver::cancelDatabaseRequest(first), 0);
    EXPECT_EQ(PDatabaseRequest::release(first), 0);
    EXPECT_EQ(first->getReferenceCount(), 1u) << "still queued for the last owner";
    // The last release takes the queued request off the queue before it
    // is deleted, with its semaphore count.
    EXPECT_EQ(PDatabaseRequest::release(first), 0);
    EXPECT_EQ(PDatabaseRequest::getQueuedCount(), 0u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);

    PDatabaseRequest* request = nullptr;
    EXPECT_EQ(PLinkResolver::requestDatabase(&request, nullptr, requesting, 1), P_NULL_POINTER);
    EXPECT_EQ(PLinkResolver::requestDatabase(&request, "x", nullptr, 1), P_NULL_POINTER);
    EXPECT_EQ(PLinkResolver::requestUnload(&request, 0, 1), P_INVALID_ARGUMENT);
}

TEST_F(PDatabaseRequestTest, RequestsAreServedInPriorityOrderFirstComeFirstServed)
{
    TempDir folder;
    writeSceneFile(folder, "a.zvz", 1);
    writeSceneFile(folder, "b.zvz", 2);
    writeSceneFile(folder, "c.zvz", 3);
    ASSERT_EQ(addSearchPath(("file:" + folder.Path()).c_str(), false), 0);
    PDatabase* requesting = makeLoadedDatabase("asking");
    PDatabaseRequest* fiveA = nullptr;
    PDatabaseRequest* one = nullptr;
    PDatabaseRequest* fiveB = nullptr;
    ASSERT_EQ(PLinkResolver::requestDatabase(&fiveA, "a.zvz", requesting, 5), 0);
    ASSERT_EQ(PLinkResolver::requestDatabase(&one, "b.zvz", requesting, 1), 0);
    ASSERT_EQ(PLinkResolver::requestDatabase(&fiveB, "c.zvz", requesting, 5), 0);

    std::vector<PDatabaseRequest*> order;
    std::vector<PDatabaseRequest*> all{fiveA, one, fiveB};
    for (int step = 0; step < 3; ++step) {
        // One call serves one request and returns 1 when that succeeded.
        EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
        for (PDatabaseRequest* request : all) {
            // Only requests not yet recorded are added, so the list grows in the order in which
            // they were finished.
            if (request->isDone() && std::find(order.begin(), order.end(), request) == order.end())
                order.push_back(request);
        }
    }
    // The lower number comes first although it was queued second, and the two fives keep their
    // order of arrival.
    EXPECT_EQ(order, (std::vector<PDatabaseRequest*>{one, fiveA, fiveB}));
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    EXPECT_EQ(countOf(one->getDatabaseId()), 2);
    EXPECT_EQ(one->getError(), 0);

    // A served load holds its database for the application until released.
    PDatabase* loaded = PDatabase::lookupDatabase(one->getDatabaseId());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->hasApplicationHold());
    EXPECT_EQ(PDatabaseRequest::release(one), 0);
    EXPECT_FALSE(loaded->hasApplicationHold());

    // Unloading an unreferenced database destroys it.
    PDatabaseRequest* unload = nullptr;
    // Kept before the unload is served, because the pointer is no longer valid afterwards.
    const uint32_t loadedId = loaded->getID();
    ASSERT_EQ(PLinkResolver::requestUnload(&unload, loadedId, 0), 0);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
    EXPECT_TRUE(unload->isDone());
    EXPECT_EQ(unload->getError(), 0);
    EXPECT_EQ(PDatabase::lookupDatabase(loadedId), nullptr);
    EXPECT_EQ(PDatabaseRequest::release(unload), 0);
    EXPECT_EQ(PDatabaseRequest::release(fiveA), 0);
    EXPECT_EQ(PDatabaseRequest::release(fiveB), 0);
}

TEST_F(PDatabaseRequestTest, AMissingFileIsServedWithItsError)
{
    PDatabase* requesting = makeLoadedDatabase("asking");
    PDatabaseRequest* request = nullptr;
    ASSERT_EQ(PLinkResolver::requestDatabase(&request, "absent.zvz", requesting, 0), 0);
    // A result of 2 stands for a request served with an error. It still counts as done, so a
    // waiter would not be left hanging.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->getError(), P_FILE_NOT_FOUND);
    EXPECT_EQ(PLinkResolver::cancelDatabaseRequest(request), P_NOT_FOUND) << "no longer queued";
    EXPECT_EQ(PDatabaseRequest::release(request), 0);
}

TEST_F(PDatabaseRequestTest, LoadingThreadsServeRequestsAndStopWhenAsked)
{
    TempDir folder;
    const int kFiles = 6;
    // The files t0 to t5 hold 100 to 105, so a count shows which file a request really loaded.
    for (int i = 0; i < kFiles; ++i)
        writeSceneFile(folder, "t" + std::to_string(i) + ".zvz", 100 + i);
    ASSERT_EQ(addSearchPath(("file:" + folder.Path()).c_str(), false), 0);
    PDatabase* requesting = makeLoadedDatabase("asking");

    for (uint32_t threadCount : {1u, 2u}) {
        SCOPED_TRACE(threadCount);
        ASSERT_EQ(PLinkResolver::startLoadingThreads(threadCount), 0);
        EXPECT_EQ(PLinkResolver::getLoadingThreadCount(), threadCount);
        std::vector<PDatabaseRequest*> requests;
        // The threads are already running, so a request may be served before the next is queued;
        // the order is therefore not checked here.
        for (int i = 0; i < kFiles; ++i) {
            PDatabaseRequest* request = nullptr;
            ASSERT_EQ(PLinkResolver::requestDatabase(&request, ("t" + std::to_string(i) + ".zvz").c_str(),
                                                     requesting, uint32_t(i)),
                      0);
            requests.push_back(request);
        }
        for (int i = 0; i < kFiles; ++i) {
            waitServed(requests[i]);
            EXPECT_EQ(requests[i]->getError(), 0);
            EXPECT_EQ(countOf(requests[i]->getDatabaseId()), 100 + i);
        }
        stopThreads();
        EXPECT_EQ(PLinkResolver::getLoadingThreadCount(), 0u);
        EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0) << "the semaphore is in step with the queued work";
        for (PDatabaseRequest* request : requests) {
            // Read before the release, which drops the last reference and with it the request.
            const uint32_t id = request->getDatabaseId();
            EXPECT_EQ(PDatabaseRequest::release(request), 0);
            // The release gave up the application hold. Destroying the databases makes the second
            // round read the files again instead of finding them loaded.
            EXPECT_EQ(PDatabase::destroyDatabase(id), 0);
        }
    }
    EXPECT_EQ(PLinkResolver::startLoadingThreads(20), 0);
    EXPECT_EQ(PLinkResolver::getLoadingThreadCount(), 8u) << "eight at most";
    stopThreads();
}

TEST_F(PDatabaseRequestTest, ALoadingThreadResolvesPendingLinksAndReportsTheOnesThatFail)
{
    PDatabase* scene = makeLoadedDatabase("threadedLinks");
    TestLinkOwner* owner = makeOwner(scene, "owner");
    TestLinkOwner* stranded = makeOwner(scene, "stranded");
    // Asked for before any object of that name exists, so the link has to wait; the object is made
    // on the next line.
    ASSERT_EQ(requestFieldLink(owner, "#later", &owner->target), 0);
    TestAlpha* later = makeAlpha(scene, "later");

    AwaitedLink monitor;
    // Attached, with its future taken, before the thread starts, so the change cannot happen
    // unnoticed.
    ASSERT_TRUE(monitor.attach());
    std::future<void> linked = monitor.changed();
    ASSERT_EQ(PLinkResolver::startLoadingThreads(1), 0);
    waitOrAbort(linked, "resolving a pending link on the loading thread");
    stopThreads();
    monitor.detach();
    EXPECT_EQ(owner->target, later);
    EXPECT_EQ(pendingCount(scene), 0u);

    // A link into a database nobody loads fails on the thread, which says so.
    AwaitedPrint catcher("Sub Thread: Failed to resolve link (Last error: ");
    std::future<void> reported = catcher.printed();
    ASSERT_EQ(requestFieldLink(stranded, "nowhere#lamp", &stranded->target), 0);
    ASSERT_EQ(PLinkResolver::startLoadingThreads(1), 0);
    waitOrAbort(reported, "reporting a failed link on the loading thread");
    stopThreads();
    EXPECT_EQ(stranded->target, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kFailed), 1u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    PLinkResolver::removeLink(stranded, PLinkProxy<PObject>(&stranded->target));
}

} // namespace pdatabaserequesttest
