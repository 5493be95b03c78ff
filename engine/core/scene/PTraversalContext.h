// The context handed down a traversal: the lights in force, which a root
// node fills for its children and render nodes keep for their lighting.
// Contexts made during a scene render live in the engine's scratch heap,
// which is reset before each render, so they are never deleted one by one.
#pragma once

#include <cstdint>

namespace Zaviz {

class PNode;
class PScratchHeap;

class PTraversalContext {
public:
    PTraversalContext() = default;
    virtual ~PTraversalContext() = default;

    // A copy in the heap (subclasses copy their own fields); null when out
    // of memory.
    virtual PTraversalContext* copy(PScratchHeap& heap) const;

    // The enabled light nodes in force, in their root's list order.
    uint32_t lightCount = 0;
    PNode** lights = nullptr;
};

} // namespace Zaviz
