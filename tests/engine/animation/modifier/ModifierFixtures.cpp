#include "ModifierFixtures.h"

#include <gtest/gtest.h>

#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/PRenderEngine.h"

using namespace Zaviz;

namespace modifiertest {

void startModifierEngine()
{
    static const bool started = [] {
        if (PRenderEngine::addHooks() != P_OK)
            return false;
        const PResult added = addEngineHooks(PModifierEngine::hooks());
        if (added != P_OK && added != P_DUPLICATE_NAME)
            return false;
        // Tests of other folders in this binary may have started the engine
        // without the modifier hooks: start it again with them.
        if (added == P_OK && isInitialised())
            Zaviz::terminate();
        return Zaviz::initialise() == P_OK;
    }();
    ASSERT_TRUE(started);
}

ScopedDatabase::ScopedDatabase(const char* name)
{
    startModifierEngine();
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

} // namespace modifiertest
