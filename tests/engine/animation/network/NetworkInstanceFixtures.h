// Networks bound to scene nodes for the instance tests and the benchmark:
// a node "bone<i>" under "root<i>" driven by one animation controller
// (translation, rotation and scale channels) through a target blender.
#pragma once

#include <cstdint>
#include <string>

#include "../data/AnimationFixtures.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/scene/PNode.h"

namespace animtest {

struct AnimatedNode {
    Zaviz::PNode* root = nullptr;
    Zaviz::PNode* bone = nullptr;
    Zaviz::PAnimationChannel* move = nullptr;
    Zaviz::PAnimationChannel* turn = nullptr;
    Zaviz::PAnimationSet* set = nullptr;
    Zaviz::PAnimationController* controller = nullptr;
    Zaviz::PAnimationTargetBlenderController* blender = nullptr;
    Zaviz::PAnimationNetworkInstanceSimpleHierarchy* instance = nullptr;
};

// Every object's name carries the suffix; `phase` shifts the keys so that
// nodes differ. The instance is bound (prepared) when bind is true.
inline AnimatedNode makeAnimatedNode(Zaviz::PDatabase* database, const std::string& suffix, float phase,
                                     bool bind = true)
{
    using namespace Zaviz;
    AnimatedNode rig;
    rig.root = make<PNode>(database, ("root" + suffix).c_str());
    rig.bone = make<PNode>(database, ("bone" + suffix).c_str());
    rig.root->addChild(rig.bone);
    const std::string bone = "bone" + suffix;
    rig.move = makeChannel(database, ("move" + suffix).c_str(), "Translation", {0, 1, 2},
                           {phase, 0, 0, 1 + phase, 2, 0, 2 + phase, 4, -1});
    rig.turn =
        makeChannel(database, ("turn" + suffix).c_str(), "Rotation", {0, 2}, {0, 0, 0, 1, 0, 0.6f, 0, 0.8f});
    PAnimationChannel* grow =
        makeChannel(database, ("grow" + suffix).c_str(), "Scale", {0, 2}, {1, 1, 1, 2, 3, 4});
    PAnimation* animation = make<PAnimation>(database, ("clip" + suffix).c_str());
    animation->addChannel(rig.move, bone.c_str());
    animation->addChannel(rig.turn, bone.c_str());
    animation->addChannel(grow, bone.c_str());
    rig.set = make<PAnimationSet>(database, ("set" + suffix).c_str());
    rig.set->addAnimation(animation);
    rig.set->rebuild();
    PTimeController* clock = make<PTimeController>(database, ("clock" + suffix).c_str());
    rig.controller = make<PAnimationController>(database, ("controller" + suffix).c_str());
    rig.controller->setAnimationSet(rig.set, nullptr);
    rig.controller->setAnimation(animation, nullptr);
    rig.controller->setTimeController(clock, nullptr);
    rig.blender = make<PAnimationTargetBlenderController>(database, ("blender" + suffix).c_str());
    rig.blender->setAnimationSet(rig.set, nullptr);
    rig.blender->setDataSource(rig.controller, nullptr);
    rig.instance = make<PAnimationNetworkInstanceSimpleHierarchy>(database, ("instance" + suffix).c_str());
    if (bind)
        rig.instance->bind(rig.blender, rig.root);
    return rig;
}

} // namespace animtest
