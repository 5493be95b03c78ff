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
