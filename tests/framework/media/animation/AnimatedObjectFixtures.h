// Shared set-up of the animated-object tests: the engine started with the
// render, animation and framework media classes, and clips of constant
// translations built from the animation tests' fixtures.
#pragma once

#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"
#include "framework/media/KdAnimationTransitionController.h"
#include "framework/media/KdMediaEngine.h"
#include "tests/engine/animation/data/AnimationFixtures.h"

namespace animtest {

// Starts (or restarts) the engine so that the framework's element types are
// bound.
inline bool startMediaEngine()
{
    if (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
        Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK || KdMediaEngine::addHooks() != Zaviz::P_OK)
        return false;
    if (Zaviz::isInitialised() && !KdAnimationTransitionController::classDescriptor()->create)
        Zaviz::terminate();
    return Zaviz::initialise() == Zaviz::P_OK;
}

// A clip "<name>" moving the target along x through the keys (times 0, 1,
// ... at one key per second).
inline Zaviz::PAnimation* makeMoveClip(Zaviz::PDatabase* database, const std::string& name,
                                       const std::string& target, const std::vector<float>& xs)
{
    std::vector<float> times;
    std::vector<float> values;
    for (size_t i = 0; i < xs.size(); ++i) {
        times.push_back(float(i));
        values.insert(values.end(), {xs[i], 0.0f, 0.0f});
    }
    Zaviz::PAnimationChannel* channel =
        makeChannel(database, (name + "Move").c_str(), "Translation", times, values);
    Zaviz::PAnimation* clip = make<Zaviz::PAnimation>(database, name.c_str());
    if (!channel || !clip || clip->addChannel(channel, target.c_str()) != Zaviz::P_OK)
        return nullptr;
    return clip;
}

} // namespace animtest

#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"

namespace animtest {

// The application's scratch block for inline evaluation, set for one test.
class MediaScratch {
public:
    explicit MediaScratch(uint32_t slots = 4096) : m_slots(slots)
    {
        Zaviz::setAnimationNetworkScratch(m_slots.data(), slots);
    }
    ~MediaScratch() { Zaviz::setAnimationNetworkScratch(nullptr, 0); }
    MediaScratch(const MediaScratch&) = delete;
    MediaScratch& operator=(const MediaScratch&) = delete;

private:
    std::vector<Zaviz::PAnimationSlotValue> m_slots;
};

} // namespace animtest

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/scene/PNode.h"

namespace animtest {

// A hierarchy "<name>" (COLLADA name `collada`) with a child "<name>Bone"
// and an animation set of two clips on the bone: "<collada>_Walk" moving x
// from 0 to 10 over one second, "<collada>_Jump" from 100 to 300 over two.
// With a pivot, the set hangs on a child "<name>_PIVOT" of the root.
struct Hero {
    Zaviz::PNode* root = nullptr;
    Zaviz::PNode* pivot = nullptr;
    Zaviz::PNode* bone = nullptr;
    Zaviz::PAnimationSet* set = nullptr;
    Zaviz::PAnimation* walk = nullptr;
    Zaviz::PAnimation* jump = nullptr;

    // The node an animated object is wired to.
    Zaviz::PNode* wired() const { return pivot ? pivot : root; }
    float boneX() const { return bone->getLocalTransform().getTranslation().x; }
};

inline void setColladaName(Zaviz::PDatabase* database, Zaviz::PNode* node, const std::string& collada)
{
    auto* list =
        make<Zaviz::PUserAttributeList>(database, (std::string(node->getName()) + "Attributes").c_str());
    list->resize(1);
    Zaviz::PUserAttribute* attribute = list->getAttribute(0);
    attribute->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("COLLADANodeName"));
    attribute->setString(collada.c_str());
    node->addUserData(list, nullptr);
}

// A level-design template on the node: a list with "Template" and
// "ObjectName".
inline void addTemplate(Zaviz::PDatabase* database, Zaviz::PNode* node, const char* kind,
                        const char* objectName)
{
    auto* list = make<Zaviz::PUserAttributeList>(database, (std::string(objectName) + "Template").c_str());
    list->resize(2);
    list->getAttribute(0)->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("Template"));
    list->getAttribute(0)->setString(kind);
    list->getAttribute(1)->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("ObjectName"));
    list->getAttribute(1)->setString(objectName);
    node->addUserData(list, nullptr);
}

inline Hero makeHero(Zaviz::PDatabase* database, const std::string& name, const std::string& collada,
                     bool withPivot = false)
{
    using namespace Zaviz;
    Hero hero;
    hero.root = make<PNode>(database, name.c_str());
    setColladaName(database, hero.root, collada);
    hero.bone = make<PNode>(database, (name + "Bone").c_str());
    hero.root->addChild(hero.bone);
    if (withPivot) {
        hero.pivot = make<PNode>(database, (name + "_PIVOT").c_str());
        hero.root->addChild(hero.pivot);
    }
    const std::string bone = name + "Bone";
    hero.walk = makeMoveClip(database, collada + "_Walk", bone, {0, 10});
    hero.jump = makeMoveClip(database, collada + "_Jump", bone, {100, 200, 300});
    hero.set = make<PAnimationSet>(database, (name + "Set").c_str());
    hero.set->addAnimation(hero.walk);
    hero.set->addAnimation(hero.jump);
    hero.set->rebuild();
    hero.wired()->addUserData(hero.set, nullptr);
    return hero;
}

} // namespace animtest

#include "engine/core/threads/PThreadPoolQueued.h"

namespace animtest {

// A batch pool of two workers for one test, taking every network however
// small in a job of its own, every batch on the workers; inline evaluation
// afterwards.
class MediaJobPool {
public:
    explicit MediaJobPool(uint32_t workerScratch = 64 * 1024, uint32_t queueLength = 64)
        : m_inlineWork(Zaviz::getAnimationNetworkInlineWork()),
          m_jobWork(Zaviz::getAnimationNetworkJobWork()),
          m_batchInlineWork(Zaviz::getAnimationNetworkBatchInlineWork())
    {
        Zaviz::setAnimationNetworkInlineWork(0);
        Zaviz::setAnimationNetworkJobWork(0);
        Zaviz::setAnimationNetworkBatchInlineWork(0);
        m_pool = new Zaviz::PThreadPoolQueued(2, queueLength);
        started = m_pool->startWorkers(workerScratch, 256 * 1024) == Zaviz::P_OK &&
                  Zaviz::initAnimationNetworkJobsOn(m_pool) == Zaviz::P_OK;
    }
    ~MediaJobPool()
    {
        Zaviz::initAnimationNetworkJobsOn(nullptr);
        delete m_pool;
        Zaviz::setAnimationNetworkInlineWork(m_inlineWork);
        Zaviz::setAnimationNetworkJobWork(m_jobWork);
        Zaviz::setAnimationNetworkBatchInlineWork(m_batchInlineWork);
    }
    MediaJobPool(const MediaJobPool&) = delete;
    MediaJobPool& operator=(const MediaJobPool&) = delete;
    bool started = false;

private:
    uint32_t m_inlineWork;
    uint32_t m_jobWork;
    uint32_t m_batchInlineWork;
    Zaviz::PThreadPoolQueued* m_pool = nullptr;
};

} // namespace animtest
