/*
 * Builds the channels and key blocks the animation data tests work on, in an engine started once
 * per process. A channel comes from two float lists: each becomes a block, and both are then
 * linked to a new channel. Another helper turns a block back into a list for comparison. The
 * builders return null on failure, but objects already entered stay in the database.
 */
#include "AnimationFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"

using namespace Zaviz;

namespace animtest {

void startAnimationEngine()
{
    // The static runs the start on the first call only. Later calls just assert the stored result,
    // so a failed start is reported again each time.
    static const bool started = [] {
        if (PRenderEngine::addHooks() != P_OK || PAnimationEngine::addHooks() != P_OK)
            return false;
        // Another part of this test program may have started the engine
        // before these hooks were in: start it again with them.
        if (isInitialised() && !PAnimationChannel::classDescriptor()->create)
            terminate();
        return Zaviz::initialise() == P_OK;
    }();
    ASSERT_TRUE(started);
}

PAnimationChannelDataBlock* makeBlock(PDatabase* database, const char* name, const char* keyType,
                                      const std::vector<float>& keys)
{
    PAnimationKeyType* type = findAnimationKeyType(keyType);
    PAnimationChannelDataBlock* block = make<PAnimationChannelDataBlock>(database, name);
    if (!type || !block)
        return nullptr;
    // Eight floats of a four-component type give two keys. This must come before the copy, as it
    // sizes the storage getKeys returns.
    if (block->setKeyType(type, uint32_t(keys.size() / type->getComponentCount())) != P_OK)
        return nullptr;
    if (!keys.empty())
        std::memcpy(block->getKeys(), keys.data(), keys.size() * sizeof(float));
    return block;
}

PAnimationChannel* makeChannel(PDatabase* database, const char* name, const char* keyType,
                               const std::vector<float>& times, const std::vector<float>& values)
{
    const std::string base(name);
    PAnimationChannelDataBlock* timeBlock = makeBlock(database, (base + "Time").c_str(), "Time", times);
    PAnimationChannelDataBlock* valueBlock = makeBlock(database, (base + "Values").c_str(), keyType, values);
    PAnimationChannel* channel = make<PAnimationChannel>(database, name);
    if (!timeBlock || !valueBlock || !channel)
        return nullptr;
    if (channel->setTimeBlock(timeBlock, nullptr) != P_OK ||
        channel->setValueBlock(valueBlock, nullptr) != P_OK)
        return nullptr;
    return channel;
}

std::vector<float> keysOf(const PAnimationChannelDataBlock* block)
{
    if (!block || !block->getKeys())
        return {};
    const float* keys = block->getKeys();
    return std::vector<float>(keys, keys + size_t(block->getKeyCount()) * block->getComponentCount());
}

} // namespace animtest
