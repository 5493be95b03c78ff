/*
 * Keeps load and unload requests in one process-wide list and serves them on whichever thread
 * calls serveNext. requestLoad and requestUnload check their arguments and go through enqueue,
 * which either joins a matching queued request or adds a new one and signals the resolver.
 * serveNext takes the head, runs serve without the queue mutex, then marks the request done and
 * wakes the waiters. Apart from dropAll, whoever drops the last reference deletes the request. A
 * queued request stands for one count of the resolver's work, so release and cancel take that
 * count back when they unlink one.
 */
#include "engine/core/database/PDatabaseRequest.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace {

// `guard` also covers the link, queued flag, priority and reference count of requests that are
// queued or shared.
struct RequestQueue {
    std::mutex guard;
    // Signalled whenever a request is served.
    std::condition_variable served;
    PDatabaseRequest* head = nullptr;
    uint32_t count = 0;
};

RequestQueue& queue()
{
    // Never destroyed: requests may be released while static objects go.
    static RequestQueue* const instance = new RequestQueue;
    return *instance;
}

} // namespace

PClassDescriptor* PDatabaseRequest::classDescriptor()
{
    return PElementSchema::databaseRequestClass();
}

const PClassDescriptor* PDatabaseRequest::getType() const
{
    return classDescriptor();
}

PDatabaseRequest::~PDatabaseRequest()
{
    delete[] m_path;
}

uint32_t PDatabaseRequest::getPriority() const
{
    std::lock_guard<std::mutex> lock(queue().guard);
    return m_priority;
}

uint32_t PDatabaseRequest::getReferenceCount() const
{
    std::lock_guard<std::mutex> lock(queue().guard);
    return m_referenceCount;
}

void PDatabaseRequest::waitDone() const
{
    RequestQueue& q = queue();
    std::unique_lock<std::mutex> lock(q.guard);
    // The mutex is let go while asleep. The caller must own a reference, or the request could be
    // deleted before the condition is tested again.
    q.served.wait(lock, [this] { return isDone(); });
}

void PDatabaseRequest::insertLocked(PDatabaseRequest* request)
{
    RequestQueue& q = queue();
    PDatabaseRequest** link = &q.head;
    // Stepping over equal values keeps first come, first served: with 5, 10, 10, 20 queued, a new
    // 10 lands just before the 20.
    while (*link && (*link)->m_priority <= request->m_priority)
        link = &(*link)->m_next;
    request->m_next = *link;
    *link = request;
    request->m_queued = true;
    ++q.count;
}

bool PDatabaseRequest::unlinkLocked(PDatabaseRequest* request)
{
    RequestQueue& q = queue();
    for (PDatabaseRequest** link = &q.head; *link; link = &(*link)->m_next) {
        if (*link == request) {
            *link = request->m_next;
            request->m_next = nullptr;
            request->m_queued = false;
            --q.count;
            return true;
        }
    }
    // An ordinary answer for release, which calls this without knowing whether the request still
    // waits.
    return false;
}

