// Render data types and the float stream conversions, against bit tables.
#include "engine/render/data/PRenderDataType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RenderFixtures.h"
#include "engine/render/data/PRenderDataConversions.h"

using namespace Zaviz;

namespace {

// Builds a float from its exact bit pattern, which the denormal cases below need. memcpy is used
// because reading the integer through a float pointer would break the aliasing rules of C++.
float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

TEST(PRenderDataType, TheEngineRegistersTheTwentyThreeTypes)
{
    qorvtest::startRenderEngine();
    // The order is part of the check: entry i must be the builtin with number i. A type added to
    // the builtins needs its name here at the same place, since the loop runs to kBuiltinCount and
    // not to the length of this table.
    const char* const names[] = {"ScreenVertex",
                                 "WorldVertex",
                                 "WorldNormal",
                                 "SkinnableVertex",
                                 "SkinnableNormal",
                                 "SkinnableTangent",
                                 "SkinnableBinormal",
                                 "SkinWeights",
                                 "SkinIndices",
                                 "Vertex",
                                 "Normal",
                                 "LightMapST",
                                 "ST",
                                 "Color",
                                 "Tangent",
                                 "Binormal",
                                 "TriangleVertexIndex",
                                 "TriangleEdgeIndex",
                                 "EdgeVertexIndex",
                                 "EdgeFaceIndex",
                                 "BoundaryTriangleVertexIndex",
                                 "VertexIndex",
                                 "NULL"};
    for (uint32_t i = 0; i < PRenderDataType::kBuiltinCount; ++i) {
        PRenderDataType* type = PRenderDataType::find(names[i]);
        ASSERT_NE(type, nullptr) << names[i];
        EXPECT_EQ(type, PRenderDataType::getBuiltin(i));
        EXPECT_EQ(type->getValue(), 0u);
    }
    EXPECT_EQ(PRenderDataType::find("Vertex"), PRenderDataType::vertex());
    EXPECT_EQ(PRenderDataType::find("VertexIndexWithRestart"), nullptr) << "never registered";
    EXPECT_STREQ(PRenderDataType::vertexIndexWithRestart()->getName(), "VertexIndexWithRestart");
    EXPECT_EQ(PRenderDataType::find("vertex"), nullptr) << "exact comparison";
    // A null pointer finds nothing, although a type with the name "NULL" is registered; that one
    // is found only by its text.
    EXPECT_EQ(PRenderDataType::find(nullptr), nullptr);

    PRenderDataType second("Vertex");
    EXPECT_EQ(PRenderDataType::registerType(&second), P_DUPLICATE_NAME);
    EXPECT_EQ(PRenderDataType::find("Vertex"), PRenderDataType::vertex()) << "registry unchanged";
    PRenderDataType unnamed(nullptr);
    EXPECT_EQ(PRenderDataType::registerType(&unnamed), P_INSUFFICIENT_DATA);
    // The registry links the object itself and does not copy it, as find returns the address of
    // this local. It therefore has to be unregistered before the test ends, or the registry would
    // point into a dead stack frame.
    PRenderDataType extra("TestOnlyStream");
    EXPECT_EQ(PRenderDataType::registerType(&extra), P_OK);
    EXPECT_EQ(PRenderDataType::find("TestOnlyStream"), &extra);
    EXPECT_EQ(PRenderDataType::unregisterType(&extra), P_OK);
    EXPECT_EQ(PRenderDataType::find("TestOnlyStream"), nullptr);
    // Unlike registerType with a taken name, this call accepts types that are already there, so
    // starting the engine once per test does no harm.
    EXPECT_EQ(PRenderDataType::registerBuiltinTypes(), P_OK) << "a second start finds them linked";
}

TEST(PRenderDataConversions, HalfFloats)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The expected bits fix cutting off instead of rounding. The smallest half is about 5.96e-8,
    // so 1.0e-7 is 1.68 steps and gives 1, while 1.0e-8 gives 0. Values past the largest half
    // become infinity, a NaN keeps a mantissa bit so that it does not turn into infinity, and the
    // sign survives even on zero.
    struct Case {
        const char* label;
        float value;
        uint16_t half;
    } const cases[] = {
        {"one", 1.0f, 0x3C00},
        {"minus two", -2.0f, 0xC000},
        {"largest half", 65504.0f, 0x7BFF},
        {"too large", 65536.0f, 0x7C00},
        {"smallest denormal", 1.0e-7f, 0x0001},
        {"infinity", infinity, 0x7C00},
        {"minus infinity", -infinity, 0xFC00},
        {"NaN", nan, 0x7C01},
        {"negative NaN", -nan, 0xFC01},
        {"zero", 0.0f, 0x0000},
        {"negative zero", -0.0f, 0x8000},
        {"float denormal", fromBits(0x00000010), 0x0000},
        {"negative float denormal", fromBits(0x80000010), 0x8000},
        {"largest half denormal", 6.1e-5f, 0x03FF},
        {"truncated", 1.0009765f, 0x3C00},
        {"below the smallest denormal", 1.0e-8f, 0x0000},
    };
    for (const Case& row : cases)
        EXPECT_EQ(convertFloatToHalf(row.value), row.half) << row.label;
}

