#include "app/application/PApplicationEngine.h"

#include <gtest/gtest.h>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"

TEST(PApplicationEngine, TheDefaultsStartAndStopTheEngine)
{
    PApplicationEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    EXPECT_TRUE(Zaviz::isInitialised());
    uint32_t id = Zaviz::PDatabase::getInternalDatabase();
    EXPECT_NE(id, 0u);
    engine.releaseAllApplicationHolds();
    engine.unloadAllDatabases();
    engine.terminate();
    EXPECT_FALSE(Zaviz::isInitialised());
    EXPECT_EQ(Zaviz::PDatabase::getDatabaseCount(), 0u);
}
