// The "Scene" natives' fuzz entry over its seeds (tests/data/fuzz/
// SceneNativesFuzz, replayed by `make test`; QORV_UPDATE_FUZZ_SEEDS=1 writes
// them again after a change of the writer): the "Yard" scene with every
// native called on known and unknown names, and a scene of damaged
// "ControlledNodes" templates (a matrix that is no matrix, an unknown
// parent, a parent below the node, a template on a texture, one without an
// object, two on one node) reset and reparented into would-be cycles; cuts
// and inverted bytes through each go through the entry too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/scene/natives/SceneNativesFixture.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/FuzzDamage.h"

int SceneNativesFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace scenenativesfuzztest {

namespace {

std::string WithOperations(const std::string& scene, const std::string& operations)
{
    std::string bytes;
    const uint32_t size = uint32_t(scene.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((size >> shift) & 0xFF);
    return bytes + scene + operations;
}

// Every native in turn with bytes that pick known names first, then
// unknown ones, with a reset between the rounds and an unload at the end.
std::string Operations()
{
    std::string operations;
    for (int round = 0; round < 3; ++round) {
        for (int native = 0; native < 15; ++native) {
            operations += char(native);
            for (int argument = 0; argument < 3; ++argument)
                operations += char(native * 3 + argument + round * 7);
        }
        operations += char(0xFE);
    }
    // "SetParent" of "Base" under "Hand" (its grandchild), then an unload and
    // calls on the scene that is gone.
    operations += std::string{char(6), char(0), char(2), char(1)};
    operations += char(0xFF);
    operations += std::string{char(8), char(1), char(12), char(1)};
    return operations;
}

std::string YardSeed()
{
    return WithOperations(scenenatives::WriteYard(), Operations());
}

std::string DamagedTemplatesSeed()
{
    return WithOperations(scenenatives::WriteDamagedYard(), Operations());
}

} // namespace

TEST(SceneNativesFuzz, SeedsAndTheirDamagedCopiesRunThrough)
{
    // The seeds are written with the engine running; it ends with the test.
    qorvtest::EngineEndsWithScope engineEnds;
    ASSERT_TRUE(animtest::startMediaEngine());
    const struct {
        const char* name;
        std::string (*make)();
        size_t step;
    } seeds[] = {{"yard", &YardSeed, 211}, {"damaged-templates", &DamagedTemplatesSeed, 173}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed("SceneNativesFuzz", seed.name, seed.make);
        ASSERT_FALSE(bytes.empty());
        qorvtest::QuietPrint quiet;
        EXPECT_EQ(SceneNativesFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        qorvtest::expectDamageSurvived(bytes, &SceneNativesFuzzOne, seed.step, 16);
    }
}

} // namespace scenenativesfuzztest
