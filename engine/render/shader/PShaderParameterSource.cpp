/*
 * Keeps one process-wide linked list of named sources behind a mutex. Registering puts an entry at
 * the head, lookup compares names exactly, and prepare and produce forward to the entry's object
 * without taking the lock. The list links the caller's entries themselves, not copies, so an entry
 * must stay alive until it is unregistered.
 */
#include "engine/render/shader/PShaderParameterSource.h"

#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

// Entries are registered by the render interface's start while loading
// threads may look names up, so the list has its own lock.
struct SourceList {
    std::mutex guard;
    PShaderParameterSourceEntry* head = nullptr;
};

SourceList& sourceList()
{
    // Created on first use and never deleted, so it can still be used while other static objects
    // are being destroyed.
    static SourceList* const list = new SourceList;
    return *list;
}

// The caller must already hold the guard.
PShaderParameterSourceEntry* findLocked(SourceList& list, const char* name)
{
    for (PShaderParameterSourceEntry* entry = list.head; entry; entry = entry->next) {
        if (std::strcmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace

PResult registerShaderParameterSource(PShaderParameterSourceEntry* entry)
{
    if (!entry)
        return P_NULL_POINTER;
    if (!entry->name)
        return P_INSUFFICIENT_DATA;
    SourceList& list = sourceList();
    std::lock_guard<std::mutex> lock(list.guard);
    // Checked under the same lock as the insertion, so two threads cannot both add one name.
    if (findLocked(list, entry->name))
        return P_DUPLICATE_NAME;
    entry->next = list.head;
    list.head = entry;
    return P_OK;
}

PResult unregisterShaderParameterSource(PShaderParameterSourceEntry* entry)
{
    SourceList& list = sourceList();
    std::lock_guard<std::mutex> lock(list.guard);
    // Walking the address of each link lets the head and a later entry be unlinked the same way.
    for (PShaderParameterSourceEntry** link = &list.head; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            break;
        }
    }
    return P_OK;
}

PShaderParameterSourceEntry* findShaderParameterSource(const char* name)
{
    if (!name)
        return nullptr;
    SourceList& list = sourceList();
    std::lock_guard<std::mutex> lock(list.guard);
    return findLocked(list, name);
}

PResult prepareShaderParameterSource(PShaderParameterSourceEntry* entry, void* context, void* value)
{
    return entry && entry->source ? entry->source->prepareValue(context, value) : P_OK;
}

PResult produceShaderParameterSource(PShaderParameterSourceEntry* entry, void* context, void* value)
{
    return entry && entry->source ? entry->source->produceValue(context, value) : P_OK;
}

} // namespace Zaviz
