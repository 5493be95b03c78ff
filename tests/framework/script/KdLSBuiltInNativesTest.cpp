/*
 * Checks the natives of the Math, Convert and string classes by calling them as a host would and
 * comparing results written as text. Call does the common work: it makes an instance, sets its
 * text if it is a string, calls the method, takes off at most one result and requires the stack to
 * be back at its old level. The table test feeds Call one row at a time and also watches the
 * number of live instances, so a native that keeps a reference fails there. Further tests cover
 * random ranges, rebinding a native by name, and strings written to and read from a save buffer.
 */
#include "framework/script/KdLSBuiltInNatives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/KdRandom.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::Arg;

struct NativeCase {
    const char* label;
    const char* className;
    // The text of the "string" the method is called on.
    const char* self;
    const char* method;
    std::vector<Arg> args;
    // The type and value as PopAsText writes them, or "none" where the method leaves nothing on
    // the stack. Null stands for the one result that is built in the loop, a string of 127
    // letters.
    const char* result;
    // The text of that "string" afterwards.
    const char* selfAfter;
};

class NativesTest : public ::testing::Test {
protected:
    // The pack declares only an unused class. Math, Convert and string can still be created by
    // name, so they do not come from the pack.
    void SetUp() override { ASSERT_TRUE(vm.LoadSource("class Empty\nend\n")); }

    // Calls the native on a new instance of the class and returns its result.
    std::string Call(const char* className, const char* self, const char* method,
                     const std::vector<Arg>& args, std::string* selfAfter = nullptr)
    {
        // Each call gets its own instance, so no text or count carries over from one row to the
        // next.
        int32_t handle = vm.CreateInstance(className);
        KdLSInstance* instance = vm.GetInstance(handle);
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return "no instance";
        // This reference keeps the instance alive through the call; the Release at the end gives
        // it back.
        instance->AddRef();
        // GetString gives null for an instance that is no string, so self has no effect for Math
        // and Convert.
        if (KdLSString* text = vm.GetString(handle))
            text->Assign(self);
        // The level before the arguments go on. Anything above it after the call is taken as the
        // result, and one pop must then reach this level again, so a native that leaves an
        // argument behind or takes a cell too many fails.
        int32_t top = vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(vm, instance, method, args));
        std::string result = vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(vm) : "none";
        EXPECT_EQ(vm.GetValueStack().GetTop(), top);
        // The text is copied out before the Release below, which may drop the last reference to
        // the string.
        if (selfAfter && vm.GetString(handle))
            *selfAfter = vm.GetString(handle)->GetText();
        instance->Release(&vm);
        return result;
    }

    qorvtest::RunningMachine vm;
};

TEST_F(NativesTest, AStringAppendsItself)
{
    // The string is both the object called and the argument, so 20 letters become 40 while the
    // source of the copy is the buffer being replaced.
    int32_t handle = vm.CreateInstance("string");
    KdLSInstance* instance = vm.GetInstance(handle);
    ASSERT_NE(instance, nullptr);
    instance->AddRef();
    // Long enough that the doubled text needs a new buffer.
    vm.GetString(handle)->Assign("abcdefghijklmnopqrst");
    // The argument is the string itself: its text is read as it grows.
    KdLSValueStack& stack = vm.GetValueStack();
    stack.PushObject(instance);
    // The argument count goes on last, above the arguments.
    stack.PushInt(1);
    ASSERT_TRUE(instance->CallMethod("operator+=", &vm));
    EXPECT_STREQ(vm.GetString(handle)->GetText(), "abcdefghijklmnopqrstabcdefghijklmnopqrst");
    // The stack's reference to the argument has been given back and only the AddRef above is left.
    EXPECT_EQ(instance->GetReferenceCount(), 1);
    instance->Release(&vm);
}

