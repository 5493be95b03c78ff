/*
 * Runs two sample HLSL shaders and many short broken texts through the D3DX compiler, assembler
 * and disassembler, then checks what comes out: constant tables, semantics, listings, error
 * messages and decoded blobs. Compiled does the compile step and owns the resulting buffers, so a
 * test checks its result first and reads the code or table after that. Code travels as 32-bit
 * words, which feed the semantic readers, the blob decoder and the device's shader creation. The
 * last tests cut or damage those words and expect refusal, or at least no crash.
 */
#include "platform/d3d9/D3DXShader.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The globals are chosen to cover different register layouts: a plain matrix, a row_major array,
// an array of structs, an initialised vector, a static that must not become a constant, and a
// sampler pinned to a register. The uniform parameter fog of main must turn up as a constant and
// not as a vertex input.
const char kVertexSource[] = R"(
// A lit vertex shader with bones.
struct Light {
    float3 position;
    float4 colour;
};
float4x4 worldViewProj : WORLDVIEWPROJECTION;
row_major float4x3 bones[4];
Light lights[2];
float4 tint = {1, 1, 1, 1};
static const float scale = 2.0;
sampler2D heightMap : register(s2);

struct VertexInput {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};
struct VertexOutput {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

float4 Shade(float3 normal) { return tint * dot(normal, lights[0].position); }

VertexOutput main(VertexInput input, uniform float4 fog)
{
    VertexOutput output;
    output.position = mul(input.position, worldViewProj);
    output.colour = Shade(input.normal) + fog * scale;
    output.uv = input.uv0 + input.uv1;
    return output;
}
)";

// Depth leaves through an out parameter and the colour through the return value, which covers both
// ways of declaring an output. Two samplers without a register clause leave their numbering to the
// compiler.
const char kPixelSource[] = R"(
sampler2D diffuseMap;
samplerCUBE environment;
float4 ambient;
float3x3 basis;
float4 main(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1, out float depth : DEPTH) : COLOR
{
    depth = 0.5;
    return tex2D(diffuseMap, uv) * ambient + texCUBE(environment, mul(normal, basis));
}
)";

// Holds one compile run together with the three objects it returned, and releases them when it
// goes out of scope. Use it as a local and don't copy it: a copy would hold the same pointers and
// release them a second time.
struct Compiled {
    D3D9Result result = D3D9Result::Fail;
    D3DXBuffer* code = nullptr;
    D3DXBuffer* errors = nullptr;
    D3DXConstantTable* table = nullptr;

    Compiled(const char* source, const char* profile, const char* entry = "main")
    {
        // The length counts the terminating NUL. The assembler test below passes its text without
        // it, so both ways of giving a length are in use.
        result = D3DXCompileShader(source, static_cast<uint32_t>(std::strlen(source) + 1), nullptr, nullptr,
                                   entry, profile, 0, &code, &errors, &table);
    }
    ~Compiled()
    {
        // A failed compile leaves code and table null, so each pointer is tested before its
        // release. The casts to the common base let one loop handle three unrelated types.
        for (D3D9Unknown* object : {static_cast<D3D9Unknown*>(code), static_cast<D3D9Unknown*>(errors),
                                    static_cast<D3D9Unknown*>(table)})
            if (object)
                object->Release();
    }
    // Reads through code without a check, so assert that the compile succeeded before calling it.
    const uint32_t* Words() const { return static_cast<const uint32_t*>(code->GetBufferPointer()); }
    // Gives an empty text when there is no error buffer, so it can be streamed into an assertion
    // message whatever the result was.
    std::string Errors() const { return errors ? static_cast<const char*>(errors->GetBufferPointer()) : ""; }
};

// Fetches the description of a single constant. It uses EXPECT because gtest's ASSERT macros
// return without a value and don't compile in a function that returns one; after a failure the
// caller therefore gets whatever desc holds.
D3DXConstantDesc Describe(const D3DXConstantTable& table, D3DXHandle handle)
{
    D3DXConstantDesc desc;
    // On the way in, count says how many descriptions fit at desc, here one.
    uint32_t count = 1;
    EXPECT_EQ(table.GetConstantDesc(handle, &desc, &count), D3D9Result::Ok);
    return desc;
}

} // namespace

