// The Cg program handler and the Direct3D program bindings: the interface
// read from Cg source, the Cg type mapping, profiles and compiler
// arguments, bindings of Cg, HLSL and precompiled code with their register
// and input tables, the input semantic swap, the depth-output fix-up,
// constant uploads and the failures.
#include "engine/d3d9/PCoreD3DCgHandler.h"

#include <string>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/math/Matrix4.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PUtilityCg.h"
#include "engine/render/data/PRenderDataType.h"
#include "platform/cg/CgD3D9.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "tests/engine/d3d9/D3DProgramFixture.h"

using namespace Zaviz;

namespace {

// The Cg tests use the program kinds of the HLSL handler as well; the kind, not the profile,
// decides whether code is bound as a vertex or a pixel program.
constexpr int32_t kVertex = PCoreD3DHLSLHandler::kVertexProgram;
constexpr int32_t kPixel = PCoreD3DHLSLHandler::kPixelProgram;

// Mixes the forms the handler has to read: inputs inside a struct, uniforms as parameters of main
// and as globals, an array and a 3x3 matrix. The main function reads neither colour nor the two
// globals, yet the tests expect all of them as parameters. The input uv carries TEXCOORD1 rather
// than TEXCOORD0 so that a lost usage index shows up.
const char kCgVertex[] = R"(
struct VertexIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD1;
};
struct VertexOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
float4x4 ZavizCgSkinningWorldMatrices[8];
float3x3 normalMatrix;

VertexOut main(VertexIn IN, uniform float4x4 worldViewProj, uniform half4 colour)
{
    VertexOut OUT;
    OUT.position = mul(worldViewProj, IN.position);
    OUT.uv = IN.uv;
    return OUT;
}
)";

// Writes depth beside colour, which leads to the depth-output fix-up, and uses two kinds of
// sampler to check their registers and types.
const char kCgDepthFragment[] = R"(
float4 main(float2 uv : TEXCOORD0, uniform sampler2D diffuse, uniform samplerCUBE environment,
            out float depth : DEPTH) : COLOR
{
    depth = 0.5;
    return tex2D(diffuse, uv) + texCUBE(environment, float3(uv, 1));
}
)";

// Adds a started Cg runtime to the program fixture. The handler is a singleton, so what a test
// changes in it outlives that test.
class PCoreD3DCgHandlerTest : public D3DProgramTest {
protected:
    void SetUp() override
    {
        D3DProgramTest::SetUp();
        // P_SET_ONCE is accepted because the Cg utility is a singleton too and may have been
        // started by an earlier test.
        const PResult started = PUtilityCg::instance()->initialise();
        ASSERT_TRUE(started == P_OK || started == P_SET_ONCE);
        // Cg keeps its last error until it is read; reading it here keeps an old one out of the
        // test.
        cgGetError();
    }

    PCoreD3DCgHandler& handler = *PCoreD3DCgHandler::instance();
};

// Compiles one vertex program and compares the streams and parameter definitions that compile
// stores in the code object, including their order.
TEST_F(PCoreD3DCgHandlerTest, CgSourceGivesItsInputsAndUniforms)
{
    auto code = MakeSourceCode("CgSource", kCgVertex, kVertex, CG_PROFILE_VS_2_0, "main");
    ASSERT_TRUE(handler.canCompile(code.get()));
    ASSERT_EQ(handler.compile(code.get()), P_OK);

    // Members of an input struct are named with the parameter in front, as in IN.position, and
    // come in declaration order. The members of VertexOut must not appear among them.
    const struct {
        const char* name;
        PRenderDataType* type;
        const char* dataType;
    } inputs[] = {
        {"IN.position", PRenderDataType::vertex(), "float4"},
        {"IN.normal", PRenderDataType::normal(), "float3"},
        {"IN.uv", PRenderDataType::st(), "float2"},
    };
    ASSERT_EQ(code->getStreamCount(), std::size(inputs));
    for (uint32_t i = 0; i < std::size(inputs); ++i) {
        EXPECT_STREQ(code->getStreamName(i), inputs[i].name);
        EXPECT_EQ(code->getStreamRenderType(i), inputs[i].type) << inputs[i].name;
        EXPECT_EQ(code->getStreamDataType(i), int32_t(getDataTypeIndex(inputs[i].dataType)))
            << inputs[i].name;
    }
    // Program parameters first, then globals; arrays are parameter sources.
    const struct {
        // The source gives worldViewProj no semantic, so its 20 has to come from the name. The
        // array of eight matrices is one definition with semantic 49, and the 3x3 matrix is listed
        // as float4.
        const char* name;
        int32_t semantic;
        const char* dataType;
    } parameters[] = {
        {"worldViewProj", 20, "float4x4"},
        {"colour", 0, "half4"},
        {"ZavizCgSkinningWorldMatrices", 49, "float4"},
        {"normalMatrix", 0, "float4"},
    };
    ASSERT_EQ(code->getParameterCount(), std::size(parameters));
    for (uint32_t i = 0; i < std::size(parameters); ++i) {
        const PShaderParameterDefinition* definition = code->getParameterDefinition(i);
        EXPECT_STREQ(definition->name, parameters[i].name);
        EXPECT_EQ(definition->type, parameters[i].semantic) << parameters[i].name;
        EXPECT_EQ(definition->format, int32_t(getDataTypeIndex(parameters[i].dataType)))
            << parameters[i].name;
    }
}

