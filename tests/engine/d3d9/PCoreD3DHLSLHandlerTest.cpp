// The HLSL program handler: parameters and stream inputs read from HLSL
// source and from precompiled code (every member of a struct, every
// element of an array), built-in-group mode, the constant
// look-ups, semantics and profiles.
#include "engine/d3d9/PCoreD3DHLSLHandler.h"

#include <string>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/d3d9/PUtilityCg.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderGroup.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXShader.h"
#include "tests/engine/d3d9/D3DProgramFixture.h"

using namespace Zaviz;

namespace {

// Packs four characters into a word with the first one in the top byte, so "VS20" becomes
// 0x56533230. The char[5] reference admits only four characters plus the terminator; a literal of
// another length does not compile. Each character goes through uint8_t first, so a negative char
// cannot spread sign bits over the bytes beside it.
constexpr uint32_t Key(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// Declares one of each shape that has to be flattened: an array, a struct, plain matrices, a
// matrix array, a sampler, and a uniform argument of main. The body reads only IN.position and
// worldViewProj, yet the expected rows list the other globals too, so a parameter does not have to
// be used by main to be reported.
const char kVertexSource[] = R"(
struct Light {
    float4 color;
    float4 position;
    float4 direction;
};
float4 lights[3];
Light sun;
float3x3 normalMatrix;
float4x4 matWorld;
float4x4 bones[2];
sampler2D intexture;
float4 lightPositionWS;
float4x4 ZavizCgSkinningWorldMatrices[4];
struct VertexIn {
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 colour : COLOR;
};
float4 main(VertexIn IN, uniform float4x4 worldViewProj) : POSITION
{
    return mul(IN.position, worldViewProj);
}
)";

// One expected parameter. The field names differ from the definition's: semantic is compared with
// its type and dataType with its format.
struct Parameter {
    const char* name;
    int32_t semantic;
    int32_t dataType; // 3 float4, 30 float4x4
};

// Rows are compared by index, so their order is part of the expectation: globals in declaration
// order, then the uniform argument of main. An array gives one row per element and a struct one
// per member, so lights[3] becomes three rows and sun another three. The elements of an array
// share one semantic, as the four 49s show. "intexture" is reported as "texture", and normalMatrix
// and the sampler carry the same data type number as a float4.
const Parameter kVertexParameters[] = {
    {"lights[0]", 0, 3},
    {"lights[1]", 0, 3},
    {"lights[2]", 0, 3},
    {"sun.color", 0, 3},
    {"sun.position", 0, 3},
    {"sun.direction", 0, 3},
    {"normalMatrix", 0, 3},
    {"matWorld", 18, 30},
    {"bones[0]", 0, 30},
    {"bones[1]", 0, 30},
    {"texture", 3, 3},
    {"lightPositionWS", 11, 3},
    {"ZavizCgSkinningWorldMatrices[0]", 49, 30},
    {"ZavizCgSkinningWorldMatrices[1]", 49, 30},
    {"ZavizCgSkinningWorldMatrices[2]", 49, 30},
    {"ZavizCgSkinningWorldMatrices[3]", 49, 30},
    {"worldViewProj", 20, 30},
};

class PCoreD3DHLSLHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartEngineForPrograms();
        const PResult started = PUtilityCg::instance()->initialise();
        // SetUp runs before each test, while the Cg utility is reached through a shared instance.
        // P_SET_ONCE therefore counts as started, just like P_OK.
        ASSERT_TRUE(started == P_OK || started == P_SET_ONCE);
    }

    // Compares the whole interface in order. The fatal count check leaves this helper when the
    // sizes differ, so the loop never asks for a definition past the end; it does not stop the
    // calling test.
    static void ExpectParameters(const PShaderProgramCode& code, const Parameter* rows, size_t count)
    {
        ASSERT_EQ(code.getParameterCount(), count);
        for (uint32_t i = 0; i < count; ++i) {
            const PShaderParameterDefinition* definition = code.getParameterDefinition(i);
            EXPECT_STREQ(definition->name, rows[i].name) << i;
            EXPECT_EQ(definition->type, rows[i].semantic) << rows[i].name;
            EXPECT_EQ(definition->format, rows[i].dataType) << rows[i].name;
        }
    }

    // Checks the four members of VertexIn in declaration order. Index 0 is dropped from the name,
    // so TEXCOORD0 is expected as "TEXCOORD", while TEXCOORD1 keeps its digit. The render type
    // ignores the index: both are st().
    static void ExpectVertexStreams(const PShaderProgramCode& code)
    {
        const struct {
            const char* name;
            PRenderDataType* type;
        } rows[] = {
            {"POSITION", PRenderDataType::vertex()},
            {"TEXCOORD", PRenderDataType::st()},
            {"TEXCOORD1", PRenderDataType::st()},
            {"COLOR", PRenderDataType::color()},
        };
        ASSERT_EQ(code.getStreamCount(), 4u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_STREQ(code.getStreamName(i), rows[i].name);
            EXPECT_EQ(code.getStreamRenderType(i), rows[i].type) << rows[i].name;
            EXPECT_EQ(code.getStreamDataType(i), 0) << rows[i].name;
        }
    }

    // The source compiled for vs_2_0, as precompiled code bytes.
    static std::vector<uint8_t> Bytecode(const char* source, const char* entry, const char* profile)
    {
        D3DXBuffer* code = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a vector. A failed compile carries on to the null
        // check and gives an empty vector.
        EXPECT_EQ(D3DXCompileShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, entry, profile,
                                    0, &code, nullptr, nullptr),
                  D3D9Result::Ok);
        if (!code)
            return {};
        const uint8_t* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        // The bytes are copied before Release, since the pointer belongs to the buffer and may not
        // be used after it.
        std::vector<uint8_t> copy(bytes, bytes + code->GetBufferSize());
        code->Release();
        return copy;
    }

    // Bound while the fixture object is constructed, which is before SetUp starts the engine, so
    // instance() has to work that early.
    PCoreD3DHLSLHandler& handler = *PCoreD3DHLSLHandler::instance();
};