TEST(D3DXShader, TheVertexShadersConstantTableFollowsTheDeclarationOrder)
{
    Compiled compiled(kVertexSource, "vs_2_0");
    ASSERT_EQ(compiled.result, D3D9Result::Ok) << compiled.Errors();
    ASSERT_NE(compiled.table, nullptr);
    const D3DXConstantTable& table = *compiled.table;
    D3DXConstantTableDesc tableDesc;
    ASSERT_EQ(table.GetDesc(tableDesc), D3D9Result::Ok);
    EXPECT_EQ(tableDesc.constants, 6u); // the static one is no constant

    struct Row {
        const char* name;
        D3DXRegisterSet set;
        uint32_t reg;
        uint32_t count;
        D3DXParameterClass parameterClass;
        D3DXParameterType type;
        uint32_t rows;
        uint32_t columns;
        uint32_t elements;
    };
    using C = D3DXParameterClass;
    using T = D3DXParameterType;
    // Float registers are handed out in declaration order: worldViewProj takes 0 to 3, bones takes
    // 4 elements of 4 rows, 4 to 19, lights takes 2 elements of 2 members, 20 to 23, tint 24 and
    // $fog 25. heightMap sits in the sampler set at the 2 its register clause names, so it uses up
    // no float register. The 7 columns of lights are the 3 of position plus the 4 of colour.
    const Row rows[] = {
        {"worldViewProj", D3DXRegisterSet::Float4, 0, 4, C::MatrixColumns, T::Float, 4, 4, 1},
        {"bones", D3DXRegisterSet::Float4, 4, 16, C::MatrixRows, T::Float, 4, 3, 4},
        {"lights", D3DXRegisterSet::Float4, 20, 4, C::Struct, T::Void, 1, 7, 2},
        {"tint", D3DXRegisterSet::Float4, 24, 1, C::Vector, T::Float, 1, 4, 1},
        {"heightMap", D3DXRegisterSet::Sampler, 2, 1, C::Object, T::Sampler2D, 0, 0, 1},
        {"$fog", D3DXRegisterSet::Float4, 25, 1, C::Vector, T::Float, 1, 4, 1},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const Row& row = rows[i];
        // A parent handle of 0 means the top level, and 0 as a returned handle means there is no
        // such constant.
        const D3DXHandle handle = table.GetConstant(0, i);
        ASSERT_NE(handle, 0u) << row.name;
        // Lookup by name and by index must end at the same handle, since callers may mix the two.
        EXPECT_EQ(table.GetConstantByName(0, row.name), handle) << row.name;
        const D3DXConstantDesc desc = Describe(table, handle);
        EXPECT_STREQ(desc.name, row.name);
        EXPECT_EQ(desc.registerSet, row.set) << row.name;
        EXPECT_EQ(desc.registerIndex, row.reg) << row.name;
        EXPECT_EQ(desc.registerCount, row.count) << row.name;
        EXPECT_EQ(desc.parameterClass, row.parameterClass) << row.name;
        EXPECT_EQ(desc.parameterType, row.type) << row.name;
        // The sampler's row carries 0 here, which leaves its rows and columns unchecked.
        if (row.rows) {
            EXPECT_EQ(desc.rows, row.rows) << row.name;
            EXPECT_EQ(desc.columns, row.columns) << row.name;
        }
        EXPECT_EQ(desc.elements, row.elements) << row.name;
    }
    // The six constants have indices 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(table.GetConstant(0, 6), 0u);

    // Struct members are reached through their struct.
    const D3DXHandle lights = table.GetConstantByName(0, "lights");
    EXPECT_EQ(Describe(table, lights).structMembers, 2u);
    const D3DXHandle colour = table.GetConstant(lights, 1);
    ASSERT_NE(colour, 0u);
    EXPECT_STREQ(Describe(table, colour).name, "colour");
    // lights starts at register 20 and position fills that one, so colour of the first element
    // follows at 21.
    EXPECT_EQ(Describe(table, colour).registerIndex, 21u);
    EXPECT_EQ(table.GetConstant(lights, 2), 0u);
    // A dotted path from the top level gives the same handle as asking the struct for its member
    // 0.
    EXPECT_EQ(table.GetConstantByName(0, "lights.position"), table.GetConstant(lights, 0));
    EXPECT_EQ(table.GetConstantByName(0, "scale"), 0u);

    D3DXSemantic semantics[16];
    uint32_t count = 0;
    ASSERT_EQ(D3DXGetShaderInputSemantics(compiled.Words(), semantics, &count), D3D9Result::Ok);
    ASSERT_EQ(count, 4u);
    // Pairs of usage and usage index: POSITION is 0, NORMAL 3 and TEXCOORD 5. uv0 and uv1 share a
    // usage and differ only in the index, and the uniform fog adds no fifth entry.
    const uint32_t expected[4][2] = {{0, 0}, {3, 0}, {5, 0}, {5, 1}};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(semantics[i].usage, expected[i][0]) << i;
        EXPECT_EQ(semantics[i].usageIndex, expected[i][1]) << i;
    }
    // The table can be read again from the code alone.
    D3DXConstantTable* again = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(compiled.Words(), &again), D3D9Result::Ok);
    EXPECT_EQ(Describe(*again, again->GetConstantByName(0, "bones")).registerIndex, 4u);
    // The reread table has this one reference, so a result of 0 shows that nothing else kept it.
    EXPECT_EQ(again->Release(), 0u);
}