// Calls the mapping directly, without compiling, so that names, semantics and types can be
// combined freely.
TEST_F(PCoreD3DCgHandlerTest, CgTypesMapToEngineSemanticsAndDataTypes)
{
    // A matrix type of one row maps to a vector or scalar: CG_HALF1x3 gives half3 and CG_FLOAT1x1
    // gives float. CG_FLOAT4x4 stays float4x4, while CG_FLOAT3x3 gives float4. The name decides
    // for viewProjection (34) and lightDirWS (10); for transform, whose name says nothing,
    // WORLDVIEWPROJECTION leads to 20. Both sampler rows give semantic 3.
    const struct {
        const char* name;
        const char* semantic;
        int32_t type;
        PResult result;
        int32_t engineSemantic;
        const char* dataType;
    } rows[] = {
        {"normalMatrix", "", CG_FLOAT3x3, P_OK, 0, "float4"},
        {"base", "", CG_SAMPLER2D, P_OK, 3, "float4"},
        {"sky", "", CG_SAMPLERCUBE, P_OK, 3, "float4"},
        {"scale", "", CG_HALF, P_OK, 0, "half"},
        {"offset", "", CG_HALF1x3, P_OK, 0, "half3"},
        {"amount", "", CG_FLOAT1x1, P_OK, 0, "float"},
        {"uv", "", CG_FLOAT2, P_OK, 0, "float2"},
        {"things", "", CG_ARRAY, P_OK, 49, "float4"},
        {"transform", "WORLDVIEWPROJECTION", CG_FLOAT4x4, P_OK, 20, "float4x4"},
        {"viewProjection", "", CG_FLOAT4x4, P_OK, 34, "float4x4"},
        {"lightDirWS", "", CG_FLOAT3, P_OK, 10, "float3"},
        {"ZavizCgSkinningLocalMatrices", "", CG_FLOAT4x4, P_OK, 49, "float4x4"},
        {nullptr, "DIFFUSE", CG_FLOAT4, P_OK, 1, "float4"},
        {nullptr, "", CG_FLOAT4, P_NULL_POINTER, 0, nullptr},
    };
    for (const auto& row : rows) {
        // Starting at -1 keeps an output that was never written from passing as the semantic 0
        // that many rows expect.
        int32_t semantic = -1;
        int32_t dataType = -1;
        const char* label = row.name ? row.name : row.semantic;
        ASSERT_EQ(PCoreD3DCgHandler::mapCgParameter(row.name, row.semantic, row.type, &semantic, &dataType),
                  row.result)
            << label;
        // The failing row has no data type name to look up, and its outputs are not compared.
        if (row.result != P_OK)
            continue;
        EXPECT_EQ(semantic, row.engineSemantic) << label;
        EXPECT_EQ(dataType, int32_t(getDataTypeIndex(row.dataType))) << label;
    }
}

