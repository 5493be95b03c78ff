// A network instance whose targets are objects of its own database found by
// name: the modifier network instances whose morph weights a morph-target
// blender drives.
#pragma once

#include "engine/animation/network/PAnimationNetworkInstance.h"

namespace Zaviz {

class PAnimationNetworkInstanceMorphTarget : public PAnimationNetworkInstance {
public:
    PAnimationNetworkInstanceMorphTarget(PDatabase* database, const char* name);
    ~PAnimationNetworkInstanceMorphTarget() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // 1 for a null name; 19 when the database holds no object of the name.
    PResult findTarget(const char* name, PAnimationTargetRecord* record) override;

    // Links the blender as the instance's target, then prepares: the first
    // non-zero result.
    PResult bindTarget(PAnimationTargetBlenderController* blender);
};

} // namespace Zaviz
