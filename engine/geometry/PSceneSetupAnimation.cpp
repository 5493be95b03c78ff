// The animation and modifier networks of the convenience layer: one
// animation played on one scene root through the smallest network that does
// it, and a network of one modifier.
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/geometry/PSceneSetup.h"

namespace Zaviz {

namespace Extra {

namespace {

// Takes a name from baseName through PUniqueObjectName, so that building the same network again
// does not stop at the duplicate-name check of createAndAddObject. The result is overwritten on
// success and on failure alike, and setupSimpleAnimation steers by it.
template <class T> T* createNamed(PDatabase* database, const char* baseName, PResult* result)
{
    PUniqueObjectName name(database, PLiteralName{}, baseName);
    return createAndAddObject<T>(database, name.getName(), result);
}

} // namespace

// Builds a chain in which each piece feeds the next: time interval, animation controller, target
// blender, network instance, which is then bound to the root. A step runs only when the piece
// before it exists and the result is still P_OK, so the first failure falls through to the cleanup
// at the end with its code kept.
PResult setupSimpleAnimation(PDatabase* database, PAnimationSet* set, PAnimation* animation, PNode* root)
{
    if (!database || !set || !animation || !root)
        return P_NULL_POINTER;
    float start = 0.0f;
    float end = 0.0f;
    PResult result = animation->getTimeRange(&start, &end);
    if (result != P_OK)
        return result;

    PTimeIntervalController* time =
        createNamed<PTimeIntervalController>(database, "simpleTimeIntervalController", &result);
    PAnimationController* controller = nullptr;
    PAnimationTargetBlenderController* blender = nullptr;
    PAnimationNetworkInstanceSimpleHierarchy* instance = nullptr;
    if (time) {
        time->setLocalBase(start);
        // The interval is held as base and length, not as two ends: an animation running from 2 to
        // 5 gives base 2 and range 3.
        time->setLocalRange(end - start);
        controller = createNamed<PAnimationController>(database, "simpleAnimationController", &result);
    }
    if (controller) {
        result = controller->setAnimationSet(set, nullptr);
        if (result == P_OK)
            result = controller->setAnimation(animation, nullptr);
        if (result == P_OK)
            result = controller->setTimeController(time, nullptr);
    }
    if (controller && result == P_OK)
        blender = createNamed<PAnimationTargetBlenderController>(
            database, "simpleAnimationTargetBlenderController", &result);
    if (blender) {
        result = blender->setAnimationSet(set, nullptr);
        if (result == P_OK)
            result = blender->setDataSource(controller, nullptr);
    }
    if (blender && result == P_OK)
        instance = createNamed<PAnimationNetworkInstanceSimpleHierarchy>(
            database, "simpleAnimationNetworkInstance", &result);
    if (instance)
        result = instance->bind(blender, root);
    // A failure at any stage lands here. Pieces not reached are still null, which delete accepts,
    // and the order is the reverse of the building, so a piece goes before the ones it was given.
    if (result != P_OK) {
        delete instance;
        delete blender;
        delete controller;
        delete time;
    }
    return result;
}

// Makes one network per combination: two sets of three animations over two roots give twelve. The
// first failure ends the walk, and networks completed before it stay in the database.
PResult setupAllSimpleAnimations(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    for (PDatabaseListableIterator<PAnimationSet> it(database); it.isValid(); it.preIncrement()) {
        PAnimationSet* set = it.current();
        for (uint32_t i = 0; i < set->getAnimationCount(); ++i) {
            for (PListIterator root(database->getRootNodes()); root.isValid(); root.next()) {
                if (!root.get())
                    continue;
                const PResult result = setupSimpleAnimation(database, set, set->getAnimation(i),
                                                            static_cast<PNode*>(root.get()));
                if (result != P_OK)
                    return result;
            }
        }
    }
    return P_OK;
}

PModifierNetwork* createModifierNetwork(PDatabase* database, const char* modifierName, PResult* result)
{
    PResult local = P_OK;
    // Gives the steps below a place to write their code, so that none of them has to test the
    // pointer.
    if (!result)
        result = &local;
    if (!database || !modifierName) {
        *result = P_NULL_POINTER;
        return nullptr;
    }
    const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(modifierName);
    if (!definition) {
        *result = P_NOT_FOUND;
        return nullptr;
    }
    PUniqueObjectName name(database, "%s_Network", modifierName);
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, name.getName(), result);
    if (!network)
        return nullptr;
    *result = network->setModifierCount(1);
    // The count comes first so that slot 0 exists when it is filled, and compiling comes last
    // because it needs the modifier in place. Each step runs only if the one before it succeeded.
    if (*result == P_OK)
        *result = network->setModifier(0, definition);
    if (*result == P_OK)
        *result = network->compileModifierNetwork();
    if (*result != P_OK) {
        delete network;
        return nullptr;
    }
    return network;
}

// Reads the time before and after the change of scale and adds the difference to the offset. If
// the time was 10 and the new scale makes it 20, an offset of 0 becomes -10. This relies on the
// offset being added to the time after scaling.
void setTimeScaleKeepingTime(PTimeScaleOffsetController* controller, float scale)
{
    if (!controller)
        return;
    const float before = controller->getTime();
    controller->setScale(scale);
    const float after = controller->getTime();
    controller->setOffset(controller->getOffset() + (before - after));
}

} // namespace Extra

} // namespace Zaviz
