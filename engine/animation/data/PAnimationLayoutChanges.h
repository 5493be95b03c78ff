// One count of every change that can leave what a network instance kept of
// its last frame stale (see PAnimationFrameView): a set's slot table changed
// or freed, an animation's channel tables freed, a time controller
// destroyed. It only grows; what was read of those objects while it stood at
// a value holds, at the same addresses, while it stands there.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zaviz {

inline std::atomic<uint64_t> g_animationLayoutChanges{0};

inline uint64_t getAnimationLayoutChanges()
{
    return g_animationLayoutChanges.load(std::memory_order_relaxed);
}

// Made by the thread that changes the objects, while no frame reads them.
inline void noteAnimationLayoutChanged()
{
    g_animationLayoutChanges.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Zaviz
