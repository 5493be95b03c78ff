/*
 * Turns link texts into pointers between objects and counts, per database, the references that
 * cross into others. A text becomes a request that moves from the pending tree to the in-progress
 * tree, then to the resolved or failed tree or to deletion, while a semaphore counts the queued
 * work. The text paths end in setLink, which stores the member, updates the database entries and
 * tells the monitors. Tree mutexes held together are taken in the order pending, in progress,
 * failed, resolved. initialise creates the semaphore, and terminate empties the trees.
 */
#include "engine/core/links/PLinkResolver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PDatabaseRequest.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/diagnostics/PError.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkProxyBase.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkRequestTraversal.h"
#include "engine/core/links/PLinkResolverMonitor.h"
#include "engine/core/links/PLinkText.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/threads/PMutex.h"
#include "engine/core/threads/PSemaphore.h"

namespace Zaviz {

namespace {

constexpr int32_t kSemaphoreMaximum = 0x7FFFFFFF;

// Each tree is guarded by the mutex of the same index. The monitor list has its own mutex, and
// idleGuard serves only the waiting in waitUntilIdle.
struct ResolverState {
    PRedBlackTree trees[PLinkResolver::kTreeCount];
    PMutex mutexes[PLinkResolver::kTreeCount];
    // Null before initialise and after terminate. Signalling and consuming do nothing then, so a
    // request can still be filed but is not counted.
    std::atomic<PSemaphoreHandle*> semaphore{nullptr};
    std::atomic<bool> recordTexts{false};
    // Starts true because no link exists yet. Once markRecordsIncomplete has turned it false, only
    // terminate sets it true again; switching recording on later does not.
    std::atomic<bool> recordsComplete{true};
    PLinkResolverMonitor* monitors = nullptr;
    PMutex monitorMutex;
    // Told each time a request has been finished (waitUntilIdle).
    std::mutex idleGuard;
    std::condition_variable idleChanged;
    // Requests taken out of the in-progress tree whose finishing still
    // touches their owner: a waiter sees them as busy until it is done.
    std::atomic<uint32_t> finishing{0};
};

ResolverState& state()
{
    // Never destroyed: links may be cleared while static objects go at exit.
    static ResolverState* const instance = new ResolverState;
    return *instance;
}

PRedBlackTree& tree(uint32_t index)
{
    return state().trees[index];
}

PMutex* mutexOf(uint32_t index)
{
    return &state().mutexes[index];
}

PLinkRequestBase* requestOf(PRedBlackTreeNode* node)
{
    return static_cast<PLinkRequestBase*>(node);
}

PLinkRequestBase* findRequest(uint32_t index, void* member)
{
    return requestOf(tree(index).find(member, PLinkRequestBase::compareKey));
}

void signalWork()
{
    if (PSemaphoreHandle* semaphore = state().semaphore.load())
        signalSemaphore(semaphore);
}

// Every removal of a pending request takes one count: a count exists for
// each pending request.
void consumeWork()
{
    // The wait is the kind that does not block: a thread in resolveOne(true) may have taken the
    // count already, and then there is none left to take here.
    if (PSemaphoreHandle* semaphore = state().semaphore.load())
        tryWaitSemaphore(semaphore, nullptr);
}

void markRecordsIncomplete()
{
    state().recordsComplete.store(false);
}

PDatabase* databaseOfOwner(const PLinkRequestBase* request)
{
    return request->getOwner() ? request->getOwner()->getDatabase() : nullptr;
}

// Gives back the one count that requestLink added to the owner's database. The owner is read
// through the request, so this has to run before the request is deleted. An owner without a
// database has no count and gives P_OK.
PResult lowerPendingCount(const PLinkRequestBase* request)
{
    PDatabase* database = databaseOfOwner(request);
    return database ? database->removePendingLink() : P_OK;
}

const char* printableName(const PObject* object)
{
    return object && object->getName() ? object->getName() : "(unnamed)";
}

// Files a record under the resolved tree (under its mutex); a member that
// has a record already keeps it.
void insertResolved(PLinkRequestBase* record)
{
    // Takes ownership of the record. A refused one is freed after the mutex is released.
    bool kept;
    {
        PMutexLock lock(mutexOf(PLinkResolver::kResolved));
        kept = tree(PLinkResolver::kResolved).insert(record, PLinkRequestBase::compare) == P_OK;
    }
    if (!kept)
        delete record;
}

// A request whose link resolved: kept as a resolved record while texts are
// recorded, else deleted (records are then incomplete).
void fileResolvedRequest(PLinkRequestBase* request)
{
    // The request itself becomes the record, text included, so nothing has to be allocated at this
    // point.
    if (state().recordTexts.load()) {
        insertResolved(request);
    } else {
        delete request;
        markRecordsIncomplete();
    }
}

void notifyMonitors(PObject* owner, PObject* newTarget, PObject* oldTarget)
{
    // setLink calls this once the member holds its new target. The list stays locked for the whole
    // round, so a thread that wants to attach or detach a monitor waits until the last one has
    // been told.
    ResolverState& s = state();
    PMutexLock lock(&s.monitorMutex);
    for (PLinkResolverMonitor* monitor = s.monitors; monitor;) {
        // A monitor may detach itself while it is told.
        PLinkResolverMonitor* next = monitor->getNext();
        monitor->linkChanged(owner, newTarget, oldTarget);
        monitor = next;
    }
}

// The origin of a request taken into the in-progress tree with others.
enum : uint8_t { kTakenFromPending = 0, kTakenFromFailed = 1 };

// Moves every request of a tree that `matches` accepts into the in-progress
// tree, chained through m_nextTaken in key order; pending ones give up their
// semaphore count. Returns the chain (the caller appends with *tail).
template <class Predicate> void takeMatching(uint32_t from, Predicate matches, PLinkRequestBase*** tail)
{
    // The caller holds the mutexes of the source tree and of the in-progress tree, so no other
    // thread sees a request between the two.
    PRedBlackTree& source = tree(from);
    for (PRedBlackTreeNode* node = source.first(); node;) {
        // The successor is read first, because after the move the node's tree links belong to the
        // in-progress tree and would lead the walk there.
        PRedBlackTreeNode* next = source.successor(node);
        PLinkRequestBase* request = requestOf(node);
        if (matches(request)) {
            source.erase(request);
            if (from == PLinkResolver::kPending)
                consumeWork();
            tree(PLinkResolver::kInProgress).insert(request, PLinkRequestBase::compare);
            request->m_nextTaken = nullptr;
            // resolveLinksOfDatabase reads this to put requests it did not try back into the tree
            // they came from.
            request->m_takenFrom = from == PLinkResolver::kPending ? kTakenFromPending : kTakenFromFailed;
            **tail = request;
            *tail = &request->m_nextTaken;
        }
        node = next;
    }
}

} // namespace

// --- Start and stop ------------------------------------------------------------

PResult PLinkResolver::initialise()
{
    ResolverState& s = state();
    // A repeated call keeps the existing semaphore with its count. If creation fails the pointer
    // stays null and isInitialised goes on giving false.
    if (s.semaphore.load())
        return P_OK;
    PSemaphoreHandle* semaphore = nullptr;
    const PResult result = createSemaphore(&semaphore, 0, kSemaphoreMaximum);
    if (result == P_OK)
        s.semaphore.store(semaphore);
    return result;
}

void PLinkResolver::terminate()
{
    // The loading threads stop first, so that they take no more requests while the databases they
    // would write to are destroyed. The leftovers are reported after that, when the databases have
    // had their chance to release links.
    stopLoadingThreads();
    PDatabase::releaseAllApplicationHolds();
    // Destroying one database releases its links and may leave others
    // unreferenced.
    while (PDatabase::destroyOneUnreferenced()) {
    }
    PDatabase::terminateRemainingDatabases();
    {
        PMutexLock lock(mutexOf(kPending));
        for (PRedBlackTreeIterator it(tree(kPending)); it.isValid(); it.next()) {
            const char* text = requestOf(it.get())->getText();
            printf("PLinkResolver::terminate: Link to %s not resolved by application\n", text ? text : "");
        }
    }
    {
        PMutexLock lock(mutexOf(kResolved));
        for (PRedBlackTreeIterator it(tree(kResolved)); it.isValid(); it.next()) {
            if (requestOf(it.get())->getOwner())
                printString("PLinkResolver::terminate: Link resolved but not released\n");
            else
                printString("PLinkResolver::terminate: Link resolved but not released by application\n");
        }
    }
    // first() is asked again on each round because the node it gave has been freed. Deleting a
    // record frees its text but does not touch the link member, whose owner may be gone by now.
    const uint32_t order[kTreeCount] = {kPending, kInProgress, kFailed, kResolved};
    for (uint32_t index : order) {
        PMutexLock lock(mutexOf(index));
        while (PRedBlackTreeNode* node = tree(index).first()) {
            tree(index).erase(node);
            delete requestOf(node);
        }
    }
    PDatabaseRequest::dropAll();
    clearSearchPaths();
    // exchange makes the pointer null before the semaphore is destroyed, so later calls to
    // signalWork and consumeWork find nothing to use.
    if (PSemaphoreHandle* semaphore = state().semaphore.exchange(nullptr))
        destroySemaphore(semaphore);
    // The next run starts with complete records and recording off.
    state().recordTexts.store(false);
    state().recordsComplete.store(true);
}

bool PLinkResolver::isInitialised()
{
    return state().semaphore.load() != nullptr;
}

// Lets other queued work share the semaphore with link requests, so that one waiting thread can
// serve both kinds. resolveOne tells them apart by looking into the pending tree first.
void PLinkResolver::signalQueuedWork()
{
    signalWork();
}

void PLinkResolver::consumeQueuedWork()
{
    consumeWork();
}

PResult PLinkResolver::requestDatabase(PDatabaseRequest** request, const char* path, PDatabase* requesting,
                                       uint32_t priority)
{
    return PDatabaseRequest::requestLoad(request, path, requesting, priority);
}

PResult PLinkResolver::requestUnload(PDatabaseRequest** request, uint32_t id, uint32_t priority)
{
    return PDatabaseRequest::requestUnload(request, id, priority);
}

PResult PLinkResolver::cancelDatabaseRequest(PDatabaseRequest* request)
{
    return PDatabaseRequest::cancel(request);
}

// --- Making and clearing links ---------------------------------------------------

PResult PLinkResolver::setLink(PObject* owner, const PLinkProxyBase& proxy, PObject* target)
{
    if (!owner)
        return P_NULL_POINTER;
    // Setting the present target again is no change: no entry moves and no monitor is told.
    PObject* old = proxy.getTarget();
    if (old == target)
        return P_OK;
    PDatabase* ownerDb = owner->getDatabase();
    PDatabase* oldDb = old ? old->getDatabase() : nullptr;
    PDatabase* newDb = target ? target->getDatabase() : nullptr;
    // Replacing a link by another target of the same database changes no
    // count.
    const bool cross = !(old && target && oldDb == newDb);

    // The entries of the new target go in before the member is stored, so
    // that a failure leaves link and counts as they were.
    if (target && cross && ownerDb && newDb && newDb != ownerDb) {
        // A crossing reference is entered on both sides: the target's database lists the owner's
        // as a dependant, and the owner's lists the target's as a dependency. If the second entry
        // fails, the first is withdrawn.
        PResult result = newDb->addDependant(ownerDb);
        if (result != P_OK)
            return result;
        result = ownerDb->addDependency(newDb);
        if (result != P_OK) {
            newDb->removeDependant(ownerDb);
            return result;
        }
    }
    proxy.setTarget(target);
    // The old entries go last. With the owner in A, the old target in B and the new one in C, C
    // and A are entered with each other, the member changes, and then B and A drop their entries.
    // A target inside A has no entries to add or remove.
    if (old && cross && ownerDb && oldDb && oldDb != ownerDb) {
        oldDb->removeDependant(ownerDb);
        ownerDb->removeDependency(oldDb);
    }
    notifyMonitors(owner, target, old);
    return P_OK;
}

PResult PLinkResolver::setLinkRecorded(const PLinkProxyBase& proxy, PObject* owner, PObject* target)
{
    if (!owner)
        return P_NULL_POINTER;
    PResult recordResult = P_OK;
    if (state().recordTexts.load()) {
        PLinkRequestBase* dropped = nullptr;
        {
            PMutexLock lock(mutexOf(kResolved));
            PLinkRequestBase* record =
                proxy.getTarget() ? findRequest(kResolved, proxy.getMember()) : nullptr;
            // When one target replaces another, the record stays as it is: it reads its target
            // from the member and so follows the change by itself. Only clearing a link removes a
            // record, and only a member without one gets a new record, which carries no text.
            if (!target && record) {
                tree(kResolved).erase(record);
                dropped = record;
            } else if (!record && target) {
                record = proxy.makeLinkRequest(owner, nullptr);
                if (record) {
                    tree(kResolved).insert(record, PLinkRequestBase::compare);
                } else {
                    markRecordsIncomplete();
                    recordResult = P_OUT_OF_MEMORY;
                }
            }
        }
        delete dropped;
    } else if (target) {
        markRecordsIncomplete();
    }
    // The link is set even when its record could not be made.
    const PResult result = setLink(owner, proxy, target);
    // A failed link outranks a failed record in the result.
    return result != P_OK ? result : recordResult;
}

PResult PLinkResolver::linkToObjectByName(PDatabase* database, const char* name, PObject* owner,
                                          const PLinkProxyBase& proxy, PObject** target)
{
    // Cleared first, so that the caller reads null when the lookup or the class check fails.
    if (target)
        *target = nullptr;
    if (!database || !owner)
        return P_NULL_POINTER;
    PObject* object = database->findObject(name ? name : PLinkText::kDefaultObjectName);
    if (!object)
        return P_INVALID_ARGUMENT;
    // The name comes from a file: an object of another class must not end
    // up in a member typed for this one.
    const PClassDescriptor* targetClass = proxy.getTargetClass();
    if (targetClass && !object->isA(targetClass))
        return P_WRONG_TYPE;
    // Stored before setLink runs, so the caller learns the object even when setLink then reports
    // an error.
    if (target)
        *target = object;
    return setLink(owner, proxy, object);
}

PResult PLinkResolver::resolveLink(PObject* owner, const char* text, const PLinkProxyBase& proxy,
                                   bool recordText)
{
    if (!owner || !text)
        return P_NULL_POINTER;
    PObject* target = nullptr;
    // An empty text means no target: the member is cleared and the call succeeds without a lookup.
    if (text[0] == '\0') {
        setLinkRecorded(proxy, owner, nullptr);
    } else {
        PLinkTextParts parts;
        PLinkText::split(text, &parts);
        PDatabase* ownerDb = owner->getDatabase();
        uint32_t id = 0;
        // A text with a database part is searched for outside the owner's database and may lead to
        // any database inside the search folders. Without that part the owner's own database is
        // meant, and an owner without one cannot be served.
        if (parts.database) {
            if (!PLinkText::isConfinedDatabasePart(parts.database, parts.databaseLength)) {
                printf(
                    "PLinkResolver::resolveLink: link %s of %s names a database outside the search folders\n",
                    text, printableName(owner));
                return P_LINK_RESOLUTION_FAILED;
            }
            const PResult found = PDatabase::findDatabase(&id, text, ownerDb, true);
            if (found != P_OK)
                return found;
        } else {
            if (!ownerDb)
                return P_INVALID_ARGUMENT;
            id = ownerDb->getID();
        }
        PResult linked;
        {
            // The ID is turned back into a pointer by a lock object that lives to the end of this
            // block, so the database stays held while its object is looked up and linked. If it
            // has gone since it was found, get() gives null.
            PDatabaseLock hold(id, true);
            if (!hold.get())
                return P_NOT_FOUND;
            linked = linkToObjectByName(hold.get(), parts.objectName, owner, proxy, &target);
        }
        // A missing object, a wrong class and a failed database entry all reach the caller as this
        // one code; the more exact result is not passed on.
        if (linked != P_OK)
            return P_INVALID_ARGUMENT;
    }
    // resolveOne and resolvePendingLinksOf pass recordText as false, because finishTakenRequest
    // files their request as the record. A second record for the same member would be refused by
    // the tree.
    if (target && recordText && state().recordTexts.load()) {
        PLinkRequestBase* record = proxy.makeLinkRequest(owner, text);
        if (!record) {
            markRecordsIncomplete();
            return P_OUT_OF_MEMORY;
        }
        insertResolved(record);
    } else if (!state().recordTexts.load()) {
        markRecordsIncomplete();
    }
    return P_OK;
}

PResult PLinkResolver::requestLink(PObject* owner, const char* text, const PLinkProxyBase& proxy)
{
    if (!owner || !text)
        return P_NULL_POINTER;
    // An empty text requests nothing and leaves the member as it is, whereas resolveLink clears
    // the member for the same text.
    if (text[0] == '\0')
        return P_OK;
    PDatabase* ownerDb = owner->getDatabase();
    if (!ownerDb)
        return P_INVALID_ARGUMENT;
    // A link made while a part of a file loads apart would tie objects of
    // the scratch database to records that cannot move with them.
    if (ownerDb->isLoadingApart())
        ownerDb->refuseLoadingApart();
    // A leading '#' means the owner's own database, so the link is tried at once and the queue is
    // spared when the object exists: "#door" looks for "door".
    if (text[0] == '#') {
        PObject* target = nullptr;
        if (linkToObjectByName(ownerDb, text + 1, owner, proxy, &target) == P_OK) {
            if (state().recordTexts.load()) {
                PLinkRequestBase* record = proxy.makeLinkRequest(owner, text);
                // The link is already set at this point, so running out of memory here costs the
                // record and not the link.
                if (!record) {
                    markRecordsIncomplete();
                    return P_OUT_OF_MEMORY;
                }
                insertResolved(record);
            } else {
                markRecordsIncomplete();
            }
            return P_OK;
        }
        // Not there yet: it comes later in the file.
    }
    PLinkRequestBase* request = proxy.makeLinkRequest(owner, text);
    if (!request)
        return P_OUT_OF_MEMORY;
    // The tree's answer is kept in a variable so that the refused request can be freed, and the
    // counts raised, after the mutex is released.
    bool inserted;
    {
        PMutexLock lock(mutexOf(kPending));
        inserted = tree(kPending).insert(request, PLinkRequestBase::compare) == P_OK;
    }
    if (!inserted) {
        // The member has a pending request already: the first one stays and
        // only it is counted.
        delete request;
        return P_OK;
    }
    // One database count and one semaphore count go with each request that entered the tree.
    // lowerPendingCount and consumeWork are their counterparts when it leaves.
    ownerDb->addPendingLink();
    signalWork();
    return P_OK;
}

PResult PLinkResolver::removeLink(PObject* owner, const PLinkProxyBase& proxy)
{
    if (!owner)
        return P_NULL_POINTER;
    // Read before setLink clears the member, because a record is expected only where there was a
    // target. While texts are recorded, a target without a record makes the result P_NOT_FOUND,
    // but the requests below are still removed.
    const bool hadTarget = proxy.getTarget() != nullptr;
    setLink(owner, proxy, nullptr);
    PResult result = P_OK;
    if (state().recordTexts.load() && hadTarget) {
        PLinkRequestBase* record;
        {
            PMutexLock lock(mutexOf(kResolved));
            record = findRequest(kResolved, proxy.getMember());
            if (record)
                tree(kResolved).erase(record);
        }
        if (record)
            delete record;
        else
            result = P_NOT_FOUND;
    }
    // A request of the member may sit in any tree (a member can be set
    // directly after its text failed): none may outlive it.
    PLinkRequestBase* dropped[2] = {nullptr, nullptr};
    {
        // Held together because resolveOne needs the first two to move a request: it cannot slip
        // from pending to in progress between the two lookups.
        PMutexLock pending(mutexOf(kPending));
        PMutexLock inProgress(mutexOf(kInProgress));
        PMutexLock failed(mutexOf(kFailed));
        if (PLinkRequestBase* request = findRequest(kPending, proxy.getMember())) {
            tree(kPending).erase(request);
            consumeWork();
            dropped[0] = request;
        }
        if (PLinkRequestBase* request = findRequest(kFailed, proxy.getMember())) {
            tree(kFailed).erase(request);
            dropped[1] = request;
        }
        // The resolving thread drops it when it is done.
        if (PLinkRequestBase* request = findRequest(kInProgress, proxy.getMember()))
            request->m_cancelled.store(true);
    }
    // A failed request still holds its database count just as a pending one does, so both kinds
    // give it back. The semaphore count is another matter: only the pending one had it.
    for (PLinkRequestBase* request : dropped) {
        if (!request)
            continue;
        lowerPendingCount(request);
        delete request;
    }
    return result;
}

PResult PLinkResolver::moveLink(const PLinkProxyBase& source, const PLinkProxyBase& destination)
{
    // Moves a link to a new member address while owner and target stay the same. No database entry
    // changes for that reason, and the target is stored straight through the proxies, without
    // setLink and without telling the monitors.
    if (source.getMember() == destination.getMember())
        return P_OK;
    PResult result = P_OK;
    PObject* target = source.getTarget();
    if (state().recordTexts.load() && target) {
        PMutexLock lock(mutexOf(kResolved));
        if (PLinkRequestBase* record = findRequest(kResolved, source.getMember())) {
            // The key decides the place in the tree, so the record has to be outside it while the
            // key changes. Changing it in place would break the order that find relies on.
            tree(kResolved).erase(record);
            record->m_key = destination.getMember();
            if (tree(kResolved).insert(record, PLinkRequestBase::compare) != P_OK)
                delete record;
        } else {
            result = P_NOT_FOUND;
        }
    }
    // A request still waiting for its target follows the member too: the
    // old storage of a resized array is freed afterwards.
    const uint32_t waiting[2] = {kPending, kFailed};
    for (uint32_t index : waiting) {
        PMutexLock lock(mutexOf(index));
        if (PLinkRequestBase* request = findRequest(index, source.getMember())) {
            tree(index).erase(request);
            request->m_key = destination.getMember();
            // The insertion is refused when the destination member already has a request in this
            // tree. That one stays, and the moved one gives back its counts and is freed.
            if (tree(index).insert(request, PLinkRequestBase::compare) != P_OK) {
                if (index == kPending)
                    consumeWork();
                lowerPendingCount(request);
                delete request;
            }
        }
    }
    destination.setTarget(target);
    source.setTarget(nullptr);
    return result;
}

PResult PLinkResolver::removeLinksTo(PObject* target)
{
    // Works from the resolved records alone, so links made while no texts were recorded are not
    // found. A null target matches nothing and ends in P_NOT_FOUND.
    uint32_t removed = 0;
    PMutexLock lock(mutexOf(kResolved));
    PRedBlackTree& resolved = tree(kResolved);
    for (PRedBlackTreeNode* node = resolved.first(); node;) {
        PRedBlackTreeNode* next = resolved.successor(node);
        PLinkRequestBase* record = requestOf(node);
        if (target && record->getTarget() == target) {
            printf("Removing link between %s and %s\n", printableName(record->getOwner()),
                   printableName(target));
            // Clears the member through setLink, which takes no tree mutex and so can run while
            // this one is held. The record supplies the owner and the member address, so it is
            // erased and freed only afterwards.
            record->linkTo(nullptr);
            resolved.erase(record);
            delete record;
            ++removed;
        }
        node = next;
    }
    return removed ? P_OK : P_NOT_FOUND;
}

// --- Resolving -------------------------------------------------------------------------

namespace {

// Ends the resolution of a request of the in-progress tree: 0 resolved, 2
// failed (it goes to the failed tree) or its pending count could not be
// lowered. A request whose link was removed meanwhile is dropped.
int32_t finishTakenRequest(PLinkRequestBase* request, PResult resolved)
{
    // removeLink sets the cancel flag under the in-progress mutex, and it is read here under the
    // same mutex. So the flag is either set in time to be seen, or removeLink no longer finds the
    // request in this tree.
    bool cancelled;
    {
        PMutexLock lock(mutexOf(PLinkResolver::kInProgress));
        // Counted before it leaves the tree, so that a waiter never sees
        // neither while the owner's database is still being written to.
        state().finishing.fetch_add(1);
        tree(PLinkResolver::kInProgress).erase(request);
        cancelled = request->m_cancelled.load();
    }
    if (cancelled) {
        // The resolution may have stored a target after removeLink cleared the member, so the link
        // is cleared again. The result is 0 even when the resolution failed, since the link is no
        // longer wanted.
        if (resolved == P_OK)
            request->linkTo(nullptr);
        lowerPendingCount(request);
        delete request;
        return 0;
    }
    // The database count is not lowered: a failed link keeps its database incomplete, which holds
    // completeDatabase back until the link is retried or removed.
    if (resolved != P_OK) {
        PMutexLock lock(mutexOf(PLinkResolver::kFailed));
        tree(PLinkResolver::kFailed).insert(request, PLinkRequestBase::compare);
        PError::setLastError(resolved);
        return 2;
    }
    // Lowered before the request is filed, because fileResolvedRequest may delete it and with it
    // the way to the owner's database.
    const PResult lowered = lowerPendingCount(request);
    fileResolvedRequest(request);
    if (lowered != P_OK) {
        PError::setLastError(lowered);
        return 2;
    }
    return 0;
}

int32_t finishRequest(PLinkRequestBase* request, PResult resolved)
{
    // finishTakenRequest raised the finishing counter. It is lowered only after that call has
    // returned, when the owner's database is no longer being used for this request.
    const int32_t result = finishTakenRequest(request, resolved);
    state().finishing.fetch_sub(1);
    {
        // Taken so that a waiter between its test and its wait is not missed.
        std::lock_guard<std::mutex> idle(state().idleGuard);
    }
    state().idleChanged.notify_all();
    return result;
}

} // namespace

int32_t PLinkResolver::resolveOne(bool wait)
{
    // Does one piece of work. The result is 0 for a link that was resolved or cancelled, 2 for a
    // failure, and 1 when a database request was served or nothing was queued. Link requests go
    // before database requests.
    PSemaphoreHandle* semaphore = state().semaphore.load();
    if (wait && semaphore)
        waitSemaphore(semaphore);
    PLinkRequestBase* request = nullptr;
    {
        PMutexLock pending(mutexOf(kPending));
        PMutexLock inProgress(mutexOf(kInProgress));
        if (PRedBlackTreeNode* node = tree(kPending).first()) {
            request = requestOf(node);
            tree(kPending).erase(request);
            // A waiting call took its count in waitSemaphore. Taking another here would leave some
            // other request without the count that wakes a thread for it.
            if (!wait)
                consumeWork();
            tree(kInProgress).insert(request, PLinkRequestBase::compare);
        }
    }
    // Runs with no tree mutex held, because resolving searches for and locks databases. Other
    // threads can go on filing and taking requests in the meantime.
    if (request)
        return finishRequest(request, request->resolve(false));
    PResult served = P_OK;
    // The semaphore counts database requests as well, so a waiting thread can wake and find no
    // link request. The first argument tells whether this call has already used up a count.
    if (PDatabaseRequest::serveNext(wait && semaphore, &served)) {
        if (served == P_OK)
            return 1;
        PError::setLastError(served);
        return 2;
    }
    return 1;
}

void PLinkResolver::waitUntilIdle()
{
    ResolverState& s = state();
    // Only finishRequest notifies; removeLink and the two drop functions take requests away
    // without a word. The wait therefore ends after 5 milliseconds at the latest and the sum is
    // tested again. Failed requests do not count as busy.
    std::unique_lock<std::mutex> lock(s.idleGuard);
    while (getTreeCount(kPending) + getTreeCount(kInProgress) + s.finishing.load() != 0)
        s.idleChanged.wait_for(lock, std::chrono::milliseconds(5));
}

PResult PLinkResolver::resolveLinksOfDatabase(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    // Two kinds of text concern the database: one starting with '#' whose owner lives in it, and
    // one that names it, wherever the owner lives.
    auto concerns = [database](const PLinkRequestBase* request) {
        const char* text = request->getText();
        if (!text)
            return false;
        if (text[0] == '#')
            return databaseOfOwner(request) == database;
        return PLinkText::namesDatabase(text, database);
    };
    PLinkRequestBase* head = nullptr;
    PLinkRequestBase** tail = &head;
    {
        PMutexLock pending(mutexOf(kPending));
        PMutexLock inProgress(mutexOf(kInProgress));
        PMutexLock failed(mutexOf(kFailed));
        // The shared tail makes one chain, pending requests first. Failed ones are tried again
        // too, as the object they missed may exist by now.
        takeMatching(kPending, concerns, &tail);
        takeMatching(kFailed, concerns, &tail);
    }
    PResult result = P_OK;
    for (PLinkRequestBase* request = head; request;) {
        // Read before finishRequest, which may delete the request.
        PLinkRequestBase* next = request->m_nextTaken;
        if (result != P_OK) {
            // Past a failure the rest go back where they were.
            PMutexLock pending(mutexOf(kPending));
            PMutexLock inProgress(mutexOf(kInProgress));
            PMutexLock failed(mutexOf(kFailed));
            tree(kInProgress).erase(request);
            const bool toPending = request->m_takenFrom == kTakenFromPending;
            tree(toPending ? kPending : kFailed).insert(request, PLinkRequestBase::compare);
            // A request that goes back to pending needs a semaphore count again, since
            // takeMatching took it away. One that returns to the failed tree had none.
            if (toPending)
                signalWork();
        } else {
            PLinkTextParts parts;
            PLinkText::split(request->getText(), &parts);
            PObject* target = nullptr;
            const PResult linked = request->linkByName(database, parts.objectName, &target);
            // Both results are tested. A cancelled request gives 0 although its lookup failed, and
            // a database count that could not be lowered gives 2 although the link was made;
            // neither stops the rest of the batch.
            if (finishRequest(request, linked) != 0 && linked != P_OK)
                result = P_INVALID_ARGUMENT;
        }
        request = next;
    }
    return result;
}

PResult PLinkResolver::resolvePendingLinksOf(uint32_t databaseId)
{
    // Selects by where the owner lives and not by what the text names: a link from database 7 into
    // database 9 is taken for 7 and left alone for 9.
    auto ofDatabase = [databaseId](const PLinkRequestBase* request) {
        const PDatabase* database = databaseOfOwner(request);
        return database && database->getID() == databaseId;
    };
    PLinkRequestBase* head = nullptr;
    PLinkRequestBase** tail = &head;
    {
        PMutexLock pending(mutexOf(kPending));
        PMutexLock inProgress(mutexOf(kInProgress));
        takeMatching(kPending, ofDatabase, &tail);
    }
    PResult result = P_OK;
    for (PLinkRequestBase* request = head; request;) {
        PLinkRequestBase* next = request->m_nextTaken;
        // A failure does not end the pass, unlike in resolveLinksOfDatabase: the remaining
        // requests are still tried, and 2 is returned at the end. The failed ones wait in the
        // failed tree for retryFailedLinks.
        if (finishRequest(request, request->resolve(false)) != 0)
            result = 2;
        request = next;
    }
    return result;
}

void PLinkResolver::retryFailedLinks()
{
    PMutexLock pending(mutexOf(kPending));
    PMutexLock failed(mutexOf(kFailed));
    // Failed requests kept their database's pending count; only the
    // semaphore learns of them again.
    while (PRedBlackTreeNode* node = tree(kFailed).first()) {
        tree(kFailed).erase(node);
        // Refused when the member has a newer pending request. The failed one is then dropped and
        // gives back the database count it still held.
        if (tree(kPending).insert(node, PLinkRequestBase::compare) == P_OK) {
            signalWork();
        } else {
            PLinkRequestBase* request = requestOf(node);
            lowerPendingCount(request);
            delete request;
        }
    }
}

namespace {

bool hasNoPendingLink(PDatabase* database, void* complete)
{
    // The verdict leaves through the flag, which isComplete sets to true before the walk and reads
    // after it. One database with a pending link is enough to make it false.
    uint32_t count = 0;
    database->getPendingLinkCount(&count);
    if (count != 0)
        *static_cast<bool*>(complete) = false;
    return count == 0;
}

// It and everything it links into have no pending link.
bool isComplete(PDatabase* database)
{
    bool complete = true;
    PDatabase::forEachDependency(database, 0, hasNoPendingLink, &complete, false);
    return complete;
}

struct IdList {
    uint32_t* ids;
    uint32_t count;
    uint32_t capacity;
    bool overflow;
};

bool collectId(PDatabase* database, void* list)
{
    // Keeps the ID and not the pointer: a postClone run for an earlier entry may destroy a later
    // database, and an ID can be looked up again.
    IdList* ids = static_cast<IdList*>(list);
    if (ids->count < ids->capacity)
        ids->ids[ids->count++] = database->getID();
    else
        ids->overflow = true;
    return true;
}

} // namespace

PResult PLinkResolver::completeDatabase(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    // Completing runs postClone over the complete databases: while no class
    // has one that does anything, there is nothing to run, nor to look up.
    if (!PClassDescriptor::anyNeedsPostClone())
        return P_OK;
    // A database that links into no other and that no other links into (a
    // file read on its own) is the whole of both closures: no walks.
    if (database->isLinkedWithNoOther()) {
        // As the walks do: a database no longer listed is not completed.
        if (PDatabase::lookupDatabase(database->getID()) != database)
            return P_OK;
        uint32_t pending = 0;
        database->getPendingLinkCount(&pending);
        // A database that still waits for links is left as it is and the call succeeds; a later
        // call can run postClone once the count is zero.
        return pending == 0 ? database->postCloneAll() : P_OK;
    }
    // A database that links into this one cannot be complete while this one is not, so the
    // dependants need not be walked.
    if (!isComplete(database))
        return P_OK;
    // postClone runs with no tree guard held (it may make or destroy
    // databases), so the dependants are collected by ID first.
    uint32_t capacity = PDatabase::getDatabaseCount() + 1;
    // One ID per database and one to spare, so the size is never zero: 3 databases give 4 entries,
    // or 16 bytes.
    uint32_t* buffer = static_cast<uint32_t*>(PMemoryBase::operator new(capacity * sizeof(uint32_t)));
    if (!buffer)
        return P_OUT_OF_MEMORY;
    IdList ids{buffer, 0, capacity, false};
    PDatabase::forEachDependant(database, 0, collectId, &ids, false);
    PResult result = P_OK;
    for (uint32_t i = 0; i < ids.count; ++i) {
        // Looked up and tested afresh for each ID. If B links into both A and C, completing A
        // brings B here, but B is passed over while C has a pending link; it gets its turn when C
        // is completed.
        PDatabase* member = PDatabase::lookupDatabase(ids.ids[i]);
        if (!member || !isComplete(member))
            continue;
        const PResult cloned = member->postCloneAll();
        // The other members still run after a failure, and the last failure is what the caller
        // gets.
        if (cloned != P_OK)
            result = cloned;
    }
    PMemoryBase::operator delete(buffer);
    return result;
}

void PLinkResolver::dropRequestsOf(const PDatabase* database)
{
    // Takes out the waiting requests whose owner lives in the database. The database's own pending
    // count is not lowered here, in contrast to dropRequestsOfOwner.
    PLinkRequestBase* dropped = nullptr;
    {
        PMutexLock pending(mutexOf(kPending));
        PMutexLock failed(mutexOf(kFailed));
        const uint32_t trees[2] = {kPending, kFailed};
        for (uint32_t index : trees) {
            PRedBlackTree& requests = tree(index);
            for (PRedBlackTreeNode* node = requests.first(); node;) {
                PRedBlackTreeNode* next = requests.successor(node);
                PLinkRequestBase* request = requestOf(node);
                if (databaseOfOwner(request) == database) {
                    requests.erase(request);
                    if (index == kPending)
                        consumeWork();
                    // The batch link is free while a request is pending or failed, so it can chain
                    // the dropped ones. They are freed after both mutexes are released.
                    request->m_nextTaken = dropped;
                    dropped = request;
                }
                node = next;
            }
        }
    }
    while (dropped) {
        PLinkRequestBase* next = dropped->m_nextTaken;
        delete dropped;
        dropped = next;
    }
}

void PLinkResolver::dropRequestsOfOwner(const PObject* object)
{
    if (!object)
        return;
    const PDatabase* database = object->getDatabase();
    // Owners are alive here: the chain of each is walked before anything
    // is freed.
    auto ownedBy = [object, database](const PLinkRequestBase* request) {
        const PObject* owner = request->getOwner();
        // Owners in other databases are ruled out before the chain of owners is climbed.
        if (!owner || owner->getDatabase() != database)
            return false;
        // The climb starts at the request's owner itself. If a house owns a door, a request of the
        // door is dropped when either the door or the house is passed in.
        for (; owner; owner = owner->getOwner()) {
            if (owner == object)
                return true;
        }
        return false;
    };
    PLinkRequestBase* dropped = nullptr;
    {
        PMutexLock pending(mutexOf(kPending));
        PMutexLock failed(mutexOf(kFailed));
        const uint32_t trees[2] = {kPending, kFailed};
        for (uint32_t index : trees) {
            PRedBlackTree& requests = tree(index);
            for (PRedBlackTreeNode* node = requests.first(); node;) {
                PRedBlackTreeNode* next = requests.successor(node);
                PLinkRequestBase* request = requestOf(node);
                if (ownedBy(request)) {
                    requests.erase(request);
                    if (index == kPending)
                        consumeWork();
                    request->m_nextTaken = dropped;
                    dropped = request;
                }
                node = next;
            }
        }
    }
    while (dropped) {
        PLinkRequestBase* next = dropped->m_nextTaken;
        // A count left behind would make the database look incomplete and keep completeDatabase
        // from ever running postClone for it.
        lowerPendingCount(dropped);
        delete dropped;
        dropped = next;
    }
}

// --- Records ------------------------------------------------------------------------------

PResult PLinkResolver::getLinkText(PDynamicString* text, const PLinkProxyBase& proxy)
{
    if (!text)
        return P_NULL_POINTER;
    // The locks are kept until assign has returned, so that no other thread can free the record
    // while its text is read.
    PMutexLock pending(mutexOf(kPending));
    PMutexLock inProgress(mutexOf(kInProgress));
    PMutexLock failed(mutexOf(kFailed));
    PMutexLock resolved(mutexOf(kResolved));
    // A waiting text comes before a recorded one: a member that is already linked can have a newer
    // request, and then the text of that request is the answer.
    const uint32_t searchOrder[kTreeCount] = {kPending, kFailed, kInProgress, kResolved};
    for (uint32_t index : searchOrder) {
        if (const PLinkRequestBase* record = findRequest(index, proxy.getMember())) {
            // A link set directly while texts are recorded has a record without text. That differs
            // from P_NOT_FOUND, where the member has no record at all.
            if (!record->getText())
                return P_INVALID_ARGUMENT;
            return text->assign(record->getText());
        }
    }
    return P_NOT_FOUND;
}

namespace {

void visitTree(PLinkRequestTraversal* traversal, uint32_t index)
{
    PRedBlackTree& requests = tree(index);
    for (PRedBlackTreeNode* node = requests.first(); node;) {
        PRedBlackTreeNode* next = requests.successor(node);
        // Ends the walk of this tree only. The visit over all trees then goes on with the next
        // index.
        if (!traversal->visit(requestOf(node), index))
            return;
        node = next;
    }
}

} // namespace

void PLinkResolver::visitLinkRequests(PLinkRequestTraversal* traversal)
{
    if (!traversal)
        return;
    // The order of locking is not the order of visiting: the trees are visited by index, which
    // puts failed before in progress.
    PMutexLock pending(mutexOf(kPending));
    PMutexLock inProgress(mutexOf(kInProgress));
    PMutexLock failed(mutexOf(kFailed));
    PMutexLock resolved(mutexOf(kResolved));
    for (uint32_t index = 0; index < kTreeCount; ++index)
        visitTree(traversal, index);
}

void PLinkResolver::visitLinkRequests(PLinkRequestTraversal* traversal, TreeIndex index)
{
    if (!traversal || index >= kTreeCount)
        return;
    PMutexLock lock(mutexOf(index));
    visitTree(traversal, index);
}

PResult PLinkResolver::relinkRecordedLinks(PObject* oldTarget, PObject* newTarget)
{
    // A link without a record would keep the old target unnoticed, so incomplete records refuse
    // the call before a link is touched.
    if (!state().recordsComplete.load())
        return P_INSUFFICIENT_INFORMATION;
    PMutexLock lock(mutexOf(kResolved));
    for (PRedBlackTreeIterator it(tree(kResolved)); it.isValid(); it.next()) {
        PLinkRequestBase* record = requestOf(it.get());
        if (record->getTarget() != oldTarget)
            continue;
        // Only the member's value changes. The record keeps its key and its place in the tree, so
        // the iterator stays valid. The first failure ends the loop, and links changed before it
        // keep the new target.
        const PResult result = record->linkTo(newTarget);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PLinkResolver::countRecordedLinksTo(uint32_t* count, PObject* target)
{
    if (!count)
        return P_NULL_POINTER;
    *count = 0;
    // The count has been set to 0 already, so with this error the number says nothing about how
    // many links exist.
    if (!state().recordsComplete.load())
        return P_INSUFFICIENT_INFORMATION;
    PMutexLock lock(mutexOf(kResolved));
    for (PRedBlackTreeIterator it(tree(kResolved)); it.isValid(); it.next()) {
        if (requestOf(it.get())->getTarget() == target)
            ++*count;
    }
    return P_OK;
}

uint32_t PLinkResolver::countPendingLinks(uint32_t databaseId)
{
    // Walks the trees instead of reading the database's own counter. That counter still includes
    // failed requests, which are left out here.
    uint32_t count = 0;
    PMutexLock pending(mutexOf(kPending));
    PMutexLock inProgress(mutexOf(kInProgress));
    const uint32_t trees[2] = {kPending, kInProgress};
    for (uint32_t index : trees) {
        for (PRedBlackTreeIterator it(tree(index)); it.isValid(); it.next()) {
            const PDatabase* database = databaseOfOwner(requestOf(it.get()));
            if (database && database->getID() == databaseId)
                ++count;
        }
    }
    return count;
}

uint32_t PLinkResolver::getTreeCount(TreeIndex index)
{
    if (index >= kTreeCount)
        return 0;
    // The number is a snapshot: it may be out of date as soon as the mutex is released.
    PMutexLock lock(mutexOf(index));
    return tree(index).count();
}

void PLinkResolver::setRecordLinkTexts(bool record)
{
    ResolverState& s = state();
    // Switching off throws the records away while the links they described live on, so the records
    // count as incomplete if there was one. Switching on makes no records for links that exist
    // already.
    if (s.recordTexts.load() && !record) {
        PMutexLock lock(mutexOf(kResolved));
        bool any = false;
        while (PRedBlackTreeNode* node = tree(kResolved).first()) {
            tree(kResolved).erase(node);
            delete requestOf(node);
            any = true;
        }
        if (any)
            markRecordsIncomplete();
    }
    s.recordTexts.store(record);
}

bool PLinkResolver::isRecordingLinkTexts()
{
    return state().recordTexts.load();
}

bool PLinkResolver::areRecordsComplete()
{
    return state().recordsComplete.load();
}

int32_t PLinkResolver::getQueuedWorkCount()
{
    // Covers link requests and database requests together, and gives 0 when there is no semaphore.
    PSemaphoreHandle* semaphore = state().semaphore.load();
    int32_t count = 0;
    if (semaphore)
        getSemaphoreCount(semaphore, &count);
    return count;
}

// --- Moving objects between databases ------------------------------------------------------

namespace {

// Moves one reference of `owner`'s links into `from` over to `to`.
PResult moveDependency(PDatabase* owner, PDatabase* from, PDatabase* to)
{
    // With the owner in A and a target going from B to C, A leaves the entries of B and is entered
    // with C. A target in the owner's own database has no entries, so that side is skipped whether
    // the target comes from there or goes there.
    if (from != owner) {
        from->removeDependant(owner);
        owner->removeDependency(from);
    }
    if (to == owner)
        return P_OK;
    PResult result = to->addDependant(owner);
    if (result == P_OK)
        result = owner->addDependency(to);
    return result;
}

} // namespace

PResult PLinkResolver::moveObject(PObject* object, PDatabase* destination)
{
    if (!object || !destination)
        return P_NULL_POINTER;
    // The entries of each link into or out of the object are found through its record, so a
    // missing record would leave the databases with wrong counts.
    if (!state().recordsComplete.load())
        return P_INSUFFICIENT_INFORMATION;
    // An object cannot leave its database's pool.
    if (PDatabase::isUsingPools())
        return P_UNSUPPORTED;
    // An owned object moves only together with its owner, so asking for it alone is refused.
    if (object->getOwner())
        return P_INVALID_ARGUMENT;
    if (object->getDatabase() == destination)
        return P_DUPLICATE_NAME;
    return moveObjectWithOwned(object, destination);
}

PResult PLinkResolver::moveObjectWithOwned(PObject* object, PDatabase* destination)
{
    // Kept in a variable because the object's own answer changes with moveToDatabase. The entries
    // are moved first, while the object still reports the old database.
    PDatabase* source = object->getDatabase();
    {
        PMutexLock lock(mutexOf(PLinkResolver::kResolved));
        for (PRedBlackTreeIterator it(tree(PLinkResolver::kResolved)); it.isValid(); it.next()) {
            PLinkRequestBase* record = requestOf(it.get());
            PObject* target = record->getTarget();
            PObject* owner = record->getOwner();
            if (target == object && owner && owner->getDatabase()) {
                const PResult result = moveDependency(owner->getDatabase(), source, destination);
                if (result != P_OK)
                    return result;
            }
            if (owner == object && target && target->getDatabase()) {
                // The link's owner moves: its reference into the target's
                // database now comes from the destination.
                PDatabase* targetDb = target->getDatabase();
                if (targetDb != source) {
                    targetDb->removeDependant(source);
                    source->removeDependency(targetDb);
                }
                // A link to an object that this one owns crosses databases for a moment: the
                // source is entered as a dependency of the destination here, and that entry goes
                // again when the owned object follows and both ends are in the destination.
                if (targetDb != destination) {
                    PResult result = targetDb->addDependant(destination);
                    if (result == P_OK)
                        result = destination->addDependency(targetDb);
                    if (result != P_OK)
                        return result;
                }
            }
        }
    }
    // The resolved mutex has been released here; each nested call below takes it again for its own
    // object.
    PResult result = object->moveToDatabase(destination);
    if (result != P_OK)
        return result;
    // Objects owned by the moved one follow it (they are still in the
    // source database).
    for (;;) {
        PObject* owned = nullptr;
        // The search starts over after each move, because the move changes the list being walked.
        // It ends because a moved object is no longer in the source database. The nested call
        // brings along what the owned object itself owns.
        for (PDatabaseListableIteratorBase it(source, PObject::classDescriptor()); it.isValid();
             it.preIncrement()) {
            if (it.current()->getOwner() == object) {
                owned = it.current();
                break;
            }
        }
        if (!owned)
            return P_OK;
        result = moveObjectWithOwned(owned, destination);
        if (result != P_OK)
            return result;
    }
}

// --- Monitors ------------------------------------------------------------------------------

bool PLinkResolver::attachMonitor(PLinkResolverMonitor* monitor)
{
    if (!monitor)
        return false;
    ResolverState& s = state();
    PMutexLock lock(&s.monitorMutex);
    // A monitor carries its own next pointer, so it can stand in the list only once; inserting it
    // again would break the chain.
    for (PLinkResolverMonitor* listed = s.monitors; listed; listed = listed->getNext()) {
        if (listed == monitor)
            return false;
    }
    PLinkResolverMonitor::insertAtHead(monitor, &s.monitors);
    return true;
}

bool PLinkResolver::detachMonitor(PLinkResolverMonitor* monitor)
{
    if (!monitor)
        return false;
    ResolverState& s = state();
    PMutexLock lock(&s.monitorMutex);
    // Gives false for a monitor that is not listed, so detaching twice is allowed.
    return PLinkResolverMonitor::removeFromList(monitor, &s.monitors) != nullptr;
}

PLinkResolverMonitor::~PLinkResolverMonitor()
{
    // The list holds plain pointers, so a monitor has to leave it before its memory goes.
    detach();
}

bool PLinkResolverMonitor::attach()
{
    return PLinkResolver::attachMonitor(this);
}

bool PLinkResolverMonitor::detach()
{
    return PLinkResolver::detachMonitor(this);
}

} // namespace Zaviz
