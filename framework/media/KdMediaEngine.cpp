#include "framework/media/KdMediaEngine.h"

#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "framework/media/KdAnimationTransitionController.h"
#include "framework/media/KdTargetBlenderController.h"

using namespace Zaviz;

namespace {

// Objects come from the database's block pool for their size, or from the
// heap when it has none that fits (PObject::createInPool); a failed
// allocation gives no object.
template <class T> PResult bind()
{
    return PElementSchema::bindClass(T::classDescriptor(), PObject::createInPool<T>, uint32_t(sizeof(T)));
}

const PEngineHooks kHooks = {
    &KdMediaEngine::registerClasses,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

const PEngineHooks* KdMediaEngine::hooks()
{
    return &kHooks;
}

PResult KdMediaEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult KdMediaEngine::registerClasses()
{
    PResult result = bind<KdAnimationTransitionController>();
    if (result == P_OK)
        result = bind<KdTargetBlenderController>();
    return result;
}
