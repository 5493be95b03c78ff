// The step-group save fuzz target over its seeds, made here by the project's
// serializer, and over every cut and inverted byte of the first one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "game/components/manager/CComponentManager.h"
#include "tests/support/FuzzDamage.h"

// Takes one whole save buffer and returns 0 for the seeds and for empty input.
int ComponentSaveFuzzOne(const uint8_t* data, size_t size);

namespace {

using Writer = std::function<bool(KdSerializer&)>;

// A buffer of sectionCount sections filled by the writer, cut to its used size.
std::string Buffer(uint32_t sectionCount, const Writer& writer)
{
    // Zeroed scratch space, larger than the seeds need; the unused tail is cut off below.
    std::vector<uint8_t> bytes(16 * 1024, 0);
    KdSerializer serializer(8, 256, 0, 128);
    EXPECT_TRUE(serializer.BeginWrite(bytes.data(), uint32_t(bytes.size()), sectionCount, 2048));
    EXPECT_TRUE(writer(serializer));
    EXPECT_TRUE(serializer.EndWrite());
    uint32_t used = 0;
    // The used size is a 32-bit value at byte offset 4 of the buffer. It is read after EndWrite,
    // when the buffer is finished, and copied with memcpy so that no alignment is assumed.
    std::memcpy(&used, bytes.data() + 4, sizeof used);
    return std::string(bytes.begin(), bytes.begin() + used);
}

// Objects "test" of a step of each kind with every result field, in order.
bool WriteSteps(KdSerializer& serializer, const char* name, uint32_t count, const std::string& text)
{
    // A null section skips the loop and makes the function return false, which fails the
    // expectation in Buffer.
    KdSerializerSection* section = serializer.BeginSection(name, count);
    for (uint32_t i = 0; section && i < count; ++i) {
        KdSerializerObject* object = section->AddObject("test");
        // The status cycles through -2, -1, 0 and 1 as i grows, so i = 5 gives 5 % 4 - 2 = -1.
        if (!object || !object->WriteInt("Status", int32_t(i % 4) - 2) ||
            !object->WriteInt("Result", int32_t(i)))
            return false;
        for (int index = 0; index < 4; ++index) {
            const std::string str = "StrResult_0" + std::to_string(index);
            const std::string flag = "BoolResult_0" + std::to_string(index);
            // One of the four flags is true in each object, the one at i % 4: for i = 6 that is
            // BoolResult_02.
            if (!object->WriteString(str.c_str(), text.c_str()) ||
                !object->WriteBool(flag.c_str(), uint32_t(index) == i % 4))
                return false;
        }
        if (!object->WriteFloat("PosX", float(i)) || !object->WriteFloat("PosY", -float(i)) ||
            !object->WriteBool("IsValidated", i % 2 == 0))
            return false;
    }
    return section != nullptr;
}

std::string Groups()
{
    // Two sections in one buffer, a long one of 21 objects and a short one of 3, so a reader meets
    // groups of different length.
    return Buffer(2, [](KdSerializer& serializer) {
        return WriteSteps(serializer, "Main", 21, "Knife") && WriteSteps(serializer, "Short", 3, "Rope");
    });
}

std::string LongTexts()
{
    // Six objects with four texts of 254 characters make 6096 characters of text, which still fits
    // the 16 KB buffer.
    return Buffer(
        1, [](KdSerializer& serializer) { return WriteSteps(serializer, "Long", 6, std::string(254, 'L')); });
}

// Every field with another type than its reader's, and in reverse order.
std::string WrongTypes()
{
    return Buffer(1, [](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Wrong", 2);
        KdSerializerObject* first = section->AddObject("test");
        if (!first || !first->WriteBool("IsValidated", true) || !first->WriteString("PosY", "up") ||
            !first->WriteBool("PosX", true) || !first->WriteInt("StrResult_00", 5) ||
            !first->WriteString("BoolResult_00", "yes") || !first->WriteString("Result", "one") ||
            !first->WriteFloat("Status", 1.0f))
            return false;
        // This object has a sound status under another name than "test", and lacks the remaining
        // fields.
        KdSerializerObject* second = section->AddObject("other");
        return second && second->WriteInt("Status", 1);
    });
}

TEST(ComponentSaveFuzz, SeedsAndTheirDamageLeaveNothingTaken)
{
    // The writer is handed over with the seed's name, so the seed can be made from it.
    const std::string groups = qorvtest::readFuzzSeed("ComponentSaveFuzz", "groups", &Groups);
    const std::string longTexts = qorvtest::readFuzzSeed("ComponentSaveFuzz", "long-texts", &LongTexts);
    const std::string wrongTypes = qorvtest::readFuzzSeed("ComponentSaveFuzz", "wrong-types", &WrongTypes);
    for (const std::string& seed : {groups, longTexts, wrongTypes}) {
        ASSERT_FALSE(seed.empty());
        std::vector<uint8_t> bytes(seed.begin(), seed.end());
        EXPECT_EQ(ComponentSaveFuzzOne(bytes.data(), bytes.size()), 0);
        // The entry must take down the manager it may have created; a singleton left over would
        // carry its state into the next input.
        EXPECT_EQ(CComponentManager::GetInstance(), nullptr);
    }
    // A null pointer with size 0 is valid input and must not be read.
    EXPECT_EQ(ComponentSaveFuzzOne(nullptr, 0), 0);
    // Two of the seeds are damaged; the long texts are run whole only. The larger numbers for the
    // groups seed go with its much larger size.
    qorvtest::expectDamageSurvived(wrongTypes, &ComponentSaveFuzzOne, 11);
    qorvtest::expectDamageSurvived(groups, &ComponentSaveFuzzOne, 97, 32);
}

} // namespace
