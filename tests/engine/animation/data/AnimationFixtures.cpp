#include "AnimationFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/PRenderEngine.h"

using namespace Zaviz;

namespace animtest {

void startAnimationEngine()
{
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

ScopedDatabase::ScopedDatabase(const char* name)
{
    startAnimationEngine();
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase(name, "", &result);
    EXPECT_EQ(result, P_OK);
    m_database = PDatabase::lookupDatabase(id);
    if (m_database)
        m_database->setLoaded();
}

ScopedDatabase::~ScopedDatabase()
{
    if (m_database) {
        EXPECT_EQ(PDatabase::destroyDatabase(m_database->getID()), P_OK);
    }
}

PAnimationChannelDataBlock* makeBlock(PDatabase* database, const char* name, const char* keyType,
                                      const std::vector<float>& keys)
{
    PAnimationKeyType* type = findAnimationKeyType(keyType);
    PAnimationChannelDataBlock* block = make<PAnimationChannelDataBlock>(database, name);
    if (!type || !block)
        return nullptr;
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

std::string saveDatabase(PDatabase* database, bool binary)
{
    PMemoryStream stream;
    const PResult saved = database->save(&stream, binary);
    const bool closed = stream.close();
    EXPECT_EQ(saved, P_OK);
    if (saved != P_OK || !closed || !stream.getWritten())
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

PResult loadDatabase(PDatabase* database, const std::string& bytes)
{
    PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    const PResult result = database->load(&stream);
    for (int steps = 0; PLinkResolver::resolveOne(false) != 1; ++steps) {
        if (steps == 10000) {
            ADD_FAILURE() << "links never resolved";
            break;
        }
    }
    return result;
}

} // namespace animtest