TEST_F(NativesTest, BuiltInNativesGiveTheirResults)
{
    // Longer than the 127 letters SubString gives at most, so the cut shows. It must outlive the
    // table, whose rows keep pointers into it.
    const std::string longText(200, 'a');
    // Rounding differs by method: Floor takes -1.5 to -2, FloatToInt takes it to -1. Mod keeps the
    // sign of the dividend, so -7 by 3 leaves -1. Values beyond the range end at its nearest
    // limit, and NaN gives 0. The lowest int by -1 has a row of its own because that division
    // overflows in C++.
    const NativeCase cases[] = {
        {"Mod", "Math", "", "Mod", {Arg::I(7), Arg::I(3)}, "int 1", ""},
        {"Mod follows the dividend's sign", "Math", "", "Mod", {Arg::I(-7), Arg::I(3)}, "int -1", ""},
        {"Mod of the lowest int by -1",
         "Math",
         "",
         "Mod",
         {Arg::I(-2147483647 - 1), Arg::I(-1)},
         "int 0",
         ""},
        {"RandomSelect of 1", "Math", "", "RandomSelect", {Arg::I(1)}, "int 0", ""},
        {"RandomBetween equal bounds",
         "Math",
         "",
         "RandomBetween",
         {Arg::F(2.0f), Arg::F(2.0f)},
         "float 2",
         ""},
        {"Floor", "Math", "", "Floor", {Arg::F(-1.5f)}, "int -2", ""},
        {"Floor beyond the int range", "Math", "", "Floor", {Arg::F(1e30f)}, "int 2147483647", ""},
        {"Floor of NaN", "Math", "", "Floor", {Arg::F(std::nanf(""))}, "int 0", ""},
        {"Abs", "Math", "", "Abs", {Arg::F(-2.5f)}, "float 2.5", ""},
        {"MinInt", "Math", "", "MinInt", {Arg::I(2), Arg::I(5)}, "int 2", ""},
        {"MaxInt", "Math", "", "MaxInt", {Arg::I(2), Arg::I(5)}, "int 5", ""},
        {"MinFloat takes b on a tie", "Math", "", "MinFloat", {Arg::F(0.0f), Arg::F(-0.0f)}, "float -0", ""},
        {"MaxFloat takes b on a tie", "Math", "", "MaxFloat", {Arg::F(-0.0f), Arg::F(0.0f)}, "float 0", ""},
        {"IntToString", "Convert", "", "IntToString", {Arg::I(-12)}, "string \"-12\"", ""},
        {"FloatToString", "Convert", "", "FloatToString", {Arg::F(1.5f)}, "string \"1.500000\"", ""},
        {"BoolToString", "Convert", "", "BoolToString", {Arg::B(true)}, "string \"true\"", ""},
        {"IntToFloat", "Convert", "", "IntToFloat", {Arg::I(3)}, "float 3", ""},
        {"FloatToInt truncates", "Convert", "", "FloatToInt", {Arg::F(-1.5f)}, "int -1", ""},
        {"FloatToInt beyond the int range",
         "Convert",
         "",
         "FloatToInt",
         {Arg::F(-3e9f)},
         "int -2147483648",
         ""},
        {"SubString to the end",
         "string",
         "abcdef",
         "SubString",
         {Arg::I(2), Arg::I(-1)},
         "string \"cdef\"",
         "abcdef"},
        {"SubString inside",
         "string",
         "abcdef",
         "SubString",
         {Arg::I(1), Arg::I(2)},
         "string \"bc\"",
         "abcdef"},
        {"SubString at most 127",
         "string",
         longText.c_str(),
         "SubString",
         {Arg::I(0), Arg::I(-1)},
         nullptr,
         longText.c_str()},
        {"Replace", "string", "abcdef", "Replace", {Arg::I(1), Arg::I(2), Arg::T("XYZ")}, "none", "aXYZdef"},
        {"Replace at the end",
         "string",
         "abc",
         "Replace",
         {Arg::I(3), Arg::I(0), Arg::T("d")},
         "none",
         "abcd"},
        {"operator+", "string", "ab", "operator+", {Arg::T("cd")}, "string \"abcd\"", "ab"},
        {"operator+=", "string", "ab", "operator+=", {Arg::T("cd")}, "none", "abcd"},
        {"operator==", "string", "ab", "operator==", {Arg::T("ab")}, "bool true", "ab"},
        {"operator!=", "string", "ab", "operator!=", {Arg::T("ab")}, "bool false", "ab"},
        {"Find", "string", "abcdef", "Find", {Arg::T("cd")}, "bool true", "abcdef"},
        {"Find misses", "string", "abc", "Find", {Arg::T("x")}, "bool false", "abc"},
        {"ToInt", "string", "42", "ToInt", {}, "int 42", "42"},
        {"ToInt beyond the int range", "string", "99999999999", "ToInt", {}, "int 2147483647", "99999999999"},
        {"ToInt of no number", "string", "x", "ToInt", {}, "int 0", "x"},
        {"ToFloat", "string", "2.5", "ToFloat", {}, "float 2.5", "2.5"},
        {"ToFloat beyond the float range", "string", "1e100", "ToFloat", {}, "float 3.40282e+38", "1e100"},
        {"ToBool", "string", "true", "ToBool", {}, "bool true", "true"},
        {"ToBool of another text", "string", "yes", "ToBool", {}, "bool false", "yes"},
        {"PrintInt", "string", "old", "PrintInt", {Arg::I(7)}, "none", "7"},
        {"PrintFloat", "string", "old", "PrintFloat", {Arg::F(0.5f)}, "none", "0.500000"},
        {"GetLength", "string", "abc", "GetLength", {}, "int 3", "abc"},
    };
    // Taken before the first row and compared after each one, so a leak is reported under the
    // label of the row that caused it.
    const int32_t liveBefore = vm.GetInstancePool().CountLive();
    for (const NativeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string selfAfter;
        std::string result = Call(c.className, c.self, c.method, c.args, &selfAfter);
        // The braceless if and else each hold one EXPECT_EQ; a second statement in either branch
        // needs braces.
        if (c.result)
            EXPECT_EQ(result, c.result);
        else
            EXPECT_EQ(result, "string \"" + std::string(127, 'a') + "\"");
        // Call fills selfAfter only for strings, so the other rows have nothing to compare.
        if (std::string(c.className) == "string") {
            EXPECT_EQ(selfAfter, c.selfAfter);
        }
        // Arguments and results were all released.
        EXPECT_EQ(vm.GetInstancePool().CountLive(), liveBefore);
    }
}

