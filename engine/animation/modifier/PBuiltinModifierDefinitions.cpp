/*
 * Builds the engine's built-in modifier definitions once and enters them in the registry. The
 * first call to builtins() runs a constructor that fills the stream tables, then makes definitions
 * pointing into them, in the order vertex, morph, conversion, culling. registerAll walks that
 * order, sending conversions to one of two lists and the rest to the general registry, so the
 * order in the constructor and the position tests in registerAll must change together. The packet
 * size functions at the end are handed to the culling definitions and report the counts and
 * scratch a packet needs.
 */
#include "engine/animation/modifier/PBuiltinModifierDefinitions.h"

#include "engine/animation/data/PMorphKernels.h"
#include "engine/animation/modifier/PConversionKernels.h"
#include "engine/animation/modifier/PCullingKernels.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PVertexKernels.h"
#include "engine/core/io/PCrc32.h"
#include "engine/render/data/PRenderDataType.h"

namespace Zaviz {

namespace {

// Positions of the render data types in their registration order.
enum RenderType : uint32_t {
    // Only the types used below are listed, which leaves gaps in the numbering. The values are
    // passed to PRenderDataType::getBuiltin as indices, so a change in the registration order must
    // be matched here.
    kScreenVertex = 0,
    kWorldVertex = 1,
    kWorldNormal = 2,
    kSkinnableVertex = 3,
    kSkinnableNormal = 4,
    kSkinnableTangent = 5,
    kSkinWeights = 7,
    kSkinIndices = 8,
    kVertex = 9,
    kNormal = 10,
    kST = 12,
    kColor = 13,
    kTangent = 14,
    kTriangleVertexIndex = 16,
    kVertexIndex = 21,
};

// Data-type indices of the engine's table.
enum DataType : uint32_t {
    kFloat2 = 1,
    kFloat3 = 2,
    kFloat4 = 3,
    kUInt = 4,
    kUShort = 12,
    kUChar4 = 19,
    kFloat4x4 = 30,
};

// The type is looked up once, while the tables are built. Untyped streams are not made here but
// written out below with a null render data type.
PModifierStreamDefinition stream(RenderType type, DataType dataType)
{
    return {PRenderDataType::getBuiltin(type), dataType, 0};
}

// The stream tables and definitions, built once.
struct Builtins {
    // Vertex modifiers.
    PModifierStreamDefinition vertex3[1], vertex4[1], screenVertex[1], normal[1], worldNormal[1],
        worldVertex[1];
    PModifierStreamDefinition skinInputs[4], skinWorldOutputs[2], skinLocalOutputs[2];
    PModifierStreamDefinition skinTangentInputs[5], skinTangentOutputs[3];
    PModifierStreamDefinition skinVertexInputs[3];
    PModifierStreamDefinition localLightInputs[2], worldLightInputs[2], color[1], skinnableVertex[1];
    PShaderParameterDefinition materialColor[1];
    // Morphs: four untyped K-float streams serve as inputs, the first as
    // output.
    PModifierStreamDefinition morphStreams[3][4];
    PShaderParameterDefinition morphWeights[1];
    // Conversions.
    PModifierStreamDefinition encoderStreams[kEncoderKernelCount][2];
    PModifierStreamDefinition decoderStreams[kDecoderKernelCount][2];
    // Culling.
    PModifierStreamDefinition cullWSTex16[4], cullWSTex32[4], cullLSTex16[4], cullLSTex32[4];
    PModifierStreamDefinition cullWSUntex16[3], cullWSUntex32[3], cullLSUntex16[3], cullLSUntex32[3];
    PModifierStreamDefinition indexOutput16[1], indexOutput32[1];

    // The conversion objects appear in both all and conversions, in the same relative order;
    // registerAll relies on that to tell them from other definitions.
    PModifierDefinition* all[PBuiltinModifierDefinitions::kCount] = {};
    PModifierConversionDefinition* encoders = nullptr;
    PModifierConversionDefinition* decoders = nullptr;
    PModifierConversionDefinition* conversions[PBuiltinModifierDefinitions::kConversionCount] = {};

