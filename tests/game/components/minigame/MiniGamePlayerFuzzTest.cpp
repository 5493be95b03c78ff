// The mini-game player's fuzz entry over its seeds (tests/data/fuzz/
// MiniGamePlayerFuzz, replayed by `make test`; QORV_UPDATE_FUZZ_SEEDS=1
// writes them again after a change of the writer): a main mini-game whose
// script builds steps of every kind and judges them won, lost and left
// ended while calling the natives; a theme choice of five themes; one of a
// single theme with always-win; a cancel in the middle; cuts and inverted
// bytes through each go through the entry too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/FuzzDamage.h"

int MiniGamePlayerFuzzOne(const uint8_t* data, size_t size);

namespace {

// Set-up byte, then the script's and the frames' bytes.
std::string Seed(uint8_t setUp, const std::string& operations)
{
    return std::string(1, char(setUp)) + operations;
}

// Steps of every kind in turn (with a native between), each judged in turn
// won, lost and left ended, the natives called with every text and index.
std::string MainSeed()
{
    std::string operations;
    operations += char(11);
    for (int i = 0; i < 11; ++i)
        operations += char(i % 2 ? i * 2 : 0x80 | i);
    for (int i = 0; i < 64; ++i)
        operations += char(i * 5 + 1);
    return Seed(0x00, operations);
}

std::string ThemeChoiceSeed()
{
    std::string operations;
    for (int i = 0; i < 48; ++i)
        operations += char(i * 7 + 3);
    return Seed(0x08 | 5, operations);
}

std::string OneThemeAlwaysWinSeed()
{
    std::string operations = std::string{char(4), char(2), char(7), char(47), char(55)};
    for (int i = 0; i < 32; ++i)
        operations += char(i * 3);
    return Seed(0x18 | 1, operations);
}

// A frame byte of 0x?0 calls a native; 11 is Cancel.
std::string CancelSeed()
{
    std::string operations = std::string{char(3), char(0), char(2), char(4)};
    operations += std::string{char(0x11), char(0x21), char(0x00), char(11)};
    return Seed(0x00, operations);
}

} // namespace

TEST(MiniGamePlayerFuzz, TheSeedsPlayAndTheirDamageIsSurvived)
{
    const struct {
        const char* name;
        std::string (*make)();
    } seeds[] = {{"main", &MainSeed},
                 {"theme-choice", &ThemeChoiceSeed},
                 {"one-theme-always-win", &OneThemeAlwaysWinSeed},
                 {"cancel", &CancelSeed}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed("MiniGamePlayerFuzz", seed.name, seed.make);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(MiniGamePlayerFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        qorvtest::expectDamageSurvived(bytes, &MiniGamePlayerFuzzOne, bytes.size() / 16 + 1, 4);
    }
}