// Goes through failures at different stages: source that Cg rejects, valid source whose input the
// engine cannot classify, and bytes that are stopped before Cg sees them. Each has its own result
// code, and the code object must stay without streams.
TEST_F(PCoreD3DCgHandlerTest, CgFailuresGiveTheirCodesAndLogTheListing)
{
    D3DMessageLog log;
    auto broken = MakeSourceCode("CgSource", "float4 main( : COLOR {", kPixel, CG_PROFILE_PS_2_0, "main");
    EXPECT_EQ(handler.compile(broken.get()), P_SYSTEM_ERROR);
    EXPECT_EQ(broken->getParameterCount(), 0u);
    EXPECT_EQ(broken->getStreamCount(), 0u);
    ASSERT_FALSE(log.messages.empty());
    // Searching backwards from position 0 can match nowhere but at the start, so this tests that
    // the message begins with the heading.
    EXPECT_EQ(log.messages.back().rfind("Cg Output:\n", 0), 0u);
    EXPECT_NE(log.messages.back().find("error"), std::string::npos) << log.messages.back();

    // An input whose name and semantic name no render type.
    const char unknownInput[] = "float4 main(float4 size : PSIZE) : POSITION { return size; }\n";
    // PSIZE is a valid Cg semantic, so it is the engine's own classification of the inputs that
    // fails here, with a different code from a syntax error.
    auto input = MakeSourceCode("CgSource", unknownInput, kVertex, CG_PROFILE_VS_2_0, "main");
    EXPECT_EQ(handler.compile(input.get()), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(input->getStreamCount(), 0u);

    // Source that does not end within its bytes is not handed to Cg.
    const char unterminated[] = {'f', 'l', 'o', 'a', 't'};
    auto cut = MakeCode("CgSource", unterminated, sizeof(unterminated), kPixel, CG_PROFILE_PS_2_0, "main");
    EXPECT_EQ(handler.compile(cut.get()), P_SYSTEM_ERROR);
    // Called directly, the creation step returns P_NULL_POINTER for the same code that compile
    // reports as P_SYSTEM_ERROR. The program handle starts as null and must still be null after
    // both failed calls.
    CGprogram program = nullptr;
    EXPECT_EQ(PCoreD3DCgHandler::createCgProgram(cut.get(), renderInterface->getCgContext(), &program),
              P_NULL_POINTER);
    auto empty = MakeCode("CgSource", nullptr, 0, kPixel);
    EXPECT_EQ(PCoreD3DCgHandler::createCgProgram(empty.get(), renderInterface->getCgContext(), &program),
              P_NULL_POINTER);
    EXPECT_EQ(program, nullptr);
}

// A profile found in the Direct3D table is used as it is. For another one the program kind picks
// the device's latest vertex or pixel profile.
TEST_F(PCoreD3DCgHandlerTest, ProfilesOutsideTheDirect3DTableFallBackToTheDevicesLatest)
{
    // The latest-profile queries of Cg depend on the device it was given; without one they return
    // CG_PROFILE_UNKNOWN and the fall-back rows would prove nothing.
    ASSERT_NE(cgD3D9GetDevice(), nullptr);
    // The last row shows that the fall-back goes by kind: ARBVP1 is a vertex profile, but with
    // kind 0, neither vertex nor pixel, the choice is CG_PROFILE_UNKNOWN.
    const struct {
        int32_t profile;
        int32_t kind;
        CGprofile chosen;
    } rows[] = {
        {CG_PROFILE_VS_2_0, kVertex, CG_PROFILE_VS_2_0},
        {CG_PROFILE_PS_3_0, kPixel, CG_PROFILE_PS_3_0},
        {CG_PROFILE_ARBVP1, kVertex, cgD3D9GetLatestVertexProfile()},
        {CG_PROFILE_FP30, kPixel, cgD3D9GetLatestPixelProfile()},
        {CG_PROFILE_ARBVP1, 0, CG_PROFILE_UNKNOWN},
    };
    for (const auto& row : rows) {
        // The vertex source serves the pixel rows too, since the choice is expected to depend on
        // profile and kind, and this loop compiles nothing.
        auto code = MakeSourceCode("CgSource", kCgVertex, row.kind, row.profile, "main");
        EXPECT_EQ(PCoreD3DCgHandler::chooseProfile(code.get()), row.chosen) << row.profile << " " << row.kind;
    }
    EXPECT_NE(cgD3D9GetLatestVertexProfile(), CG_PROFILE_UNKNOWN);
    // The ARBVP1 code compiles, for the device's profile.
    auto code = MakeSourceCode("CgSource", kCgVertex, kVertex, CG_PROFILE_ARBVP1, "main");
    EXPECT_EQ(handler.compile(code.get()), P_OK);
    EXPECT_EQ(code->getParameterCount(), 4u);

    // The returned row carries the table's own name for the profile, VS40 for CG_PROFILE_VP40. A
    // null result marks a profile outside the table, such as ARBVP1, the case in which
    // chooseProfile falls back.
    const PCoreD3DCgHandler::ProfileRow* row = PCoreD3DCgHandler::acceptsProfile(CG_PROFILE_VP40);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "VS40");
    EXPECT_EQ(PCoreD3DCgHandler::acceptsProfile(CG_PROFILE_ARBVP1), nullptr);
}