    Builtins();
};

PModifierDefinition* vertexModifier(const char* name, PModifierSetUp setUp, PModifierStreamKernel kernel,
                                    uint32_t inputCount, const PModifierStreamDefinition* inputs,
                                    uint32_t outputCount, const PModifierStreamDefinition* outputs,
                                    uint32_t parameterCount = 0,
                                    const PShaderParameterDefinition* parameters = nullptr)
{
    return new PModifierDefinition(name, setUp, kernel, inputCount, outputCount, inputs, outputs,
                                   parameterCount, parameters, 0, nullptr, 0);
}

Builtins::Builtins()
{
    vertex3[0] = stream(kVertex, kFloat3);
    vertex4[0] = stream(kVertex, kFloat4);
    screenVertex[0] = stream(kScreenVertex, kFloat4);
    normal[0] = stream(kNormal, kFloat3);
    worldNormal[0] = stream(kWorldNormal, kFloat3);
    worldVertex[0] = stream(kWorldVertex, kFloat3);
    skinInputs[0] = stream(kSkinnableVertex, kFloat3);
    skinInputs[1] = stream(kSkinnableNormal, kFloat3);
    skinInputs[2] = stream(kSkinWeights, kFloat4);
    skinInputs[3] = stream(kSkinIndices, kUChar4);
    skinWorldOutputs[0] = stream(kWorldVertex, kFloat3);
    skinWorldOutputs[1] = stream(kWorldNormal, kFloat3);
    skinLocalOutputs[0] = stream(kVertex, kFloat3);
    skinLocalOutputs[1] = stream(kNormal, kFloat3);
    skinTangentInputs[0] = stream(kSkinnableVertex, kFloat3);
    skinTangentInputs[1] = stream(kSkinnableNormal, kFloat3);
    skinTangentInputs[2] = stream(kSkinnableTangent, kFloat3);
    skinTangentInputs[3] = stream(kSkinWeights, kFloat4);
    skinTangentInputs[4] = stream(kSkinIndices, kUChar4);
    skinTangentOutputs[0] = stream(kVertex, kFloat3);
    skinTangentOutputs[1] = stream(kNormal, kFloat3);
    skinTangentOutputs[2] = stream(kTangent, kFloat3);
    skinVertexInputs[0] = stream(kSkinnableVertex, kFloat3);
    skinVertexInputs[1] = stream(kSkinWeights, kFloat4);
    skinVertexInputs[2] = stream(kSkinIndices, kUChar4);
    localLightInputs[0] = stream(kVertex, kFloat3);
    localLightInputs[1] = stream(kNormal, kFloat3);
    worldLightInputs[0] = stream(kWorldVertex, kFloat3);
    worldLightInputs[1] = stream(kWorldNormal, kFloat3);
    color[0] = stream(kColor, kFloat4);
    skinnableVertex[0] = stream(kSkinnableVertex, kFloat3);
    materialColor[0] = {"color", crc32LowerCase("color", -1), 1, int32_t(kFloat3)};

    const DataType morphTypes[3] = {kFloat2, kFloat3, kFloat4};
    // Row k is for k + 2 components, so row 0 holds float2 streams and row 2 float4 streams. The
    // four entries of a row are equal, which lets a morph with N inputs take the first N and reuse
    // entry 0 as its output.
    for (uint32_t k = 0; k < 3; ++k) {
        for (PModifierStreamDefinition& s : morphStreams[k])
            s = {nullptr, morphTypes[k], 0};
    }
    morphWeights[0] = {"weights", crc32LowerCase("weights", -1), 0, int32_t(kFloat4x4)};

    // Both data types come from the kernel table, so a stream definition cannot disagree with its
    // kernel. Entry 0 is the input and entry 1 the output, the order the conversion lambda below
    // expects.
    for (uint32_t i = 0; i < kEncoderKernelCount; ++i) {
        encoderStreams[i][0] = {nullptr, getEncoderKernel(i).inputDataType, 0};
        encoderStreams[i][1] = {nullptr, getEncoderKernel(i).outputDataType, 0};
    }
    for (uint32_t i = 0; i < kDecoderKernelCount; ++i) {
        decoderStreams[i][0] = {nullptr, getDecoderKernel(i).inputDataType, 0};
        decoderStreams[i][1] = {nullptr, getDecoderKernel(i).outputDataType, 0};
    }

    // The order of entries is a contract with the culling kernels. They copy 12, 12 and 8 bytes
    // per element for the vertex streams, which fits float3, float3 and float2, and they look for
    // the indices in slot 3 when textured and in slot 2 when not.
    auto cullTable = [](PModifierStreamDefinition* table, RenderType position, RenderType normalType,
                        bool textured, DataType indexType) {
        uint32_t n = 0;
        table[n++] = stream(position, kFloat3);
        table[n++] = stream(normalType, kFloat3);
        if (textured)
            table[n++] = stream(kST, kFloat2);
        table[n] = stream(kTriangleVertexIndex, indexType);
    };
    cullTable(cullWSTex16, kWorldVertex, kWorldNormal, true, kUShort);
    cullTable(cullWSTex32, kWorldVertex, kWorldNormal, true, kUInt);
    cullTable(cullLSTex16, kVertex, kNormal, true, kUShort);
    cullTable(cullLSTex32, kVertex, kNormal, true, kUInt);
    cullTable(cullWSUntex16, kWorldVertex, kWorldNormal, false, kUShort);
    cullTable(cullWSUntex32, kWorldVertex, kWorldNormal, false, kUInt);
    cullTable(cullLSUntex16, kVertex, kNormal, false, kUShort);
    cullTable(cullLSUntex32, kVertex, kNormal, false, kUInt);
    // The restart word of both index outputs is 0.
    indexOutput16[0] = stream(kVertexIndex, kUShort);
    indexOutput32[0] = stream(kVertexIndex, kUInt);

    // n runs through 65 places: 0 to 13 for vertex modifiers, 14 to 22 for morphs, 23 to 56 for
    // conversions and 57 to 64 for culling. An added definition needs its count in the header
    // raised too, since all has exactly kCount entries.
    uint32_t n = 0;
    using K = PVertexKernels;
    all[n++] = vertexModifier("ScreenTransform", K::setUpCameraTransform, K::screenTransform, 1, vertex3, 1,
                              screenVertex);
    all[n++] = vertexModifier("ScreenTransform4f", K::setUpCameraTransform, K::screenTransform4f, 1, vertex4,
                              1, screenVertex);
    all[n++] = vertexModifier("objectToWorldNormals", K::setUpWorldMatrix, K::objectToWorldNormals, 1, normal,
                              1, worldNormal);
    // Shares its kernel with ScreenTransform. The input is already in world space, so it is paired
    // with setUpViewProjection instead of setUpCameraTransform.
    all[n++] = vertexModifier("WorldScreenTransform", K::setUpViewProjection, K::screenTransform, 1,
                              worldVertex, 1, screenVertex);
    // The skin kernel and the four inputs serve both this entry and SkinLocal; the set-up function
    // and the output types make the difference between world and local results.
    all[n++] = vertexModifier("Skin", K::setUpWorldSkinning, K::skin, 4, skinInputs, 2, skinWorldOutputs);
    all[n++] =
        vertexModifier("SkinLocal", K::setUpLocalSkinning, K::skin, 4, skinInputs, 2, skinLocalOutputs);
    all[n++] = vertexModifier("SkinLocalTangent", K::setUpLocalSkinning, K::skinTangent, 5, skinTangentInputs,
                              3, skinTangentOutputs);
    all[n++] = vertexModifier("SkinVertex", K::setUpWorldSkinning, K::skinVertex, 3, skinVertexInputs, 1,
                              worldVertex);
    all[n++] = vertexModifier("SkinVertexLocal", K::setUpLocalSkinning, K::skinVertex, 3, skinVertexInputs, 1,
                              vertex3);
    // One basicLight kernel serves four modifiers. They differ in their set-up function and in
    // whether they read local or world vertices and normals; the two material forms also declare
    // the colour parameter.
    all[n++] =
        vertexModifier("BasicLight", K::setUpLocalLights, K::basicLight, 2, localLightInputs, 1, color);
    all[n++] =
        vertexModifier("BasicWorldLight", K::setUpWorldLights, K::basicLight, 2, worldLightInputs, 1, color);
    all[n++] = vertexModifier("BasicMaterialLight", K::setUpLocalMaterialLights, K::basicLight, 2,
                              localLightInputs, 1, color, 1, materialColor);
    all[n++] = vertexModifier("BasicWorldMaterialLight", K::setUpWorldMaterialLights, K::basicLight, 2,
                              worldLightInputs, 1, color, 1, materialColor);
    all[n++] = vertexModifier("SkinToScreenTransform", K::setUpCameraTransform, K::screenTransform, 1,
                              skinnableVertex, 1, screenVertex);

    // "Morph" followed by the input count N and the component count K, in
    // order of K, then N.
    static const char* const kMorphNames[3][3] = {{"Morph22", "Morph32", "Morph42"},
                                                  {"Morph23", "Morph33", "Morph43"},
                                                  {"Morph24", "Morph34", "Morph44"}};
    // Name, kernel and input count follow from the same two loop variables. For k = 1 and inputs =
    // 4 the kernel index is 1 * 3 + 4 - 2 = 5 and the name is kMorphNames[1][2], "Morph43": four
    // inputs of three floats.
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t inputs = 2; inputs <= 4; ++inputs)
            all[n++] = vertexModifier(kMorphNames[k][inputs - 2], &PMorphKernels::setUp,
                                      PMorphKernels::getKernel(k * 3 + inputs - 2), inputs, morphStreams[k],
                                      1, morphStreams[k], 1, morphWeights);
    }

