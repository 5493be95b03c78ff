// A temporary index of an animation set's target names, ordered by the
// engine's name hash and then by the name, so that building the slot table
// and the channel tables finds a name without walking the whole list. Its
// entries come from a pool named "PHashEntryConst" that lives as long as the
// index.
#pragma once

#include <cstdint>

#include "engine/core/containers/PHashedNameTree.h"
#include "engine/core/memory/PBlockPool.h"

namespace Zaviz {

class PAnimationTargetNameIndex {
public:
    PAnimationTargetNameIndex();
    ~PAnimationTargetNameIndex();
    PAnimationTargetNameIndex(const PAnimationTargetNameIndex&) = delete;
    PAnimationTargetNameIndex& operator=(const PAnimationTargetNameIndex&) = delete;

    // Enters the name (which must outlive the index) under its position: 0;
    // 13 when no entry can be had; 18 when the name is in already.
    PResult add(const char* name, uint32_t position);
    // The position of the name, -1 when absent or null.
    int32_t find(const char* name) const;

private:
    PBlockPool m_pool;
    PHashedNameTree m_tree;
};

} // namespace Zaviz
