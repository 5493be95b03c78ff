/*
 * Checks name hashing, the data type table and the animation key type registry against fixed
 * values and against each other. The counted, terminated, seeded, compile-time and zero-refusing
 * ways of hashing must agree on the same bytes. Both registries are searched by name and by index,
 * and the two routes must lead to the same object. Registrations outlive a single test, so the
 * tests take out the extra entries they add, and the key type tests register the builtin set
 * themselves before they look anything up.
 */
#include "engine/core/datatypes/PDataTypeInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/datatypes/PHashName.h"

using namespace Zaviz;

TEST(PHashNameTest, HashIgnoresCaseAndHonoursLength)
{
    // A length of 0 means "read up to the terminator", so lengths 0 and 3 agree for "abc". The
    // literal value pins the hash function itself, which comparisons between two calls could not
    // do.
    EXPECT_EQ(hashName("abc", 0), 70904859u);
    EXPECT_EQ(hashName("ABC", 0), hashName("abc", 0));
    EXPECT_EQ(hashName("abc", 3), hashName("abc", 0));
    EXPECT_NE(hashName("ab\0c", 4), hashName("abc", 0)) << "zero bytes count with an explicit length";
    EXPECT_EQ(hashName("", 0), kHashNameSeed);
    // Continuing from an earlier hash gives the hash of the whole text.
    EXPECT_EQ(hashNameWithSeed("Cd", hashName("ab", 0), 0), hashName("abcd", 0));
    // The compile-time form gives the same values.
    static_assert(hashNameConstant("abc") == 70904859u);
    EXPECT_EQ(hashNameConstant("objectBeingLoaded"), hashName("objectBeingLoaded", 0));
    EXPECT_EQ(hashNameConstant(""), kHashNameSeed);
    // Every length, counted or up to the terminator, gives the step-by-step
    // value.
    const std::string text = "A_long name/with:Every#kind of Byte 0123456789~";
    for (size_t length = 0; length <= text.size(); ++length) {
        // The seed alone is the expected hash at length 0. From there each byte is folded in one
        // at a time, as a plain reference for the real function.
        uint32_t expected = 99u;
        for (size_t i = 0; i < length; ++i)
            expected = hashNameStep(expected, uint8_t(text[i]));
        // The copy ends in a terminator right after the wanted bytes, which the call with length 0
        // needs in order to stop there.
        const std::string part = text.substr(0, length);
        EXPECT_EQ(hashNameWithSeed(part.c_str(), 99u, 0), expected) << length;
        // A count of 0 would be taken as "up to the terminator" and hash the whole text, so the
        // counted form is left out for the empty prefix.
        if (length > 0) {
            EXPECT_EQ(hashNameWithSeed(text.data(), 99u, uint32_t(length)), expected) << length;
        }
    }
}

// hashNameWithoutZero gives hashName of every length (each name in a block
// of exactly its size, so that a read past it is caught), bytes of every
// value included, and refuses a zero byte wherever it stands, the hash left
// as it was.
TEST(PHashNameTest, HashWithoutZeroGivesTheHashOrRefusesAZeroByte)
{
    // Starts at 1 because the vector has no terminator: hashName with a length of 0 would run past
    // its end.
    for (uint32_t length = 1; length <= 41; ++length) {
        std::vector<uint8_t> name(length);
        // The remainder is 0 to 254, so adding 1 keeps every byte within 1 to 255 and no zero
        // slips in. For length 41 and i = 1, 97 + 533 = 630, 630 % 255 = 120, and the byte is 121.
        for (uint32_t i = 0; i < length; ++i)
            name[i] = uint8_t(1 + (i * 97 + length * 13) % 255);
        uint32_t hash = 0;
        ASSERT_TRUE(hashNameWithoutZero(name.data(), length, &hash)) << length;
        EXPECT_EQ(hash, hashName(name.data(), length)) << length;
        for (uint32_t at = 0; at < length; ++at) {
            std::vector<uint8_t> zeroed = name;
            zeroed[at] = 0;
            // An arbitrary marker: if a refused call wrote even a partial hash, the value would no
            // longer be 12345.
            uint32_t untouched = 12345u;
            EXPECT_FALSE(hashNameWithoutZero(zeroed.data(), length, &untouched)) << length << " " << at;
            EXPECT_EQ(untouched, 12345u) << length << " " << at;
        }
    }
    const std::string bench = "node000123";
    uint32_t hash = 0;
    ASSERT_TRUE(hashNameWithoutZero(bench.data(), uint32_t(bench.size()), &hash));
    EXPECT_EQ(hash, hashName(bench.c_str(), 0));
    EXPECT_FALSE(hashNameWithoutZero(bench.data(), 0, &hash)) << "an empty name";
}

