// Floats a scene file gives the animation network that no evaluation can
// use: a weight or a time that is not a number or infinite would end up in
// every node transform the network drives. Such a file is refused.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "data/AnimationFixtures.h"
#include "engine/animation/network/PAnimationBlenderController.h"
#include "engine/animation/network/PTimeController.h"

// This file's own names, apart from those of the files built with it.
namespace nonfinitevaluestest {

using namespace Zaviz;
using namespace animtest;

TEST(NonFiniteValuesTest, WeightsAndTimesThatAreNotFiniteAreRefused)
{
    startAnimationEngine();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(PDatabase*, float)> build;
    };
    const Case cases[] = {
        {"blender weight",
         [](PDatabase* database, float value) {
             auto* blender = make<PAnimationWeightedBlenderController>(database, "blender");
             blender->setInputCount(2);
             blender->setWeight(0, 1.0f);
             blender->setWeight(1, value);
         }},
        {"interval base",
         [](PDatabase* database, float value) {
             make<PTimeIntervalController>(database, "interval")->setLocalBase(value);
         }},
        {"interval range",
         [](PDatabase* database, float value) {
             make<PTimeIntervalController>(database, "interval")->setLocalRange(value);
         }},
        {"time scale",
         [](PDatabase* database, float value) {
             make<PTimeScaleOffsetController>(database, "scaled")->setScale(value);
         }},
        {"time offset",
         [](PDatabase* database, float value) {
             make<PTimeScaleOffsetController>(database, "scaled")->setOffset(value);
         }},
        {"constant channel range",
         [](PDatabase* database, float value) {
             make<PAnimation>(database, "walk")->setConstantChannelRange(-value, value);
         }},
    };
    for (const Case& c : cases) {
        for (const float value : {1.0f, nan, inf}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(value));
            std::string bytes;
            {
                ScopedDatabase source("NonFiniteSource");
                c.build(source.get(), value);
                bytes = saveDatabase(source.get(), true);
            }
            ASSERT_FALSE(bytes.empty());
            ScopedDatabase copy("NonFiniteCopy");
            CapturedPrints quiet;
            if (value == 1.0f)
                EXPECT_EQ(loadDatabase(copy.get(), bytes), P_OK);
            else
                EXPECT_EQ(loadDatabase(copy.get(), bytes), P_CORRUPT_DATA);
        }
    }
}

} // namespace nonfinitevaluestest