// The list has three parts in a fixed order: the profile options behind -profileopts, the other
// options with the newest first, and the defines. The defines are present even for a profile
// without options of its own.
TEST_F(PCoreD3DCgHandlerTest, CompilerArgumentsAreTheProfileOptionsTheOthersReversedAndTheDefines)
{
    // The strings are copied into the result, so comparing it does not depend on the handler's
    // option storage staying unchanged.
    auto arguments = [](int32_t profile) {
        const char* list[16];
        const uint32_t count = PCoreD3DCgHandler::getCompilerArguments(profile, list, 16);
        return std::vector<std::string>(list, list + count);
    };
    const std::vector<std::string> defines = {"-DtexDepth2Dproj_precise=tex2Dproj",
                                              "-DtexDepth2D_precise=tex2D", "-DtexDepth2Dproj=tex2Dproj",
                                              "-DtexDepth2D=tex2D"};
    EXPECT_EQ(arguments(CG_PROFILE_ARBVP1), defines);
    EXPECT_EQ(arguments(CG_PROFILE_VS_2_0), defines);

    // The last argument marks a profile option. Added in the order -O3, NumTemps=32, -unroll, they
    // come out as -profileopts NumTemps=32 -unroll -O3.
    ASSERT_EQ(PCoreD3DCgHandler::addCompilerOption(CG_PROFILE_FP30, "-O3", false), P_OK);
    ASSERT_EQ(PCoreD3DCgHandler::addCompilerOption(CG_PROFILE_FP30, "NumTemps=32", true), P_OK);
    ASSERT_EQ(PCoreD3DCgHandler::addCompilerOption(CG_PROFILE_FP30, "-unroll", false), P_OK);
    std::vector<std::string> expected = {"-profileopts", "NumTemps=32", "-unroll", "-O3"};
    expected.insert(expected.end(), defines.begin(), defines.end());
    EXPECT_EQ(arguments(CG_PROFILE_FP30), expected);

    // With the last profile option gone, the -profileopts switch has to go as well, or it would
    // take the next argument as its value.
    ASSERT_EQ(PCoreD3DCgHandler::removeCompilerOption(CG_PROFILE_FP30, "NumTemps=32"), P_OK);
    expected = {"-unroll", "-O3"};
    expected.insert(expected.end(), defines.begin(), defines.end());
    EXPECT_EQ(arguments(CG_PROFILE_FP30), expected);
    // Disabling hides the options of the profile from the list but leaves the defines.
    ASSERT_EQ(PCoreD3DCgHandler::enableCompilerOptions(CG_PROFILE_FP30, false), P_OK);
    EXPECT_EQ(arguments(CG_PROFILE_FP30), defines);
    // The options are kept by static functions and not by this test, so the remaining two are
    // taken out again to keep them from later users of the profile.
    PCoreD3DCgHandler::removeCompilerOption(CG_PROFILE_FP30, "-O3");
    PCoreD3DCgHandler::removeCompilerOption(CG_PROFILE_FP30, "-unroll");

    // VS_2_0 has no option list to change, so all three calls report P_NOT_FOUND, although the
    // profile does get the defines.
    EXPECT_EQ(PCoreD3DCgHandler::addCompilerOption(CG_PROFILE_VS_2_0, "-O3", false), P_NOT_FOUND);
    EXPECT_EQ(PCoreD3DCgHandler::removeCompilerOption(CG_PROFILE_VS_2_0, "-O3"), P_NOT_FOUND);
    EXPECT_EQ(PCoreD3DCgHandler::enableCompilerOptions(CG_PROFILE_VS_2_0, true), P_NOT_FOUND);
}