TEST(PRenderDataConversions, NormalisedIntegersAndPackedNormals)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The unsigned results are clamped and cut off: 0.5 gives 127 and 32767. The signed column
    // fits a scale of 32768 with a clamp at the top: 0.5 gives 16384 and 1.0 gives 32767. A NaN
    // takes the lower limit of each format, which for the signed one is -32768 and not 0.
    struct Case {
        float value;
        uint8_t ubyte;
        uint16_t ushort;
        int16_t sshort;
    } const cases[] = {
        {1.0f, 255, 65535, 32767}, {0.5f, 127, 32767, 16384}, {-3.0f, 0, 0, -32768},
        {2.0f, 255, 65535, 32767}, {-1.0f, 0, 0, -32768},     {nan, 0, 0, -32768},
        {0.0f, 0, 0, 0},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(convertFloatToUByte(row.value), row.ubyte) << row.value;
        EXPECT_EQ(convertFloatToUShort(row.value), row.ushort) << row.value;
        EXPECT_EQ(convertFloatToShort(row.value), row.sshort) << row.value;
    }
    // x fills the low 11 bits, y the next 11 and z the top 10, each in two's complement. In
    // 0x804003FF, x is 1023, y is 0 and z is 513, which stands for -511. The limits are symmetric:
    // -2.0 is clamped and stored as -1023 (0x401), and a NaN is stored the same way.
    struct Packed {
        float xyz[3];
        uint32_t word;
    } const packed[] = {
        {{1.0f, 0.0f, -1.0f}, 0x804003FFu},
        {{0.0f, 1.0f, 0.0f}, 0x001FF800u},
        {{2.0f, -2.0f, 0.0f}, 0x00200BFFu},
        {{nan, 0.0f, 0.0f}, 0x00000401u},
    };
    for (const Packed& row : packed)
        EXPECT_EQ(convertFloat3To11_11_10(row.xyz), row.word)
            << row.xyz[0] << "," << row.xyz[1] << "," << row.xyz[2];
}

TEST(PRenderDataConversions, KernelsConvertWholeRuns)
{
    EXPECT_STREQ(getRenderDataConversion(0)->name, "Float1ToHalf1");
    EXPECT_STREQ(getRenderDataConversion(16)->name, "Float3To11_11_10");
    // Valid numbers run from 0 to 16; the first one past the end gives null, so a caller can loop
    // until it meets null.
    EXPECT_EQ(getRenderDataConversion(17), nullptr);
    const PRenderDataConversion* toUByte3 = findRenderDataConversion("Float3ToUByte3");
    ASSERT_NE(toUByte3, nullptr);
    EXPECT_EQ(findRenderDataConversion("Float3ToUByte4"), nullptr);
    const float input[6] = {1.0f, 0.5f, 0.0f, -1.0f, 2.0f, 0.25f};
    // Two elements of three bytes need six; the seventh keeps its 0xAA filler only if the kernel
    // writes nothing past the end.
    std::vector<uint8_t> output(7, 0xAA);
    // The count is in elements, not floats: 2 reads all six inputs. -1.0 becomes 0, 2.0 becomes
    // 255, and 0.25 gives 63 because 63.75 is cut off.
    runRenderDataConversion(*toUByte3, input, output.data(), 2);
    EXPECT_EQ(output, (std::vector<uint8_t>{255, 127, 0, 0, 255, 63, 0xAA}))
        << "tightly packed, nothing beyond";
    runRenderDataConversion(*toUByte3, input, output.data(), 0);
    EXPECT_EQ(output[0], 255) << "a count of 0 does nothing";

    const PRenderDataConversion* packed = findRenderDataConversion("Float3To11_11_10");
    uint32_t words[2] = {};
    const float normals[6] = {1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    // Here three floats shrink to one 32-bit word, so two elements fill exactly the two words.
    // Both results match the single conversions tested above.
    runRenderDataConversion(*packed, normals, words, 2);
    EXPECT_EQ(words[0], 0x804003FFu);
    EXPECT_EQ(words[1], 0x001FF800u);
    const PRenderDataConversion* toShort2 = findRenderDataConversion("Float2ToShort2");
    int16_t shorts[2] = {};
    // One element of this kernel is two floats, so only 1.0 and 0.5 are read from the longer
    // input.
    runRenderDataConversion(*toShort2, input, shorts, 1);
    EXPECT_EQ(shorts[0], 32767);
    EXPECT_EQ(shorts[1], 16384);
}
