// The dialogue fuzz entry over its seeds (tests/data/fuzz/DialogComponentFuzz:
// two validated lines, an empty block without fallbacks, forty lines with
// AutoNextDialog under the mini-game player, long and broken UTF-8 texts, a
// won profile over 31 answers) and cuts and inverted bytes of the first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/FuzzDamage.h"
#include "tests/support/TempDir.h"

int DialogComponentFuzzOne(const uint8_t* data, size_t size);

TEST(DialogComponentFuzz, TheSeedsPlayAndTheirDamageIsSurvived)
{
    for (const char* name : {"two-lines-validated", "empty-block-no-fallback", "forty-lines-autonext-mode1",
                             "invalid-utf8-long", "won-profile-31-answers"}) {
        SCOPED_TRACE(name);
        const std::string bytes =
            qorvtest::TempDir::Read(qorvtest::DataPath(std::string("fuzz/DialogComponentFuzz/") + name));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(DialogComponentFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
    const std::string first =
        qorvtest::TempDir::Read(qorvtest::DataPath("fuzz/DialogComponentFuzz/two-lines-validated"));
    qorvtest::expectDamageSurvived(first, &DialogComponentFuzzOne, 3, 3);
}
