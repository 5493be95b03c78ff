/*
 * Compares the built-in modifier definitions with tables of expected values written out by hand.
 * The first test fixes their order, both by index and by walking the registry's linked list, and
 * repeats the walk after a second registration. The others look definitions up by name or index
 * and check their streams, parameters, writebacks and culling packet sizes. Each test starts the
 * engine first, because the definitions are read from the registry that the running engine holds;
 * the start happens once per process and is shared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PBuiltinModifierDefinitions.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/core/io/PCrc32.h"
#include "engine/render/data/PRenderDataType.h"

// This file's own names, apart from those of the files built with it.
namespace pbuiltinmodifierdefinitionstest {

using namespace Zaviz;
using modifiertest::CapturedPrints;

namespace {

// Position matters: entry i must be the name of PBuiltinModifierDefinitions::get(i). A definition
// that is added, removed or moved needs the same change here, and the list's length must stay
// equal to kCount.
const std::vector<std::string> kOrder = {
    "ScreenTransform",
    "ScreenTransform4f",
    "objectToWorldNormals",
    "WorldScreenTransform",
    "Skin",
    "SkinLocal",
    "SkinLocalTangent",
    "SkinVertex",
    "SkinVertexLocal",
    "BasicLight",
    "BasicWorldLight",
    "BasicMaterialLight",
    "BasicWorldMaterialLight",
    "SkinToScreenTransform",
    "Morph22",
    "Morph32",
    "Morph42",
    "Morph23",
    "Morph33",
    "Morph43",
    "Morph24",
    "Morph34",
    "Morph44",
    "Float1ToHalf1",
    "Float2ToHalf2",
    "Float3ToHalf3",
    "Float4ToHalf4",
    "Float1ToUByte1",
    "Float2ToUByte2",
    "Float3ToUByte3",
    "Float4ToUByte4",
    "Float1ToUShort1",
    "Float2ToUShort2",
    "Float3ToUShort3",
    "Float4ToUShort4",
    "Float1ToShort1",
    "Float2ToShort2",
    "Float3ToShort3",
    "Float4ToShort4",
    "UByte1ToFloat1",
    "UByte2ToFloat2",
    "UByte3ToFloat3",
    "UByte4ToFloat4",
    "UShort1ToFloat1",
    "UShort2ToFloat2",
    "UShort3ToFloat3",
    "UShort4ToFloat4",
    "Short1ToFloat1",
    "Short2ToFloat2",
    "Short3ToFloat3",
    "Short4ToFloat4",
    "Half1ToFloat1",
    "Half2ToFloat2",
    "Half3ToFloat3",
    "Half4ToFloat4",
    "Float3To11_11_10",
    "11_11_10ToFloat3",
    "CullTriUShortWSTex",
    "CullTriUIntWSTex",
    "CullTriUShortLSTex",
    "CullTriUIntLSTex",
    "CullTriUShortWSUntex",
    "CullTriUIntWSUntex",
    "CullTriUShortLSUntex",
    "CullTriUIntLSUntex",
};

// Writes streams as "name:type" joined by ", ", so a whole list can be compared as one string. A
// stream without a render type shows as "-", as in "-:3, -:3" for Morph24; a count of 0 gives an
// empty string.
std::string describe(const PModifierStreamDefinition* streams, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        text += i ? ", " : "";
        text += streams[i].renderType ? streams[i].renderType->getName() : "-";
        text += ":" + std::to_string(streams[i].dataType);
    }
    return text;
}

} // namespace

TEST(PBuiltinModifierDefinitions, AreRegisteredInTheirFixedOrder)
{
    modifiertest::startModifierEngine();
    // An ASSERT, because the loop below indexes kOrder up to kCount.
    ASSERT_EQ(kOrder.size(), PBuiltinModifierDefinitions::kCount);
    for (uint32_t i = 0; i < PBuiltinModifierDefinitions::kCount; ++i)
        EXPECT_STREQ(PBuiltinModifierDefinitions::get(i)->getName(), kOrder[i].c_str()) << i;

    // The registry is newest first: walking it meets the built-ins in
    // reverse registration order, whatever else tests registered.
    std::vector<std::string> walked;
    for (PModifierDefinition* d = PModifierDefinition::getFirstRegistered(); d; d = d->getNext()) {
        // Matching by pointer rather than by name leaves out whatever other tests have registered.
        // Inserting at the front turns the newest-first walk back into registration order.
        for (uint32_t i = 0; i < PBuiltinModifierDefinitions::kCount; ++i) {
            if (PBuiltinModifierDefinitions::get(i) == d)
                walked.insert(walked.begin(), d->getName());
        }
    }
    EXPECT_EQ(walked, kOrder);

    // The conversion lists: encoders and decoders, newest first.
    EXPECT_STREQ(PBuiltinModifierDefinitions::getEncoders()->getName(), "Float3To11_11_10");
    EXPECT_STREQ(PBuiltinModifierDefinitions::getDecoders()->getName(), "11_11_10ToFloat3");
    // 17 is four widths each of half, ubyte, ushort and short, plus the packed 11_11_10 encoder.
    uint32_t encoders = 0;
    for (auto* c = PBuiltinModifierDefinitions::getEncoders(); c; c = c->getNextConversion())
        ++encoders;
    EXPECT_EQ(encoders, 17u);

    // A second registration changes nothing.
    EXPECT_EQ(PBuiltinModifierDefinitions::registerAll(), P_OK);
    // A definition linked in twice would appear twice in this walk, and one linked in anew would
    // change its place.
    std::vector<std::string> again;
    for (PModifierDefinition* d = PModifierDefinition::getFirstRegistered(); d; d = d->getNext()) {
        for (uint32_t i = 0; i < PBuiltinModifierDefinitions::kCount; ++i) {
            if (PBuiltinModifierDefinitions::get(i) == d)
                again.insert(again.begin(), d->getName());
        }
    }
    EXPECT_EQ(again, kOrder);
}

TEST(PBuiltinModifierDefinitions, EveryOnePassesTheWritebackCheckSilently)
{
    modifiertest::startModifierEngine();
    // Made after the engine has started, so start-up messages don't count. Its destructor puts the
    // print callback back.
    CapturedPrints prints;
    for (uint32_t i = 0; i < PBuiltinModifierDefinitions::kCount; ++i)
        EXPECT_TRUE(PBuiltinModifierDefinitions::get(i)->checkWritebacks()) << kOrder[i];
    EXPECT_TRUE(prints.messages.empty());
}

TEST(PBuiltinModifierDefinitions, StreamsAndParametersAreThoseOfTheirTables)
{
    modifiertest::startModifierEngine();
    // inputs and outputs are in the form that describe gives; parameters is a plain count.
    struct Case {
        const char* name;
        const char* inputs;
        const char* outputs;
        uint32_t parameters;
    };
    // The rows pick out differences within a family. A UInt culler reads its triangle indices as
    // type 4 and a UShort one as type 12, and the Untex row has no ST stream on either side. The
    // morph rows carry one parameter, the weights.
    const Case cases[] = {
        {"ScreenTransform", "Vertex:2", "ScreenVertex:3", 0},
        {"ScreenTransform4f", "Vertex:3", "ScreenVertex:3", 0},
        {"objectToWorldNormals", "Normal:2", "WorldNormal:2", 0},
        {"Skin", "SkinnableVertex:2, SkinnableNormal:2, SkinWeights:3, SkinIndices:19",
         "WorldVertex:2, WorldNormal:2", 0},
        {"SkinLocalTangent",
         "SkinnableVertex:2, SkinnableNormal:2, SkinnableTangent:2, SkinWeights:3, SkinIndices:19",
         "Vertex:2, Normal:2, Tangent:2", 0},
        {"SkinVertexLocal", "SkinnableVertex:2, SkinWeights:3, SkinIndices:19", "Vertex:2", 0},
        {"BasicWorldMaterialLight", "WorldVertex:2, WorldNormal:2", "Color:3", 1},
        {"SkinToScreenTransform", "SkinnableVertex:2", "ScreenVertex:3", 0},
        {"Morph43", "-:2, -:2, -:2, -:2", "-:2", 1},
        {"Morph24", "-:3, -:3", "-:3", 1},
        {"Float3ToShort3", "-:2", "-:10", 0},
        {"Float3To11_11_10", "-:2", "-:31", 0},
        {"Half2ToFloat2", "-:25", "-:1", 0},
        {"11_11_10ToFloat3", "-:31", "-:2", 0},
        {"CullTriUIntWSTex", "WorldVertex:2, WorldNormal:2, ST:1, TriangleVertexIndex:4",
         "WorldVertex:2, WorldNormal:2, ST:1", 0},
        {"CullTriUShortLSUntex", "Vertex:2, Normal:2, TriangleVertexIndex:12", "Vertex:2, Normal:2", 0},
    };
    for (const Case& c : cases) {
        const PModifierDefinition* d = PModifierDefinition::findModifierDefinition(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(describe(d->getInput(0), d->getInputCount()), c.inputs) << c.name;
        EXPECT_EQ(describe(d->getOutput(0), d->getOutputCount()), c.outputs) << c.name;
        EXPECT_EQ(d->getParameterCount(), c.parameters) << c.name;
    }

    const PShaderParameterDefinition* color =
        PModifierDefinition::findModifierDefinition("BasicMaterialLight")->getParameter(0);
    EXPECT_STREQ(color->name, "color");
    // The stored hash has to match what crc32LowerCase gives for the name with the same start
    // value, -1.
    EXPECT_EQ(color->nameHash, crc32LowerCase("color", -1));
    EXPECT_EQ(color->type, 1);
    EXPECT_EQ(color->format, 2);
    const PShaderParameterDefinition* weights =
        PModifierDefinition::findModifierDefinition("Morph33")->getParameter(0);
    EXPECT_STREQ(weights->name, "weights");
    EXPECT_EQ(weights->type, 0);
    EXPECT_EQ(weights->format, 30);

    // These two names differ in index width, space and texturing, so between them they cover both
    // choices of each.
    for (const char* name : {"CullTriUShortWSTex", "CullTriUIntLSUntex"}) {
        const PModifierDefinition* d = PModifierDefinition::findModifierDefinition(name);
        EXPECT_TRUE(d->isPacket()) << name;
        EXPECT_EQ(d->getPrimitive(), 4u) << name;
        ASSERT_NE(d->getIndexOutput(), nullptr) << name;
        EXPECT_EQ(d->getIndexOutput()->renderType, PRenderDataType::vertexIndex()) << name;
        EXPECT_EQ(d->getIndexOutput()->writebackId, 0u) << name;
        EXPECT_EQ(d->getScratchSize(), 0u) << name;
    }
    // The index output has the same data type as the triangle indices the culler reads: 4 for
    // UInt, 12 for UShort.
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("CullTriUIntLSUntex")->getIndexOutput()->dataType,
              4u);
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("CullTriUShortWSTex")->getIndexOutput()->dataType,
              12u);
}

// The last count is the number of indices, the ones before it are vertex stream counts. The vertex
// bound is the largest of those, and the scratch is 4 bytes for each vertex, rounded up to a
// multiple of 8, plus 16. Counts {3, 17, 21} give 17 vertices, 21 indices and 4 * 24 + 16 = 112
// bytes.
TEST(PBuiltinModifierDefinitions, CullingPacketSizesBoundOnePacket)
{
    modifiertest::startModifierEngine();
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
        PModifierPacketSize size;
    };
    const Case cases[] = {
        {"CullTriUShortWSTex", {10, 12, 9, 30}, {12, 30, 4 * 16 + 16}},
        {"CullTriUIntLSTex", {8, 8, 8, 6}, {8, 6, 4 * 8 + 16}},
        {"CullTriUShortWSUntex", {3, 17, 21}, {17, 21, 4 * 24 + 16}},
        {"CullTriUIntLSUntex", {0, 0, 0}, {0, 0, 16}},
    };
    for (const Case& c : cases) {
        const PModifierDefinition* d = PModifierDefinition::findModifierDefinition(c.name);
        // Starts at 1 so that the row of zero counts shows the zeros were really written.
        PModifierPacketSize size = {1, 1, 1};
        EXPECT_EQ(d->packetSize(nullptr, c.counts.data(), &size), P_OK) << c.name;
        EXPECT_EQ(size.vertexCount, c.size.vertexCount) << c.name;
        EXPECT_EQ(size.indexCount, c.size.indexCount) << c.name;
        EXPECT_EQ(size.scratchBytes, c.size.scratchBytes) << c.name;
    }
}

} // namespace pbuiltinmodifierdefinitionstest
