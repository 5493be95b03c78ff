// The one engine-wide service through which every link between engine
// objects is made, moved, cleared and resolved. It owns no objects; it keeps
// records about links in four request trees keyed by member address:
// - links read from a scene file whose target is not there yet are pending
//   requests holding their link text, resolved later (resolveOne);
// - every link into another database is counted on both databases, so that
//   a database that others link into is not destroyed, and a read hold on a
//   database extends to every database it links into;
// - while link texts are recorded, every resolved link keeps a record with
//   its text, so that all links to an object can be found;
// - every change is told to the attached monitors.
//
// Lock order: pending, in progress, failed, resolved. Only one thread
// resolves at a time: an owner must not be destroyed while one of its links
// is being resolved on another thread.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;
class PDatabaseRequest;
class PDynamicString;
class PLinkProxyBase;
class PLinkRequestBase;
class PLinkRequestTraversal;
class PLinkResolverMonitor;
class PObject;

class PLinkResolver {
public:
    enum TreeIndex : uint32_t {
        kPending = 0,
        kFailed = 1,
        kInProgress = 2,
        kResolved = 3,
        kTreeCount = 4,
    };

    // Makes the request semaphore: 0, or the semaphore's error.
    static PResult initialise();
    // Engine stop: stops and joins the loading threads; takes the
    // application's holds off every database and destroys the unreferenced
    // ones; the rest release their links and are reported and deleted
    // ("...not unloaded by application..."). Then reports the pending
    // requests and the resolved records still alive, empties the four trees,
    // drops the queued database requests and the search folders and
    // destroys the semaphore; the next run starts with recording off and
    // complete records.
    static void terminate();
    // Between initialise and terminate.
    static bool isInitialised();

    // --- Database requests and loading threads ------------------------------
    // A request to load the file at the path (looked up from the requesting
    // database's folder) on a loading thread; the same path queued already
    // shares its request (one more reference, the lower priority value).
    // 0; 1 null path or database; 13.
    static PResult requestDatabase(PDatabaseRequest** request, const char* path, PDatabase* requesting,
                                   uint32_t priority);
    // The same for unloading the database of the ID: 0; 5 for ID 0; 13.
    static PResult requestUnload(PDatabaseRequest** request, uint32_t id, uint32_t priority);
    // Drops a reference of a queued request, deleting it at 0: 0; 19 when
    // it is not queued.
    static PResult cancelDatabaseRequest(PDatabaseRequest* request);
    // Starts loading threads "ZavizEngineLoadingThread" until `count` run (8
    // at most). Each blocks on the request semaphore and runs resolveOne
    // until the threads are stopped. 0; 21 before initialise; errors of
    // thread creation.
    static PResult startLoadingThreads(uint32_t count);
    // Clears the run flag, wakes every loading thread and joins them; the
    // semaphore is brought back in step with the queued work.
    static void stopLoadingThreads();
    static uint32_t getLoadingThreadCount();
    // The request semaphore's bookkeeping: one count for each unit of
    // queued work (a pending link request or a queued database request).
    static void signalQueuedWork();
    static void consumeQueuedWork();