TEST(D3DXShader, ThePixelShaderListsItsSamplersAndItsDepthOutput)
{
    Compiled compiled(kPixelSource, "ps_2_0");
    ASSERT_EQ(compiled.result, D3D9Result::Ok) << compiled.Errors();
    const D3DXConstantTable& table = *compiled.table;
    // Samplers and float constants are numbered apart, so diffuseMap and ambient both start at 0.
    // basis is a 3x3 matrix and fills three registers, 1 to 3.
    const struct {
        const char* name;
        D3DXRegisterSet set;
        uint32_t reg;
        uint32_t count;
        D3DXParameterType type;
    } rows[] = {
        {"diffuseMap", D3DXRegisterSet::Sampler, 0, 1, D3DXParameterType::Sampler2D},
        {"environment", D3DXRegisterSet::Sampler, 1, 1, D3DXParameterType::SamplerCube},
        {"ambient", D3DXRegisterSet::Float4, 0, 1, D3DXParameterType::Float},
        {"basis", D3DXRegisterSet::Float4, 1, 3, D3DXParameterType::Float},
    };
    for (const auto& row : rows) {
        const D3DXConstantDesc desc = Describe(table, table.GetConstantByName(0, row.name));
        EXPECT_EQ(desc.registerSet, row.set) << row.name;
        EXPECT_EQ(desc.registerIndex, row.reg) << row.name;
        EXPECT_EQ(desc.registerCount, row.count) << row.name;
        EXPECT_EQ(desc.parameterType, row.type) << row.name;
    }
    D3DXSemantic outputs[16];
    uint32_t count = 0;
    ASSERT_EQ(D3DXGetShaderOutputSemantics(compiled.Words(), outputs, &count), D3D9Result::Ok);
    ASSERT_EQ(count, 2u);
    // The out parameter is listed ahead of the return value, so depth comes first although colour
    // is the function's result.
    EXPECT_EQ(outputs[0].usage, 12u); // DEPTH
    EXPECT_EQ(outputs[1].usage, 10u); // COLOR

    D3DXBuffer* listing = nullptr;
    ASSERT_EQ(D3DXDisassembleShader(compiled.Words(), false, nullptr, &listing), D3D9Result::Ok);
    // The text is copied into a string because the buffer that owns it is released on the next
    // line.
    const std::string text = static_cast<const char*>(listing->GetBufferPointer());
    listing->Release();
    EXPECT_NE(text.find("ps_2_0\n"), std::string::npos) << text;
    // Depth is written without a component mask. The assembler refuses oDepth with one, so a
    // listing that had it could not be read back.
    EXPECT_NE(text.find("mov oDepth, "), std::string::npos) << text;
    EXPECT_NE(text.find("mov oC0, "), std::string::npos) << text;
}

