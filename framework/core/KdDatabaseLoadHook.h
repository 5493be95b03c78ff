// Whole data files and dictionary packages load as engine databases through
// the framework loader, which sits above this library: the loader installs
// this table for as long as it exists. Without it (tools, the framework's own
// tests) whole files are read straight from disk and packages do not load.
#pragma once

#include <cstdint>

struct KdDatabaseLoadHook {
    // Loads the file at the path as a database: true with its identifier;
    // false with 0 when it cannot be loaded, a failure that the loader makes
    // fatal when report is set.
    bool (*load)(const char* path, uint32_t& database, bool report);
    // Releases a database that load gave.
    void (*release)(uint32_t database);
};

// Null removes the hook. Any thread may read it.
void KdSetDatabaseLoadHook(const KdDatabaseLoadHook* hook);
const KdDatabaseLoadHook* KdGetDatabaseLoadHook();