TEST_F(PCoreD3DHLSLHandlerTest, SourceAndPrecompiledCodeGiveTheSameParametersAndInputs)
{
    auto source =
        MakeSourceCode("HLSLSource", kVertexSource, PCoreD3DHLSLHandler::kVertexProgram, Key("VS20"));
    ASSERT_TRUE(handler.canCompile(source.get()));
    ASSERT_EQ(handler.compile(source.get()), P_OK);
    // Ties the literal 3 and 30 in the expected rows to the data type registry. If the registry
    // order changes, these two lines show it directly instead of leaving a long list of row
    // mismatches.
    EXPECT_EQ(getDataTypeIndex("float4"), 3u);
    EXPECT_EQ(getDataTypeIndex("float4x4"), 30u);
    ExpectParameters(*source, kVertexParameters, std::size(kVertexParameters));
    ExpectVertexStreams(*source);

    // Both type names get the same bytes and must report the same rows as the source did, so the
    // handler has to rebuild names, elements and members from the compiled code alone.
    for (const char* type : {"HLSLProgram", "HLSLProgramInverted"}) {
        const std::vector<uint8_t> bytes = Bytecode(kVertexSource, "main", "vs_2_0");
        auto program =
            MakeCode(type, bytes.data(), uint32_t(bytes.size()), PCoreD3DHLSLHandler::kVertexProgram);
        ASSERT_TRUE(handler.canCompile(program.get()));
        ASSERT_EQ(handler.compile(program.get()), P_OK);
        ExpectParameters(*program, kVertexParameters, std::size(kVertexParameters));
        ExpectVertexStreams(*program);
    }
    // Pixel programs have no stream inputs.
    const char pixel[] = "sampler2D base; float4 diffuse;\n"
                         "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(base, uv) * diffuse; }\n";
    auto pixelCode = MakeSourceCode("HLSLSource", pixel, PCoreD3DHLSLHandler::kPixelProgram);
    ASSERT_EQ(handler.compile(pixelCode.get()), P_OK);
    // uv is an input of main, but it is neither a parameter nor a stream here: only the two
    // globals are expected, in declaration order.
    const Parameter pixelRows[] = {{"base", 3, 3}, {"diffuse", 1, 3}};
    ExpectParameters(*pixelCode, pixelRows, std::size(pixelRows));
    EXPECT_EQ(pixelCode->getStreamCount(), 0u);

    // This is the pixel source that has just compiled, for the same kind of program, so the
    // refusal comes from the type name and not from the text.
    auto cg = MakeSourceCode("CgSource", pixel, PCoreD3DHLSLHandler::kPixelProgram);
    EXPECT_FALSE(handler.canCompile(cg.get()));
}