TEST_F(NativesTest, RandomNativesStayInTheirRange)
{
    // A fixed seed makes a failure repeat on the next run.
    SeedRandom(7);
    for (int i = 0; i < 200; ++i) {
        std::string select = Call("Math", "", "RandomSelect", {Arg::I(3)});
        EXPECT_TRUE(select == "int 0" || select == "int 1" || select == "int 2") << select;
        std::string between = Call("Math", "", "RandomBetween", {Arg::F(-1.0f), Arg::F(1.0f)});
        // Skips the six characters of "float " to reach the number.
        float value = std::stof(between.substr(6));
        EXPECT_GE(value, -1.0f);
        EXPECT_LE(value, 1.0f);
    }
    // One seed gives one sequence.
    SeedRandom(99);
    // Only the first number after each seeding is compared, which is enough to show that
    // SeedRandom sets the state anew.
    int32_t first = RandomInt();
    SeedRandom(99);
    EXPECT_EQ(RandomInt(), first);
}

void Answer(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The argument is never read, yet the level check in Call holds for this native too.
    stack->ReturnInt(42);
}

TEST_F(NativesTest, BindingAgainReplacesAndUnknownNamesAreSkipped)
{
    KdLSDefinitionTable& table = vm.GetDefinitions();
    EXPECT_TRUE(table.BindNative("Math::Abs", Answer));
    // The plain Abs would give "float 1", so 42 shows that the second binding took the place of
    // the first.
    EXPECT_EQ(Call("Math", "", "Abs", {Arg::F(-1.0f)}), "int 42");

    const std::string tooLong = "Math::" + std::string(600, 'x');
    // In turn: a class that does not exist, a method its class lacks, a single colon, no
    // separator, and a name of 606 characters.
    const char* const refused[] = {"Ghost::Abs", "Math::Ghost", "Math:Abs", "MathAbs", tooLong.c_str()};
    for (const char* name : refused) {
        // Captured anew for each name, so every refusal has to write its own message and cannot
        // pass on an earlier one.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(table.BindNative(name, Answer)) << name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("KdLSDefinitionTable::BindNative"),
                  std::string::npos);
    }
    // The class that has no such method kept its own.
    EXPECT_EQ(Call("Math", "", "Floor", {Arg::F(1.5f)}), "int 1");
}

TEST_F(NativesTest, StringsRoundTripThroughASaveBuffer)
{
    const std::string longText(300, 'q');
    // One block of memory serves the writer and then the reader, so it has to stay in place until
    // the last string is read back.
    std::vector<uint8_t> buffer(2048);
    KdSerializer writer(1, 4, 4, 8);
    ASSERT_TRUE(writer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 64));
    KdSerializerSection* section = writer.BeginSection("Strings", 3);
    // An object's fields are written while it is the last one added.
    auto serialize = [&](const std::string& text, KdSerializerObject* object) {
        // A new string for each text. Its own reference is released at the end of the lambda, so
        // only the buffer carries the text on to the reading half.
        int32_t handle = vm.CreateInstance("string");
        vm.GetString(handle)->Assign(text.c_str());
        KdLSInstance* string = vm.GetInstance(handle);
        string->AddRef();
        // The native takes the address of the save object as its one argument, with the count
        // above it.
        vm.GetValueStack().PushAddress(object);
        vm.GetValueStack().PushInt(1);
        EXPECT_TRUE(string->CallMethod("Serialize", &vm));
        string->Release(&vm);
    };
    // AddObject runs while the arguments are worked out, just before the string is written, so the
    // object is still the last one added.
    serialize("hello", section->AddObject("short"));
    serialize(longText, section->AddObject("long"));
    // Added without any field, so that reading it back finds no text.
    section->AddObject("empty");
    ASSERT_TRUE(writer.EndWrite());

    KdSerializer reader(1, 4, 4, 8);
    ASSERT_EQ(reader.BeginRead(buffer.data(), uint32_t(buffer.size())), 1);
    KdSerializerSection* read = reader.FindSection("Strings");
    ASSERT_NE(read, nullptr);
    auto deserialize = [&](const char* name) {
        int32_t handle = vm.CreateInstance("string");
        // Set beforehand, so that a DeSerialize that finds nothing can be told from one that reads
        // an empty text.
        vm.GetString(handle)->Assign("unchanged");
        KdLSInstance* string = vm.GetInstance(handle);
        string->AddRef();
        vm.GetValueStack().PushAddress(read->FindObject(name));
        vm.GetValueStack().PushInt(1);
        EXPECT_TRUE(string->CallMethod("DeSerialize", &vm));
        // Copied before the Release, after which the string may be gone.
        std::string text = vm.GetString(handle)->GetText();
        string->Release(&vm);
        return text;
    };
    EXPECT_EQ(deserialize("short"), "hello");
    // Of the 300 letters written, 254 come back: a long text is cut, not refused.
    EXPECT_EQ(deserialize("long"), std::string(254, 'q'));
    EXPECT_EQ(deserialize("empty"), "unchanged");
}

} // namespace
