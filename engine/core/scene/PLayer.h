// Named layers: process-wide names, each with one bit of a 64-bit mask, so
// that a renderer can draw or skip objects by layer. Layers are made on
// first use by name and live until engine stop; bits are handed out in
// order (the first layer gets bit 0) and never reused within a run, so the
// 65th layer and every later one get no bit.
//
// The list and the bit counter are shared by every thread that loads
// scenes; they are guarded by one lock.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PMemoryBase.h"

namespace Zaviz {

class PLayer : public PMemoryBase {
public:
    // A statically made layer with a name that outlives it; it joins the
    // list (and gets its bit) through registerStatic.
    explicit PLayer(const char* staticName);
    ~PLayer() = default;
    PLayer(const PLayer&) = delete;
    PLayer& operator=(const PLayer&) = delete;

    // The layer of that name (byte comparison), or null; null for null.
    static PLayer* find(const char* name);
    // An existing layer; else, when create is set, a new layer at the head
    // of the list named by a copy of the name that it owns (a name in the
    // string heap would not outlive a restart of that heap). Null for a null
    // name, when create is not set, or when the layer cannot be made; the
    // reason goes to *result when given: 0, 1 a null name, 19 not found
    // (create not set), 13 out of memory.
    static PLayer* findOrCreate(const char* name, bool create, PResult* result = nullptr);
    // Enters a statically made layer: 0; 1 for null or a layer without
    // name; 5 when a layer of that name exists or it is listed already.
    static PResult registerStatic(PLayer* layer);
    // Head of the list (the newest layer).
    static PLayer* getFirst();
    // At engine stop: deletes every layer made at run time and keeps the
    // statically made ones. Bits are not given back.
    static void releaseAll();

    const char* getName() const { return m_name; }
    PLayer* getNext() const { return m_next; }
    // One bit, or 0 for a layer made after the 64 bits were used.
    uint64_t getBit() const { return m_bit; }
    bool isMadeAtRunTime() const { return m_madeAtRunTime != 0; }

private:
    PLayer() = default;

    const char* m_name = nullptr;
    PLayer* m_next = nullptr;
    uint64_t m_bit = 0;
    uint8_t m_madeAtRunTime = 0;
};

} // namespace Zaviz
