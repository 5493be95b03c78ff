/*
 * Checks the Cg runtime together with the Direct3D 9 helpers that take its output. Sample programs
 * are compiled from source text, their parameters are read back through the Cg calls, and the
 * compiled text goes on to the D3DX assembler, whose code yields input semantics and a constant
 * table. The Context fixture gives a test its own Cg context and demands at the end that no error
 * is left unread, so a test that provokes an error has to read it. The tests without the fixture
 * cover type tables, the device's profiles and damaged input.
 */
#include "platform/cg/Cg.h"
#include "platform/cg/CgD3D9.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The expected registers of several tests follow from these declarations. The globals come first:
// 60 matrices of 4 rows take c0 to c239 and normalMatrix takes c240 to c242. The uniforms of main
// follow, worldViewProj at c243 to c246 and colour at c247. Adding, resizing or reordering a
// uniform moves the numbers in those tests.
const char kVertexProgram[] = R"(
struct VertexIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD1;
};
struct VertexOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
float4x4 ZavizCgSkinningWorldMatrices[60];
float3x3 normalMatrix;

VertexOut main(VertexIn IN, uniform float4x4 worldViewProj, uniform half4 colour)
{
    VertexOut OUT;
    OUT.position = mul(worldViewProj, IN.position);
    OUT.uv = IN.uv;
    return OUT;
}
)";

// Two samplers show that texture units are counted up from 0, and the depth output puts a depth
// write into the compiled text. The failure cases also use this source as one that compiles, so
// that a refusal there comes from the profile, the option or the injected error.
const char kFragmentProgram[] = R"(
float4 main(float2 uv : TEXCOORD0, uniform sampler2D diffuse, uniform samplerCUBE environment,
            out float depth : DEPTH) : COLOR
{
    depth = 0.5;
    return tex2D(diffuse, uv) + texCUBE(environment, float3(uv, 1));
}
)";

// The null entry ends the list, since cgCreateProgram is given no count.
const char* const kDefines[] = {"-DtexDepth2Dproj_precise=tex2Dproj", "-DtexDepth2D_precise=tex2D",
                                "-DtexDepth2Dproj=tex2Dproj", "-DtexDepth2D=tex2D", nullptr};

// Cg keeps its last error outside the context, so the fixture brackets a test with cgGetError: a
// leftover of earlier code is dropped before the test, and an error the test itself leaves unread
// makes it fail.
struct Context : ::testing::Test {
    void SetUp() override
    {
        cgGetError();
        context = cgCreateContext();
    }
    void TearDown() override
    {
        // Destroying the context also frees the programs still in it, which is why some tests
        // never call cgDestroyProgram.
        cgDestroyContext(context);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }
    // Returns null when the compile fails; the reason is then in cgGetError and cgGetLastListing.
    // The cast is needed because the Cg call takes its options as pointers to non-const.
    CGprogram Create(const char* source, CGprofile profile)
    {
        return cgCreateProgram(context, CG_SOURCE, source, profile, "main",
                               const_cast<const char**>(kDefines));
    }
    CGcontext context = nullptr;
};

// Collects the leaves in the order the runtime walks them. A struct is replaced by its members,
// while an array of matrices stays a single leaf. CG_PROGRAM gives the parameters of main,
// CG_GLOBAL the uniforms declared outside it.
std::vector<CGparameter> Leaves(CGprogram program, CGenum nameSpace)
{
    std::vector<CGparameter> leaves;
    for (CGparameter p = cgGetFirstLeafParameter(program, nameSpace); p; p = cgGetNextLeafParameter(p))
        leaves.push_back(p);
    return leaves;
}

} // namespace