    // Sixteen encoders, sixteen decoders, then the packed-vector pair.
    uint32_t c = 0;
    // Conversions must be made through this lambda, since each has to land in both arrays in the
    // same order; registerAll would otherwise register it as a plain modifier.
    auto conversion = [&](const PConversionKernel& kernel, const PModifierStreamDefinition* streams) {
        conversions[c] =
            new PModifierConversionDefinition(kernel.name, kernel.kernel, &streams[0], &streams[1], 0);
        all[n++] = conversions[c++];
    };
    for (uint32_t i = 0; i < 16; ++i)
        conversion(getEncoderKernel(i), encoderStreams[i]);
    for (uint32_t i = 0; i < 16; ++i)
        conversion(getDecoderKernel(i), decoderStreams[i]);
    // Both have kernel index 16, but they take positions 32 and 33 in conversions, which
    // registerAll tests for.
    conversion(getEncoderKernel(16), encoderStreams[16]);
    conversion(getDecoderKernel(16), decoderStreams[16]);

    // The count covers the vertex streams plus the index stream, so it is 4 or 3. The size
    // function must be of the same form, because it reads the index count from the last of those
    // inputs.
    auto culling = [&](const char* name, PModifierSetUp setUp, PModifierPacketKernel kernel,
                       const PModifierStreamDefinition* table, uint32_t count,
                       const PModifierStreamDefinition* indexOutput, PModifierPacketSizeFunction size) {
        all[n++] = new PCullingModifierDefinition(name, setUp, kernel, table, count, indexOutput, 0, size);
    };
    const auto textured = &PBuiltinModifierDefinitions::cullingPacketSizeTextured;
    const auto untextured = &PBuiltinModifierDefinitions::cullingPacketSizeUntextured;
    const auto worldSpace = &PCullingKernels::setUpWorldSpace;
    const auto localSpace = &PCullingKernels::setUpLocalSpace;
    using namespace PCullingKernels;
    // Three choices must agree in each entry: index width in kernel, table and output; space in
    // set-up and table; textured form in kernel, table, count and size function. For example,
    // cullUShortTextured reads 16-bit indices, so it goes with cullWSTex16 or cullLSTex16 and with
    // indexOutput16.
    culling("CullTriUShortWSTex", worldSpace, cullUShortTextured, cullWSTex16, 4, indexOutput16, textured);
    culling("CullTriUIntWSTex", worldSpace, cullUIntTextured, cullWSTex32, 4, indexOutput32, textured);
    culling("CullTriUShortLSTex", localSpace, cullUShortTextured, cullLSTex16, 4, indexOutput16, textured);
    culling("CullTriUIntLSTex", localSpace, cullUIntTextured, cullLSTex32, 4, indexOutput32, textured);
    culling("CullTriUShortWSUntex", worldSpace, cullUShortUntextured, cullWSUntex16, 3, indexOutput16,
            untextured);
    culling("CullTriUIntWSUntex", worldSpace, cullUIntUntextured, cullWSUntex32, 3, indexOutput32,
            untextured);
    culling("CullTriUShortLSUntex", localSpace, cullUShortUntextured, cullLSUntex16, 3, indexOutput16,
            untextured);
    culling("CullTriUIntLSUntex", localSpace, cullUIntUntextured, cullLSUntex32, 3, indexOutput32,
            untextured);
}