PResult PDatabaseRequest::enqueue(PDatabaseRequest** out, Kind kind, const char* path, PDatabase* requesting,
                                  uint32_t id, uint32_t priority)
{
    if (priority > kHighestPriorityValue)
        priority = kHighestPriorityValue;
    RequestQueue& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.guard);
        for (PDatabaseRequest* queued = q.head; queued; queued = queued->m_next) {
            // Only loads compare `path` and only unloads compare `id`. Paths match byte for byte,
            // so two spellings of one file make two requests.
            const bool same =
                queued->m_kind == kind &&
                (kind == kLoad ? std::strcmp(queued->m_path, path) == 0 : queued->m_databaseId == id);
            if (!same)
                continue;
            ++queued->m_referenceCount;
            // A shared request takes the most urgent priority asked for: queued at 20, it moves up
            // for a 5 and stays put for a 30.
            if (priority < queued->m_priority) {
                // The list is sorted by priority, so the request has to come out before its value
                // changes and go in again at its new place.
                unlinkLocked(queued);
                queued->m_priority = priority;
                insertLocked(queued);
            }
            *out = queued;
            return P_OK;
        }
    }
    PDatabaseRequest* request = new (std::nothrow) PDatabaseRequest;
    if (!request)
        return P_OUT_OF_MEMORY;
    request->m_kind = kind;
    request->m_priority = priority;
    if (kind == kLoad) {
        // The copy includes the terminator and belongs to the request, since the request may be
        // served long after the caller's string is gone.
        const size_t length = std::strlen(path);
        request->m_path = new (std::nothrow) char[length + 1];
        if (!request->m_path) {
            delete request;
            return P_OUT_OF_MEMORY;
        }
        std::memcpy(request->m_path, path, length + 1);
        request->m_requestingId = requesting->getID();
    } else {
        request->m_databaseId = id;
    }
    {
        std::lock_guard<std::mutex> lock(q.guard);
        insertLocked(request);
    }
    // Signalled after the insertion, so that a woken thread finds the request. Joining a queued
    // request signals nothing, as its count is already there.
    PLinkResolver::signalQueuedWork();
    *out = request;
    return P_OK;
}

PResult PDatabaseRequest::requestLoad(PDatabaseRequest** request, const char* path, PDatabase* requesting,
                                      uint32_t priority)
{
    if (!request)
        return P_NULL_POINTER;
    *request = nullptr;
    if (!path || !requesting)
        return P_NULL_POINTER;
    return enqueue(request, kLoad, path, requesting, 0, priority);
}

PResult PDatabaseRequest::requestUnload(PDatabaseRequest** request, uint32_t id, uint32_t priority)
{
    if (!request)
        return P_NULL_POINTER;
    *request = nullptr;
    if (id == 0)
        return P_INVALID_ARGUMENT;
    return enqueue(request, kUnload, nullptr, nullptr, id, priority);
}

PResult PDatabaseRequest::release(PDatabaseRequest* request)
{
    if (!request)
        return P_NULL_POINTER;
    bool last;
    bool wasQueued = false;
    {
        std::lock_guard<std::mutex> lock(queue().guard);
        // Without this test the unsigned count would wrap round to 4294967295 and the request
        // would never count as released.
        if (request->m_referenceCount == 0)
            return P_SYSTEM_ERROR;
        last = --request->m_referenceCount == 0;
        // A request must leave the queue before it is deleted.
        if (last)
            wasQueued = unlinkLocked(request);
    }
    // Takes back the count signalled by enqueue; a loading thread would otherwise wake for a
    // request that is no longer there.
    if (wasQueued)
        PLinkResolver::consumeQueuedWork();
    if (!last)
        return P_OK;
    PResult result = P_OK;
    // The hold serving set is the shared owners' together: it goes with the
    // last of them.
    if (request->m_kind == kLoad && request->isDone() && request->getDatabaseId() != 0) {
        // Taken outside the queue mutex, because waiting for exclusive access to a database would
        // stall everyone who uses the queue.
        PDatabaseWriteLock hold(request->getDatabaseId(), false);
        if (hold.get())
            hold.get()->setApplicationHold(false);
        else
            result = P_RESOURCE_UNAVAILABLE;
    }
    // The request goes even when its database was not found; the result only reports that.
    delete request;
    return result;
}

PResult PDatabaseRequest::cancel(PDatabaseRequest* request)
{
    if (!request)
        return P_NULL_POINTER;
    bool deleted = false;
    {
        std::lock_guard<std::mutex> lock(queue().guard);
        // Once serving has begun the request can no longer be cancelled, and its owner has to
        // release it instead.
        if (!request->m_queued)
            return P_NOT_FOUND;
        // While other owners share the request it stays queued, and only the caller's reference
        // goes.
        if (--request->m_referenceCount == 0) {
            unlinkLocked(request);
            deleted = true;
        }
    }
    if (deleted) {
        PLinkResolver::consumeQueuedWork();
        delete request;
    }
    return P_OK;
}