TEST_F(Context, LeafParametersCarryNamesSemanticsTypesAndRegisters)
{
    CGprogram program = Create(kVertexProgram, CG_PROFILE_VS_2_0);
    ASSERT_NE(program, nullptr) << cgGetLastListing(context);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);

    // For a varying, resource is the index of its semantic (TEXCOORD1 gives 1); for a uniform it
    // is the first constant register.
    struct Row {
        const char* name;
        const char* semantic;
        CGtype type;
        CGenum variability;
        CGenum direction;
        uint32_t resource;
    };
    const Row programRows[] = {
        {"IN.position", "POSITION", CG_FLOAT4, CG_VARYING, CG_IN, 0},
        {"IN.normal", "NORMAL", CG_FLOAT3, CG_VARYING, CG_IN, 0},
        {"IN.uv", "TEXCOORD1", CG_FLOAT2, CG_VARYING, CG_IN, 1},
        {"worldViewProj", "", CG_FLOAT4x4, CG_UNIFORM, CG_IN, 243},
        {"colour", "", CG_HALF4, CG_UNIFORM, CG_IN, 247},
    };
    const Row globalRows[] = {
        {"ZavizCgSkinningWorldMatrices", "", CG_ARRAY, CG_UNIFORM, CG_IN, 0},
        {"normalMatrix", "", CG_FLOAT3x3, CG_UNIFORM, CG_IN, 240},
    };
    // Both tuples need the same type to stand in one list. The tables decay to pointers and lose
    // their length, so the counts 5 and 2 are written out and must change with the tables.
    for (const auto& [nameSpace, rows, count] :
         {std::tuple{CG_PROGRAM, programRows, size_t{5}}, std::tuple{CG_GLOBAL, globalRows, size_t{2}}}) {
        const std::vector<CGparameter> leaves = Leaves(program, nameSpace);
        // Has to stop the test on a mismatch, because the loop below indexes leaves and rows with
        // the same count.
        ASSERT_EQ(leaves.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const Row& row = rows[i];
            EXPECT_STREQ(cgGetParameterName(leaves[i]), row.name);
            EXPECT_STREQ(cgGetParameterSemantic(leaves[i]), row.semantic) << row.name;
            EXPECT_EQ(cgGetParameterType(leaves[i]), row.type) << row.name;
            EXPECT_EQ(cgGetParameterVariability(leaves[i]), row.variability) << row.name;
            EXPECT_EQ(cgGetParameterDirection(leaves[i]), row.direction) << row.name;
            EXPECT_EQ(cgGetParameterResourceIndex(leaves[i]), row.resource) << row.name;
            EXPECT_EQ(cgIsParameterReferenced(leaves[i]), CG_TRUE) << row.name;
            // The full name, member path included, must lead to the same handle as the walk.
            EXPECT_EQ(cgGetNamedParameter(program, row.name), leaves[i]) << row.name;
        }
    }

    // Arrays are reached element by element; their registers follow the rows of the element type.
    CGparameter matrices = cgGetNamedParameter(program, "ZavizCgSkinningWorldMatrices");
    EXPECT_EQ(cgGetArraySize(matrices, 0), 60);
    CGparameter third = cgGetArrayParameter(matrices, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cgGetNamedParameter(program, "ZavizCgSkinningWorldMatrices[2]"), third);
    // Element 2 starts after two matrices of 4 registers: 2 * 4 = 8.
    EXPECT_EQ(cgGetParameterResourceIndex(third), 8u);
    int32_t rows = 0;
    int32_t columns = 0;
    EXPECT_EQ(cgGetTypeSizes(cgGetParameterType(third), &rows, &columns), CG_TRUE);
    EXPECT_EQ(rows, 4);
    // The valid indices are 0 to 59, so 60 is the first one refused. The error it raises is read
    // at once, or TearDown would report it.
    EXPECT_EQ(cgGetArrayParameter(matrices, 60), nullptr);
    EXPECT_EQ(cgGetError(), CG_OUT_OF_ARRAY_BOUNDS_ERROR);

    // Structs open into their members.
    CGparameter input = cgGetNamedParameter(program, "IN");
    ASSERT_EQ(cgGetParameterType(input), CG_STRUCT);
    CGparameter first = cgGetFirstStructParameter(input);
    EXPECT_STREQ(cgGetParameterName(first), "IN.position");
    EXPECT_STREQ(cgGetParameterName(cgGetNextParameter(first)), "IN.normal");
    cgDestroyProgram(program);
}