// A function-local static is initialised once even when several threads arrive together, and the
// others wait for the finished object. Because the static is a pointer, no destructor of Builtins
// runs at exit.
Builtins& builtins()
{
    static Builtins* const instance = new Builtins;
    return *instance;
}

// Gives 0 when n is 0. Taking the largest count rather than the first makes the scratch big enough
// for the longest vertex stream.
uint32_t largest(const uint32_t* counts, uint32_t n)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i)
        value = counts[i] > value ? counts[i] : value;
    return value;
}

// vertexInputs doubles as the position of the index stream. Textured counts of 10, 10, 10 and 36
// give 10 vertices, 36 indices and 4 * 16 + 16 = 80 bytes of scratch, since 10 rounds up to 16.
PResult cullingPacketSize(const uint32_t* inputCounts, uint32_t vertexInputs, PModifierPacketSize* size)
{
    if (!inputCounts || !size)
        return P_NULL_POINTER;
    const uint32_t vertices = largest(inputCounts, vertexInputs);
    // Kept list and remapping table: two 16-bit words per vertex, rounded.
    const uint64_t rounded = (uint64_t(vertices) + 7) & ~uint64_t(7);
    size->vertexCount = vertices;
    size->indexCount = inputCounts[vertexInputs];
    size->scratchBytes = uint32_t(4 * rounded + 16);
    return P_OK;
}

} // namespace

