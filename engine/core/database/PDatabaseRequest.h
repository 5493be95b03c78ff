// An application's request to load a database from a file, or to unload one,
// on an engine loading thread (or whichever thread calls
// PLinkResolver::resolveOne). Requests wait in one list ordered by priority
// (lower first, equal ones first come first served); the same path or ID
// asked for again shares the queued request. The owner polls isDone (or
// waits with waitDone), reads the result and releases the request.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PBase.h"

namespace Zaviz {

class PDatabase;

class PDatabaseRequest : public PBase {
public:
    enum Kind : uint8_t {
        kLoad = 1,
        kUnload = 2,
    };
    static constexpr uint32_t kHighestPriorityValue = 255;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Drops one reference: 0; 9 when none is left. The last reference of a
    // served load takes the application's hold off its database (14 when
    // that database is gone); a request still queued leaves the queue
    // before it is deleted.
    static PResult release(PDatabaseRequest* request);

    Kind getKind() const { return m_kind; }
    const char* getPath() const { return m_path; }
    uint32_t getPriority() const;
    uint32_t getReferenceCount() const;
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // The loaded database (load) or the database to unload; 0 until served
    // for a load.
    uint32_t getDatabaseId() const { return m_databaseId.load(); }
    // The result of serving, 0 until served.
    PResult getError() const { return m_error.load(); }
    // Blocks until the request is served. A request nobody serves (no
    // loading thread and no resolveOne call) makes it wait for ever.
    void waitDone() const;

    // --- Used by the link resolver ------------------------------------------
    // 0; 1 null path or requesting database; 13.
    static PResult requestLoad(PDatabaseRequest** request, const char* path, PDatabase* requesting,
                               uint32_t priority);
    // 0; 5 for ID 0; 13.
    static PResult requestUnload(PDatabaseRequest** request, uint32_t id, uint32_t priority);
    // 0; 19 not queued.
    static PResult cancel(PDatabaseRequest* request);
    // Takes the first queued request and serves it: false when none was
    // queued. countTaken tells that the caller already took the request's
    // count of the work semaphore.
    static bool serveNext(bool countTaken, PResult* result);
    static uint32_t getQueuedCount();
    // Resolver stop: deletes every queued request.
    static void dropAll();

private:
    PDatabaseRequest() = default;
    ~PDatabaseRequest() override;

    static PResult enqueue(PDatabaseRequest** out, Kind kind, const char* path, PDatabase* requesting,
                           uint32_t id, uint32_t priority);
    void serve();
    // Under the request-list mutex: places the request after every queued
    // request of an equal or lower priority value; takes it out again
    // (false when it is not queued).
    static void insertLocked(PDatabaseRequest* request);
    static bool unlinkLocked(PDatabaseRequest* request);

    PDatabaseRequest* m_next = nullptr;
    Kind m_kind = kLoad;
    char* m_path = nullptr;
    // The requesting database by ID: it may be destroyed while the request
    // waits.
    uint32_t m_requestingId = 0;
    std::atomic<uint32_t> m_databaseId{0};
    std::atomic<PResult> m_error{P_OK};
    // Under the request-list mutex.
    uint32_t m_referenceCount = 1;
    uint32_t m_priority = 0;
    bool m_queued = false;
    std::atomic<bool> m_done{false};
};

} // namespace Zaviz