TEST(PDataTypeInfoTest, BuiltinRowsByIndexAndName)
{
    // elementSize is componentSize times componentCount, so ushort3 has 2 * 3 = 6. componentType
    // is itself a type index: float4 and float4x4 both give 0, the row of float, while char and
    // NULL give their own row.
    const struct {
        const char* name;
        uint32_t index;
        int16_t componentSize;
        uint16_t componentCount;
        uint32_t elementSize;
        uint32_t componentType;
    } cases[] = {
        {"float", 0, 4, 1, 4, 0},      {"float4", 3, 4, 4, 16, 0},     {"ushort3", 14, 2, 3, 6, 12},
        {"char", 28, 1, 1, 1, 28},     {"float4x4", 30, 4, 16, 64, 0}, {"11_11_10", 31, 4, 1, 4, 4},
        {"shortun4", 35, 2, 4, 8, 32}, {"NULL", 36, 0, 1, 0, 36},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getDataTypeIndex(c.name), c.index) << c.name;
        const PDataTypeInfo* info = getDataTypeInfo(c.index);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_STREQ(info->name, c.name);
        EXPECT_EQ(info->componentSize, c.componentSize) << c.name;
        EXPECT_EQ(info->componentCount, c.componentCount) << c.name;
        EXPECT_EQ(info->elementSize, c.elementSize) << c.name;
        EXPECT_EQ(info->componentType, c.componentType) << c.name;
        EXPECT_EQ(info->index, c.index) << c.name;
    }
    for (uint32_t i = 0; i < kBuiltinDataTypeCount; ++i)
        EXPECT_EQ(getDataTypeInfo(i)->elementSize,
                  uint32_t(getDataTypeInfo(i)->componentSize) * getDataTypeInfo(i)->componentCount);
    // Lookup by name is case-sensitive, unlike hashName, so "Float" is not found. The cast lets
    // the list deduce one element type; a bare nullptr would not compile here.
    for (const char* unknown : {"char2", "Float", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(getDataTypeIndex(unknown), kNoDataType);
    // 37 lies between the last builtin row, 36, and the first registered number, 38. The check on
    // 38 holds as long as no type is registered under it when this test runs.
    for (uint32_t none : {37u, 38u, uint32_t(-1)})
        EXPECT_EQ(getDataTypeInfo(none), nullptr) << int32_t(none);
}

TEST(PDataTypeInfoTest, RegisteredTypesAreNumberedFrom38)
{
    static const PDataTypeInfo custom = {"custom3", 4, 3, 12, 0, 0};
    // The index starts at 0 and registration writes the assigned number into the node. The node is
    // a local, so it is unregistered before the test returns.
    PRegisteredDataType node{nullptr, 0, &custom};
    ASSERT_EQ(registerDataType(&node), 0);
    // At least, not equal, so that types registered earlier do not break the test.
    EXPECT_GE(node.index, kFirstRegisteredDataType);
    EXPECT_EQ(getDataTypeIndex("custom3"), node.index);
    EXPECT_EQ(getDataTypeInfo(node.index), &custom);
    EXPECT_EQ(unregisterDataType(&node), 0);
    // Removing a node that is no longer registered is reported as 19 and does no more than that.
    EXPECT_EQ(unregisterDataType(&node), 19);
    EXPECT_EQ(getDataTypeIndex("custom3"), kNoDataType);
}

TEST(PAnimationKeyTypeTest, BuiltinKeyTypesRegisterOnceAndAreFoundByExactName)
{
    ASSERT_EQ(registerBuiltinAnimationKeyTypes(), 0);
    ASSERT_EQ(registerBuiltinAnimationKeyTypes(), 0) << "a second engine start passes over them";
    const struct {
        const char* name;
        uint32_t index;
        uint32_t components;
        uint32_t flags;
    } cases[] = {
        {"Time", 0, 1, 0},
        {"Rotation", 1, 4, 1},
        {"Translation", 2, 3, 4},
        {"Scale", 3, 3, 2},
        {"ShaderInstanceTextureParameter", 6, 1, 8},
        {"CameraBottom", 14, 1, 0},
        {"MorphTargetWeight3", 17, 3, 0},
        {"UserAttributeInt", 20, 1, 8},
        {"ShaderParameterObjectFloatParameter", 24, 1, 0},
    };
    for (const auto& c : cases) {
        const PAnimationKeyType* keyType = findAnimationKeyType(c.name);
        ASSERT_NE(keyType, nullptr) << c.name;
        EXPECT_EQ(keyType, getBuiltinAnimationKeyType(c.index)) << c.name;
        EXPECT_EQ(keyType->getComponentCount(), c.components) << c.name;
        EXPECT_EQ(keyType->getFlags(), c.flags) << c.name;
    }
    // Lookup by index finds registered key types, so this loop depends on the registration at the
    // top of the test.
    for (uint32_t i = 0; i < kBuiltinKeyTypeCount; ++i) {
        EXPECT_EQ(getBuiltinAnimationKeyType(i)->getIndex(), i);
        EXPECT_EQ(getAnimationKeyTypeByIndex(i), getBuiltinAnimationKeyType(i));
    }
    EXPECT_GE(getAnimationKeyTypeCount(), kBuiltinKeyTypeCount);
    EXPECT_EQ(findAnimationKeyType("rotation"), nullptr);
    EXPECT_EQ(findAnimationKeyType(nullptr), nullptr);
}

TEST(PAnimationKeyTypeTest, NamelessAndDuplicateRegistrationsAreRefused)
{
    ASSERT_EQ(registerBuiltinAnimationKeyTypes(), 0);
    PAnimationKeyType duplicate("Rotation", 4, 1);
    // A name already taken gives 18, and the next check shows that the first holder of the name
    // stays in place.
    EXPECT_EQ(registerAnimationKeyType(&duplicate), 18);
    EXPECT_EQ(findAnimationKeyType("Rotation"), getBuiltinAnimationKeyType(1));
    PAnimationKeyType nameless(nullptr, 1, 0);
    EXPECT_EQ(registerAnimationKeyType(&nameless), 17);

    PAnimationKeyType extra("TestExtraKey", 2, 0);
    // The number is assigned on construction, before any registration. The count therefore already
    // covers it while lookup by index still gives null, so code that walks indices up to the count
    // must expect null entries.
    EXPECT_GE(extra.getIndex(), kBuiltinKeyTypeCount) << "the engine's 25 keep 0 to 24";
    EXPECT_GT(getAnimationKeyTypeCount(), extra.getIndex());
    EXPECT_EQ(getAnimationKeyTypeByIndex(extra.getIndex()), nullptr) << "not registered yet";
    EXPECT_EQ(registerAnimationKeyType(&extra), 0);
    EXPECT_EQ(findAnimationKeyType("TestExtraKey"), &extra);
    EXPECT_EQ(getAnimationKeyTypeByIndex(extra.getIndex()), &extra);
    // The registry hands back the address of this local object, so it has to be taken out before
    // the object goes out of scope.
    EXPECT_EQ(unregisterAnimationKeyType(&extra), 0);
    EXPECT_EQ(findAnimationKeyType("TestExtraKey"), nullptr);
}
