/*
 * Keeps 32-bit values in one process-wide list, identified by root, key and name. Lookups and
 * changes run under one mutex, and find serves both reading and setting. Setting overwrites a
 * match or appends, so an identity has at most one entry.
 */
#include "platform/d3d9/D3D9Registry.h"

#include <mutex>
#include <string>
#include <vector>

#include <strings.h>

namespace {

struct RegistryValue {
    D3D9RegistryRoot root;
    std::string key;
    std::string name;
    uint32_t value;
};

struct Registry {
    std::mutex guard;
    std::vector<RegistryValue> values;
};

Registry& registry()
{
    // Never deleted, so code that runs during static destruction can still use it.
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller must hold guard for as long as it uses the result: the pointer leads into values, and
// an append or clear can invalidate it.
RegistryValue* find(Registry& store, D3D9RegistryRoot root, const char* key, const char* name)
{
    for (RegistryValue& entry : store.values)
        if (entry.root == root && strcasecmp(entry.key.c_str(), key) == 0 &&
            strcasecmp(entry.name.c_str(), name) == 0)
            return &entry;
    return nullptr;
}

} // namespace

D3D9Result D3D9ReadRegistryDword(D3D9RegistryRoot root, const char* key, const char* name, uint32_t& value)
{
    if (!key || !name)
        return D3D9Result::NotFound;
    Registry& store = registry();
    std::lock_guard<std::mutex> lock(store.guard);
    const RegistryValue* entry = find(store, root, key, name);
    if (!entry)
        return D3D9Result::NotFound;
    value = entry->value;
    return D3D9Result::Ok;
}

void D3D9SetRegistryDword(D3D9RegistryRoot root, const char* key, const char* name, uint32_t value)
{
    if (!key || !name)
        return;
    Registry& store = registry();
    std::lock_guard<std::mutex> lock(store.guard);
    if (RegistryValue* entry = find(store, root, key, name)) {
        entry->value = value;
        return;
    }
    store.values.push_back({root, key, name, value});
}

void D3D9ClearRegistry()
{
    Registry& store = registry();
    std::lock_guard<std::mutex> lock(store.guard);
    store.values.clear();
}