// Binds a compiled vertex and a compiled fragment program and compares three views of the same
// uniforms: the register table of the binding, the resource indices of Cg and the constants of the
// device shader.
TEST_F(PCoreD3DCgHandlerTest, CgBindingsKnowRegistersAndUsagesAndFixTheDepthOutput)
{
    auto vertex = MakeSourceCode("CgSource", kCgVertex, kVertex, CG_PROFILE_VS_2_0, "main");
    ASSERT_EQ(handler.compile(vertex.get()), P_OK);
    PResult error = P_OK;
    // The cast relies on the program kind: code of kind kVertex yields a vertex binding, code of
    // kind kPixel a pixel binding.
    auto* binding = static_cast<PCoreD3DCgVertexBinding*>(
        PCoreD3DCgHandler::createBinding(renderInterface.get(), vertex.get(), &error));
    ASSERT_EQ(error, P_OK);
    ASSERT_NE(binding, nullptr);
    // The code object finds its bindings by render interface, so the new one must already be
    // attached when createBinding returns.
    EXPECT_EQ(vertex->findBinding(renderInterface.get()), binding);
    ASSERT_NE(binding->getShader(), nullptr);
    EXPECT_NE(binding->getCgProgram(), nullptr);

    // Registers as Cg gives them: the array's first element, a matrix its rows.
    CGprogram program = binding->getCgProgram();
    // The array is asked for by its first element, because in Cg the elements hold the registers.
    // Its count of 4 is the size of one matrix, not of the whole array.
    const struct {
        const char* name;
        uint32_t count;
    } registers[] = {
        {"worldViewProj", 4}, {"colour", 1}, {"ZavizCgSkinningWorldMatrices[0]", 4}, {"normalMatrix", 3}};
    ASSERT_EQ(binding->getParameterCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Cg assigns the registers itself, so the expected value is asked from Cg instead of being
        // written down as a number.
        EXPECT_EQ(binding->getFirstRegister(i),
                  cgGetParameterResourceIndex(cgGetNamedParameter(program, registers[i].name)))
            << registers[i].name;
        EXPECT_EQ(binding->getRegisterCount(i), registers[i].count) << registers[i].name;
    }
    // Four registers are stored as 0 in the count bits.
    EXPECT_EQ(binding->getRegisterWord(0) >> 30, 0u);
    EXPECT_EQ(binding->getRegisterWord(3) >> 30, 3u);
    // The device shader knows the uniforms as constants: the matrix a
    // register per row from its Cg register, the array over all elements.
    const std::vector<D3D9ShaderConstant>& constants = binding->getShader()->GetInterface().constants;
    ASSERT_EQ(constants.size(), 4u);
    EXPECT_EQ(constants[0].name, "worldViewProj");
    EXPECT_EQ(constants[0].registerIndex, binding->getFirstRegister(0));
    EXPECT_EQ(constants[0].registerCount, 4u);
    EXPECT_EQ(constants[0].parameterClass, D3DXParameterClass::MatrixColumns);
    EXPECT_EQ(constants[1].parameterClass, D3DXParameterClass::Vector);
    EXPECT_EQ(constants[2].name, "ZavizCgSkinningWorldMatrices");
    // Eight matrices of four registers make 32 here, whereas the binding counted 4 for the same
    // array.
    EXPECT_EQ(constants[2].registerCount, 32u);
    EXPECT_EQ(constants[2].elements, 8u);
    EXPECT_EQ(constants[3].registerCount, 3u);
    // Pairs of usage and usage index in Direct3D 9 numbering: 0 is position, 3 normal and 5
    // texture coordinate. The pair {5, 1} comes from the TEXCOORD1 of IN.uv.
    const uint32_t usages[][2] = {{0, 0}, {3, 0}, {5, 1}};
    ASSERT_EQ(binding->getInputCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(binding->getInputUsage(i), usages[i][0]) << i;
        EXPECT_EQ(binding->getInputUsageIndex(i), usages[i][1]) << i;
    }

    // A fragment program writing depth assembles once "oDepth.z" is "oDepth".
    auto fragment = MakeSourceCode("CgSource", kCgDepthFragment, kPixel, CG_PROFILE_PS_2_0, "main");
    ASSERT_EQ(handler.compile(fragment.get()), P_OK);
    auto* pixel = static_cast<PCoreD3DCgPixelBinding*>(
        PCoreD3DCgHandler::createBinding(renderInterface.get(), fragment.get(), &error));
    ASSERT_EQ(error, P_OK);
    ASSERT_NE(pixel, nullptr);
    ASSERT_NE(pixel->getShader(), nullptr);
    // Colour and depth, so the depth output is still there after the fix-up.
    EXPECT_EQ(pixel->getShader()->GetInterface().outputs.size(), 2u);
    const std::vector<D3D9ShaderConstant>& samplers = pixel->getShader()->GetInterface().constants;
    ASSERT_EQ(samplers.size(), 2u);
    EXPECT_EQ(samplers[0].registerSet, D3DXRegisterSet::Sampler);
    EXPECT_EQ(samplers[1].parameterType, D3DXParameterType::SamplerCube);
    ASSERT_EQ(pixel->getParameterCount(), 2u);
    // Samplers are numbered in their own register set, so the two take 0 and 1 in the order of
    // declaration.
    EXPECT_EQ(pixel->getFirstRegister(0), 0u);
    EXPECT_EQ(pixel->getFirstRegister(1), 1u);
    EXPECT_EQ(fragment->removeBinding(renderInterface.get()), P_OK);
    EXPECT_EQ(fragment->findBinding(renderInterface.get()), nullptr);
}

