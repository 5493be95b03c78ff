// The output node of a morph-target network: it writes each slot's value
// as the four-float "weights" parameter of the modifier network instance
// that the slot's target name selects.
#pragma once

#include "engine/animation/network/PAnimationTargetBlenderController.h"

namespace Zaviz {

class PAnimationTargetBlenderMorphTarget : public PAnimationTargetBlenderController {
public:
    PAnimationTargetBlenderMorphTarget(PDatabase* database, const char* name);
    ~PAnimationTargetBlenderMorphTarget() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // 7 for an instance that is no morph-target network instance; slots
    // without key type, and targets that are missing or no modifier network
    // instance, are passed over. The slot's components (as many as its key
    // type has) fill "weights", the rest zero.
    PResult applyToTargets(PAnimationNetworkInstance* instance, const PAnimationSlotValue* slots) override;
};

} // namespace Zaviz
