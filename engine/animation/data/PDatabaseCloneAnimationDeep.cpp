/*
 * Decides which linked objects a deep animation copy takes along: channels and channel data blocks
 * pass the filter, along with types derived from them.
 */
#include "engine/animation/data/PDatabaseCloneAnimationDeep.h"

#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

bool PDatabaseCloneAnimationDeep::filter(const PClassDescriptor* type) const
{
    return PClassDescriptor::isA(type, PAnimationChannel::classDescriptor()) ||
           PClassDescriptor::isA(type, PAnimationChannelDataBlock::classDescriptor());
}

} // namespace Zaviz
