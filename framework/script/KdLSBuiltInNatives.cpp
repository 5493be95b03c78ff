/*
 * Implements the script classes "string", "Convert" and "Math" as native functions, bound by name
 * through the table near the end. A native reads its arguments from the value stack by depth, 0
 * being the first, and finishes with one call that returns a value or pops the arguments, on its
 * failure paths too. Texts are pooled KdLSString objects, reached as the native data of a script
 * instance. A missing text is logged and then skipped or treated as empty, while an impossible
 * request, such as a range outside the text, stops the script.
 */
#include "framework/script/KdLSBuiltInNatives.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/core/KdRandom.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace KdLSBuiltInNatives {

// Bound as the constructor of "Convert" and "Math", whose natives use no instance data, so there
// is no address to hand over.
void ReturnZeroAddress(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(nullptr);
}

// The matching destructor: there is nothing to free, but the call must still take its arguments
// off the stack.
void PopArgumentsOnly(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
}

} // namespace KdLSBuiltInNatives

namespace {

// Longest text "string::SubString" returns.
constexpr int32_t MaxSubStringLength = 127;

// A float as an int, truncated toward zero and held inside the int range
// (NaN gives 0): the conversion of a value outside it is undefined.
int32_t ClampToInt(double value)
{
    // NaN is caught first because it fails both comparisons below and would reach the cast.
    if (std::isnan(value))
        return 0;
    // 3e9 stops at 2147483647; inside the range 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int32_t(value);
}

// The text of this "string" instance; null (logged) when it has none. The
// loaded pack's "string" class is told by pointer before its name.
KdLSString* Self(KdLSInstance* instance, KdLSVirtualMachine* vm, const char* native)
{
    KdLSString* string = nullptr;
    const KdLSContainerDef* definition = instance->GetDefinition();
    if ((definition && vm && definition == vm->GetStringDefinition()) ||
        std::strcmp(instance->GetClassName(), "string") == 0)
        string = static_cast<KdLSString*>(instance->GetNativeData());
    // Either the object is of another class or it is a string without data. Callers must accept
    // null: they carry on with an empty text or do nothing.
    if (!string)
        KdLSLog("%s: called on an object that holds no text", native);
    return string;
}

// The text of a "string" argument; "" (logged) for anything else.
const char* ArgumentText(KdLSValueStack* stack, int32_t depth, const char* native)
{
    KdLSString* string = stack->PeekString(depth);
    if (!string) {
        KdLSLog("%s: argument %d is not a string", native, depth + 1);
        return "";
    }
    return string->GetText();
}

// A range outside the text stops the script.
void StopOnRange(KdLSVirtualMachine* vm, const char* native, int32_t start, int32_t count, int32_t length)
{
    char reason[128];
    std::snprintf(reason, sizeof(reason), "%s of %d characters from %d in a text of %d", native, count, start,
                  length);
    // Stop does not leave the native, so the caller still has to finish its stack work.
    vm->GetInterpreter().Stop(reason);
}

// Ends a native with a new "string" holding the text (length bytes of it).
// An exhausted pool stops the script; the invalid handle takes the result's place.
void ReturnNewString(KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* text, int32_t length)
{
    int32_t handle = vm->CreateInstance("string");
    KdLSString* string = vm->GetString(handle);
    if (!string) {
        vm->GetInterpreter().Stop("no \"string\" could be made for a result");
        stack->ReturnObject(nullptr);
        return;
    }
    // Goes by the given length, not by a terminator, which lets SubString pass a piece from the
    // middle of a text.
    string->AssignRange(text, 0, length);
    stack->ReturnObject(vm->GetInstance(handle));
}

void ReturnNewString(KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* text)
{
    ReturnNewString(stack, vm, text, int32_t(std::strlen(text)));
}

// "string"

void StringConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // The pooled object becomes the native data that Self and the destructor read back.
    KdLSString* string = vm->GetStringPool().Allocate();
    if (!string) {
        // No address is returned, so the instance is not made.
        KdLSLog("string::constructor: the string pool is exhausted");
        stack->PopArguments();
        return;
    }
    stack->ReturnAddress(string);
}

void StringDestructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* string = static_cast<KdLSString*>(instance->GetNativeData());
    if (string)
        vm->GetStringPool().Free(string);
    // Cleared so that the freed text can no longer be reached through the instance.
    instance->SetNativeData(nullptr);
    stack->PopArguments();
}

// Joins in a copy, so neither operand changes: "ab" + "cd" leaves both alone and returns a new
// "abcd".
void StringAdd(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::operator+");
    KdStringCopy joined(self ? self->GetText() : "");
    joined.Append(ArgumentText(stack, 0, "string::operator+"));
    ReturnNewString(stack, vm, joined.GetText(), joined.GetLength());
}

// Unlike the other operators, takes its argument as the address of plain characters and not as a
// string object; null assigns an empty text.
void StringAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::operator=");
    const char* text = static_cast<const char*>(stack->PeekAddress(0));
    if (self)
        self->Assign(text ? text : "");
    stack->PopArguments();
}

// Compares byte by byte, so case counts. A side without text takes part as "" and equals an empty
// string.
void StringEqual(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::operator==");
    bool equal = std::strcmp(self ? self->GetText() : "", ArgumentText(stack, 0, "string::operator==")) == 0;
    stack->ReturnBool(equal);
}

void StringNotEqual(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::operator!=");
    bool equal = std::strcmp(self ? self->GetText() : "", ArgumentText(stack, 0, "string::operator!=")) == 0;
    stack->ReturnBool(!equal);
}

// An empty search text is found in any text, as strstr defines it; an argument that is not a
// string counts as empty too.
void StringFind(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::Find");
    bool found = std::strstr(self ? self->GetText() : "", ArgumentText(stack, 0, "string::Find")) != nullptr;
    stack->ReturnBool(found);
}

// Copies length characters from start into a new string. A length of -1 means up to the end, so
// start 2 in "abcdef" gives "cdef". A bad range stops the script and still returns an empty string
// to keep the stack in order.
void StringSubString(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::SubString");
    const char* text = self ? self->GetText() : "";
    int32_t textLength = self ? self->GetLength() : 0;
    int32_t start = stack->PeekInt(0);
    int32_t length = stack->PeekInt(1);
    if (length == -1 && start >= 0 && start <= textLength)
        length = textLength - start;
    // Compares with textLength - start instead of adding start and length, which could overflow.
    // Start may equal the text length, with nothing left to take.
    if (start < 0 || start > textLength || length < 0 || length > textLength - start) {
        StopOnRange(vm, "string::SubString", start, length, textLength);
        ReturnNewString(stack, vm, "");
        return;
    }
    // Applied after the range check: 200 valid characters are cut to 127 without a message.
    if (length > MaxSubStringLength)
        length = MaxSubStringLength;
    ReturnNewString(stack, vm, text + start, length);
}

// Swaps count characters from start for the third argument, in place. There is no -1 shorthand as
// in SubString: a negative count stops the script and leaves the text as it was.
void StringReplace(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::Replace");
    if (self) {
        int32_t textLength = self->GetLength();
        int32_t start = stack->PeekInt(0);
        int32_t count = stack->PeekInt(1);
        if (start < 0 || start > textLength || count < 0 || count > textLength - start) {
            StopOnRange(vm, "string::Replace", start, count, textLength);
        } else {
            // The replacement may be this very string.
            KdStringCopy other(ArgumentText(stack, 2, "string::Replace"));
            self->Replace(start, count, other);
        }
    }
    stack->PopArguments();
}

// Reads as far as the digits go: "12ab" gives 12 and "abc" gives 0. strtoll holds a longer number
// to its own range, so the tests below cope with any length: "3000000000" gives 2147483647.
void StringToInt(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::ToInt");
    // Like atoi, with a number beyond the int range held to it.
    long long value = std::strtoll(self ? self->GetText() : "", nullptr, 10);
    if (value > 2147483647LL)
        value = 2147483647LL;
    if (value < -2147483648LL)
        value = -2147483648LL;
    stack->ReturnInt(int32_t(value));
}

