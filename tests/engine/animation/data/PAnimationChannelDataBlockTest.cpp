// Channel data blocks: key storage, comparison, scene files in both
// encodings and damaged blocks refused.
#include "engine/animation/data/PAnimationChannelDataBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimationFixtures.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationchanneldatablocktest {

using namespace Zaviz;
using namespace animtest;

namespace {

// Replaces the first match only. If the text is not found, the ASSERT leaves the string unchanged
// and returns to the caller, which carries on after the recorded failure.
void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

} // namespace

TEST(PAnimationChannelDataBlockTest, ResizingKeepsKeysAndZeroFillsTheRest)
{
    ScopedDatabase database;
    PAnimationChannelDataBlock* block =
        makeBlock(database.get(), "spin", "Rotation", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_NE(block, nullptr);
    // A null key type keeps the one the block has and changes only the count. Going from two to
    // three rotation keys keeps the eight floats and adds four zeros.
    ASSERT_EQ(block->setKeyType(nullptr, 3), P_OK);
    EXPECT_EQ(keysOf(block), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    // The spare floats after the last key read as zeros.
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(block->getKeys()[i], 0.0f);
    // Shrinking to one key keeps the first four floats.
    ASSERT_EQ(block->setKeyType(nullptr, 1), P_OK);
    EXPECT_EQ(keysOf(block), (std::vector<float>{1, 2, 3, 4}));

    PAnimationChannelDataBlock* untyped = make<PAnimationChannelDataBlock>(database.get(), "untyped");
    // With no key type set before, null leaves the component count unknown, so the call is refused
    // and the count stays 0.
    EXPECT_EQ(untyped->setKeyType(nullptr, 2), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(untyped->getKeyCount(), 0u);
    // A one-float key type still keeps four spare floats.
    ASSERT_EQ(untyped->setKeyType(findAnimationKeyType("CameraFov"), 2), P_OK);
    EXPECT_EQ(untyped->getComponentCount(), 1u);
    // Two one-float keys and the four spare floats make the six values read here.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(untyped->getKeys()[i], 0.0f);
}

TEST(PAnimationChannelDataBlockTest, IdenticalMeansSameTypeCountAndFloats)
{
    ScopedDatabase database;
    PAnimationChannelDataBlock* base = makeBlock(database.get(), "base", "Translation", {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* label;
        const char* keyType;
        std::vector<float> keys;
        bool identical;
    } cases[] = {
        {"same", "Translation", {1, 2, 3, 4, 5, 6}, true},
        {"one float differs", "Translation", {1, 2, 3, 4, 5, 7}, false},
        {"other key type", "Scale", {1, 2, 3, 4, 5, 6}, false},
        {"fewer keys", "Translation", {1, 2, 3}, false},
    };
    int index = 0;
    // The base block has two translation keys. Each case changes one thing against it: a float,
    // the key type with the same six floats, or the count, where {1, 2, 3} is a single key that
    // matches as far as it goes.
    for (const Case& c : cases) {
        const std::string name = "other" + std::to_string(index++);
        PAnimationChannelDataBlock* other = makeBlock(database.get(), name.c_str(), c.keyType, c.keys);
        ASSERT_NE(other, nullptr) << c.label;
        EXPECT_EQ(base->isIdentical(other), c.identical) << c.label;
    }
    EXPECT_FALSE(base->isIdentical(nullptr));
}

TEST(PAnimationChannelDataBlockTest, RoundTripInBothEncodings)
{
    for (bool binary : {true, false}) {
        ScopedDatabase source("BlockSource");
        makeBlock(source.get(), "times", "Time", {0.0f, 0.5f, 2.25f});
        // Very small, very large and negative floats must survive both encodings exactly, because
        // the copy is compared with isIdentical below. The text form writes ten significant
        // digits, and nine are enough to restore a float.
        makeBlock(source.get(), "turns", "Rotation",
                  {0, 0, 0, 1, 0.25f, -0.5f, 0.75f, -1, 1e-7f, 3e7f, -2, 0});
        // A block that never got a key type must also load again, with no type and no keys.
        make<PAnimationChannelDataBlock>(source.get(), "bare");
        const std::string bytes = saveDatabase(source.get(), binary);
        ASSERT_FALSE(bytes.empty());

        ScopedDatabase copy("BlockCopy");
        ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK) << binary;
        PAnimationChannelDataBlock* times = find<PAnimationChannelDataBlock>(copy.get(), "times");
        PAnimationChannelDataBlock* turns = find<PAnimationChannelDataBlock>(copy.get(), "turns");
        PAnimationChannelDataBlock* bare = find<PAnimationChannelDataBlock>(copy.get(), "bare");
        ASSERT_TRUE(times && turns && bare) << binary;
        EXPECT_EQ(times->getKeyType(), findAnimationKeyType("Time"));
        EXPECT_EQ(keysOf(times), (std::vector<float>{0.0f, 0.5f, 2.25f}));
        // Compares blocks of two databases, so the source has to outlive the copy's checks.
        EXPECT_TRUE(turns->isIdentical(find<PAnimationChannelDataBlock>(source.get(), "turns"))) << binary;
        EXPECT_EQ(bare->getKeyType(), nullptr);
        EXPECT_EQ(bare->getKeyCount(), 0u);
    }
}

TEST(PAnimationChannelDataBlockTest, AbsentKeyTypeStoresNoKeys)
{
    ScopedDatabase source("BareSource");
    make<PAnimationChannelDataBlock>(source.get(), "bare");
    std::string text = saveDatabase(source.get(), false);
    // Without a key type there is no component count to write keys by, so the KEYS element is left
    // out altogether.
    EXPECT_EQ(text.find("<KEYS"), std::string::npos);
    // A count without a key type keeps nothing.
    replaceOnce(text, "keyCount=\"0\"", "keyCount=\"3\"");
    ScopedDatabase copy("BareCopy");
    ASSERT_EQ(loadDatabase(copy.get(), text), P_OK);
    PAnimationChannelDataBlock* bare = find<PAnimationChannelDataBlock>(copy.get(), "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getKeyCount(), 0u);
    EXPECT_EQ(bare->getKeyType(), nullptr);
}

TEST(PAnimationChannelDataBlockTest, DamagedBlocksAreRefused)
{
    ScopedDatabase source("DamageSource");
    makeBlock(source.get(), "times", "Time", {0, 1});
    // The cases below edit this text by exact match, so they depend on how the writer lays out
    // attributes, spaces and digits. A change in that layout fails in replaceOnce before the
    // loader is judged.
    const std::string good = saveDatabase(source.get(), false);
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        {"keyCount missing", "keyCount=\"2\" ", ""},
        {"negative keyCount", "keyCount=\"2\"", "keyCount=\"-2\""},
        {"keyCount past the file", "keyCount=\"2\"", "keyCount=\"2000000000\""},
        {"unknown key type", "keyType=\"Time\"", "keyType=\"Tyme\""},
        {"KEYS missing", "<KEYS >\n0.000000000e+00 1.000000000e+00 </KEYS>\n", ""},
        {"times out of order", ">\n0.000000000e+00 1.000000000e+00", ">\n1.000000000e+00 0.000000000e+00"},
        {"time not a number", ">\n0.000000000e+00 1.000000000e+00", ">\nnan 1.000000000e+00"},
    };
    // Each case starts from the undamaged text, so one fault is tested at a time. A refused block
    // must also not stay behind in the database under its name.
    for (const Case& c : cases) {
        std::string text = good;
        replaceOnce(text, c.from, c.to);
        ScopedDatabase copy("DamageCopy");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << c.label;
        EXPECT_EQ(copy->findObject("times"), nullptr) << c.label;
    }

    // Every cut of the binary file is refused.
    const std::string binary = saveDatabase(source.get(), true);
    // The cut runs from the empty file to one byte short of the whole. Only a result other than
    // P_OK is asked for, as the error may depend on where the file ends.
    for (size_t cut = 0; cut < binary.size(); ++cut) {
        ScopedDatabase copy("CutCopy");
        EXPECT_NE(loadDatabase(copy.get(), binary.substr(0, cut)), P_OK) << cut;
    }
}

} // namespace panimationchanneldatablocktest