TEST(CgTypes, TypeStringsAndSizes)
{
    const struct {
        CGtype type;
        const char* text;
        int32_t rows;
        int32_t columns;
    } rows[] = {
        {CG_FLOAT, "float", 1, 1},
        {CG_FLOAT3, "float3", 1, 3},
        {CG_FLOAT1x3, "float1x3", 1, 3},
        {CG_FLOAT3x3, "float3x3", 3, 3},
        {CG_FLOAT4x4, "float4x4", 4, 4},
        {CG_HALF, "half", 1, 1},
        {CG_HALF1x4, "half1x4", 1, 4},
        {CG_SAMPLER2D, "sampler2D", 1, 1},
        {CG_SAMPLERCUBE, "samplerCUBE", 1, 1},
        {CG_STRUCT, "struct", 0, 0},
        {CG_ARRAY, "array", 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(cgGetTypeString(row.type), row.text);
        // Starting at -1 tells a size that was never written from the 0 expected for structs and
        // arrays.
        int32_t r = -1;
        int32_t c = -1;
        cgGetTypeSizes(row.type, &r, &c);
        EXPECT_EQ(r, row.rows) << row.text;
        EXPECT_EQ(c, row.columns) << row.text;
    }
}

TEST_F(Context, TheCompiledProgramListsADepthWriteThatAssemblesOnceFixed)
{
    CGprogram program = Create(kFragmentProgram, CG_PROFILE_PS_2_0);
    ASSERT_NE(program, nullptr) << cgGetLastListing(context);
    const std::vector<CGparameter> leaves = Leaves(program, CG_PROGRAM);
    // The leaves are uv, diffuse, environment and depth, in that order; the colour that main
    // returns is not among them.
    ASSERT_EQ(leaves.size(), 4u);
    EXPECT_EQ(cgGetParameterType(leaves[1]), CG_SAMPLER2D);
    EXPECT_EQ(cgGetParameterResourceIndex(leaves[1]), 0u);
    EXPECT_EQ(cgGetParameterResourceIndex(leaves[2]), 1u);
    EXPECT_EQ(cgGetParameterDirection(leaves[3]), CG_OUT);

    // A copy, since the text is edited below and the runtime's own string belongs to the program.
    std::string text = cgGetProgramString(program, CG_COMPILED_PROGRAM);
    ASSERT_NE(text.find("oDepth.z"), std::string::npos) << text;
    D3DXBuffer* code = nullptr;
    D3DXBuffer* errors = nullptr;
    // The assembler refuses the depth register with a component mask. The failed call hands out a
    // message buffer, which the caller has to release.
    EXPECT_EQ(D3DXAssembleShader(text.c_str(), static_cast<uint32_t>(text.size()), nullptr, nullptr, 0, &code,
                                 &errors),
              D3D9Result::CompileError);
    errors->Release();
    // Searching from the start again is fine: each replacement shortens the text by two
    // characters, so the loop ends.
    for (size_t at = text.find("oDepth.z"); at != std::string::npos; at = text.find("oDepth.z"))
        text.replace(at, 8, "oDepth");
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<uint32_t>(text.size()), nullptr, nullptr, 0, &code,
                                 nullptr),
              D3D9Result::Ok)
        << text;
    D3DXSemantic inputs[16];
    uint32_t count = 0;
    D3DXGetShaderInputSemantics(static_cast<const uint32_t*>(code->GetBufferPointer()), inputs, &count);
    // Of the leaves, uv alone is a shader input; samplers and the depth output do not count.
    EXPECT_EQ(count, 1u);
    code->Release();
    cgDestroyProgram(program);
    // The handle is stale now: the runtime must notice this and answer with null and an error.
    EXPECT_EQ(cgGetProgramString(program, CG_COMPILED_PROGRAM), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PROGRAM_HANDLE_ERROR);
}