// A register word keeps the count in its top two bits and leaves 30 for the first register, so
// 0x3FFFFFFF is the largest that fits. Two bits cannot hold 4, so 4 is stored as 0 and read back
// as 4. A count of 0 would then be read as four registers, which is why it is stored as 1: the row
// {40, 0} reads back one register.
TEST_F(PCoreD3DCgHandlerTest, RegisterWordsHoldOneToFourRegisters)
{
    PCoreD3DCgVertexBinding binding(renderInterface.get());
    // Room for one input and six register words, as many as the table below has rows.
    ASSERT_EQ(binding.allocateTables(1, 6), P_OK);
    const struct {
        uint32_t first;
        uint32_t count;
        uint32_t stored;
        uint32_t read;
    } rows[] = {{0, 1, 1, 1},  {7, 2, 2, 2},  {255, 3, 3, 3},
                {12, 4, 0, 4}, {40, 0, 1, 1}, {0x3FFFFFFF, 4, 0, 4}};
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        binding.setRegisters(i, rows[i].first, rows[i].count);
        EXPECT_EQ(binding.getRegisterWord(i) >> 30, rows[i].stored) << i;
        EXPECT_EQ(binding.getRegisterCount(i), rows[i].read) << i;
        EXPECT_EQ(binding.getFirstRegister(i), rows[i].first) << i;
    }
    binding.setInput(0, 10, 3);
    EXPECT_EQ(binding.getInputUsage(0), 10u);
    EXPECT_EQ(binding.getInputUsageIndex(0), 3u);
    // Index 6 is one past the last word; reading it gives 0.
    EXPECT_EQ(binding.getRegisterWord(6), 0u);
}

// The lights come first and fill registers 0 to 2, so the matrix starts at 3. With HLSL each array
// element is a parameter of its own, which makes four parameters from two globals.
const char kHlslVertex[] = R"(
float4 lights[3];
float4x4 worldViewProj;
float4 main(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0) : POSITION
{
    return mul(position, worldViewProj);
}
)";

// Follows parameters from HLSL source to the float constants on the device, where the matrix has
// to arrive transposed because the engine stores columns and each register takes a row.
TEST_F(PCoreD3DCgHandlerTest, HlslBindingsResolveParametersAndUploadTransposedMatrices)
{
    auto code = MakeSourceCode("HLSLSource", kHlslVertex, kVertex);
    ASSERT_EQ(PCoreD3DHLSLHandler::instance()->compile(code.get()), P_OK);
    ASSERT_EQ(code->getParameterCount(), 4u);
    PResult error = P_OK;
    auto* binding = static_cast<PCoreD3DCgVertexBinding*>(
        PCoreD3DCgHandler::createBinding(renderInterface.get(), code.get(), &error));
    ASSERT_EQ(error, P_OK);
    ASSERT_NE(binding, nullptr);
    // HLSL code is bound without Cg, so there is no program handle to ask for.
    EXPECT_EQ(binding->getCgProgram(), nullptr);
    // lights[0..2], then the matrix after them.
    const uint32_t firsts[] = {0, 1, 2, 3};
    const uint32_t counts[] = {1, 1, 1, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(binding->getFirstRegister(i), firsts[i]) << i;
        EXPECT_EQ(binding->getRegisterCount(i), counts[i]) << i;
    }
    // The device's shader sees the same constants.
    ASSERT_NE(binding->getShader(), nullptr);
    // The shader counts the lights array as one constant, so it lists two where the code object
    // has four parameters.
    EXPECT_EQ(binding->getShader()->GetInterface().constants.size(), 2u);

    // Element r of column c holds c * 4 + r, so each value tells where it came from and a missing
    // transpose cannot pass.
    Matrix4 matrix;
    for (int c = 0; c < 4; ++c)
        matrix.col[c] =
            Vector4::constructXYZW(float(c * 4 + 0), float(c * 4 + 1), float(c * 4 + 2), float(c * 4 + 3));
    // Counting starts after the mark, so constant uploads made earlier do not matter.
    const size_t mark = device->GetRecorder().Mark();
    ASSERT_EQ(binding->setMatrix(3, renderInterface.get(), matrix), P_OK);
    ASSERT_EQ(binding->setVectorElement(0, 2, renderInterface.get(), Vector4::constructXYZW(9, 8, 7, 6)),
              P_OK);
    // One call per setter: the four rows of the matrix go up together.
    EXPECT_EQ(device->GetRecorder().CountSince(mark, "SetVertexShaderConstantF"), 2u);
    // The read starts at register 2, so registers[0] is lights[2], written through parameter 0
    // plus element 2, and registers[1] to registers[4] are the matrix in device registers 3 to 6.
    // Row 1 of the matrix, for example, lies in registers[2] and reads 1, 5, 9, 13.
    float registers[5][4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(2, &registers[0][0], 5), D3D9Result::Ok);
    const float lightRow[4] = {9, 8, 7, 6};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(registers[0][k], lightRow[k]);
    // Register r is row r: the x of every column for row 0, and so on.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(registers[1 + r][c], float(c * 4 + r)) << r << "," << c;
    // The valid parameters are 0 to 3, so 4 is the first index to be refused.
    EXPECT_EQ(binding->setMatrix(4, renderInterface.get(), matrix), P_OUT_OF_RANGE);
    EXPECT_EQ(binding->setVector(9, renderInterface.get(), Vector4::constructXYZW(0, 0, 0, 0)),
              P_OUT_OF_RANGE);
}

