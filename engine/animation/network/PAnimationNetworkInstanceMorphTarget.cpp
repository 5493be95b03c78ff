/*
 * Resolves each target name of a network to the object of that exact name in the instance's own
 * database, and offers a single call that links a blender and prepares the network.
 */
#include "engine/animation/network/PAnimationNetworkInstanceMorphTarget.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PAnimationNetworkInstanceMorphTarget::PAnimationNetworkInstanceMorphTarget(PDatabase* database,
                                                                           const char* name)
    : PAnimationNetworkInstance(database, name)
{
}

PAnimationNetworkInstanceMorphTarget::~PAnimationNetworkInstanceMorphTarget() = default;

PClassDescriptor* PAnimationNetworkInstanceMorphTarget::classDescriptor()
{
    return PElementSchema::find("ANIMATIONNETWORKINSTANCEMORPHTARGET");
}

const PClassDescriptor* PAnimationNetworkInstanceMorphTarget::getType() const
{
    return classDescriptor();
}

PResult PAnimationNetworkInstanceMorphTarget::findTarget(const char* name, PAnimationTargetRecord* record)
{
    if (!name || !record)
        return P_NULL_POINTER;
    PDatabase* database = getDatabase();
    // The record's object is overwritten even when the lookup fails, so an earlier binding does
    // not survive a miss.
    record->object = database ? database->findObject(name) : nullptr;
    return record->object ? P_OK : P_NOT_FOUND;
}

PResult PAnimationNetworkInstanceMorphTarget::bindTarget(PAnimationTargetBlenderController* blender)
{
    // The link has to come first: prepare returns success without a target, having bound nothing.
    const PResult result = setTarget(blender);
    return result == P_OK ? prepare() : result;
}

} // namespace Zaviz