TEST_F(Context, FailedCompilesLeaveAnErrorAndAListing)
{
    const struct {
        const char* label;
        const char* source;
        CGprofile profile;
        bool inject;
        CGerror error;
        const char* listing;
    } cases[] = {
        {"unsupported text", "technique T { }", CG_PROFILE_VS_2_0, false, CG_COMPILER_ERROR, "'technique'"},
        {"no entry", "float4 other() : COLOR { return 0; }", CG_PROFILE_PS_2_0, false, CG_COMPILER_ERROR,
         "entry point 'main'"},
        {"unknown profile", kFragmentProgram, CG_PROFILE_UNKNOWN, false, CG_INVALID_PROFILE_ERROR, "profile"},
        {"injected", kFragmentProgram, CG_PROFILE_PS_2_0, true, CG_COMPILER_ERROR, "error"},
    };
    for (const auto& c : cases) {
        // The injection hits the next create call, so it is armed right before it. The same source
        // and profile compile elsewhere, which leaves the injection as the cause.
        if (c.inject)
            CgFailNextCreateProgram();
        EXPECT_EQ(Create(c.source, c.profile), nullptr) << c.label;
        EXPECT_EQ(cgGetError(), c.error) << c.label;
        // The second read proves that one failure leaves one error, and keeps it from leaking into
        // the next case.
        EXPECT_EQ(cgGetError(), CG_NO_ERROR) << c.label << ": reading the error clears it";
        const char* listing = cgGetLastListing(context);
        ASSERT_NE(listing, nullptr) << c.label;
        EXPECT_NE(std::string(listing).find(c.listing), std::string::npos) << c.label << ": " << listing;
    }
    const char* badOption[] = {"-frobnicate", nullptr};
    // Source and profile are good here, so the unknown option is what fails the compile.
    EXPECT_EQ(cgCreateProgram(context, CG_SOURCE, kFragmentProgram, CG_PROFILE_PS_2_0, "main", badOption),
              nullptr);
    EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);

    // An OpenGL profile compiles, but its listing is no Direct3D assembly.
    CGprogram program = Create(kVertexProgram, CG_PROFILE_ARBVP1);
    ASSERT_NE(program, nullptr);
    const char* text = cgGetProgramString(program, CG_COMPILED_PROGRAM);
    D3DXBuffer* code = nullptr;
    EXPECT_EQ(D3DXAssembleShader(text, static_cast<uint32_t>(std::strlen(text)), nullptr, nullptr, 0, &code,
                                 nullptr),
              D3D9Result::CompileError);
    EXPECT_EQ(cgGetParameterName(nullptr), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PARAM_HANDLE_ERROR);
}

TEST(CgD3D9, TheLatestProfilesFollowTheDevicesShaderVersions)
{
    // Holds only while no device is set, so this test must also take its device away again at the
    // end.
    EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_UNKNOWN);
    D3D9Object* direct3D = D3D9Object::Create();
    D3D9PresentParameters parameters;
    parameters.backBufferWidth = 4;
    parameters.backBufferHeight = 4;
    D3D9Device* device = nullptr;
    ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device), D3D9Result::Ok);
    ASSERT_EQ(cgD3D9SetDevice(device), D3D9Result::Ok);
    EXPECT_EQ(cgD3D9GetDevice(), device);
    // One reference is the creator's, the other was taken by cgD3D9SetDevice.
    EXPECT_EQ(device->GetReferenceCount(), 2u);
    EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_VS_3_0);
    EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_PS_3_0);
    D3D9Caps caps;
    // Direct3D keeps the major version in the second lowest byte and the minor in the lowest:
    // vertex 2.0 and pixel 2.1. Anything above pixel 2.0 but below 3.0 needs the extended profile.
    // The caps change after the device was set, so the profiles must be worked out at the call.
    caps.vertexShaderVersion = 0xFFFE0200;
    caps.pixelShaderVersion = 0xFFFF0201;
    direct3D->SetCaps(caps);
    EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_VS_2_0);
    EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_PS_2_X);

    EXPECT_EQ(cgD3D9GetLastError(), D3D9Result::Ok);
    CgD3D9InjectError(D3D9Result::InvalidCall);
    EXPECT_EQ(cgD3D9GetLastError(), D3D9Result::InvalidCall);
    EXPECT_EQ(cgD3D9GetLastError(), D3D9Result::Ok);

    // Cg's reference has to go first; otherwise the creator's Release below would return 1 instead
    // of 0.
    ASSERT_EQ(cgD3D9SetDevice(nullptr), D3D9Result::Ok);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(direct3D->Release(), 0u);
}