TEST(D3DXShader, TextTheCompilerDoesNotUnderstandIsACompileErrorWithAListing)
{
    const struct {
        const char* label;
        const char* source;
        const char* profile;
        const char* message;
    } cases[] = {
        {"technique", "float4 main() : COLOR { return 0; }\ntechnique T { pass P { } }", "ps_2_0",
         "(2): error"},
        {"unknown type", "float5 value;\nfloat4 main() : COLOR { return 0; }", "ps_2_0",
         "unknown type 'float5'"},
        {"no entry", "float4 other() : COLOR { return 0; }", "ps_2_0", "entry point 'main' not found"},
        {"include", "#include \"common.h\"\nfloat4 main() : COLOR { return 0; }", "ps_2_0", "#include"},
        {"no semantic", "float4 main(float4 p) : POSITION { return p; }", "vs_2_0", "'p' has no semantic"},
        {"unknown semantic", "float4 main(float4 p : WHATEVER) : POSITION { return p; }", "vs_2_0",
         "unknown semantic 'WHATEVER'"},
        {"unbalanced", "float4 main() : COLOR { return 0;", "ps_2_0", "unbalanced"},
        {"unknown profile", "float4 main() : COLOR { return 0; }", "ps_9_9", "unknown profile"},
        {"pixel shader writing a normal", "float4 main() : NORMAL { return 0; }", "ps_2_0",
         "cannot write NORMAL"},
        {"too many registers", "float4x4 m[70];\nfloat4 main() : COLOR { return 0; }", "ps_2_0",
         "does not fit"},
    };
    for (const auto& c : cases) {
        Compiled compiled(c.source, c.profile);
        EXPECT_EQ(compiled.result, D3D9Result::CompileError) << c.label;
        // A failed compile must hand out neither code nor a table, only the error buffer.
        EXPECT_EQ(compiled.code, nullptr) << c.label;
        EXPECT_EQ(compiled.table, nullptr) << c.label;
        EXPECT_NE(compiled.Errors().find(c.message), std::string::npos)
            << c.label << ": " << compiled.Errors();
    }
}

TEST(D3DXShader, TheAssemblerReadsListingsAndRefusesAComponentOnTheDepthOutput)
{
    // Only the first text is valid, and its trailing comment must be skipped. It leaves no error
    // buffer, so its message is not looked at.
    const struct {
        const char* label;
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"depth without a component", "ps_2_0\ndcl t0\nmov oC0, t0\nmov oDepth, r0 // depth\n", true, ""},
        {"depth with a component", "ps_2_0\nmov oDepth.z, r0\n", false, "oDepth takes no component mask"},
        {"unknown instruction", "vs_2_0\nfrobnicate r0, v0\n", false, "unknown instruction"},
        {"no version", "mov oPos, v0\n", false, "unknown shader version"},
        {"pixel output in a vertex shader", "vs_2_0\nmov oC0, v0\n", false, "not an output"},
        {"undeclared generic output", "vs_3_0\nmov o3, v0\n", false, "not declared"},
    };
    for (const auto& c : cases) {
        D3DXBuffer* code = nullptr;
        D3DXBuffer* errors = nullptr;
        // The length stops short of the terminating NUL, so the assembler has to find the end by
        // the count.
        const D3D9Result result = D3DXAssembleShader(c.text, static_cast<uint32_t>(std::strlen(c.text)),
                                                     nullptr, nullptr, 0, &code, &errors);
        EXPECT_EQ(D3D9Succeeded(result), c.ok) << c.label;
        if (errors) {
            EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.message),
                      std::string::npos)
                << c.label;
            errors->Release();
        }
        // An error buffer exists exactly when the text was refused.
        EXPECT_EQ(errors == nullptr, c.ok) << c.label;
        // Reached by the depth case alone: its dcl t0 is the one input, and oC0 and oDepth are the
        // two outputs.
        if (code) {
            D3DXSemantic semantics[16];
            uint32_t count = 0;
            D3DXGetShaderInputSemantics(static_cast<const uint32_t*>(code->GetBufferPointer()), semantics,
                                        &count);
            EXPECT_EQ(count, 1u) << c.label;
            // count still holds 1 from the call before and must come back as 2, so it is a result
            // here and not a capacity.
            D3DXGetShaderOutputSemantics(static_cast<const uint32_t*>(code->GetBufferPointer()), semantics,
                                         &count);
            EXPECT_EQ(count, 2u) << c.label;
            code->Release();
        }
    }
}