TEST_F(PCoreD3DHLSLHandlerTest, UnreadableCodeKeepsNoInterface)
{
    D3DMessageLog log;
    // Source the compiler cannot read: its listing is logged.
    auto broken =
        MakeSourceCode("HLSLSource", "technique T { pass P {} }\n", PCoreD3DHLSLHandler::kVertexProgram);
    // Unreadable code still answers P_OK. A caller learns that nothing was read from the parameter
    // and stream counts, not from the result.
    EXPECT_EQ(handler.compile(broken.get()), P_OK);
    EXPECT_EQ(broken->getParameterCount(), 0u);
    EXPECT_EQ(broken->getStreamCount(), 0u);
    // Fatal, because back() on an empty list is undefined. The two checks after it search within
    // the message instead of comparing it whole, as the compiler's own listing follows the prefix.
    ASSERT_FALSE(log.messages.empty());
    EXPECT_NE(log.messages.back().find("PCoreD3DHLSLHandler::compileHLSL: HLSL Output:\n"),
              std::string::npos);
    EXPECT_NE(log.messages.back().find("error"), std::string::npos) << log.messages.back();

    // Precompiled bytes that do not hold a whole shader are not read.
    const std::vector<uint8_t> bytes = Bytecode(kVertexSource, "main", "vs_2_0");
    // The lengths are nothing at all, two words, three words, and the full code less its last
    // 32-bit word. The last case matters most: nearly everything is present, and still no partial
    // interface may be reported.
    for (uint32_t size : {0u, 8u, 12u, uint32_t(bytes.size() - 4)}) {
        auto cut = MakeCode("HLSLProgram", bytes.data(), size, PCoreD3DHLSLHandler::kVertexProgram);
        EXPECT_EQ(handler.compile(cut.get()), P_OK) << size;
        EXPECT_EQ(cut->getParameterCount(), 0u) << size;
        EXPECT_EQ(cut->getStreamCount(), 0u) << size;
    }
}

TEST_F(PCoreD3DHLSLHandlerTest, BuiltinGroupModeTakesTheGroupsNamesAndStreams)
{
    PShaderGroup group(nullptr, "builtin");
    ASSERT_EQ(group.setParameterCount(2), P_OK);
    ASSERT_EQ(group.setParameterDefinition(0, "transform", 20, 30), P_OK);
    ASSERT_EQ(group.setParameterDefinition(1, "tint", 1, 3), P_OK);
    ASSERT_EQ(group.setParameterStreamCount(2), P_OK);
    ASSERT_EQ(group.setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()), P_OK);
    ASSERT_EQ(group.setParameterStream(1, "TexCoord", PRenderDataType::st()), P_OK);

    const char source[] =
        "float4x4 worldViewProj; float4 lightPositionWS;\n"
        "float4 main(float4 p : POSITION, float2 uv : TEXCOORD0) : POSITION { return p; }\n";
    auto code = MakeSourceCode("HLSLSource", source, PCoreD3DHLSLHandler::kVertexProgram);
    PCoreD3DHLSLHandler::setBuiltinGroup(&group);
    // The result is kept and checked only after the group is cleared. The setter is static and the
    // group is a local, so a fatal check placed between the two calls would leave the handler
    // pointing at a destroyed group.
    const PResult result = handler.compile(code.get());
    PCoreD3DHLSLHandler::setBuiltinGroup(nullptr);
    ASSERT_EQ(result, P_OK);
    // The light position has no parameter of its semantic in the group.
    const Parameter rows[] = {{"transform", 20, 30}};
    ExpectParameters(*code, rows, std::size(rows));
    ASSERT_EQ(code->getStreamCount(), 2u);
    // The group's stream entries replace what the source would give: POSITION alone would be
    // reported as "POSITION" with the vertex() type.
    EXPECT_STREQ(code->getStreamName(0), "ScreenVertex");
    EXPECT_EQ(code->getStreamRenderType(0), PRenderDataType::screenVertex());
    EXPECT_STREQ(code->getStreamName(1), "TexCoord");
}

