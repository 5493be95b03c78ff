/*
 * Checks how a modifier network is filled with definitions, connected, compiled, saved, loaded and
 * built automatically from a list of wanted streams. Helpers create a network from definition
 * names and turn its streams and connections into short strings, so that a whole layout can be
 * compared in one line. The usual path is to set the entry count, set the entries, connect them
 * and then compile, which collects the open inputs, the outputs, the memory offsets and the
 * parameters. The built-in networks exist only while the engine is running, so tests that read
 * them start it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PLoadingFlags.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PCrc32.h"
#include "engine/render/data/PRenderDataType.h"

// This file's own names, apart from those of the files built with it.
namespace pmodifiernetworktest {

using namespace Zaviz;
using modifiertest::ScopedDatabase;

namespace {

// An unknown name is reported with its text, but the test goes on and the caller receives null. In
// makeNetwork that would leave an empty entry.
const PModifierDefinition* find(const char* name)
{
    const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
    EXPECT_NE(definition, nullptr) << name;
    return definition;
}

std::string describeStreams(const PModifierNetwork& network, bool inputs)
{
    std::string text;
    const uint32_t count = inputs ? network.getInputCount() : network.getOutputCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PModifierNetwork::Stream* s = inputs ? network.getInput(i) : network.getOutput(i);
        text += i ? ", " : "";
        text += s->renderType ? s->renderType->getName() : "-";
        text += "@" + std::to_string(s->entry) + "." + std::to_string(s->stream);
    }
    return text;
}

// Writes each entry's name followed by one source:output pair per input. "0:1" reads output 1 of
// entry 0, and a source of -1 marks an input left open to the outside.
std::string describeConnections(const PModifierNetwork& network)
{
    std::string text;
    for (uint32_t e = 0; e < network.getModifierCount(); ++e) {
        const PModifierDefinition* d = network.getEntryDefinition(e);
        text += e ? " | " : "";
        text += d ? d->getName() : "(empty)";
        // An empty entry has no definition to ask for an input count, so the condition tests the
        // pointer first and the loop is skipped.
        for (uint32_t j = 0; d && j < d->getInputCount(); ++j) {
            int32_t s = 0, o = 0;
            network.getEntryInput(e, j, &s, &o);
            text += " " + std::to_string(s) + ":" + std::to_string(o);
        }
    }
    return text;
}

// A null name leaves that entry empty on purpose, which the cutting tests need. The network is
// returned unconnected and not compiled; both are left to the caller.
PModifierNetwork* makeNetwork(PDatabase* database, const char* name, std::vector<const char*> entries)
{
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, name, &result);
    EXPECT_EQ(result, P_OK);
    if (!network)
        return nullptr;
    EXPECT_EQ(network->setModifierCount(uint32_t(entries.size())), P_OK);
    for (uint32_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(network->setModifier(i, entries[i] ? find(entries[i]) : nullptr), P_OK);
    return network;
}

// Stands in where a definition needs a kernel. The tests examine how networks are laid out and
// never look at computed values.
void nothing(const void*, uint32_t, const void* const*, void* const*, PModifierStreamCall*)
{
}

} // namespace

TEST(PModifierNetwork, BuiltinNetworksCompileWithTheirInputsAndOutputs)
{
    modifiertest::startModifierEngine();
    struct Case {
        const char* name;
        const char* inputs;
        const char* outputs;
        uint32_t parameters;
    };
    // The rows are in slot order, since the loop uses the slot number as the index into this
    // table. A new built-in network needs its row at the same position.
    const Case cases[] = {
        {"transform", "Vertex@0.0", "ScreenVertex@0.0", 0},
        {"transformLight", "Vertex@0.0, Vertex@1.0, Normal@1.1", "ScreenVertex@0.0, Color@1.0", 0},
        {"transformColorLight", "Vertex@0.0, Vertex@1.0, Normal@1.1", "ScreenVertex@0.0, Color@1.0", 1},
        {"skinTransform", "SkinnableVertex@0.0, SkinnableNormal@0.1, SkinWeights@0.2, SkinIndices@0.3",
         "WorldVertex@0.0, WorldNormal@0.1, ScreenVertex@1.0", 0},
        {"skinTransformLight", "SkinnableVertex@0.0, SkinnableNormal@0.1, SkinWeights@0.2, SkinIndices@0.3",
         "WorldVertex@0.0, WorldNormal@0.1, ScreenVertex@1.0, Color@2.0", 0},
        {"skinTransformColorLight",
         "SkinnableVertex@0.0, SkinnableNormal@0.1, SkinWeights@0.2, SkinIndices@0.3",
         "WorldVertex@0.0, WorldNormal@0.1, ScreenVertex@1.0, Color@2.0", 1},
        {"skinTransformLocal", "SkinnableVertex@0.0, SkinnableNormal@0.1, SkinWeights@0.2, SkinIndices@0.3",
         "Vertex@0.0, Normal@0.1", 0},
        {"skinVertexTransformLocal", "SkinnableVertex@0.0, SkinWeights@0.1, SkinIndices@0.2", "Vertex@0.0",
         0},
        {"skinTangentTransformLocal",
         "SkinnableVertex@0.0, SkinnableNormal@0.1, SkinnableTangent@0.2, SkinWeights@0.3, SkinIndices@0.4",
         "Vertex@0.0, Normal@0.1, Tangent@0.2", 0},
    };
    PDatabase* internal = PDatabase::lookupDatabase(PDatabase::getInternalDatabase());
    ASSERT_NE(internal, nullptr);
    for (uint32_t slot = 0; slot < PModifierNetwork::kBuiltinNetworkCount; ++slot) {
        const Case& c = cases[slot];
        PModifierNetwork* network = PModifierNetwork::getBuiltinModifierNetwork(slot);
        ASSERT_NE(network, nullptr) << c.name;
        EXPECT_STREQ(network->getName(), c.name);
        // The network found by name in the internal database must be the very object the slot
        // holds, not an equal copy.
        EXPECT_EQ(internal->findObject(c.name), network) << c.name;
        EXPECT_TRUE(network->isCompiled()) << c.name;
        EXPECT_EQ(describeStreams(*network, true), c.inputs) << c.name;
        EXPECT_EQ(describeStreams(*network, false), c.outputs) << c.name;
        EXPECT_EQ(network->getParameterCount(), c.parameters) << c.name;
        // None of the built-in networks has a packet stage, which -1 expresses.
        EXPECT_EQ(network->getFirstPacketModifier(), -1) << c.name;
        EXPECT_EQ(network->getWritebackPairCount(), 0u) << c.name;
    }
    // The slots run from 0 to 8, so 9 is the first one past the end and gives null instead of
    // failing.
    EXPECT_EQ(PModifierNetwork::getBuiltinModifierNetwork(9), nullptr);
    const PModifierNetwork* light = PModifierNetwork::getBuiltinModifierNetwork(4);
    // For an open input the second number is its place in the network's input list, so the four
    // inputs of "Skin" count from 0 to 3. The later entries read only what "Skin" makes.
    EXPECT_EQ(describeConnections(*light),
              "Skin -1:0 -1:1 -1:2 -1:3 | WorldScreenTransform 0:0 | BasicWorldLight 0:0 0:1");
    // float3 + float3 + float4 + float4.
    EXPECT_EQ(light->getTotalOutputElementSize(), 12u + 12u + 16u + 16u);
}

TEST(PModifierNetwork, ConnectChecksIndicesDataTypesAndOrder)
{
    ScopedDatabase db("ModifierConnect");
    // Vertex float3 -> ScreenVertex float4; a float4 input; a float3 light.
    PModifierNetwork* network =
        makeNetwork(db.get(), "rules", {"ScreenTransform", "ScreenTransform4f", "BasicLight", nullptr});
    ASSERT_NE(network, nullptr);
    struct Case {
        const char* label;
        uint32_t entry, input;
        int32_t source, output;
        PResult result;
    };
    // All rows work on the same network, one after the other. The refused ones must change
    // nothing, so the connections printed at the end show only the last two rows.
    const Case cases[] = {
        {"entry past the count", 4, 0, -1, 0, P_OUT_OF_RANGE},
        {"empty entry", 3, 0, -1, 0, P_INSUFFICIENT_DATA},
        {"input past the count", 1, 1, 0, 0, P_OUT_OF_RANGE},
        {"source past the count", 2, 0, 7, 0, P_OUT_OF_RANGE},
        {"negative source other than -1", 2, 0, -2, 0, P_OUT_OF_RANGE},
        {"source empty", 2, 0, 3, 0, P_INSUFFICIENT_DATA},
        {"output past the count", 2, 0, 0, 1, P_OUT_OF_RANGE},
        {"float4 output to float3 input", 2, 0, 0, 0, P_INVALID_ARGUMENT},
        {"source not earlier", 1, 0, 1, 0, P_INVALID_ARGUMENT},
        {"source later", 0, 0, 1, 0, P_INVALID_ARGUMENT},
        {"float4 to float4, render types differ", 1, 0, 0, 0, P_OK},
        {"open input", 2, 1, -1, 5, P_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(network->connect(c.entry, c.input, c.source, c.output), c.result) << c.label;
    // An open input keeps whatever output number it was given, here 5, without a range check.
    // Input 0 of "BasicLight" is still -1:-1 after its refused connections.
    EXPECT_EQ(describeConnections(*network),
              "ScreenTransform -1:-1 | ScreenTransform4f 0:0 | BasicLight -1:-1 -1:5 | (empty)");
}

TEST(PModifierNetwork, ConnectByRenderTypeFallsBackToUntypedStreams)
{
    ScopedDatabase db("ModifierConnectByType");
    PModifierNetwork* network =
        makeNetwork(db.get(), "byType", {"SkinLocal", "BasicLight", "Float3ToHalf3", "ScreenTransform"});
    ASSERT_NE(network, nullptr);
    const PRenderDataType* normal = PRenderDataType::normal();
    // The render type is looked up on both sides: Normal is output 1 of "SkinLocal" and input 1 of
    // "BasicLight", so the result is 0:1 at the second input.
    EXPECT_EQ(network->connectByRenderType(1, 0, normal), P_OK);
    // "Float3ToHalf3" has no input of type Normal, only an untyped one, and that one accepts the
    // stream.
    EXPECT_EQ(network->connectByRenderType(2, 0, normal), P_OK);
    // Entry 0 cannot read from entry 1, since a source has to come earlier in the network.
    EXPECT_EQ(network->connectByRenderType(0, 1, normal), P_INVALID_ARGUMENT);
    // "ScreenTransform" reads a single Vertex stream, so there is no place for a Color and the
    // call reports missing data.
    EXPECT_EQ(network->connectByRenderType(3, 2, PRenderDataType::color()), P_INSUFFICIENT_DATA);
    EXPECT_EQ(network->connectByRenderType(9, 2, normal), P_OUT_OF_RANGE);
    EXPECT_EQ(describeConnections(*network), "SkinLocal -1:-1 -1:-1 -1:-1 -1:-1 | BasicLight -1:-1 0:1 | "
                                             "Float3ToHalf3 0:1 | ScreenTransform -1:-1");
}

TEST(PModifierNetwork, CompileCutsAtTheFirstEmptyEntry)
{
    ScopedDatabase db("ModifierCut");
    PModifierNetwork* network = makeNetwork(db.get(), "cut", {"ScreenTransform", nullptr, "BasicLight"});
    ASSERT_NE(network, nullptr);
    // The compile succeeds but drops everything from the gap onwards, so "BasicLight" is gone
    // although its own entry was valid.
    EXPECT_EQ(network->compileModifierNetwork(), P_OK);
    EXPECT_TRUE(network->isCompiled());
    EXPECT_EQ(network->getModifierCount(), 1u);
    // Entry 2 existed before the compile. Its connections must no longer be reachable now that the
    // count is 1.
    EXPECT_EQ(network->getEntryConnections(2), nullptr);
    EXPECT_EQ(network->getInputCount(), 1u);
    EXPECT_EQ(network->getOutputCount(), 1u);

    PModifierNetwork* none = makeNetwork(db.get(), "none", {});
    // Having nothing to compile is no error, but it does not make the network compiled either.
    // Callers need isCompiled to tell the two apart.
    EXPECT_EQ(none->compileModifierNetwork(), P_OK);
    EXPECT_FALSE(none->isCompiled());

    PModifierNetwork* leadingEmpty = makeNetwork(db.get(), "leadingEmpty", {nullptr, "BasicLight"});
    // A gap at the very start leaves no entries at all. This counts as an error, unlike a network
    // that was empty from the beginning, and the valid second entry is dropped as well.
    EXPECT_EQ(leadingEmpty->compileModifierNetwork(), P_INSUFFICIENT_DATA);
    EXPECT_FALSE(leadingEmpty->isCompiled());
    EXPECT_EQ(leadingEmpty->getModifierCount(), 0u);
}

// Puts three stream modifiers before two packet modifiers and checks each table that the compile
// fills in for them.
TEST(PModifierNetwork, CompileLaysOutMemoryPacketsRootsWritebacksAndParameters)
{
    ScopedDatabase db("ModifierCompile");
    const PRenderDataType* vertex = PRenderDataType::vertex();
    const PRenderDataType* color = PRenderDataType::color();
    // A stream modifier that writes positions back over its input, with
    // 20 bytes of instance memory and two parameters.
    const PModifierStreamDefinition writeIn[] = {{vertex, 2, 3}, {nullptr, 2, 0}};
    const PModifierStreamDefinition writeOut[] = {{vertex, 2, 3}};
    const PShaderParameterDefinition parameters[] = {{"color", crc32LowerCase("color", -1), 1, 2},
                                                     {nullptr, 0, 0, 3}};
    PModifierDefinition writer("TestWriter", nullptr, nothing, 2, 1, writeIn, writeOut, 2, parameters, 0,
                               nullptr, 20);
    ASSERT_TRUE(writer.checkWritebacks());
    // The hash is taken over the lower-case name, so "COLOR" gets the same value as "color" in the
    // other definition and the two merge into one network parameter.
    const PShaderParameterDefinition moreParameters[] = {{"COLOR", crc32LowerCase("COLOR", -1), 1, 2},
                                                         {nullptr, 0, 0, 3}};
    const PModifierStreamDefinition colourIn[] = {{vertex, 2, 0}};
    const PModifierStreamDefinition colourOut[] = {{color, 3, 0}};
    PModifierDefinition colourer("TestColourer", nullptr, nothing, 1, 1, colourIn, colourOut, 2,
                                 moreParameters, 0, nullptr, 0);
    const PModifierDefinition* cull = find("CullTriUShortLSUntex");
    const PModifierStreamDefinition packetIn[] = {{vertex, 2, 0}};
    // The packet modifier asks for 40 bytes of scratch and 8 of instance memory, both deliberately
    // not multiples of 16.
    PModifierDefinition packet("TestPacket", nullptr, nullptr, 1, 1, packetIn, packetIn, nullptr, 0, nullptr,
                               0, nullptr, 4, 0, 40, 8);

    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), "layout", &result);
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->setModifierCount(5), P_OK);
    network->setModifier(0, &writer);
    network->setModifier(1, &colourer);
    network->setModifier(2, find("ScreenTransform"));
    network->setModifier(3, cull);
    network->setModifier(4, &packet);
    // Connects the second entry to the first, and below it the second packet modifier to the
    // first. "ScreenTransform" and the culling modifier keep their inputs open.
    EXPECT_EQ(network->connect(1, 0, 0, 0), P_OK);
    EXPECT_EQ(network->connect(4, 0, 3, 0), P_OK);
    ASSERT_EQ(network->compileModifierNetwork(), P_OK);

    EXPECT_EQ(network->getFirstPacketModifier(), 3);
    EXPECT_EQ(network->getPacketModifierCount(), 2u);
    // The packet stage has the three culling inputs and one more, and the two culling outputs and
    // one more. A connected input counts here just like an open one.
    EXPECT_EQ(network->getPacketInputCount(), 4u);
    EXPECT_EQ(network->getPacketOutputCount(), 3u);
    EXPECT_EQ(network->getIndexOutput(), cull->getIndexOutput());
    // The argument counts within the packet stage, not within the network: position 1 is entry 4,
    // and position 2 is already past the end.
    EXPECT_EQ(network->getPacketModifier(1), &packet);
    EXPECT_EQ(network->getPacketModifier(2), nullptr);
    // One term for each entry, 8 in all. Two of these inputs are connected, which leaves the 6
    // open ones listed below.
    EXPECT_EQ(network->getTotalInputCount(), 2u + 1u + 1u + 3u + 1u);
    // Open: writer 0 and 1, ScreenTransform 0, the three culling inputs.
    EXPECT_EQ(describeStreams(*network, true),
              "Vertex@0.0, -@0.1, Vertex@2.0, Vertex@3.0, Normal@3.1, TriangleVertexIndex@3.2");
    // A root is the open input reached by following the connections back from an entry. The second
    // entry leads through the first to open input 0, while "ScreenTransform" starts at its own
    // input, number 2 in the list. Packet entries have no root.
    EXPECT_EQ(network->getRootInput(0), 0);
    EXPECT_EQ(network->getRootInput(1), 0);
    EXPECT_EQ(network->getRootInput(2), 2);
    EXPECT_EQ(network->getRootInput(3), -1);
    // Instance memory and scratch in 16-byte steps.
    const uint32_t memory[] = {0, 32, 32, 32, 32};
    const uint32_t scratch[] = {0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(network->getEntryInstanceMemoryOffset(i), memory[i]) << i;
        EXPECT_EQ(network->getEntryScratchOffset(i), scratch[i]) << i;
    }
    EXPECT_EQ(network->getTotalInstanceMemory(), 48u);
    // The scratch total of 48 is the 40 bytes of the last entry, rounded up. No earlier entry asks
    // for scratch, so the offsets all stay at 0.
    EXPECT_EQ(network->getTotalScratch(), 48u);
    ASSERT_EQ(network->getWritebackPairCount(), 1u);
    EXPECT_EQ(network->getWritebackPair(0)->input, 0u);
    EXPECT_EQ(network->getWritebackPair(0)->output, 0u);
    // "color" and "COLOR" share a hash; the unnamed ones are both kept.
    ASSERT_EQ(network->getParameterCount(), 3u);
    EXPECT_STREQ(network->getUniqueParameter(0)->name, "color");
    EXPECT_EQ(network->getUniqueParameter(1)->format, 3);
    EXPECT_EQ(network->getUniqueParameter(2)->format, 3);
    EXPECT_EQ(network->getUniqueParameter(3), nullptr);

    // An entry without inputs before the packet stage has no root.
    PModifierDefinition source("TestSource", nullptr, nothing, 0, 1, nullptr, writeOut, 0, nullptr, 0,
                               nullptr, 0);
    PModifierNetwork* rootless = PModifierNetwork::createModifierNetwork(db.get(), "rootless", &result);
    ASSERT_EQ(rootless->setModifierCount(2), P_OK);
    rootless->setModifier(0, &source);
    rootless->setModifier(1, cull);
    // The packet stage needs to trace each earlier entry back to an open input. This entry has
    // nothing to trace, so the same chain compiles only once the culling entry is taken away.
    EXPECT_EQ(rootless->compileModifierNetwork(), P_INSUFFICIENT_DATA);
    EXPECT_FALSE(rootless->isCompiled());
    // Without a packet stage the same entry is fine.
    rootless->setModifier(1, nullptr);
    EXPECT_EQ(rootless->compileModifierNetwork(), P_OK);
}

TEST(PModifierNetwork, UntypedStreamsResolveThroughTheirPartners)
{
    ScopedDatabase db("ModifierResolve");
    const PRenderDataType* vertex = PRenderDataType::vertex();
    // Typed inputs only, one untyped output: its partner is input 0.
    const PModifierStreamDefinition typedIn[] = {{vertex, 2, 0}, {PRenderDataType::normal(), 2, 0}};
    const PModifierStreamDefinition untypedOut[] = {{nullptr, 2, 0}};
    PModifierDefinition noPartner("TestNoPartner", nullptr, nothing, 2, 1, typedIn, untypedOut, 0, nullptr, 0,
                                  nullptr, 0);
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), "resolve", &result);
    ASSERT_EQ(network->setModifierCount(5), P_OK);
    network->setModifier(0, find("SkinLocal"));
    network->setModifier(1, find("Float3ToHalf3"));
    network->setModifier(2, find("Half3ToFloat3"));
    network->setModifier(3, &noPartner);
    network->setModifier(4, find("Float3ToUByte3"));
    // Carries Normal, output 1 of "SkinLocal", through both conversions and into the second input
    // of the entry without a partner. The last entry stays unconnected.
    EXPECT_EQ(network->connect(1, 0, 0, 1), P_OK);
    EXPECT_EQ(network->connect(2, 0, 1, 0), P_OK);
    EXPECT_EQ(network->connect(3, 1, 2, 0), P_OK);
    ASSERT_EQ(network->compileModifierNetwork(), P_OK);
    // Inputs: SkinLocal 0-3, noPartner 0 (Vertex), Float3ToUByte3 0.
    // Outputs: SkinLocal 0, 1; F2H 0; H2F 0; noPartner 0; F2UB 0.
    struct OutputCase {
        const char* label;
        uint32_t output;
        const PRenderDataType* type;
        uint32_t input;
    };
    // Either a type is found or the walk ends at an open input, and then the type is null and the
    // input's number is returned. For output 3 the walk goes back through both conversions to the
    // typed Normal output.
    const OutputCase outputs[] = {
        {"typed output", 0, vertex, 0},
        {"two conversions back to Normal", 3, PRenderDataType::normal(), 0},
        {"no untyped partner follows input 0 to the open Vertex input", 4, nullptr, 4},
        {"conversion of an open input", 5, nullptr, 5},
    };
    for (const OutputCase& c : outputs) {
        // Starts from a pointer that is never followed, so that a null result shows the call
        // really wrote null and did not just leave the variable alone.
        const PRenderDataType* type = reinterpret_cast<const PRenderDataType*>(1);
        uint32_t input = 99;
        EXPECT_EQ(network->resolveOutputRenderType(c.output, &type, &input), P_OK) << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        if (!c.type) {
            EXPECT_EQ(input, c.input) << c.label;
        }
    }
    // There are six outputs, 0 to 5. The range is checked first, so the null result pointers do
    // not matter here.
    EXPECT_EQ(network->resolveOutputRenderType(6, nullptr, nullptr), P_OUT_OF_RANGE);

    const PRenderDataType* type = nullptr;
    uint32_t dataType = 0;
    uint32_t output = 99;
    // The open input of Float3ToUByte3 leaves the network at its output.
    ASSERT_EQ(network->resolveInputRenderType(5, &type, &dataType, &output), P_OK);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(dataType, 2u);
    EXPECT_EQ(output, 5u);
    // This input has a render type of its own, so the answer comes straight from its definition.
    ASSERT_EQ(network->resolveInputRenderType(0, &type, &dataType, &output), P_OK);
    EXPECT_EQ(type, PRenderDataType::getBuiltin(3));
    EXPECT_EQ(network->resolveInputRenderType(6, &type, &dataType, &output), P_OUT_OF_RANGE);

    // The starting value 7 is not an answer expected below, so each result must have been written
    // by the call.
    int32_t consumer = 7, input = 7;
    EXPECT_EQ(network->findOutputConsumer(1, 0, &consumer, &input), P_OK);
    EXPECT_EQ(consumer, 2);
    EXPECT_EQ(input, 0);
    // Nothing reads the Vertex output of "SkinLocal". That is a valid answer, reported with a
    // consumer of -1, and not an error.
    EXPECT_EQ(network->findOutputConsumer(0, 0, &consumer, &input), P_OK);
    EXPECT_EQ(consumer, -1);
    EXPECT_EQ(input, 0);
    // "SkinLocal" has outputs 0 and 1, and the network has entries 0 to 4, so both calls ask for
    // the first number past the end.
    EXPECT_EQ(network->findOutputConsumer(0, 2, &consumer, &input), P_OUT_OF_RANGE);
    EXPECT_EQ(network->findOutputConsumer(5, 0, &consumer, &input), P_OUT_OF_RANGE);
}

TEST(PModifierNetwork, SavesLoadsAndClonesInBothEncodings)
{
    // The binary and the text form have to carry the same network, so one set of checks is run on
    // both.
    for (const bool binary : {true, false}) {
        std::string bytes;
        {
            ScopedDatabase db("ModifierSave");
            PModifierNetwork* network =
                makeNetwork(db.get(), "saved",
                            {"Skin", "WorldScreenTransform", "BasicWorldMaterialLight", "Float4ToUByte4"});
            ASSERT_NE(network, nullptr);
            network->connect(1, 0, 0, 0);
            network->connect(2, 0, 0, 0);
            network->connect(2, 1, 0, 1);
            network->connect(3, 0, 2, 0);
            network->setStreamingStrategy(PModifierNetwork::kLargeBatches);
            ASSERT_EQ(network->compileModifierNetwork(), P_OK);
            // Unknown strategies are written with the default's name.
            PModifierNetwork* odd = makeNetwork(db.get(), "odd", {"ScreenTransform"});
            odd->setStreamingStrategy(7);
            bytes = modifiertest::saveDatabase(db.get(), binary);
            ASSERT_FALSE(bytes.empty());
        }
        ScopedDatabase loaded("ModifierLoad");
        ASSERT_EQ(modifiertest::loadDatabase(loaded.get(), bytes), P_OK) << binary;
        auto* network = static_cast<PModifierNetwork*>(loaded.get()->findObject("saved"));
        ASSERT_NE(network, nullptr);
        // The static cast above does not check the type, so this has to hold before the network's
        // own members are read.
        ASSERT_TRUE(network->isA(PModifierNetwork::classDescriptor()));
        EXPECT_TRUE(network->isCompiled());
        EXPECT_EQ(network->getStreamingStrategy(), PModifierNetwork::kLargeBatches);
        // The numbers 0 to 3 on the open inputs of "Skin" were given by the compile before saving,
        // and they must come back together with the connections.
        const std::string connections = "Skin -1:0 -1:1 -1:2 -1:3 | WorldScreenTransform 0:0 | "
                                        "BasicWorldMaterialLight 0:0 0:1 | Float4ToUByte4 2:0";
        EXPECT_EQ(describeConnections(*network), connections) << binary;
        EXPECT_EQ(network->getInputCount(), 4u);
        // Two outputs from "Skin" and one from each of the three entries after it, whether or not
        // something reads them.
        EXPECT_EQ(network->getOutputCount(), 5u);
        EXPECT_EQ(network->getParameterCount(), 1u);
        auto* odd = static_cast<PModifierNetwork*>(loaded.get()->findObject("odd"));
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->getStreamingStrategy(), PModifierNetwork::kReduceLatency);

        PResult result = P_OK;
        // Clones the loaded network, not the one built by hand, so the copy also depends on the
        // load having restored everything.
        PObject* clone = network->cloneWithHandler(loaded.get(), nullptr, &result);
        ASSERT_NE(clone, nullptr);
        auto* copy = static_cast<PModifierNetwork*>(clone);
        EXPECT_TRUE(copy->isCompiled());
        EXPECT_EQ(copy->getStreamingStrategy(), PModifierNetwork::kLargeBatches);
        EXPECT_EQ(describeConnections(*copy), connections);
        EXPECT_EQ(describeStreams(*copy, false), describeStreams(*network, false));
    }
}

TEST(PModifierNetwork, UnknownDefinitionsRefuseTheLoadUnlessLoadingIsLenient)
{
    std::string bytes;
    {
        const PModifierStreamDefinition stream = {PRenderDataType::vertex(), 2, 0};
        // The definition lives only as long as this block. The file then names a modifier that can
        // no longer be found when it is loaded below.
        PModifierDefinition temporary("TestTemporary", nullptr, nothing, 1, 1, &stream, &stream, 0, nullptr,
                                      0, nullptr, 0);
        ScopedDatabase db("ModifierLenientSave");
        ASSERT_EQ(PModifierDefinition::registerModifierDefinition(&temporary), P_OK);
        PModifierNetwork* network =
            makeNetwork(db.get(), "lenient", {"ScreenTransform", "TestTemporary", "BasicLight"});
        ASSERT_NE(network, nullptr);
        network->connect(1, 0, -1, 0);
        bytes = modifiertest::saveDatabase(db.get(), false);
        ASSERT_FALSE(bytes.empty());
    }
    {
        ScopedDatabase strict("ModifierStrict");
        // By default a single unknown name refuses the whole scene, even though the other two
        // entries could be found.
        EXPECT_NE(modifiertest::loadDatabase(strict.get(), bytes), P_OK);
    }
    // The setting belongs to loading as a whole and not to one database, so it is switched back at
    // the end for the sake of the tests that follow.
    setLenientLoading(true);
    {
        ScopedDatabase lenient("ModifierLenient");
        EXPECT_EQ(modifiertest::loadDatabase(lenient.get(), bytes), P_OK);
        auto* network = static_cast<PModifierNetwork*>(lenient.get()->findObject("lenient"));
        ASSERT_NE(network, nullptr);
        EXPECT_FALSE(network->isCompiled());
        // The unknown entry stays as a gap, so the entry after it keeps its number. With that gap
        // the network is not compiled by the load.
        EXPECT_EQ(describeConnections(*network), "ScreenTransform -1:-1 | (empty) | BasicLight -1:-1 -1:-1");
    }
    setLenientLoading(false);
}

TEST(PModifierNetwork, DamagedFilesAreRefused)
{
    std::string bytes;
    {
        ScopedDatabase db("ModifierDamageSave");
        PModifierNetwork* network = makeNetwork(db.get(), "damaged", {"ScreenTransform", "BasicLight"});
        network->connect(1, 0, -1, 0);
        bytes = modifiertest::saveDatabase(db.get(), false);
    }
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    };
    // The first three rows falsify the entry count. The last two misspell an attribute name, which
    // leaves the text well formed but makes the required attribute missing.
    const Case cases[] = {
        {"negative count", "modifierCount=\"2\"", "modifierCount=\"-1\""},
        {"huge count", "modifierCount=\"2\"", "modifierCount=\"2000000000\""},
        {"more entries claimed than present", "modifierCount=\"2\"", "modifierCount=\"3\""},
        {"entry without name", "name=\"BasicLight\"", "nome=\"BasicLight\""},
        {"connection without stream", "stream=", "strom="},
    };
    for (const Case& c : cases) {
        std::string damaged = bytes;
        const size_t at = damaged.find(c.from);
        // If the text to damage is not there, the scene would load unharmed and prove nothing, so
        // the test stops and prints it.
        ASSERT_NE(at, std::string::npos) << c.label << "\n" << bytes;
        damaged.replace(at, std::strlen(c.from), c.to);
        ScopedDatabase db("ModifierDamageLoad");
        EXPECT_NE(modifiertest::loadDatabase(db.get(), damaged), P_OK) << c.label;
    }
}

TEST(PModifierNetwork, BuildsAChainForTheMissingStreams)
{
    ScopedDatabase db("ModifierBuild");
    const PRenderDataType* vertex = PRenderDataType::vertex();
    const PRenderDataType* normal = PRenderDataType::normal();
    const PRenderDataType* screen = PRenderDataType::screenVertex();
    const PRenderDataType* color = PRenderDataType::color();
    const PModifierStreamDefinition mesh[] = {{vertex, 2, 0}, {normal, 2, 0}};
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), "built", &result);

    // Screen positions from "ScreenTransform" (the float4 form has no
    // float4 vertex to read); colour from "BasicLight" (the material form
    // reads a parameter); the normal is there already.
    const PRenderDataType* wanted[] = {screen, normal, color};
    ASSERT_EQ(network->buildForStreams(mesh, 2, wanted, 3, 4), P_OK);
    // Two entries are enough for three wanted streams, since Normal is passed on from the mesh.
    // Vertex is read by both entries and appears as two open inputs, 0 and 1, with Normal as input
    // 2.
    EXPECT_EQ(describeConnections(*network), "ScreenTransform -1:0 | BasicLight -1:1 -1:2");
    EXPECT_TRUE(network->isCompiled());

    const PRenderDataType* tangent[] = {PRenderDataType::getBuiltin(14)};
    // Only the skinning form makes tangents, and nothing here feeds it:
    // the chain stays empty.
    EXPECT_EQ(network->buildForStreams(mesh, 2, tangent, 1, 2), P_INSUFFICIENT_DATA);
    EXPECT_EQ(network->getModifierCount(), 0u);

    const PRenderDataType* nothingMakes[] = {PRenderDataType::getBuiltin(11)};
    // Here no modifier makes the wanted stream at all. This gets a different result from the case
    // above, where a maker exists but cannot be fed.
    EXPECT_EQ(network->buildForStreams(mesh, 2, nothingMakes, 1, 2), P_INSUFFICIENT_INFORMATION);
    // The last argument limits the number of entries. The chain needs two, so a limit of 1 is
    // refused, while the same request succeeded with 4.
    EXPECT_EQ(network->buildForStreams(mesh, 2, wanted, 3, 1), P_OUT_OF_RANGE);
}

TEST(PModifierNetwork, EngineStopClearsTheBuiltinSlotsAndStartMakesThemAgain)
{
    modifiertest::startModifierEngine();
    // Stopping the engine has to empty the slots. Otherwise they would go on pointing at networks
    // whose database is gone.
    ASSERT_EQ(Zaviz::terminate(), P_OK);
    for (uint32_t slot = 0; slot < PModifierNetwork::kBuiltinNetworkCount; ++slot)
        EXPECT_EQ(PModifierNetwork::getBuiltinModifierNetwork(slot), nullptr) << slot;
    // Starting again must fill every slot with a network that is registered by name and compiled,
    // just as after the first start. Later tests in the same process rely on the engine running.
    ASSERT_EQ(Zaviz::initialise(), P_OK);
    PDatabase* internal = PDatabase::lookupDatabase(PDatabase::getInternalDatabase());
    ASSERT_NE(internal, nullptr);
    for (uint32_t slot = 0; slot < PModifierNetwork::kBuiltinNetworkCount; ++slot) {
        PModifierNetwork* network = PModifierNetwork::getBuiltinModifierNetwork(slot);
        ASSERT_NE(network, nullptr) << slot;
        EXPECT_EQ(internal->findObject(network->getName()), network) << slot;
        EXPECT_TRUE(network->isCompiled()) << slot;
    }
    // The definitions have to return as well as the networks, and the culling ones are used by
    // none of the built-in networks.
    EXPECT_NE(PModifierDefinition::findModifierDefinition("CullTriUIntLSUntex"), nullptr);
}

TEST(PModifierNetwork, EveryCutOfABinaryFileIsRefused)
{
    std::string bytes;
    {
        ScopedDatabase db("ModifierCutSave");
        PModifierNetwork* network = makeNetwork(db.get(), "cutFile", {"Skin", "WorldScreenTransform"});
        network->connect(1, 0, 0, 0);
        network->compileModifierNetwork();
        // Saved in the binary form, where a cut can fall in the middle of a number or a name at
        // any byte.
        bytes = modifiertest::saveDatabase(db.get(), true);
        ASSERT_FALSE(bytes.empty());
    }
    // Tries each length from the empty file up to one byte short of the whole, so even the loss of
    // the last byte has to be noticed. Each attempt gets a fresh database, so nothing from a
    // failed load reaches the next one.
    for (size_t length = 0; length < bytes.size(); ++length) {
        ScopedDatabase db("ModifierCutLoad");
        EXPECT_NE(modifiertest::loadDatabase(db.get(), bytes.substr(0, length)), P_OK) << length;
    }
}

} // namespace pmodifiernetworktest