TEST(D3DXShader, ADisassembledProgramAssemblesToTheSameInterface)
{
    // With vs_3_0 outputs go to generic o registers that need declarations, so the listing must
    // carry those declarations for the assembler to accept it.
    Compiled compiled(kVertexSource, "vs_3_0");
    ASSERT_EQ(compiled.result, D3D9Result::Ok) << compiled.Errors();
    D3DXBuffer* listing = nullptr;
    ASSERT_EQ(D3DXDisassembleShader(compiled.Words(), false, "round trip", &listing), D3D9Result::Ok);
    D3DXBuffer* code = nullptr;
    const char* text = static_cast<const char*>(listing->GetBufferPointer());
    // The errors argument is null, so on failure the listing itself is printed instead of a
    // message.
    ASSERT_EQ(D3DXAssembleShader(text, listing->GetBufferSize(), nullptr, nullptr, 0, &code, nullptr),
              D3D9Result::Ok)
        << text;
    D3D9ShaderBlob original;
    D3D9ShaderBlob assembled;
    ASSERT_TRUE(D3D9ShaderBlob::Decode(compiled.Words(), original));
    ASSERT_TRUE(D3D9ShaderBlob::Decode(static_cast<const uint32_t*>(code->GetBufferPointer()), assembled));
    EXPECT_EQ(assembled.version, original.version);
    // The sizes are asserted before the loop, because it indexes both output lists with one
    // counter.
    ASSERT_EQ(assembled.inputs.size(), original.inputs.size());
    ASSERT_EQ(assembled.outputs.size(), original.outputs.size());
    for (size_t i = 0; i < original.outputs.size(); ++i) {
        EXPECT_EQ(assembled.outputs[i].usage, original.outputs[i].usage);
        EXPECT_EQ(assembled.outputs[i].usageIndex, original.outputs[i].usageIndex);
    }
    // The listing carries instructions and declarations but no constant table, so names and
    // registers of constants don't survive the round trip.
    EXPECT_TRUE(assembled.constants.empty());
    listing->Release();
    code->Release();
}

TEST_F(D3D9TestDevice, ShadersAreMadeOnlyFromCodeOfTheirKind)
{
    Compiled vertex(kVertexSource, "vs_1_1");
    Compiled pixel(kPixelSource, "ps_3_0");
    ASSERT_EQ(vertex.result, D3D9Result::Ok);
    ASSERT_EQ(pixel.result, D3D9Result::Ok);
    D3D9VertexShader* vertexShader = nullptr;
    D3D9PixelShader* pixelShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertex.Words(), &vertexShader), D3D9Result::Ok);
    EXPECT_EQ(vertexShader->GetInterface().inputs.size(), 4u);
    // GetFunction counts 32-bit words and GetBufferSize bytes, hence the factor 4.
    EXPECT_EQ(vertexShader->GetFunction().size() * 4, vertex.code->GetBufferSize());
    // The vertex code is intact and refused only for its kind. pixelShader is still unused
    // afterwards, so the next call can fill it.
    EXPECT_EQ(device->CreatePixelShader(vertex.Words(), &pixelShader), D3D9Result::InvalidCall);
    ASSERT_EQ(device->CreatePixelShader(pixel.Words(), &pixelShader), D3D9Result::Ok);

    // A damaged blob: a count that runs past the stated length.
    std::vector<uint32_t> damaged(pixel.Words(), pixel.Words() + pixel.code->GetBufferSize() / 4);
    // Word 3 is the constant count, which now asks for far more entries than the total in word 2
    // covers.
    damaged[3] = 1000;
    D3D9PixelShader* refused = nullptr;
    EXPECT_EQ(device->CreatePixelShader(damaged.data(), &refused), D3D9Result::InvalidCall);
    // The first word looks like a vs_2_0 version token, but the words after it don't form a blob.
    const uint32_t notABlob[4] = {0xFFFE0200, 1, 2, 3};
    EXPECT_EQ(device->CreatePixelShader(notABlob, &refused), D3D9Result::InvalidCall);
    // Neither refusal may write to the output pointer.
    EXPECT_EQ(refused, nullptr);

    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    // The device took its own reference when the shader was set, so releasing the test's leaves 1.
    // Releasing before setting would have destroyed the shader.
    EXPECT_EQ(vertexShader->Release(), 1u);
    EXPECT_EQ(pixelShader->Release(), 1u);
    // Unbinding gives up the device's references, which are by now the last ones.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

int D3D9ShaderCompilerFuzzOne(const uint8_t* data, size_t size);