TEST_F(PCoreD3DHLSLHandlerTest, ConstantsAreFoundByNameAndPath)
{
    D3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXCompileShader(kVertexSource, uint32_t(sizeof(kVertexSource) - 1), nullptr, nullptr, "main",
                                "vs_2_0", 0, nullptr, nullptr, &table),
              D3D9Result::Ok);
    D3DXConstantTableDesc tableDesc;
    ASSERT_EQ(table->GetDesc(tableDesc), D3D9Result::Ok);
    // The number of top-level constants, passed as the search bound together with parent handle 0.
    const uint32_t top = tableDesc.constants;

    // "texture" finds "intexture"; a leading "$" is not part of the name.
    const D3DXHandle texture = PCoreD3DHLSLHandler::findConstant(table, 0, "texture", top);
    ASSERT_NE(texture, 0u);
    D3DXConstantDesc desc;
    // Goes in as the room available in desc, which is one entry.
    uint32_t count = 1;
    table->GetConstantDesc(texture, &desc, &count);
    EXPECT_STREQ(desc.name, "intexture");
    EXPECT_NE(PCoreD3DHLSLHandler::findConstant(table, 0, "worldViewProj", top), 0u);
    EXPECT_EQ(PCoreD3DHLSLHandler::findConstant(table, 0, "missing", top), 0u);

    // Returns a 64-bit value so that -1 for "not found" cannot be mistaken for a register number.
    auto registerOf = [&](const char* path) {
        D3DXConstantDesc found;
        return PCoreD3DHLSLHandler::resolveConstant(table, path, &found) == P_OK
                   ? int64_t(found.registerIndex)
                   : -1;
    };
    // The compiler chooses the base registers, so they are read here and the rows state offsets
    // from them. A float4 takes one register, which puts lights[2] at lights + 2; a float4x4 takes
    // four, which puts bones[1] at bones + 4. lights has three elements, so lights[3] must fail
    // instead of running into the next constant.
    const int64_t lights = registerOf("lights");
    const int64_t sun = registerOf("sun.color");
    const int64_t bones = registerOf("bones");
    // Without this check a failed look-up would give -1 as the base, and the lights[0] row would
    // then pass by comparing -1 with -1.
    ASSERT_GE(lights, 0);
    ASSERT_GE(bones, 0);
    const struct {
        const char* path;
        int64_t registerIndex;
    } rows[] = {
        {"lights[0]", lights},      {"lights[2]", lights + 2}, {"sun.position", sun + 1},
        {"sun.direction", sun + 2}, {"bones[1]", bones + 4},   {"lights[3]", -1},
        {"sun.missing", -1},        {"missing", -1},           {"nothing.color", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(registerOf(row.path), row.registerIndex) << row.path;
    EXPECT_EQ(PCoreD3DHLSLHandler::resolveConstant(table, nullptr, &desc), P_NULL_POINTER);
    table->Release();
}

TEST_F(PCoreD3DHLSLHandlerTest, SemanticsAndProfiles)
{
    const struct {
        const char* text;
        PResult result;
        uint32_t usage;
        uint32_t index;
    } rows[] = {
        {"TEXCOORD1", P_OK, 5, 1},  {"TEXCOORD", P_OK, 5, 0},
        {"POSITION", P_OK, 0, 0},   {"POSITIONT", P_OK, 9, 0},
        {"COLOR1", P_OK, 10, 1},    {"BLENDINDICES", P_OK, 2, 0},
        {"", P_NULL_POINTER, 0, 0}, {"SHININESS", P_SYSTEM_ERROR, 0, 0},
    };
    for (const auto& row : rows) {
        // 99 is not expected in any row, so a success that leaves an output unwritten is noticed
        // even where the expected value is 0.
        uint32_t usage = 99;
        uint32_t index = 99;
        ASSERT_EQ(PCoreD3DHLSLHandler::parseSemantic(row.text, &usage, &index), row.result) << row.text;
        // On failure only the result is checked; the outputs are not relied on.
        if (row.result != P_OK)
            continue;
        EXPECT_EQ(usage, row.usage) << row.text;
        EXPECT_EQ(index, row.index) << row.text;
    }
    EXPECT_EQ(PCoreD3DHLSLHandler::parseSemantic(nullptr, nullptr, nullptr), P_NULL_POINTER);
    EXPECT_EQ(PCoreD3DHLSLHandler::getUsageRenderType(9), PRenderDataType::screenVertex());
    EXPECT_EQ(PCoreD3DHLSLHandler::getUsageRenderType(14), nullptr);

    EXPECT_STREQ(PCoreD3DHLSLHandler::getProfileName(1, Key("VS30")), "vs_3_0");
    EXPECT_STREQ(PCoreD3DHLSLHandler::getProfileName(2, Key("PS2X")), "ps_2_x");
    // A key of the other program kind is ignored in favour of the default for the kind asked for,
    // and so is a key of 0 in the next line.
    EXPECT_STREQ(PCoreD3DHLSLHandler::getProfileName(1, Key("PS30")), "vs_1_1");
    EXPECT_STREQ(PCoreD3DHLSLHandler::getProfileName(2, 0), "ps_2_0");
    EXPECT_EQ(PCoreD3DHLSLHandler::setDefaultVertexProfile(Key("PS30")), P_OUT_OF_RANGE);
    EXPECT_EQ(PCoreD3DHLSLHandler::setDefaultPixelProfile(Key("VS30")), P_OUT_OF_RANGE);
    // The default is static state shared by later compiles. It is put back to VS11 below, because
    // the compile that follows passes no key and expects vs_1_1.
    ASSERT_EQ(PCoreD3DHLSLHandler::setDefaultVertexProfile(Key("VS30")), P_OK);
    EXPECT_STREQ(PCoreD3DHLSLHandler::getProfileName(1, 0), "vs_3_0");
    ASSERT_EQ(PCoreD3DHLSLHandler::setDefaultVertexProfile(Key("VS11")), P_OK);

    // A vs_1_1 compile of source that the default profile reads.
    auto code =
        MakeSourceCode("HLSLSource", "float4 main(float4 p : POSITION) : POSITION { return p; }\n", 1);
    D3DXBuffer* buffer = nullptr;
    ASSERT_EQ(PCoreD3DHLSLHandler::compileHLSL(code.get(), &buffer, nullptr), P_OK);
    D3D9ShaderBlob blob;
    ASSERT_TRUE(D3D9ShaderBlob::Decode(static_cast<const uint32_t*>(buffer->GetBufferPointer()), blob));
    // In a D3D9 version word the high half 0xFFFE marks a vertex shader and the low half holds
    // major 01 and minor 01, so this confirms the profile in the compiled code itself.
    EXPECT_EQ(blob.version, 0xFFFE0101u);
    buffer->Release();
}

} // namespace
