/*
 * Runs the registered conversion kernels on raw arrays and compares the results with values worked
 * out independently. The decoders go through one helper, decode, which looks a kernel up by name,
 * calls it and checks a guard float behind the output. Some tests use a few chosen values, another
 * goes through every value a component can take. The encoders are called directly, and one of them
 * is checked by decoding its output again. Each test starts the engine first, since the lookup
 * needs the registered definitions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PConversionKernels.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/core/math/PHalfFloat.h"

using namespace Zaviz;

namespace {

// Runs a registered conversion over the input bytes.
std::vector<float> decode(const char* name, const void* input, uint32_t count, uint32_t floatsPerElement)
{
    const PModifierDefinition* d = PModifierDefinition::findModifierDefinition(name);
    EXPECT_NE(d, nullptr) << name;
    // An empty result stops the callers that ASSERT on its size, so they don't index into it.
    if (!d || !d->getStreamKernel())
        return {};
    // One float more than needed, to show that nothing is written past it.
    std::vector<float> out(count * floatsPerElement + 1, -123.0f);
    const void* inputs[] = {input};
    void* outputs[] = {out.data()};
    PModifierStreamCall call = {nullptr, 0};
    d->getStreamKernel()(nullptr, count, inputs, outputs, &call);
    EXPECT_EQ(out.back(), -123.0f) << name;
    out.pop_back();
    return out;
}

// Comparing bit patterns tells -0.0 from 0.0 and lets equal NaNs match, neither of which == on
// floats does. The copy avoids reading a float through a pointer to another type.
uint32_t bits(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

} // namespace

TEST(PConversionKernels, DecodersGiveTheListedValues)
{
    modifiertest::startModifierEngine();
    const uint8_t bytes[] = {0, 255, 128, 1};
    const uint16_t ushorts[] = {0, 65535, 32768};
    // Shorts are divided by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
    const int16_t shorts[] = {-32768, 32767, 0, 16384};
    // Covers the smallest subnormal, both infinities and negative zero besides two ordinary
    // values.
    const uint16_t halves[] = {0x0001, 0x7C00, 0x3C00, 0xC000, 0x8000, 0xFC00};
    struct Case {
        const char* label;
        const char* name;
        const void* input;
        uint32_t count;
        uint32_t components;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"ubyte", "UByte1ToFloat1", bytes, 4, 1, {0.0f, 1.0f, float(128.0 / 255.0), float(1.0 / 255.0)}},
        {"ubyte4 is one element of four",
         "UByte4ToFloat4",
         bytes,
         1,
         4,
         {0.0f, 1.0f, float(128.0 / 255.0), float(1.0 / 255.0)}},
        {"ushort", "UShort1ToFloat1", ushorts, 3, 1, {0.0f, 1.0f, float(32768.0 / 65535.0)}},
        {"short", "Short1ToFloat1", shorts, 4, 1, {-1.0f, float(32767.0 / 32768.0), 0.0f, 0.5f}},
        {"short2", "Short2ToFloat2", shorts, 2, 2, {-1.0f, float(32767.0 / 32768.0), 0.0f, 0.5f}},
        {"half",
         "Half1ToFloat1",
         halves,
         6,
         1,
         {std::ldexp(1.0f, -24), std::numeric_limits<float>::infinity(), 1.0f, -2.0f, -0.0f,
          -std::numeric_limits<float>::infinity()}},
        {"half3",
         "Half3ToFloat3",
         halves,
         2,
         3,
         {std::ldexp(1.0f, -24), std::numeric_limits<float>::infinity(), 1.0f, -2.0f, -0.0f,
          -std::numeric_limits<float>::infinity()}},
        {"count 0 writes nothing", "Half4ToFloat4", halves, 0, 4, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = decode(c.name, c.input, c.count, c.components);
        ASSERT_EQ(out.size(), c.expected.size()) << c.label;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(bits(out[i]), bits(c.expected[i])) << c.label << " component " << i;
    }
    EXPECT_EQ(bits(decode("Short1ToFloat1", &shorts[1], 1, 1)[0]), bits(0.99996948f));
}

TEST(PConversionKernels, PackedVectorsWidenWithTheirSignedFields)
{
    modifiertest::startModifierEngine();
    struct Case {
        const char* label;
        uint32_t word;
        float x, y, z;
    };
    // x is bits 0 to 10, y bits 11 to 21 and z bits 22 to 31, each in two's complement, divided by
    // 1023, 1023 and 511. In 0x804003FF x is 1023, giving 1, and z is 513 - 1024 = -511, giving
    // -1. A sign bit alone goes slightly below -1, since nothing is clamped.
    const Case cases[] = {
        {"bit 10 is the sign of x", 1u << 10, float(-1024.0 / 1023.0), 0.0f, 0.0f},
        {"bits 22 to 30 give z = 1", 0x1FFu << 22, 0.0f, 0.0f, 1.0f},
        {"encoder's (1, 0, -1)", 0x804003FFu, 1.0f, 0.0f, -1.0f},
        {"encoder's (0, 1, 0)", 0x1FF800u, 0.0f, 1.0f, 0.0f},
        {"all bits set", 0xFFFFFFFFu, float(-1.0 / 1023.0), float(-1.0 / 1023.0), float(-1.0 / 511.0)},
        {"y sign alone", 1u << 21, 0.0f, float(-1024.0 / 1023.0), 0.0f},
        {"z sign alone", 1u << 31, 0.0f, 0.0f, float(-512.0 / 511.0)},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = decode("11_11_10ToFloat3", &c.word, 1, 3);
        ASSERT_EQ(out.size(), 3u) << c.label;
        EXPECT_EQ(out[0], c.x) << c.label;
        EXPECT_EQ(out[1], c.y) << c.label;
        EXPECT_EQ(out[2], c.z) << c.label;
    }
}

TEST(PConversionKernels, DecodersGiveTheDoubleQuotientForEveryComponentValue)
{
    // Every value of every component type, as one run per type: each float
    // is the double-precision quotient rounded once (halves: halfToFloat),
    // bit for bit, whatever the kernel's vector width and the run's tail.
    modifiertest::startModifierEngine();
    std::vector<uint8_t> bytes(256);
    std::vector<uint16_t> words(65536);
    // The counter is wider than the values, because a 16-bit one would wrap to 0 and never reach
    // 65536.
    for (uint32_t v = 0; v < 65536; ++v) {
        words[v] = uint16_t(v);
        if (v < 256)
            bytes[v] = uint8_t(v);
    }
    struct Case {
        const char* name;
        const void* input;
        uint32_t count;
        float (*want)(uint32_t v);
    };
    const Case cases[] = {
        {"UByte1ToFloat1", bytes.data(), 256, [](uint32_t v) { return float(double(v) / 255.0); }},
        {"UShort1ToFloat1", words.data(), 65536, [](uint32_t v) { return float(double(v) / 65535.0); }},
        {"Short1ToFloat1", words.data(), 65536,
         [](uint32_t v) { return float(double(int16_t(uint16_t(v))) / 32768.0); }},
        {"Half1ToFloat1", words.data(), 65536, [](uint32_t v) { return halfToFloat(uint16_t(v)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = decode(c.name, c.input, c.count, 1);
        ASSERT_EQ(out.size(), c.count);
        // Mismatches are counted and checked once, so a broken kernel gives one failure instead of
        // thousands.
        uint32_t wrong = 0;
        for (uint32_t v = 0; v < c.count; ++v)
            wrong += bits(out[v]) != bits(c.want(v)) ? 1u : 0u;
        EXPECT_EQ(wrong, 0u);
    }
    // Every value of each packed field, the others zero.
    std::vector<uint32_t> packed;
    // Makes 2048 words for x, 2048 for y and 1024 for z, 5120 in all.
    for (uint32_t v = 0; v < 2048; ++v) {
        packed.push_back(v);
        packed.push_back(v << 11);
        if (v < 1024)
            packed.push_back(v << 22);
    }
    const std::vector<float> out = decode("11_11_10ToFloat3", packed.data(), uint32_t(packed.size()), 3);
    ASSERT_EQ(out.size(), 3 * packed.size());
    // Sign-extends a field by flipping its sign bit and subtracting it again. With 11 bits, 0x3FF
    // becomes 0x7FF - 0x400 = 1023 and 0x400 becomes 0 - 0x400 = -1024.
    auto field = [](uint32_t f, uint32_t bitCount) {
        const uint32_t sign = 1u << (bitCount - 1);
        return double(int32_t(f ^ sign) - int32_t(sign));
    };
    uint32_t wrong = 0;
    for (size_t i = 0; i < packed.size(); ++i) {
        const uint32_t w = packed[i];
        wrong += bits(out[3 * i]) != bits(float(field(w & 0x7FF, 11) / 1023.0)) ? 1u : 0u;
        wrong += bits(out[3 * i + 1]) != bits(float(field((w >> 11) & 0x7FF, 11) / 1023.0)) ? 1u : 0u;
        // The shift leaves just the ten bits of z, so no mask is needed.
        wrong += bits(out[3 * i + 2]) != bits(float(field(w >> 22, 10) / 511.0)) ? 1u : 0u;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(PConversionKernels, EncodersRunTheRenderDataConversions)
{
    modifiertest::startModifierEngine();
    const float values[] = {1.0f, 0.0f, -1.0f, 0.5f, 0.25f, -0.5f};
    const PModifierDefinition* packed = PModifierDefinition::findModifierDefinition("Float3To11_11_10");
    ASSERT_NE(packed, nullptr);
    // Two elements are encoded, so the third word is a guard that must keep its value.
    uint32_t words[3] = {0, 0, 0xDEADBEEF};
    const void* inputs[] = {values};
    void* outputs[] = {words};
    packed->getStreamKernel()(nullptr, 2, inputs, outputs, nullptr);
    EXPECT_EQ(words[0], 0x804003FFu);
    EXPECT_EQ(words[2], 0xDEADBEEFu);

    // Encode and decode again: the round trip through halves is exact for
    // these values.
    uint16_t halves[6] = {};
    // The same six floats are now read as three pairs, and only the output address changes.
    outputs[0] = halves;
    PModifierDefinition::findModifierDefinition("Float2ToHalf2")
        ->getStreamKernel()(nullptr, 3, inputs, outputs, nullptr);
    const std::vector<float> back = decode("Half2ToFloat2", halves, 3, 2);
    EXPECT_EQ(back, std::vector<float>(values, values + 6));
    for (uint32_t i = 0; i < kEncoderKernelCount; ++i)
        EXPECT_NE(getEncoderKernel(i).kernel, nullptr) << i;
}