void StringToFloat(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::ToFloat");
    double value = std::strtod(self ? self->GetText() : "", nullptr);
    // strtod accepts "nan" and "inf". NaN would pass both range tests unchanged, so it needs its
    // own; infinity is held to the largest float.
    if (std::isnan(value))
        value = 0.0;
    // Held to the float range: a larger double does not convert.
    if (value > 3.4028234663852886e38)
        value = 3.4028234663852886e38;
    if (value < -3.4028234663852886e38)
        value = -3.4028234663852886e38;
    stack->ReturnFloat(float(value));
}

// The exact text "true" is required: "True" and "1" give false.
void StringToBool(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::ToBool");
    stack->ReturnBool(self && std::strcmp(self->GetText(), "true") == 0);
}

// Overwrites this string with the number, where ConvertIntToString makes a new one.
void StringPrintInt(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::PrintInt");
    if (self)
        self->Format("%d", stack->PeekInt(0));
    stack->PopArguments();
}

// Six decimals are written: 1.5 becomes "1.500000".
void StringPrintFloat(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::PrintFloat");
    if (self)
        self->Format("%f", double(stack->PeekFloat(0)));
    stack->PopArguments();
}

void StringGetLength(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::GetLength");
    stack->ReturnInt(self ? self->GetLength() : 0);
}

void StringSerialize(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::Serialize");
    // The script hands over the address of a serializer object; without it, or without a text,
    // nothing is written.
    auto* object = static_cast<KdSerializerObject*>(stack->PeekAddress(0));
    if (self && object) {
        // A save field holds at most 254 characters: a longer text is cut.
        char text[KdSerializer::kMaxStringLength + 1];
        std::snprintf(text, sizeof(text), "%s", self->GetText());
        if (self->GetLength() > int32_t(KdSerializer::kMaxStringLength))
            KdLSLog("string::Serialize: a text of %d characters is saved as its first %u", self->GetLength(),
                    KdSerializer::kMaxStringLength);
        object->WriteString("", text);
    }
    stack->PopArguments();
}

// Reads back what StringSerialize wrote. The tests run left to right, so the object is asked only
// when it exists, and Assign runs only when the field was found.
void StringDeSerialize(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::DeSerialize");
    auto* object = static_cast<const KdSerializerObject*>(stack->PeekAddress(0));
    const char* text = nullptr;
    // An object without the field leaves the text as it was.
    if (self && object && object->GetStringPointer("", text))
        self->Assign(text);
    stack->PopArguments();
}

// "Convert"

void ConvertIntToString(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Room enough: the longest int, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", stack->PeekInt(0));
    ReturnNewString(stack, vm, text);
}

void ConvertFloatToString(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Not a small fixed array as for ints: the largest floats print 39 digits before the point.
    KdStringCopy text;
    text.Format("%f", double(stack->PeekFloat(0)));
    ReturnNewString(stack, vm, text.GetText(), text.GetLength());
}

void ConvertBoolToString(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    ReturnNewString(stack, vm, stack->PeekBool(0) ? "true" : "false");
}

void ConvertIntToFloat(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Large ints round, since a float keeps 24 significant bits: 16777217 becomes 16777216.
    stack->ReturnFloat(float(stack->PeekInt(0)));
}

void ConvertFloatToInt(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(ClampToInt(double(stack->PeekFloat(0))));
}

// "Math"

void MathRandomBetween(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    float a = stack->PeekFloat(0);
    float b = stack->PeekFloat(1);
    // Weights the two ends: a random 0 gives a and 32767 gives b. For 10 and 20 a t of 0.25 gives
    // 12.5. The ends may come in either order.
    float t = float(RandomInt()) / 32767.0f;
    stack->ReturnFloat((1.0f - t) * a + t * b);
}

void MathRandomSelect(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    int32_t count = stack->PeekInt(0);
    // Must come before the remainder below, which is undefined for 0. The 0 returned just
    // completes the call, as the script is stopped.
    if (count <= 0) {
        char reason[64];
        std::snprintf(reason, sizeof(reason), "Math::RandomSelect among %d", count);
        vm->GetInterpreter().Stop(reason);
        stack->ReturnInt(0);
        return;
    }
    stack->ReturnInt(RandomInt() % count);
}