// Declared by hand, so a change to its parameters shows up here only when linking.
int CgProgramFuzzOne(const uint8_t* data, size_t size);

TEST(CgRobustness, EveryCutOfTheSampleProgramsAndOddNamesAreReadWithoutAFault)
{
    for (const char* source : {kVertexProgram, kFragmentProgram}) {
        const size_t length = std::strlen(source);
        // Runs from the empty text to the whole one. The bytes after a cut are still source text,
        // not a terminator, so the reader must keep to the size it is given. The result is
        // ignored: getting through is the check.
        for (size_t cut = 0; cut <= length; ++cut)
            CgProgramFuzzOne(reinterpret_cast<const uint8_t*>(source), cut);
    }
    CGcontext context = cgCreateContext();
    CGprogram program =
        cgCreateProgram(context, CG_SOURCE, kVertexProgram, CG_PROFILE_VS_2_0, "main", nullptr);
    ASSERT_NE(program, nullptr);
    // Empty names, missing members, an open bracket, an index on a struct, an index past 60 and
    // component suffixes all have to give null, not a nearby parameter.
    for (const char* name :
         {"", ".", "[", "IN.", "IN..uv", "IN[0]", "ZavizCgSkinningWorldMatrices[",
          "ZavizCgSkinningWorldMatrices[99]", "ZavizCgSkinningWorldMatrices[1].x", "colour.x"})
        EXPECT_EQ(cgGetNamedParameter(program, name), nullptr) << name;
    cgDestroyContext(context);
    // Drops whatever error the lookups left, so that it does not reach a later test in the same
    // process.
    cgGetError();
}

// The compiled program describes its uniforms in "//var" comment lines as
// the Cg compiler does; the stand-in assembler, whose code carries no
// instructions, turns them into the code's constant table (matrices a
// register per row), so that a device finds the constants of assembled Cg
// code without the engine writing them in.
TEST_F(Context, TheAssembledProgramCarriesTheConstantsItsVarLinesDescribe)
{
    CGprogram program = Create(kVertexProgram, CG_PROFILE_VS_2_0);
    ASSERT_NE(program, nullptr) << cgGetLastListing(context);
    const std::string text = cgGetProgramString(program, CG_COMPILED_PROGRAM);
    EXPECT_NE(text.find("//var float4x4 worldViewProj :  : c[243], 4 :"), std::string::npos) << text;
    D3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<uint32_t>(text.size()), nullptr, nullptr, 0, &code,
                                 nullptr),
              D3D9Result::Ok)
        << text;
    D3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const uint32_t*>(code->GetBufferPointer()), &table),
              D3D9Result::Ok);
    // The register count is rows times elements: 60 matrices of 4 rows make 240, a single float3x3
    // makes 3. The half4 colour is expected in the float registers as well.
    const struct {
        const char* name;
        uint32_t reg;
        uint32_t count;
        D3DXParameterClass parameterClass;
        uint32_t elements;
    } rows[] = {
        {"worldViewProj", 243, 4, D3DXParameterClass::MatrixColumns, 1},
        {"colour", 247, 1, D3DXParameterClass::Vector, 1},
        {"ZavizCgSkinningWorldMatrices", 0, 240, D3DXParameterClass::MatrixColumns, 60},
        {"normalMatrix", 240, 3, D3DXParameterClass::MatrixColumns, 1},
    };
    for (const auto& row : rows) {
        D3DXConstantDesc desc;
        // Goes in as the room in desc, one entry, and comes back as the number of descriptions
        // found.
        uint32_t count = 1;
        ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(0, row.name), &desc, &count),
                  D3D9Result::Ok)
            << row.name;
        EXPECT_EQ(desc.registerSet, D3DXRegisterSet::Float4) << row.name;
        EXPECT_EQ(desc.registerIndex, row.reg) << row.name;
        EXPECT_EQ(desc.registerCount, row.count) << row.name;
        EXPECT_EQ(desc.parameterClass, row.parameterClass) << row.name;
        EXPECT_EQ(desc.elements, row.elements) << row.name;
    }
    table->Release();
    code->Release();
}
