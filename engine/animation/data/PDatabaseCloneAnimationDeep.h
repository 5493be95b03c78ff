// The link handler with which an animation is copied together with its
// channels and their data blocks, rather than sharing them with the source:
// links to channels and data blocks of the source database are deferred and
// pointed at copies when the clone pass finishes.
#pragma once

#include "engine/core/scene/PSceneCloner.h"

namespace Zaviz {

class PDatabaseCloneAnimationDeep : public PDatabaseClone {
public:
    PDatabaseCloneAnimationDeep(PDatabase* source, PDatabase* target) : PDatabaseClone(source, target) {}

    // Channels and channel data blocks are copied along.
    bool filter(const PClassDescriptor* type) const override;
};

} // namespace Zaviz