PResult PBuiltinModifierDefinitions::registerAll()
{
    Builtins& b = builtins();
    uint32_t c = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        // Compares pointers: conversions keep their relative order inside all, so one cursor is
        // enough to recognise them. The test on c comes first so that conversions is not read past
        // its end once the culling entries are reached.
        if (c < kConversionCount && b.all[i] == b.conversions[c]) {
            // Encoders sit at 0-15 and 32, decoders at 16-31 and 33.
            const bool encoder = c < 16 || c == 32;
            PModifierConversionDefinition::registerConversion(encoder ? &b.encoders : &b.decoders,
                                                              b.conversions[c++]);
        } else {
            PModifierDefinition::registerModifierDefinition(b.all[i]);
        }
    }
    return P_OK;
}

// Also works before registerAll, since the first valid index builds the definitions. An index of
// 65 or more gives null without building anything.
PModifierDefinition* PBuiltinModifierDefinitions::get(uint32_t index)
{
    return index < kCount ? builtins().all[index] : nullptr;
}

// Null until registerAll has run: the constructor makes the conversions but leaves both list heads
// empty.
PModifierConversionDefinition* PBuiltinModifierDefinitions::getEncoders()
{
    return builtins().encoders;
}

PModifierConversionDefinition* PBuiltinModifierDefinitions::getDecoders()
{
    return builtins().decoders;
}

PResult PBuiltinModifierDefinitions::cullingPacketSizeTextured(const void* const*,
                                                               const uint32_t* inputCounts,
                                                               PModifierPacketSize* size)
{
    return cullingPacketSize(inputCounts, 3, size);
}

PResult PBuiltinModifierDefinitions::cullingPacketSizeUntextured(const void* const*,
                                                                 const uint32_t* inputCounts,
                                                                 PModifierPacketSize* size)
{
    return cullingPacketSize(inputCounts, 2, size);
}

} // namespace Zaviz
