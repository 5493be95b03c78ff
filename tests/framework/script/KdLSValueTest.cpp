/*
 * Checks the static helpers of KdLSValue on raw 32-bit words: counted assignment, type codes,
 * truth and validity tests, and conversion to text. A word does not say what it holds, so the
 * calls are told by a type name or by flags how to read it. Where a word is a handle, a small
 * machine is built and FakeInstances is bound to it, which shows each instance's count and whether
 * it is still alive.
 */
#include "framework/script/KdLSValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/script/KdLSVirtualMachine.h"
#include "tests/framework/script/FakeInstances.h"

namespace {

TEST(KdLSValueTest, AssignAddsTheNewReferenceBeforeReleasingTheOld)
{
    KdLSVirtualMachine vm(4, 4, 4, 4, 4, false);
    qorvtest::FakeInstances instances(vm);
    int32_t a = instances.CreateInstance("Thing");
    int32_t b = instances.CreateInstance("Thing");
    int32_t word = KdLSInvalidHandle;

    // The place starts with the invalid handle, so this store has nothing to release and just
    // counts "a".
    KdLSValue::Assign(word, a, true, false, &vm);
    EXPECT_EQ(instances.At(a).references, 1);
    // Assigning the object the place already holds keeps it alive and counted once.
    KdLSValue::Assign(word, a, true, false, &vm);
    EXPECT_EQ(instances.At(a).references, 1);
    EXPECT_TRUE(instances.At(a).alive);

    // Replacing "a" takes its last reference, which ends it, while the count of "b" goes from 0 to
    // 1.
    KdLSValue::Assign(word, b, true, false, &vm);
    EXPECT_FALSE(instances.At(a).alive);
    EXPECT_EQ(instances.At(b).references, 1);
    KdLSValue::Assign(word, KdLSInvalidHandle, true, false, &vm);
    EXPECT_FALSE(instances.At(b).alive);

    // Primitive or unmanaged assignments never count.
    int32_t number = 7;
    KdLSValue::Assign(number, 0, true, true, &vm);
    KdLSValue::Assign(number, 1, false, false, &vm);
    EXPECT_EQ(number, 1);
}

TEST(KdLSValueTest, TypeCodesAndBooleans)
{
    EXPECT_EQ(KdLSValue::GetTypeCode("bool"), KdLSValueType_Bool);
    EXPECT_EQ(KdLSValue::GetTypeCode("float"), KdLSValueType_Float);
    EXPECT_EQ(KdLSValue::GetTypeCode("int"), KdLSValueType_Int);
    EXPECT_EQ(KdLSValue::GetTypeCode("address"), KdLSValueType_Address);
    EXPECT_EQ(KdLSValue::GetTypeCode("string"), KdLSValueType_Object);
    EXPECT_TRUE(KdLSValue::GetBool(1));
    // Truth is not C++'s "anything but zero": 1 reads as true and 2 does not.
    EXPECT_FALSE(KdLSValue::GetBool(2));
    // As a signed word 0xC4653601 is -999999999.
    EXPECT_TRUE(KdLSValue::IsInvalid(int32_t(0xC4653601u)));
}

TEST(KdLSValueTest, ToTextPrintsPrimitivesOnly)
{
    float half = 0.5f;
    int32_t halfBits;
    // A float is kept in the word as its bits. Converting 0.5 to an integer would give 0, so the
    // bits are copied.
    std::memcpy(&halfBits, &half, sizeof(halfBits));
    struct Case {
        int32_t word;
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {-12, "int", "-12"}, {halfBits, "float", "0.500000"},
        {1, "bool", "true"}, {0, "bool", "false"},
        {5, "address", ""},  {5, "Thing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The buffer starts filled, so a type without a text has to write an empty string; leaving
        // the buffer alone would fail.
        char buffer[KdLSDisplayTextSize] = "junk";
        KdLSValue::ToText(c.word, c.type, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(KdLSValueTest, ToDisplayTextCutsLongStringsAt62Characters)
{
    KdLSVirtualMachine vm(4, 4, 4, 4, 4, false);
    qorvtest::FakeInstances instances(vm);
    char buffer[KdLSDisplayTextSize];
    struct Case {
        size_t length;
        std::string shown;
    };
    // The dot comes as soon as the length reaches 62, even when no letter is lost.
    const Case cases[] = {
        {61, std::string(61, 'a')},
        {62, std::string(62, 'a') + "."},
        {100, std::string(62, 'a') + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        int32_t handle = instances.CreateInstance("string");
        instances.At(handle).string->Assign(std::string(c.length, 'a').c_str());
        KdLSValue::ToDisplayText(handle, "string", false, buffer, sizeof(buffer), &vm);
        EXPECT_EQ(std::string(buffer), c.shown);
    }
    KdLSValue::ToDisplayText(KdLSInvalidHandle, "string", false, buffer, sizeof(buffer), &vm);
    EXPECT_STREQ(buffer, "<Invalid>");
    KdLSValue::ToDisplayText(instances.CreateInstance("Thing"), "Thing", false, buffer, sizeof(buffer), &vm);
    EXPECT_STREQ(buffer, "<Object>");
    KdLSValue::ToDisplayText(3, "int", true, buffer, sizeof(buffer), &vm);
    EXPECT_STREQ(buffer, "3");
}

} // namespace