// A parameter that cannot be resolved fails the whole binding: the caller gets null and
// P_NOT_FOUND, the log names the parameter, and nothing stays attached to the code object.
TEST_F(PCoreD3DCgHandlerTest, AParameterTheCompiledCodeLacksIsNotBound)
{
    D3DMessageLog log;
    auto code = MakeSourceCode("HLSLSource", kHlslVertex, kVertex);
    ASSERT_EQ(PCoreD3DHLSLHandler::instance()->compile(code.get()), P_OK);
    // The fifth definition is added after the compile, so the code object names a parameter its
    // shader never had.
    ASSERT_EQ(code->setParameterCount(5), P_OK);
    ASSERT_EQ(code->setParameterDefinition(4, "shininess", 0, 3), P_OK);
    PResult error = P_OK;
    EXPECT_EQ(PCoreD3DCgHandler::createBinding(renderInterface.get(), code.get(), &error), nullptr);
    EXPECT_EQ(error, P_NOT_FOUND);
    EXPECT_EQ(code->getFirstBinding(), nullptr);
    EXPECT_EQ(
        log.Count("PCoreD3DCgBinding::processStreamsAndParameters: Unable to find parameter shininess\n"),
        1u);

    // Precompiled bytes that are no shader make no binding either.
    const uint8_t junk[16] = {1, 2, 3};
    auto bad = MakeCode("HLSLProgram", junk, sizeof(junk), kVertex);
    EXPECT_EQ(PCoreD3DCgHandler::createBinding(renderInterface.get(), bad.get(), &error), nullptr);
    EXPECT_EQ(error, P_SYSTEM_ERROR);
}

// An input whose render type belongs to another input's semantic trades semantics with that input.
// In the third row input 0 reads POSITION but carries st, and input 2 reads TEXCOORD0 but carries
// the vertex type, so usages 0, 3, 5 become 5, 3, 0. In the last row no input has a colour
// semantic to trade, so all keep their own.
TEST_F(PCoreD3DCgHandlerTest, InputsSwapSemanticsWithTheInputOfTheOthersRenderType)
{
    auto code = MakeSourceCode("HLSLSource", kHlslVertex, kVertex);
    ASSERT_EQ(PCoreD3DHLSLHandler::instance()->compile(code.get()), P_OK);
    // The shader reads POSITION, NORMAL, TEXCOORD0 in that order.
    const struct {
        const char* label;
        PRenderDataType* types[3];
        uint32_t usages[3];
    } rows[] = {
        {"in order",
         {PRenderDataType::vertex(), PRenderDataType::normal(), PRenderDataType::st()},
         {0, 3, 5}},
        {"first two swapped",
         {PRenderDataType::normal(), PRenderDataType::vertex(), PRenderDataType::st()},
         {3, 0, 5}},
        {"first and last swapped",
         {PRenderDataType::st(), PRenderDataType::normal(), PRenderDataType::vertex()},
         {5, 3, 0}},
        {"no partner",
         {PRenderDataType::color(), PRenderDataType::normal(), PRenderDataType::st()},
         {0, 3, 5}},
    };
    for (const auto& row : rows) {
        // All three render types are set again for each row, so nothing of the previous row
        // remains; the names stay those found by the compile.
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(code->setStream(i, code->getStreamName(i), row.types[i], 0), P_OK);
        // A fresh local binding filled directly by processStreamsAndParameters starts each row
        // with empty tables and creates no device shader.
        PCoreD3DCgVertexBinding binding(renderInterface.get());
        ASSERT_EQ(PCoreD3DCgHandler::processStreamsAndParameters(&binding, code.get()), P_OK) << row.label;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(binding.getInputUsage(i), row.usages[i]) << row.label << " input " << i;
    }
}

} // namespace

