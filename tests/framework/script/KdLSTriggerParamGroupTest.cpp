/*
 * Checks a fixed group of eight trigger parameters, each holding a type name together with a
 * number, a text or an object pointer. The tests write through the typed setters and read back
 * through GetTriggerParam, first for plain storage, then at the limits of index, count and text
 * length. The last one assigns one group to another: the count decides which parameters are
 * copied, and the pending trigger, instance and machine go along with them.
 */
#include "framework/script/KdLSTriggerParamGroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The using-declaration in the public part lets the copy test call SetPending directly.
class PendingGroup : public KdLSTriggerParamGroup {
public:
    using KdLSTriggerParamGroup::SetPending;
};

// Returns a std::string so that EXPECT_EQ compares text and not pointers. The index must be within
// 0 to 7, since GetTriggerParam gives null outside it.
std::string TypeOf(const KdLSTriggerParamGroup& group, int32_t index)
{
    return group.GetTriggerParam(index)->m_typeName.GetText();
}

TEST(KdLSTriggerParamGroupTest, SettersKeepTheTypeAndTheValue)
{
    KdLSTriggerParamGroup group;
    EXPECT_EQ(group.GetTriggerParamCount(), 0);
    int object = 0;
    group.SetTriggerParamString(0, "text");
    group.SetTriggerParamInt(1, -3);
    group.SetTriggerParamFloat(2, 1.5f);
    group.SetTriggerParamBool(3, true);
    group.SetTriggerParamObject(4, "Item", &object);
    EXPECT_EQ(TypeOf(group, 0), "string");
    EXPECT_STREQ(group.GetTriggerParam(0)->m_text.GetText(), "text");
    EXPECT_EQ(TypeOf(group, 1), "int");
    EXPECT_EQ(group.GetTriggerParam(1)->m_value, -3);
    EXPECT_EQ(TypeOf(group, 2), "float");
    float value = 0.0f;
    // A float is kept as its bit pattern in the integer m_value, so it is copied out bytewise; a
    // cast would convert the pattern as a number.
    std::memcpy(&value, &group.GetTriggerParam(2)->m_value, sizeof(value));
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(TypeOf(group, 3), "bool");
    EXPECT_EQ(group.GetTriggerParam(3)->m_value, 1);
    EXPECT_EQ(TypeOf(group, 4), "Item");
    EXPECT_EQ(group.GetTriggerParam(4)->m_object, &object);
}

TEST(KdLSTriggerParamGroupTest, OutOfRangeIndicesCountsAndTextsAreBounded)
{
    KdLSTriggerParamGroup group;
    // Refused indices are reported on stderr, so capturing has to start before the first bad call.
    testing::internal::CaptureStderr();
    group.SetTriggerParamInt(8, 1);
    group.SetTriggerParamString(-1, "x");
    // Counts are clamped instead of refused: 9 becomes 8 and -2 becomes 0.
    group.SetTriggerParamCount(9);
    EXPECT_EQ(group.GetTriggerParamCount(), 8);
    group.SetTriggerParamCount(-2);
    EXPECT_EQ(group.GetTriggerParamCount(), 0);
    std::string longText(600, 'a');
    // The count is 0 at this point, yet index 7 is accepted: setters are bound by the capacity of
    // eight, not by the count. The 600 characters are cut to 511.
    group.SetTriggerParamString(7, longText.c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("parameter 8 ignored"), std::string::npos);
    EXPECT_NE(log.find("parameter -1 ignored"), std::string::npos);
    EXPECT_EQ(group.GetTriggerParam(8), nullptr);
    EXPECT_EQ(group.GetTriggerParam(7)->m_text.GetLength(), 511);
}

TEST(KdLSTriggerParamGroupTest, CopiesTakeTheCountedParametersWithTheirTypesAndThePendingTrigger)
{
    PendingGroup source;
    int object = 0;
    source.SetTriggerParamCount(3);
    source.SetTriggerParamString(0, "a");
    source.SetTriggerParamFloat(1, 2.0f);
    source.SetTriggerParamObject(2, "Item", &object);
    // Lies past the count of 3, and setting it does not raise the count, so the copy must not
    // receive the 99.
    source.SetTriggerParamInt(3, 99);
    // The three pointers only need to be recognisable. They all carry the address of a local int
    // and are compared, never dereferenced.
    auto* trigger = reinterpret_cast<const KdLSTriggerDef*>(&object);
    auto* instance = reinterpret_cast<KdLSInstance*>(&object);
    auto* machine = reinterpret_cast<KdLSVirtualMachine*>(&object);
    source.SetPending(trigger, instance, machine);

    // The copy had other types before: each counted parameter takes its source's.
    KdLSTriggerParamGroup copy;
    copy.SetTriggerParamInt(0, 5);
    copy.SetTriggerParamString(1, "old");
    copy = source;
    EXPECT_EQ(copy.GetTriggerParamCount(), 3);
    EXPECT_EQ(TypeOf(copy, 0), "string");
    EXPECT_STREQ(copy.GetTriggerParam(0)->m_text.GetText(), "a");
    EXPECT_EQ(TypeOf(copy, 1), "float");
    EXPECT_EQ(copy.GetTriggerParam(1)->m_value, source.GetTriggerParam(1)->m_value);
    EXPECT_EQ(TypeOf(copy, 2), "Item");
    EXPECT_EQ(copy.GetTriggerParam(2)->m_object, &object);
    EXPECT_NE(copy.GetTriggerParam(3)->m_value, 99) << "parameters past the count are not copied";
    EXPECT_EQ(copy.GetPendingTrigger(), trigger);
    EXPECT_EQ(copy.GetPendingInstance(), instance);
    EXPECT_EQ(copy.GetPendingMachine(), machine);
}

} // namespace
