// The controllers' fuzz target over its checked-in seeds (turns, textures
// with 40 targets and path-like names, twenty-odd input references, calls
// out of order, names from the bytes, a focus on a menu, the world's and the
// mini-game's natives) and over edge
// inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/controllers/CController.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/TempDir.h"

int ExplorationNativesFuzzOne(const uint8_t* data, size_t size);

namespace {

TEST(ExplorationNativesFuzz, SeedsAndEdgeInputsRunToTheirEnd)
{
    int seeds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/ExplorationNativesFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << entry.path();
        EXPECT_EQ(ExplorationNativesFuzzOne(bytes.data(), bytes.size()), 0) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
    const std::vector<std::vector<uint8_t>> edges = {
        {}, std::vector<uint8_t>(300, 0xFF), std::vector<uint8_t>(300, 0x00), std::vector<uint8_t>(64, 27)};
    for (const std::vector<uint8_t>& bytes : edges)
        EXPECT_EQ(ExplorationNativesFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
    ControllerKindTable::Clear();
}

// The focus seed: a 3 x 3 menu (one gap, one inactive cell) prepared and
// started, moved, validated and cancelled, every focus native called on the
// controller and on an object without one, a closing screen, the scene
// unloaded and loaded again. QORV_UPDATE_FUZZ_SEEDS=1 writes it again.
std::string FocusSeed()
{
    const char step = char(0xFE);
    std::string bytes;
    bytes += step + std::string("\x0A\x04\x04\x06\x04\x07\x04\x05\x04\x04", 10);
    bytes += std::string("\x13\x02\x02", 3); // PrepareAndStart "Menu" at (0, 0)
    bytes +=
        step + std::string("\x55\x0D\x09\x0E\x08\x10\x20", 7); // right, held, down, held, validate, cancel
    bytes += step + std::string("\x17", 1);                    // the guide's hint
    // Seven argument bytes of 2 (the value 0) for every native: what a
    // native leaves are steps that stop the rotation, which read nothing.
    // From the last: queries and settings while the focus runs, then those
    // that stop and take it down.
    for (int index = 32; index >= 0; --index) {
        bytes += step + std::string("\x00", 1) + char(index) + std::string(7, char(2));
        bytes += step + std::string("\x80", 1) + char(index) + std::string(7, char(2));
    }
    bytes += step + std::string("\x16", 1);                 // a closing screen
    bytes += std::string("\x16\x15", 2);                    // the scene unloaded and loaded again
    bytes += step + std::string("\x54\x01\x01\x05\x05", 5); // Prepare from the grid's origin, start at (3, 3)
    bytes += step + std::string("\x25\x00\x00\x00", 4);
    return bytes;
}

TEST(ExplorationNativesFuzz, TheFocusSeedIsWrittenHereAndSurvivesDamage)
{
    const std::string seed = qorvtest::readFuzzSeed("ExplorationNativesFuzz", "focus", &FocusSeed);
    EXPECT_EQ(seed, FocusSeed());
    EXPECT_EQ(ExplorationNativesFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    qorvtest::expectDamageSurvived(seed, &ExplorationNativesFuzzOne, 7, 24);
    ControllerKindTable::Clear();
}

// The world seed: every "WorldInteraction" native on a world without a
// scene, with its arguments (a 200-character world id, a 150-character view
// id from the bytes), with none, or with one too many, then frames.
// QORV_UPDATE_FUZZ_SEEDS=1 writes it again.
std::string WorldSeed()
{
    const char step = char(0xFD);
    std::string bytes;
    auto native = [&](int index, int shape, const std::string& operands) {
        bytes += step + std::string(1, char(index)) + char(shape) + operands;
    };
    native(2, 0, std::string("\xFE\x00", 2));                         // Play
    native(8, 0, std::string("\xFF\x96", 2) + std::string(150, 'A')); // SetNextViewId
    native(3, 1, "");                                                 // Load without arguments
    native(9, 0, "");                                                 // ChangeView
    native(4, 2, std::string("\x06", 1));                             // GetCurrentWorldId and a text
    native(5, 0, std::string("\xFE", 1));                             // SetWantedBGM
    for (int index : {6, 7, 0, 1})
        native(index, 0, "");
    for (int index : {10, 11, 12})
        native(index, 2, std::string("\x01\x07", 2));
    bytes += std::string(3, char(0x1F));
    return bytes;
}

TEST(ExplorationNativesFuzz, TheWorldSeedIsWrittenHereAndSurvivesDamage)
{
    const std::string seed = qorvtest::readFuzzSeed("ExplorationNativesFuzz", "world", &WorldSeed);
    EXPECT_EQ(seed, WorldSeed());
    EXPECT_EQ(ExplorationNativesFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    qorvtest::expectDamageSurvived(seed, &ExplorationNativesFuzzOne, 7, 24);
    ControllerKindTable::Clear();
}

// The mini-game seed: every "MiniGameInteraction" native on a mini-game
// without a scene, with its arguments (unknown and known mode names, a
// 200-character mode id, the player mode "Sometimes"), none, or one too
// many, each followed by another of the mode machines' starts and steps, the
// guides' building and clearing, the frame and input steps and the
// questions. QORV_UPDATE_FUZZ_SEEDS=1 writes it again.
std::string MiniGameSeed()
{
    const char step = char(0xFC);
    std::string bytes;
    auto native = [&](int index, int shape, const std::string& operands) {
        bytes += step + std::string(1, char(index)) + char(shape) + operands;
    };
    native(3, 0x00, std::string("\x10\x00\xFE", 3));        // SetNextMode "Right" "Dial" (200 L): refused
    native(3, 0x04 | 0x20, std::string("\x01\x00\x00", 3)); // "Manipulation", then its machine starts
    native(3, 0x04, std::string("\x00\x00\x00", 3));        // a second request, refused
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < 26; ++index) {
            const int after = (index % 7) << 5;
            native(index, after, std::string(4, char(0x01)));
            native(index, 0x01 | after, "");
            native(index, 0x02 | after, std::string("\xFF\x03MG_\xFF\x09Sometimes", 14));
        }
    }
    bytes += std::string(3, char(0x1F));
    return bytes;
}

TEST(ExplorationNativesFuzz, TheMiniGameSeedIsWrittenHereAndSurvivesDamage)
{
    const std::string seed = qorvtest::readFuzzSeed("ExplorationNativesFuzz", "minigame", &MiniGameSeed);
    EXPECT_EQ(seed, MiniGameSeed());
    EXPECT_EQ(ExplorationNativesFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    qorvtest::expectDamageSurvived(seed, &ExplorationNativesFuzzOne, 7, 24);
    ControllerKindTable::Clear();
}

} // namespace
