// The exploration natives' fuzz target over its seeds, written here: a menu
// prepared, navigated, validated and closed; every focus native called in
// turn on a prepared focus and on an object without a controller. Each
// seed is also cut short and damaged.
#include <gtest/gtest.h>

#include <string>

#include "game/common/grid/CGrid.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "tests/support/FuzzDamage.h"

int ExplorationNativesFuzzOne(const uint8_t* data, size_t size);

namespace {

// Small ints are one byte: value + 2.
std::string Small(int value)
{
    return std::string(1, char(value + 2));
}

// A 3 x 3 menu (one gap, one inactive cell) in a table of 4 x 8.
std::string MenuScene()
{
    std::string bytes;
    bytes += char(0x0A);
    bytes += std::string("\x04\x04\x06\x04\x07\x04\x05\x04\x04", 9);
    bytes += char(0x3B);
    bytes += char(1);
    return bytes;
}

std::string MenuSeed()
{
    std::string bytes = MenuScene();
    bytes += char(0x13) + Small(0) + Small(0);           // PrepareAndStart "Menu" at (0, 0)
    bytes += char(0x55);                                 // six frames:
    bytes += std::string("\x0D\x09\x0E\x08\x10\x20", 6); // right, held, down, held, validate, cancel
    bytes += char(0x16);                                 // the screen closes
    bytes += char(0x14) + Small(-1) + Small(-1);         // Prepare from the grid's own origin
    bytes += char(0x25);                                 // three frames without input
    bytes += std::string(3, '\0');
    bytes += char(0x07); // the scene unloads and loads again
    return bytes;
}

std::string NativesSeed()
{
    std::string bytes = MenuScene();
    bytes += char(0x33) + Small(1) + Small(1); // PrepareAndStart "Menu" at (1, 1)
    for (int index = 0; index < 33; ++index) {
        // Each native on the controller, then on an object without one; the
        // spare argument bytes read as further calls.
        bytes += char(0x00) + std::string(1, char(index)) + std::string(7, char(3));
        bytes += char(0x80) + std::string(1, char(index)) + std::string(7, char(3));
        bytes += char(0x05) + std::string(1, char(0x0D));
    }
    return bytes;
}

class ExplorationNativesFuzz : public ::testing::Test {
protected:
    void Replay(const std::string& bytes)
    {
        EXPECT_EQ(ExplorationNativesFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        EXPECT_FALSE(CGridPools::AreCreated());
        EXPECT_FALSE(FocusElementPoolsExist());
    }
};

TEST_F(ExplorationNativesFuzz, TheSeedsRunAndSurviveDamage)
{
    for (const auto& [name, make] : {std::pair{"menu", &MenuSeed}, std::pair{"natives", &NativesSeed}}) {
        SCOPED_TRACE(name);
        const std::string seed = qorvtest::readFuzzSeed("ExplorationNativesFuzz", name, make);
        EXPECT_EQ(seed, make());
        Replay(seed);
        // The long seed is damaged densely over its scene and at every seventh byte after.
        qorvtest::expectDamageSurvived(seed, &ExplorationNativesFuzzOne, seed.size() > 100 ? 7 : 1, 20);
    }
}

TEST_F(ExplorationNativesFuzz, EdgesRun)
{
    Replay("");
    Replay(std::string(1, '\xFF'));
    // Any 32-bit value as steps, starts and origins.
    std::string wide = MenuScene();
    wide += char(0x13) + std::string(5, '\xF0') + std::string(5, '\xFF');
    wide += char(0x00) + std::string(1, char(25)) + std::string(1, '\xF0') +
            std::string("\x80\x00\x00\x00", 4) + std::string(1, '\xF0') + std::string("\x80\x00\x00\x00", 4);
    wide += char(0x55) + std::string(6, '\x0D') + char(0x55) + std::string(6, '\x09');
    Replay(wide);
}

} // namespace
