/*
 * Keeps a fixed table of named create and destroy functions and runs them on request. Set fills
 * the table, while Create, Destroy and Run first tell the observer and then look the name up. All
 * of them share one table, searched from its start by name.
 */
#include "app/application/CQORVBootObjects.h"

#include <cstring>

#include "framework/core/KdLog.h"

namespace CQORVBootObjects {
namespace {

struct Entry {
    const char* name = nullptr;
    Function create = nullptr;
    Function destroy = nullptr;
};

struct Table {
    Entry entries[kMaxEntries];
    int32_t count = 0;
    Observer observer = nullptr;
    void* observerContext = nullptr;
};

Table& GetTable()
{
    // Built at the first call, so entries can be set even while other static objects are still
    // being made.
    static Table table;
    return table;
}

Entry* Find(const char* name)
{
    Table& table = GetTable();
    for (int32_t i = 0; i < table.count; ++i) {
        // The text is compared, not the pointer, so equal names written in different places meet
        // in one entry.
        if (std::strcmp(table.entries[i].name, name) == 0)
            return &table.entries[i];
    }
    return nullptr;
}

} // namespace

void Notify(bool create, const char* name)
{
    Table& table = GetTable();
    if (table.observer)
        table.observer(create, name, table.observerContext);
}

void Set(const char* name, Function create, Function destroy)
{
    if (!name)
        return;
    Entry* entry = Find(name);
    if (!entry) {
        Table& table = GetTable();
        // Only new names need room: with 192 entries in use a 193rd is refused, but the functions
        // of a known name can still be replaced.
        if (table.count >= kMaxEntries) {
            KdLog::Printf("CQORVBootObjects::Set: the table is full, \"%s\" is not kept", name);
            return;
        }
        entry = &table.entries[table.count++];
        // Only the pointer is kept, so the name must outlive the entry, as a literal does.
        entry->name = name;
    }
    entry->create = create;
    entry->destroy = destroy;
}

bool IsSet(const char* name)
{
    const Entry* entry = Find(name);
    // An entry emptied by null functions keeps its place in the table but counts as not set.
    return entry && entry->create;
}

bool Create(const char* name)
{
    Notify(true, name);
    const Entry* entry = Find(name);
    if (!entry || !entry->create) {
        KdLog::Printf("CQORVBootObjects::Create: nothing makes \"%s\"; skipped", name);
        return false;
    }
    entry->create();
    return true;
}

void Destroy(const char* name)
{
    Notify(false, name);
    const Entry* entry = Find(name);
    if (entry && entry->destroy)
        entry->destroy();
}

bool Run(bool create, const char* name)
{
    Notify(create, name);
    const Entry* entry = Find(name);
    const Function function = entry ? (create ? entry->create : entry->destroy) : nullptr;
    if (function)
        function();
    return function != nullptr;
}

void Clear()
{
    Table& table = GetTable();
    for (int32_t i = 0; i < table.count; ++i)
        table.entries[i] = Entry{};
    // The observer stays in place; only the entries go.
    table.count = 0;
}

void SetObserver(Observer observer, void* context)
{
    Table& table = GetTable();
    table.observer = observer;
    table.observerContext = context;
}

} // namespace CQORVBootObjects