// Rounds down before the conversion, so -1.5 gives -2 where ConvertFloatToInt gives -1.
void MathFloor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(ClampToInt(std::floor(double(stack->PeekFloat(0)))));
}

// The remainder takes the sign of a, as in C++: -7 by 3 gives -1 and not 2.
void MathMod(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    int32_t a = stack->PeekInt(0);
    int32_t b = stack->PeekInt(1);
    if (b == 0) {
        vm->GetInterpreter().Stop("Math::Mod by 0");
        stack->ReturnInt(0);
        return;
    }
    // Any int modulo -1 is 0; computing it would trap for the lowest int.
    stack->ReturnInt(b == -1 ? 0 : a % b);
}

void MathAbs(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnFloat(std::fabs(stack->PeekFloat(0)));
}

// Min and Max: a when it is strictly smaller (larger), else b, so a tie
// gives b.
template <bool Larger> void PickInt(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t a = stack->PeekInt(0);
    int32_t b = stack->PeekInt(1);
    stack->ReturnInt((Larger ? a > b : a < b) ? a : b);
}

// With a NaN on either side the comparison fails and b is returned.
template <bool Larger> void PickFloat(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    float a = stack->PeekFloat(0);
    float b = stack->PeekFloat(1);
    stack->ReturnFloat((Larger ? a > b : a < b) ? a : b);
}

using KdLSBuiltInNatives::PopArgumentsOnly;
using KdLSBuiltInNatives::ReturnZeroAddress;
using KdLSBuiltInNatives::StringAppend;

// Register hands this table over as it stands, so a new native is bound once it has a line here.
// Each Pick template serves both a Min and a Max entry.
const KdLSNativeBinding Bindings[] = {
    {"string::constructor", StringConstructor},
    {"string::destructor", StringDestructor},
    {"string::operator+", StringAdd},
    {"string::operator+=", StringAppend},
    {"string::operator=", StringAssign},
    {"string::operator==", StringEqual},
    {"string::operator!=", StringNotEqual},
    {"string::Find", StringFind},
    {"string::SubString", StringSubString},
    {"string::Replace", StringReplace},
    {"string::ToInt", StringToInt},
    {"string::ToFloat", StringToFloat},
    {"string::ToBool", StringToBool},
    {"string::PrintInt", StringPrintInt},
    {"string::PrintFloat", StringPrintFloat},
    {"string::GetLength", StringGetLength},
    {"string::Serialize", StringSerialize},
    {"string::DeSerialize", StringDeSerialize},
    {"Convert::constructor", ReturnZeroAddress},
    {"Convert::destructor", PopArgumentsOnly},
    {"Convert::IntToString", ConvertIntToString},
    {"Convert::FloatToString", ConvertFloatToString},
    {"Convert::BoolToString", ConvertBoolToString},
    {"Convert::IntToFloat", ConvertIntToFloat},
    {"Convert::FloatToInt", ConvertFloatToInt},
    {"Math::constructor", ReturnZeroAddress},
    {"Math::destructor", PopArgumentsOnly},
    {"Math::RandomBetween", MathRandomBetween},
    {"Math::RandomSelect", MathRandomSelect},
    {"Math::Floor", MathFloor},
    {"Math::Mod", MathMod},
    {"Math::Abs", MathAbs},
    {"Math::MinInt", PickInt<false>},
    {"Math::MaxInt", PickInt<true>},
    {"Math::MinFloat", PickFloat<false>},
    {"Math::MaxFloat", PickFloat<true>},
};

} // namespace

namespace KdLSBuiltInNatives {

// Extends this string in place and returns nothing, where operator+ builds a new one.
void StringAppend(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSString* self = Self(instance, vm, "string::operator+=");
    // Append measures the text before it grows the buffer and frees the old
    // buffer after, so a string may append itself without a copy.
    if (self)
        self->Append(ArgumentText(stack, 0, "string::operator+="));
    stack->PopArguments();
}

void Register(KdLSDefinitionTable& definitions)
{
    // The count is worked out from the table, so adding an entry needs no change here.
    definitions.BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace KdLSBuiltInNatives
