/*
 * Copies a context into the scratch heap; the copy shares the original's light array, not its own.
 */
#include "engine/core/scene/PTraversalContext.h"

#include <new>

#include "engine/core/memory/PScratchHeap.h"

namespace Zaviz {

PTraversalContext* PTraversalContext::copy(PScratchHeap& heap) const
{
    void* memory = heap.allocate(sizeof(PTraversalContext));
    return memory ? new (memory) PTraversalContext(*this) : nullptr;
}

} // namespace Zaviz
