/*
 * Copies evaluated slot values into the "weights" parameter of modifier network instances. The
 * work is in applyToTargets, which walks the slots of the animation set in order and asks the
 * instance for the target record that each slot names. A slot that cannot be applied is skipped
 * and the walk goes on with the next one.
 */
#include "engine/animation/network/PAnimationTargetBlenderMorphTarget.h"

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/network/PAnimationNetworkInstanceMorphTarget.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PAnimationTargetBlenderMorphTarget::PAnimationTargetBlenderMorphTarget(PDatabase* database, const char* name)
    : PAnimationTargetBlenderController(database, name)
{
}

PAnimationTargetBlenderMorphTarget::~PAnimationTargetBlenderMorphTarget() = default;

PClassDescriptor* PAnimationTargetBlenderMorphTarget::classDescriptor()
{
    return PElementSchema::find("ANIMATIONTARGETBLENDERMORPHTARGET");
}

const PClassDescriptor* PAnimationTargetBlenderMorphTarget::getType() const
{
    return classDescriptor();
}

PResult PAnimationTargetBlenderMorphTarget::applyToTargets(PAnimationNetworkInstance* instance,
                                                           const PAnimationSlotValue* slots)
{
    // A null instance gets the same answer as one of the wrong class; the null test comes first
    // because isA is called on the object.
    if (!instance || !instance->isA(PAnimationNetworkInstanceMorphTarget::classDescriptor()))
        return P_WRONG_TYPE;
    const PAnimationSet* set = getAnimationSet();
    // Having nothing to write counts as success. The slots arrive as a bare pointer, so the set
    // supplies their count and the array must hold at least that many entries.
    if (!slots || !set)
        return P_OK;
    const uint32_t slotCount = set->getSlotCount();
    for (uint32_t s = 0; s < slotCount; ++s) {
        const PAnimationSlot& description = slots[s].description;
        if (!description.hasKeyType())
            continue;
        const PAnimationTargetRecord* record = instance->getTargetRecord(description.targetNameIndex);
        PObject* object = record ? record->object : nullptr;
        // The class test is what makes the cast to a modifier network instance below valid.
        if (!object || !object->isA(PModifierNetworkInstance::classDescriptor()))
            continue;
        const PAnimationKeyType* keyType = description.getKeyType();
        uint32_t components = keyType ? keyType->getComponentCount() : 0;
        // The cap keeps the copy inside weights: three components (0.2, 0.5, 0.3) become (0.2,
        // 0.5, 0.3, 0), and a key type with six gives its first four.
        components = components < 4 ? components : 4;
        float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t c = 0; c < components; ++c)
            weights[c] = slots[s].value[c];
        static_cast<PModifierNetworkInstance*>(object)->setVectorParameter(
            "weights", Vector4::constructXYZW(weights[0], weights[1], weights[2], weights[3]), 0);
    }
    return P_OK;
}

} // namespace Zaviz
