/*
 * Ties the animation classes and the network instances' jobs into engine start and stop through
 * one constant hook table. addHooks hands that table to the engine, which can then call
 * registerClasses to give each element type its create function and object size, and the start and
 * stop functions to bring the jobs up and down. The start function connects the database to the
 * jobs only once they have started, and the stop function undoes the two steps in reverse order.
 */
#include "engine/animation/PAnimationEngine.h"

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/network/PAnimationBlenderController.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationControllerPerlinNoise.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/animation/network/PAnimationNetworkInstanceMorphTarget.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotFilter.h"
#include "engine/animation/network/PAnimationSpuTargetBlenderController.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PAnimationTargetBlenderMorphTarget.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace {

// Descriptor, pool creator and size all come from the same T, so an element type cannot be given
// the size of one class and the creator of another.
template <class T> PResult bind()
{
    return PElementSchema::bindClass(T::classDescriptor(), PObject::createInPool<T>, uint32_t(sizeof(T)));
}

// The network instances' job pool, and the database's batched update
// wired to the instances.
PResult startNetworkJobs()
{
    // The database gets the hooks only after the pool has started. On a failure it is left as it
    // was, and the engine receives the error.
    const PResult result = initAnimationNetworkJobs();
    if (result == P_OK)
        PDatabase::setAnimationNetworkHooks(animationNetworkHooks());
    return result;
}

void stopNetworkJobs()
{
    // The database lets go of the hooks first, so that it starts no batched update on a pool that
    // is being shut down.
    PDatabase::setAnimationNetworkHooks(nullptr);
    shutdownAnimationNetworkJobs();
}

// Entries match the members of PEngineHooks by position, so a member added or moved there has to
// be followed here. The engine is given the address of this table, which is why it has static
// storage.
const PEngineHooks kHooks = {
    &PAnimationEngine::registerClasses,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &startNetworkJobs,
    &stopNetworkJobs,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

const PEngineHooks* PAnimationEngine::hooks()
{
    return &kHooks;
}

PResult PAnimationEngine::addHooks()
{
    // A repeated add counts as success, so several callers can each add the hooks without agreeing
    // on who goes first. Other errors pass through.
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PAnimationEngine::registerClasses()
{
    // Each bind runs only while those before it succeeded. The result is therefore the first
    // failure, and classes bound up to then stay bound.
    PResult result = bind<PAnimationChannelDataBlock>();
    if (result == P_OK)
        result = bind<PAnimationChannel>();
    if (result == P_OK)
        result = bind<PAnimation>();
    if (result == P_OK)
        result = bind<PAnimationSet>();
    if (result == P_OK)
        result = bind<PAnimationEventList>();
    if (result == P_OK)
        result = bind<PTimeController>();
    if (result == P_OK)
        result = bind<PTimeIntervalController>();
    if (result == P_OK)
        result = bind<PTimeScaleOffsetController>();
    if (result == P_OK)
        result = bind<PAnimationEventController>();
    if (result == P_OK)
        result = bind<PAnimationController>();
    if (result == P_OK)
        result = bind<PAnimationControllerPerlinNoise>();
    if (result == P_OK)
        result = bind<PAnimationSlotFilter>();
    if (result == P_OK)
        result = bind<PAnimationWeightedBlenderController>();
    if (result == P_OK)
        result = bind<PAnimationAdditiveBlenderController>();
    if (result == P_OK)
        result = bind<PAnimationSpuTargetBlenderController>();
    if (result == P_OK)
        result = bind<PAnimationTargetBlenderController>();
    if (result == P_OK)
        result = bind<PAnimationNetworkInstanceSimpleHierarchy>();
    if (result == P_OK)
        result = bind<PMorphModifierWeightsUserDataObject>();
    if (result == P_OK)
        result = bind<PAnimationTargetBlenderMorphTarget>();
    if (result == P_OK)
        result = bind<PAnimationNetworkInstanceMorphTarget>();
    return result;
}

} // namespace Zaviz