// Runs without the queue mutex, on the reference serveNext holds. The ID and the result are stored
// before serveNext sets m_done, so whoever sees isDone true sees both.
void PDatabaseRequest::serve()
{
    PResult result;
    uint32_t id = 0;
    if (m_kind == kLoad) {
        PDatabase* requesting = PDatabase::lookupDatabase(m_requestingId);
        result = PDatabase::findDatabase(&id, m_path, requesting, true);
        // Another thread loaded the same file meanwhile: that database is
        // the one asked for.
        if (result == P_DUPLICATE_NAME && id != 0)
            result = P_OK;
        // The hold is in place before the owner can see the request done,
        // so that a release right after finds it to take off.
        if (id != 0) {
            PDatabaseWriteLock hold(id, false);
            if (hold.get())
                hold.get()->setApplicationHold(true);
        }
    } else {
        id = m_databaseId.load();
        bool unreferenced;
        {
            // This hold must end before destroyDatabase is called, which refuses a database that
            // anyone holds, this thread included.
            PDatabaseLock hold(id, false);
            unreferenced = hold.get() && hold.get()->isUnreferenced();
            result = hold.get() ? P_OK : P_NOT_FOUND;
        }
        // A database still in use gives P_INSUFFICIENT_INFORMATION; one that was not found keeps
        // P_NOT_FOUND.
        if (unreferenced)
            result = PDatabase::destroyDatabase(id);
        else if (result == P_OK)
            result = P_INSUFFICIENT_INFORMATION;
    }
    m_databaseId.store(id);
    m_error.store(result);
}

bool PDatabaseRequest::serveNext(bool countTaken, PResult* result)
{
    RequestQueue& q = queue();
    PDatabaseRequest* request;
    {
        std::lock_guard<std::mutex> lock(q.guard);
        request = q.head;
        if (!request)
            return false;
        unlinkLocked(request);
        // Serving holds a reference: the owner may release meanwhile.
        ++request->m_referenceCount;
    }
    // Keeps the work count in step with the list when the caller came without waiting on the
    // semaphore.
    if (!countTaken)
        PLinkResolver::consumeQueuedWork();
    request->serve();
    // Read while the serving reference lasts: once that is dropped, an owner may delete the
    // request.
    const PResult served = request->getError();
    bool last;
    {
        std::lock_guard<std::mutex> lock(q.guard);
        // Set under the mutex so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        request->m_done.store(true, std::memory_order_release);
        last = --request->m_referenceCount == 0;
    }
    q.served.notify_all();
    if (last) {
        // Every owner let go while it was served: the hold is nobody's.
        if (request->m_kind == kLoad && request->getDatabaseId() != 0) {
            PDatabaseWriteLock hold(request->getDatabaseId(), false);
            if (hold.get())
                hold.get()->setApplicationHold(false);
        }
        delete request;
    }
    if (result)
        *result = served;
    return true;
}

uint32_t PDatabaseRequest::getQueuedCount()
{
    std::lock_guard<std::mutex> lock(queue().guard);
    return queue().count;
}

void PDatabaseRequest::dropAll()
{
    PDatabaseRequest* dropped;
    {
        RequestQueue& q = queue();
        std::lock_guard<std::mutex> lock(q.guard);
        dropped = q.head;
        q.head = nullptr;
        q.count = 0;
    }
    // The list was detached whole, so the deletions run without the mutex. Reference counts are
    // not consulted: an owner must not use a request that was still queued after this call.
    while (dropped) {
        PDatabaseRequest* next = dropped->m_next;
        dropped->m_queued = false;
        delete dropped;
        dropped = next;
    }
}

} // namespace Zaviz