namespace {

// Takes a Cg program through compile, binding, constant upload and a real draw, then reads pixels
// back. A matrix uploaded in the wrong layout or to the wrong register would move or lose the
// quad.
TEST_F(PCoreD3DCgHandlerTest, TheDeviceDrawsACgVertexProgramThroughItsUploadedMatrix)
{
    // The matrix is the one uniform, which makes it parameter 0 in the upload below. Colour passes
    // through unchanged, so the pixels show position alone.
    const char source[] = R"(
float4 main(float4 position : POSITION, float4 colour : COLOR0, uniform float4x4 worldViewProj,
            out float4 outColour : COLOR0) : POSITION
{
    outColour = colour;
    return mul(worldViewProj, position);
}
)";
    auto code = MakeSourceCode("CgSource", source, kVertex, CG_PROFILE_VS_2_0, "main");
    ASSERT_EQ(PCoreD3DCgHandler::instance()->compile(code.get()), P_OK);
    PResult error = P_OK;
    auto* binding = static_cast<PCoreD3DCgVertexBinding*>(
        PCoreD3DCgHandler::createBinding(renderInterface.get(), code.get(), &error));
    ASSERT_NE(binding, nullptr) << error;

    // Three floats take 12 bytes, which is the offset of the colour in the vertex declaration; the
    // two must change together.
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    const uint32_t red = 0xFFFF0000u;
    // Two triangles that cover clip space from -1 to 1 in x and y, so without the matrix all
    // columns would be red.
    const Vertex quad[6] = {{-1, -1, 0.5f, red}, {1, -1, 0.5f, red}, {1, 1, 0.5f, red},
                            {-1, -1, 0.5f, red}, {1, 1, 0.5f, red},  {-1, 1, 0.5f, red}};
    D3D9VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, D3D9Pool::Managed, &buffer), D3D9Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D9Result::Ok);
    std::memcpy(data, quad, sizeof(quad));
    buffer->Unlock();
    const D3D9VertexElement elements[] = {
        {0, 0, D3D9DeclType::Float3, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0},
        {0, 12, D3D9DeclType::Color, D3D9DeclMethod::Default, D3D9DeclUsage::Color, 0},
        kD3D9DeclEnd};
    D3D9VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D9Result::Ok);

    // The matrix halves x: only the middle half of the 8 columns is drawn.
    Matrix4 halfWidth = Matrix4::constructIdentity();
    // With x scaled by 0.5 the quad runs from -0.5 to 0.5. On 8 columns the edges fall at (-0.5 +
    // 1) / 2 * 8 = 2 and (0.5 + 1) / 2 * 8 = 6, so columns 2 to 5 are red.
    halfWidth.col[0] = Vector4::constructXYZW(0.5f, 0, 0, 0);
    // The upload may come before SetVertexShader, because in Direct3D 9 the constants belong to
    // the device and not to the shader.
    ASSERT_EQ(binding->setMatrix(0, renderInterface.get(), halfWidth), P_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target, 0xFF0000FFu, 1.0f, 0), D3D9Result::Ok);
    // Only the colour target is cleared: the depth surface plays no part.
    device->SetRenderState(D3D9RenderState::ZEnable, 0);
    device->SetVertexShader(binding->getShader());
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    device->SetVertexDeclaration(declaration);
    ASSERT_EQ(device->BeginScene(), D3D9Result::Ok);
    ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleList, 0, 2), D3D9Result::Ok);
    device->EndScene();
    // One pixel row is enough, since the matrix changes x alone. The alpha bits are forced on
    // before comparing, so the result does not depend on the alpha the surface returns.
    for (uint32_t x = 0; x < kWidth; ++x) {
        const bool inside = x >= 2 && x < 6;
        EXPECT_EQ(record.colourSurface->GetPixel(x, 1) | 0xFF000000u, inside ? red : 0xFF0000FFu) << x;
    }
    // The buffer and the declaration are local to this test while the device belongs to the
    // fixture, so they are unbound before their references are released.
    device->SetVertexShader(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
    buffer->Release();
}

} // namespace
