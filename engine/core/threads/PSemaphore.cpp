/*
 * Builds semaphores and events from a mutex, a condition variable and a count or flag. Each create
 * call allocates such a record and adds it to a handle list; the list node is the caller's handle
 * and its data points back to the record. Waiting and signalling go straight from the handle to
 * the record without asking the list, so a handle must not be used once it has been destroyed.
 * Only the destroy calls look it up in the list.
 */
#include "engine/core/threads/PSemaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "engine/core/threads/PHandleList.h"

namespace Zaviz {

namespace {

// The count stays between 0 and the maximum: waits take from it only above 0, and signals add to
// it only below the maximum.
struct SemaphoreRecord {
    std::mutex guard;
    std::condition_variable available;
    int32_t count;
    int32_t maximum;
};

struct EventRecord {
    std::mutex guard;
    std::condition_variable signalled;
    bool set = false;
};

// Never destroyed: handles may be used by code running at exit.
PHandleList& semaphoreList()
{
    static PHandleList* const list = new PHandleList;
    return *list;
}

PHandleList& eventList()
{
    static PHandleList* const list = new PHandleList;
    return *list;
}

SemaphoreRecord* semaphoreOf(PSemaphoreHandle* handle)
{
    return static_cast<SemaphoreRecord*>(handle->data);
}

EventRecord* eventOf(PEventHandle* handle)
{
    return static_cast<EventRecord*>(handle->data);
}

// Lists a new record; the record is deleted when its handle cannot be had.
template <class Record> PResult listRecord(PHandleList& list, Record* record, PListNode** handle)
{
    if (!record)
        return P_SYSTEM_ERROR;
    // The record is owned here until the list has taken it, so a failed add must delete it or it
    // would leak.
    PListNode* node = list.add(record);
    if (!node) {
        delete record;
        return P_OUT_OF_MEMORY;
    }
    *handle = node;
    return P_OK;
}

} // namespace

PResult createSemaphore(PSemaphoreHandle** handle, int32_t initialCount, int32_t maximumCount)
{
    if (!handle)
        return P_NULL_POINTER;
    *handle = nullptr;
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return P_SYSTEM_ERROR;
    SemaphoreRecord* record = new (std::nothrow) SemaphoreRecord;
    if (record) {
        // These two fields have no default value, so they are filled in before the handle reaches
        // any other thread.
        record->count = initialCount;
        record->maximum = maximumCount;
    }
    return listRecord(semaphoreList(), record, handle);
}

PResult waitSemaphore(PSemaphoreHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    SemaphoreRecord* record = semaphoreOf(handle);
    std::unique_lock<std::mutex> guard(record->guard);
    // The count is checked again under the guard after each wake, so a thread whose count was
    // taken by another goes back to sleep.
    record->available.wait(guard, [record] { return record->count > 0; });
    --record->count;
    return P_OK;
}

PResult tryWaitSemaphore(PSemaphoreHandle* handle, bool* taken)
{
    if (!handle)
        return P_NULL_POINTER;
    SemaphoreRecord* record = semaphoreOf(handle);
    std::lock_guard<std::mutex> guard(record->guard);
    // Finding no count is not an error: the result is P_OK either way, and only taken tells the
    // two cases apart.
    const bool available = record->count > 0;
    if (available)
        --record->count;
    if (taken)
        *taken = available;
    return P_OK;
}

PResult getSemaphoreCount(PSemaphoreHandle* handle, int32_t* count)
{
    if (!handle || !count)
        return P_NULL_POINTER;
    SemaphoreRecord* record = semaphoreOf(handle);
    std::lock_guard<std::mutex> guard(record->guard);
    *count = record->count;
    return P_OK;
}

PResult signalSemaphore(PSemaphoreHandle* handle, int32_t* previousCount)
{
    if (!handle)
        return P_NULL_POINTER;
    SemaphoreRecord* record = semaphoreOf(handle);
    // The waiter is woken while the record is locked: once it has its count it
    // may destroy the semaphore, and this thread touches nothing after unlock.
    std::lock_guard<std::mutex> guard(record->guard);
    // The old count is reported even when the signal is refused: at count 1 of maximum 1 the
    // caller receives 1 together with P_SYSTEM_ERROR.
    if (previousCount)
        *previousCount = record->count;
    if (record->count >= record->maximum)
        return P_SYSTEM_ERROR;
    ++record->count;
    record->available.notify_one();
    return P_OK;
}

PResult destroySemaphore(PSemaphoreHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    // The record is deleted only if the list still held the handle. No thread may be waiting on it
    // by then, since its mutex goes with it.
    auto* record = static_cast<SemaphoreRecord*>(semaphoreList().remove(handle));
    if (!record)
        return P_NOT_FOUND;
    delete record;
    return P_OK;
}

PResult createEvent(PEventHandle** handle)
{
    if (!handle)
        return P_NULL_POINTER;
    *handle = nullptr;
    return listRecord(eventList(), new (std::nothrow) EventRecord, handle);
}

PResult waitEvent(PEventHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    EventRecord* record = eventOf(handle);
    std::unique_lock<std::mutex> guard(record->guard);
    // The flag is left set, so later waits return at once until resetEvent clears it.
    record->signalled.wait(guard, [record] { return record->set; });
    return P_OK;
}

PResult signalEvent(PEventHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    EventRecord* record = eventOf(handle);
    std::lock_guard<std::mutex> guard(record->guard);
    record->set = true;
    // One signal lets every waiter through, so all of them are woken.
    record->signalled.notify_all();
    return P_OK;
}

PResult resetEvent(PEventHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    EventRecord* record = eventOf(handle);
    std::lock_guard<std::mutex> guard(record->guard);
    // A waiter that was woken but has not checked the flag again before this goes back to sleep.
    record->set = false;
    return P_OK;
}

PResult destroyEvent(PEventHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    auto* record = static_cast<EventRecord*>(eventList().remove(handle));
    if (!record)
        return P_NOT_FOUND;
    delete record;
    return P_OK;
}

} // namespace Zaviz
