// The names of user attributes. Every semantic sits in one engine-wide list
// (newest first), guarded by a mutex because scenes load on two threads.
// The built-in semantics are static objects registered at engine start;
// the others are made from the pool "PUserAttributeSemantic" the first time
// a scene names them, and are released at engine stop.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PUserAttributeSemantic : public PNamedEntry<PUserAttributeSemantic> {
public:
    // Borrows the name; registers nothing.
    explicit PUserAttributeSemantic(const char* name);
    // Leaves the list when listed.
    ~PUserAttributeSemantic() override;
    PUserAttributeSemantic(const PUserAttributeSemantic&) = delete;
    PUserAttributeSemantic& operator=(const PUserAttributeSemantic&) = delete;

    // Puts the semantic at the head of the list: 0; 17 without name; 18
    // when a semantic of that name is listed already (this one stays out).
    PResult registerSemantic();
    bool isRegistered() const { return m_registered; }
    // The name is a string-heap copy that the semantic frees.
    bool isOwned() const { return m_owned != 0; }

    // The listed semantic of that name (exact), or null (also for null).
    static PUserAttributeSemantic* find(const char* name);
    // The listed semantic of that name, made with a copy of the name when
    // there is none; null for a null name or when out of memory.
    static PUserAttributeSemantic* findOrCreate(const char* name);
    // Engine stop: every semantic made at run time leaves the list and goes
    // back to the pool, which is destroyed.
    static void releaseAll();

    static PUserAttributeSemantic* textTexturePointer();
    static PUserAttributeSemantic* cgcOptionsVertex();
    static PUserAttributeSemantic* cgcOptionsFragment();
    // Registers the three built-in semantics, in that order.
    static PResult registerBuiltinSemantics();

private:
    uint8_t m_owned = 0;
    bool m_registered = false;
};

} // namespace Zaviz