    // --- Making and clearing links -----------------------------------------
    // Sets the member (the owner must not be null): dependency entries for a
    // link into another database are added before the member is stored and
    // those of the old target removed after; monitors are told. 0, or the
    // error of adding an entry (the member then keeps its old target).
    static PResult setLink(PObject* owner, const PLinkProxyBase& proxy, PObject* target);
    // setLink keeping the resolved record in step: 1 null owner; 13 when the
    // record cannot be made (the link is set all the same).
    static PResult setLinkRecorded(const PLinkProxyBase& proxy, PObject* owner, PObject* target);
    // Links to the object of that name (null: "object") in the database: 5
    // when there is none, 20 when it is not of the member's class; out
    // target receives the object found.
    static PResult linkToObjectByName(PDatabase* database, const char* name, PObject* owner,
                                      const PLinkProxyBase& proxy, PObject** target);
    // Resolves a link text now: 1 null owner or text; 25 a database part
    // outside the search folders (reported); errors of finding the
    // database; 19 it cannot be held; 5 no such object; 13.
    static PResult resolveLink(PObject* owner, const char* text, const PLinkProxyBase& proxy,
                               bool recordText);
    // A link text read from a scene file: "#name" links at once when the
    // object is there; otherwise a pending request (counted on the owner's
    // database). 1 null owner or text; 13. A second request for a member
    // that has one is dropped (the first stays).
    static PResult requestLink(PObject* owner, const char* text, const PLinkProxyBase& proxy);
    // Clears the link and drops every record of the member (a request that
    // never resolved stops counting on its database). 1; 19 a recorded link
    // without record.
    static PResult removeLink(PObject* owner, const PLinkProxyBase& proxy);
    // Moves a link between two members of one owner (array resizes); the
    // resolved record follows. 19 when a recorded link had no record.
    static PResult moveLink(const PLinkProxyBase& source, const PLinkProxyBase& destination);
    // Clears every recorded link to the object, printing each: 19 none.
    static PResult removeLinksTo(PObject* target);

    // --- Resolving -----------------------------------------------------------
    // One unit of work: 0 a link resolved; 1 nothing to do (or a database
    // request served); 2 a failure. With wait set, blocks until there is
    // work.
    static int32_t resolveOne(bool wait);
    // Blocks until neither a pending nor an in-progress request is left, nor
    // one whose finishing still touches its owner, as the loading threads
    // resolve them: woken each time a request is finished (and every few
    // milliseconds, for requests that leave the trees by being dropped).
    // Needs running loading threads while requests are pending.
    static void waitUntilIdle();
    // The requests of a database that became available: 0, 5 at the first
    // that fails (it goes to the failed tree).
    static PResult resolveLinksOfDatabase(PDatabase* database);
    // Resolves every pending request of the database: 0 or 2.
    static PResult resolvePendingLinksOf(uint32_t databaseId);
    // Moves every failed request back to the pending tree.
    static void retryFailedLinks();
    // The completion step, run when a database's pending count reaches 0 and
    // when a database finishes loading: when it and everything it links into
    // have no pending link, every complete database that links into it
    // (itself included) runs postCloneAll. The last failure, else 0.
    static PResult completeDatabase(PDatabase* database);
    // Drops the pending and failed requests whose owner lives in the
    // database (it is being destroyed).
    static void dropRequestsOf(const PDatabase* database);
    // Drops the pending and failed requests of the object and of every
    // object it owns (an object whose load failed is deleted with them);
    // each stops counting on its database.
    static void dropRequestsOfOwner(const PObject* object);

    // --- Records ----------------------------------------------------------------
    // 0 and the text; 5 a record without text; 19 no record.
    static PResult getLinkText(PDynamicString* text, const PLinkProxyBase& proxy);
    static void visitLinkRequests(PLinkRequestTraversal* traversal);
    static void visitLinkRequests(PLinkRequestTraversal* traversal, TreeIndex tree);
    // 7 once records are incomplete.
    static PResult relinkRecordedLinks(PObject* oldTarget, PObject* newTarget);
    static PResult countRecordedLinksTo(uint32_t* count, PObject* target);
    // Pending and in-progress requests of the database.
    static uint32_t countPendingLinks(uint32_t databaseId);
    static uint32_t getTreeCount(TreeIndex tree);
    static void setRecordLinkTexts(bool record);
    static bool isRecordingLinkTexts();
    static bool areRecordsComplete();
    // Units of work queued on the request semaphore.
    static int32_t getQueuedWorkCount();
    // Moves an object (not owned) into another database with the objects it
    // owns: 7 records incomplete; 24 while objects come from pools; 5 owned;
    // 18 already there.
    static PResult moveObject(PObject* object, PDatabase* destination);

    // --- Monitors ------------------------------------------------------------
    static bool attachMonitor(PLinkResolverMonitor* monitor);
    static bool detachMonitor(PLinkResolverMonitor* monitor);

private:
    // moveObject's work: the object, its link counts and the objects it owns.
    static PResult moveObjectWithOwned(PObject* object, PDatabase* destination);
};

} // namespace Zaviz
