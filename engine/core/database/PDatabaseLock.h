// Holds on databases. A PDatabaseLock read-locks a database together with
// everything it transitively links into, under one holder bit, so that none
// of them can be rewritten or destroyed while it lasts; links made later are
// held with the same bit. A PDatabaseWriteLock holds one database
// exclusively.
//
// With the wait flag both wait until the database is loaded; a database that
// is never marked loaded makes them wait for ever.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;

class PDatabaseLock {
public:
    PDatabaseLock(uint32_t id, bool wait);
    ~PDatabaseLock();
    PDatabaseLock(const PDatabaseLock&) = delete;
    PDatabaseLock& operator=(const PDatabaseLock&) = delete;

    // The held database, or null.
    PDatabase* get() const { return m_database; }
    // 0 held; 14 when all 31 holder bits are taken; 19 no such database.
    PResult getResult() const { return m_result; }
    void release();

private:
    PDatabase* m_database = nullptr;
    uint32_t m_bit = 0;
    PResult m_result = P_OK;
};

class PDatabaseWriteLock {
public:
    PDatabaseWriteLock(uint32_t id, bool wait);
    ~PDatabaseWriteLock();
    PDatabaseWriteLock(const PDatabaseWriteLock&) = delete;
    PDatabaseWriteLock& operator=(const PDatabaseWriteLock&) = delete;

    PDatabase* get() const { return m_database; }
    void release();

private:
    PDatabase* m_database = nullptr;
};

} // namespace Zaviz
