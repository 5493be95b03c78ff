// The phase players' fuzz target on its seeds and on damaged copies of them:
// timelines with gaps and odd numbers after "Progress" and "Fail", names
// without "_", missing sequences, parameters that are no times and input
// scripts cut short. The target checks the speed, the indexes, the held
// patterns and the actors' lent animations itself; each input must run
// without a fault.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "framework/core/KdBootManager.h"
#include "framework/media/KdUserCommandManager.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/TempDir.h"

int PhasePlayerFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace phaseplayerfuzztest {

namespace {

std::string Seed(const char* name)
{
    std::ifstream file(qorvtest::DataPath(std::string("fuzz/PhasePlayerFuzz/") + name), std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int Feed(const std::string& input)
{
    return PhasePlayerFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(PhasePlayerFuzz, SeedsAndDamagedCopiesPlayWithoutFault)
{
    ASSERT_EQ(KdBootManager::GetInstance(), nullptr);
    ASSERT_EQ(KdUserCommandManager::GetInstance(), nullptr);
    for (const char* name : {"progress", "gaps", "simple"}) {
        SCOPED_TRACE(name);
        const std::string seed = Seed(name);
        ASSERT_FALSE(seed.empty());
        EXPECT_EQ(Feed(seed), 0);
    }
    qorvtest::QuietPrint quiet;
    qorvtest::expectDamageSurvived(Seed("gaps"), &PhasePlayerFuzzOne, 23);
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(Feed(std::string("\x01\f\f\f", 4)), 0);
    EXPECT_EQ(KdBootManager::GetInstance(), nullptr);
    EXPECT_EQ(KdUserCommandManager::GetInstance(), nullptr);
}

} // namespace

} // namespace phaseplayerfuzztest