TEST(D3DXShader, EveryCutOfTheSampleSourcesAndCodeIsReadWithoutAFault)
{
    // Each prefix of the samples ends inside a comment, a declaration, a
    // struct or a body somewhere; the fuzz entry must refuse or accept each.
    for (const char* source : {kVertexSource, kPixelSource}) {
        const size_t length = std::strlen(source);
        // The bound is inclusive, so the run goes from no bytes at all to the whole source. A cut
        // has no NUL at its end, so the reader must go by the size alone. No result is checked;
        // the test fails by crashing.
        for (size_t cut = 0; cut <= length; ++cut)
            D3D9ShaderCompilerFuzzOne(reinterpret_cast<const uint8_t*>(source), cut);
    }
    Compiled compiled(kVertexSource, "vs_2_0");
    ASSERT_EQ(compiled.result, D3D9Result::Ok);
    const auto* bytes = static_cast<const uint8_t*>(compiled.code->GetBufferPointer());
    // Cuts fall on bytes, not words, so three out of four end in the middle of a 32-bit word.
    for (size_t cut = 0; cut <= compiled.code->GetBufferSize(); ++cut)
        D3D9ShaderCompilerFuzzOne(bytes, cut);
}

TEST(D3DXShader, DamagedCodeIsRefused)
{
    Compiled compiled(kVertexSource, "vs_2_0");
    ASSERT_EQ(compiled.result, D3D9Result::Ok);
    const std::vector<uint32_t> good(compiled.Words(), compiled.Words() + compiled.code->GetBufferSize() / 4);
    D3D9ShaderBlob blob;
    ASSERT_TRUE(D3D9ShaderBlob::Decode(good.data(), blob));
    // Word 4 is the length of the first constant's name, word 5 its text;
    // the first constant's fields follow the name's two words. The
    // constants' semantics close the code: a count and one string each.
    size_t semanticWords = 1;
    // One word holds the count, then each constant adds a length word and its text rounded up to
    // whole words. WORLDVIEWPROJECTION has 19 characters, so it adds 1 + (19 + 3) / 4 = 6 words.
    for (const D3D9ShaderConstant& constant : blob.constants)
        semanticWords += 1 + (constant.semantic.size() + 3) / 4;
    ASSERT_EQ(blob.constants[0].semantic, "WORLDVIEWPROJECTION");
    // worldViewProj has 13 characters and fills four words, 5 to 8. The fields therefore begin at
    // 4 + 1 + 4 = 9 with the parent, then register set, class and type at 10, 11 and 12. Later
    // parts are addressed from the end: back over the semantics, two words per output, and three
    // more to the usage of the last input. Changing the sample's first constant or the blob layout
    // moves these offsets.
    const struct {
        const char* label;
        size_t word;
        uint32_t value;
    } damages[] = {
        {"magic", 1, 0x12345678},
        {"kind", 0, 0x00010200},
        {"total beyond the limit", 2, 0x7FFFFFFF},
        {"total shorter than the content", 2, 20},
        {"constant count", 3, 0x40000000},
        {"name length", 4, 0x10000},
        {"parent ahead of its member", 4 + 1 + 4, 3},
        {"register set", 4 + 1 + 4 + 1, 9},
        {"class", 4 + 1 + 4 + 2, 6},
        {"type", 4 + 1 + 4 + 3, 15},
        {"input usage", good.size() - semanticWords - 2 * blob.outputs.size() - 3, 14},
        {"semantic count", good.size() - semanticWords, static_cast<uint32_t>(blob.constants.size() + 1)},
        {"semantic length", good.size() - semanticWords + 1, 0x100},
    };
    for (const auto& damage : damages) {
        // A fresh copy for each case keeps one damage from hiding the next.
        std::vector<uint32_t> words = good;
        words.resize(words.size() + 4, 0); // room for what a damaged total reaches into
        words[damage.word] = damage.value;
        D3D9ShaderBlob read;
        // Decode gets only a pointer and takes the length from the data, so the total that exceeds
        // this vector is checked through SizeOf, which must answer 0. The total of 20 and the
        // other damages go to Decode.
        if (damage.word == 2 && damage.value > words.size())
            EXPECT_EQ(D3D9ShaderBlob::SizeOf(words.data()), 0u) << damage.label;
        else
            EXPECT_FALSE(D3D9ShaderBlob::Decode(words.data(), read)) << damage.label;
    }
}
