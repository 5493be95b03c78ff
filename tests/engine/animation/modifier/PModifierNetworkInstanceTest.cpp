/*
 * Checks how a network instance joins source streams, a modifier network and a shader instance,
 * and which counts, sizes and offsets its compile derives from them. Small builders make a source,
 * a material and an instance inside a scoped database, and the tests read the compiled instance
 * back. Where saved scenes are concerned, a test saves the database as text, may edit that text,
 * loads it into another database and calls postCloneAll, because a bad value can be refused at
 * either of those two steps. In the shared builder the source and the network go in before the
 * shader instance, after which the instance counts as compiled without a call to compile.
 */
#include <gtest/gtest.h>

#include <string>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PDynamicStream.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pmodifiernetworkinstancetest {

using namespace Zaviz;
using modifiertest::ScopedDatabase;
using qorvtest::make;

namespace {

// Slot of the built-in network "transformLight". It has three open inputs (Vertex, Vertex, Normal)
// and two outputs (ScreenVertex, Color), and the expected counts below rest on that shape.
constexpr uint32_t kTransformLight = 1;

// "Vertex" and "Normal", both float3, interleaved over `elements` elements.
PRenderDataSource* makeSource(PDatabase* database, const char* name, uint32_t elements)
{
    // The array order fixes the stream numbers: Vertex is stream 0 and Normal is stream 1. The
    // tests that check or damage stream numbers depend on it.
    PRenderDataSource* source = make<PRenderDataSource>(database, name);
    const PRenderDataSource::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float3"), PRenderDataType::normal()}};
    if (!source || source->createInterleavedStreams(2, streams, elements) != P_OK)
        return nullptr;
    return source;
}

// The two parameter streams are what an instance has to supply when it draws with this material.
// They carry the same render types as the two outputs of "transformLight", so both can be fed from
// that network.
PShaderInstance* makeMaterial(PDatabase* database)
{
    PShaderGroup* group = make<PShaderGroup>(database, "screenGroup");
    if (!group || group->setParameterStreamCount(2) != P_OK ||
        group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()) != P_OK ||
        group->setParameterStream(1, "Color", PRenderDataType::color()) != P_OK)
        return nullptr;
    // The result code is not looked at here. A failed creation reaches the caller as a null
    // pointer, which makeInstance turns into a null instance.
    PResult result = P_OK;
    return createShaderInstance(database, "screenMaterial", group, &result);
}

// A "transformLight" instance over one interleaved source, bound to a group
// that reads "ScreenVertex" and "Color".
PModifierNetworkInstance* makeInstance(PDatabase* database, uint32_t elements)
{
    PRenderDataSource* source = makeSource(database, "mesh", elements);
    PShaderInstance* material = makeMaterial(database);
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(database, "lit");
    if (!source || !material || !instance)
        return nullptr;
    // These checks record a failure but do not stop, so the instance is returned even if a step
    // went wrong. The shader instance comes last because its streams are matched against outputs
    // of a network that must already be set.
    EXPECT_EQ(instance->addSource(source, nullptr), P_OK);
    EXPECT_EQ(
        instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(kTransformLight), true),
        P_OK);
    EXPECT_EQ(instance->setShaderInstance(material, true), P_OK);
    return instance;
}

// Takes the size from the network's own output definition, so the expected memory sizes follow the
// network instead of repeating its data types. An unknown data type counts as 0 bytes, while the
// output index itself must be in range because the definition is read without a check.
uint32_t elementSizeOfOutput(const PModifierNetwork* network, uint32_t output)
{
    const PDataTypeInfo* info = getDataTypeInfo(network->getOutputDefinition(output)->dataType);
    return info ? info->elementSize : 0;
}

// Rounds up by integer division: 0 stays 0, 1 and 128 give 128, and 129 gives 256. Values within
// 127 of the uint32_t limit would wrap, far above the sizes used here.
uint32_t roundTo128(uint32_t value)
{
    return (value + 127) / 128 * 128;
}

// Rewrites the first match of `from` in a text scene.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // A missing match fails the test and returns the text as it was. Without that check a renamed
    // attribute would leave the scene undamaged, and the caller would be testing the wrong thing.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Walks through everything a compile derives for 1000 elements: the stream bindings, the merged
// inputs, the memory for the outputs and the size of the process block.
TEST(PModifierNetworkInstance, BindsTransformLightToTheGroupAndCompilesItsSizes)
{
    ScopedDatabase db("mniBind");
    PModifierNetworkInstance* instance = makeInstance(db.get(), 1000);
    ASSERT_NE(instance, nullptr);
    const PModifierNetwork* network = instance->getModifierNetwork();
    ASSERT_TRUE(instance->isCompiled());

    // Both group streams come from network outputs through dynamic streams.
    ASSERT_EQ(instance->getDynamicStreamCount(), 2u);
    EXPECT_EQ(instance->getDynamicStream(0)->id, 0u);
    EXPECT_EQ(instance->getDynamicStream(1)->id, 1u);
    EXPECT_EQ(instance->getStream(0), instance->getDynamicStream(0));
    EXPECT_EQ(instance->getStream(1), instance->getDynamicStream(1));
    EXPECT_EQ(instance->getDynamicStream(0)->getRenderType(), PRenderDataType::screenVertex());
    EXPECT_EQ(instance->getDynamicStream(1)->getRenderType(), PRenderDataType::color());

    // Vertex feeds two entries: one unique input serves both.
    ASSERT_EQ(instance->getModifierInputCount(), 3u);
    // Inputs are numbered through the entries in order: input 0 is the Vertex of the first entry,
    // inputs 1 and 2 are the Vertex and Normal of the second. Both Vertex inputs therefore name
    // source stream 0.
    EXPECT_EQ(instance->getModifierInput(0)->stream, 0);
    EXPECT_EQ(instance->getModifierInput(1)->stream, 0);
    EXPECT_EQ(instance->getModifierInput(2)->stream, 1);
    ASSERT_EQ(instance->getUniqueInputCount(), 2u);
    // The table has one element per modifier input and holds the number of the unique input that
    // serves it, here 0, 0, 1. Its length is the modifier input count, not the unique input count.
    const uint32_t* unique = instance->getUniqueModifierInputs();
    EXPECT_EQ(unique[0], 0u);
    EXPECT_EQ(unique[1], 0u);
    EXPECT_EQ(unique[2], 1u);
    // Two float3 streams of 12 bytes each. The shared Vertex is counted once; counted per modifier
    // input the total would be 36.
    EXPECT_EQ(instance->getUniqueInputElementSizeTotal(), 24u);
    EXPECT_EQ(instance->getFinalOutputCount(), 2u);
    EXPECT_EQ(instance->getTemporaryOutputCount(), 0u);

    EXPECT_EQ(instance->getMaxElementCount(), 1000u);
    // The network has no packet stage and so makes no indices, which leaves both index counts at
    // zero.
    EXPECT_EQ(instance->getMaxIndexCount(), 0u);
    EXPECT_EQ(instance->s_indexCountForProcess, 0);
    // Each stream is rounded to 128 bytes by itself, so the second one starts on a 128-byte
    // boundary. With a 16-byte ScreenVertex this one takes 16000 bytes, which is 125 x 128
    // already.
    const uint32_t screen = roundTo128(1000 * elementSizeOfOutput(network, 0));
    const uint32_t color = roundTo128(1000 * elementSizeOfOutput(network, 1));
    EXPECT_EQ(instance->memorySizeForProcess, screen + color);
    // The block holds the two streams one after the other.
    const PDataBlock* block = instance->getDynamicBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getElementCount(), 1000u);
    EXPECT_EQ(block->getStream(0)->offset, 0u);
    EXPECT_EQ(block->getStream(1)->offset, screen);
    EXPECT_EQ(block->getSize(), screen + color);
    // Header and entries (44 + 2 x 56), then the stream layout: 28 + 2
    // unique inputs, 2 output streams, 3 kernel inputs, 2 kernel outputs.
    EXPECT_EQ(instance->getProcessBlockSize(), roundTo128(44 + 112) + roundTo128(28 + 24 + 24 + 12 + 8));
    // Only the presence of a key is checked. The copy test further down compares the key of a
    // clone with that of its original.
    EXPECT_NE(instance->getStreamKey(), 0u);
}

TEST(PModifierNetworkInstance, MemorySizesAndIndexCounts)
{
    ScopedDatabase db("mniSizes");
    // Two float3 outputs: "skinTransformLocal" makes Vertex and Normal.
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "sized");
    ASSERT_EQ(instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(6), true), P_OK);
    ASSERT_EQ(instance->setDynamicStreamCount(2), P_OK);
    ASSERT_EQ(instance->setDynamicStreamId(0, 0), P_OK);
    ASSERT_EQ(instance->setDynamicStreamId(1, 1), P_OK);
    // With two dynamic streams, index 2 is the first one past the end.
    EXPECT_EQ(instance->setDynamicStreamId(2, 0), P_OUT_OF_RANGE);
    ASSERT_EQ(instance->setMemorySizes(1000, 0), P_OK);
    // Each float3 stream takes 1000 x 12 = 12000 bytes, rounded up to 94 x 128 = 12032, and two of
    // them make 24064.
    EXPECT_EQ(instance->memorySizeForProcess, 24064u);

    // A packet network producing 16- or 32-bit indices.
    struct Case {
        const char* definition;
        int32_t expected;
    };
    // The sign carries the index width: negative for 16-bit indices, positive for 32-bit ones. The
    // magnitude is the requested 301 rounded up to 304.
    const Case cases[] = {{"CullTriUShortWSTex", -304}, {"CullTriUIntWSTex", 304}};
    for (const Case& c : cases) {
        PResult result = P_OK;
        PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), c.definition, &result);
        ASSERT_NE(network, nullptr);
        ASSERT_EQ(network->setModifierCount(1), P_OK);
        ASSERT_EQ(network->setModifier(0, PModifierDefinition::findModifierDefinition(c.definition)), P_OK);
        const std::string name = std::string(c.definition) + "Instance";
        PModifierNetworkInstance* packets = make<PModifierNetworkInstance>(db.get(), name.c_str());
        ASSERT_NE(packets, nullptr);
        ASSERT_EQ(packets->setModifierNetwork(network, true), P_OK) << c.definition;
        // No elements and 301 indices: the index count is set on its own, without any vertices.
        ASSERT_EQ(packets->setMemorySizes(0, 301), P_OK);
        EXPECT_EQ(packets->s_indexCountForProcess, c.expected) << c.definition;
        // The exact count is kept beside the rounded one, so 301 comes back here although the
        // value for processing is 304.
        EXPECT_EQ(packets->getMaxIndexCount(), 301u);
        ASSERT_NE(packets->getIndexSource(), nullptr);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The index source made for the instance carries the instance's name followed by "_RIS".
        EXPECT_EQ(std::string(packets->getIndexSource()->getName()).rfind(name + "_RIS", 0), 0u);

        // Multi-instances draw plain streams only.
        PModifierNetworkMultiInstance* multi =
            make<PModifierNetworkMultiInstance>(db.get(), (std::string(c.definition) + "Multi").c_str());
        EXPECT_EQ(multi->setModifierNetwork(network, true), P_INVALID_ARGUMENT);
        // A refused network must leave the instance without one, not half bound.
        EXPECT_EQ(multi->getModifierNetwork(), nullptr);
    }
}

// With no source and no shader instance there are no dynamic streams to size. The compile still
// succeeds with its inputs unbound, unlike that of the packet instance below, which insists on
// bound inputs.
TEST(PModifierNetworkInstance, NoOutputStreamsCompilesToZeroCounts)
{
    ScopedDatabase db("mniEmpty");
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "idle");
    ASSERT_EQ(
        instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(kTransformLight), true),
        P_OK);
    ASSERT_EQ(instance->compile(), P_OK);
    EXPECT_TRUE(instance->isCompiled());
    EXPECT_EQ(instance->getMaxElementCount(), 0u);
    EXPECT_EQ(instance->getMaxIndexCount(), 0u);
    EXPECT_EQ(instance->memorySizeForProcess, 0u);
}

TEST(PModifierNetworkInstance, RoundTripsWithAndWithoutItsCompileElement)
{
    // Runs once with the compile results in the file and once without them, as both kinds of scene
    // must load and give the same counts in the end.
    for (const bool compiled : {true, false}) {
        std::string first;
        {
            // The inner scope ends the first database before the load, so only the text carries
            // anything over to the second one.
            ScopedDatabase db("mniSave");
            PModifierNetworkInstance* instance = makeInstance(db.get(), 40);
            ASSERT_NE(instance, nullptr);
            if (!compiled)
                instance->clearCompile();
            first = modifiertest::saveDatabase(db.get(), false);
        }
        // The compile element must be present exactly when the instance was compiled at the time
        // of saving.
        EXPECT_EQ(first.find("MODIFIERNETWORKINSTANCECOMPILE") != std::string::npos, compiled) << first;
        EXPECT_EQ(first.find("\"dynamicBlock"), std::string::npos) << "dynamic streams are never saved";
        EXPECT_EQ(first.find("<DYNAMICSTREAM"), std::string::npos) << first;

        ScopedDatabase db("mniSave");
        ASSERT_EQ(modifiertest::loadDatabase(db.get(), first), P_OK) << first;
        PModifierNetworkInstance* loaded = asModifierNetworkInstance(db.get()->findObject("lit"));
        ASSERT_NE(loaded, nullptr);
        // Completes the loaded objects. The dynamic block and its streams are not in the file, so
        // the stream checks below can hold only once they have been made again.
        ASSERT_EQ(db.get()->postCloneAll(), P_OK);
        EXPECT_EQ(loaded->isCompiled(), compiled);
        EXPECT_EQ(loaded->getDynamicStreamCount(), 2u);
        // Saving the loaded scene must give the same text, character for character, so loading
        // neither loses nor adds anything that is saved.
        EXPECT_EQ(modifiertest::saveDatabase(db.get(), false), first);
        if (compiled) {
            EXPECT_EQ(loaded->getUniqueInputCount(), 2u);
            EXPECT_EQ(loaded->getMaxElementCount(), 40u);
            EXPECT_EQ(loaded->getDynamicStream(0)->getRenderType(), PRenderDataType::screenVertex());
            EXPECT_EQ(loaded->getStream(1), loaded->getDynamicStream(1));
            // ScreenVertex takes 40 x 16 = 640 bytes, which is 5 x 128 already, so Color starts at
            // byte 640.
            EXPECT_EQ(loaded->getDynamicBlock()->getStream(1)->offset, roundTo128(40 * 16));
        } else {
            // Compiled before its first draw.
            ASSERT_EQ(loaded->compile(), P_OK);
            EXPECT_EQ(loaded->getUniqueInputCount(), 2u);
            EXPECT_EQ(loaded->getMaxElementCount(), 40u);
        }
    }
}

TEST(PModifierNetworkInstance, DamagedCompileTablesAreRefused)
{
    std::string text;
    {
        ScopedDatabase db("mniDamage");
        ASSERT_NE(makeInstance(db.get(), 40), nullptr);
        text = modifiertest::saveDatabase(db.get(), false);
    }
    // The undamaged scene loads and completes; so does one whose packet
    // attributes stand without "packetCount": they are not read.
    for (const std::string& good :
         {text, replaced(text, "uniqueInputCount=\"2\"", "uniqueInputCount=\"2\" packetSizeCount=\"-5\"")}) {
        ScopedDatabase db("mniDamage");
        ASSERT_EQ(modifiertest::loadDatabase(db.get(), good), P_OK);
        ASSERT_NE(db.get()->findObject("lit"), nullptr);
        EXPECT_EQ(db.get()->postCloneAll(), P_OK);
    }
    struct Case {
        const char* what;
        std::string from;
        std::string to;
    };
    // Each row changes one value and leaves the rest of the scene as saved, so a refusal can be
    // put down to that value. The first text must occur in the scene, or the replacement itself
    // fails the test.
    const Case cases[] = {
        {"more unique inputs than modifier inputs", "uniqueInputCount=\"2\"", "uniqueInputCount=\"4\""},
        {"unique input beyond the sources", "uniqueInputSource=\"0\"", "uniqueInputSource=\"3\""},
        {"unique input beyond the source's streams", "uniqueInputStream=\"1\"", "uniqueInputStream=\"9\""},
        {"element size that the stream does not have", "uniqueInputElementSize=\"12\"",
         "uniqueInputElementSize=\"16\""},
        {"fewer vertices than the source", "maxElementCount=\"40\"", "maxElementCount=\"4\""},
        {"reservation too small for the vertices", "memorySizeForProcess=\"", "memorySizeForProcess=\"1"},
        {"unknown dynamic stream type", "type=\"Color\"", "type=\"NoSuchType\""},
        {"modifier input beyond the sources", "source=\"0\"", "source=\"5\""},
    };
    for (const Case& c : cases) {
        std::string damaged = text;
        // This row is picked out by its replacement text, because it needs the whole number
        // exchanged. Replacing the attribute's opening alone would put a 1 before the old digits
        // and make the reservation larger, not smaller.
        if (c.to == "memorySizeForProcess=\"1") {
            // A reservation of 16 bytes.
            const size_t at = damaged.find("memorySizeForProcess=\"");
            ASSERT_NE(at, std::string::npos);
            // The attribute name with its equals sign and opening quote is 22 characters long, so
            // at + 22 is the first digit and this search finds the closing quote.
            const size_t end = damaged.find('"', at + 22);
            damaged.replace(at + 22, end - at - 22, "16");
        } else {
            damaged = replaced(damaged, c.from, c.to);
        }
        ScopedDatabase db("mniDamage");
        // Refused by the load, or by the completion that follows it.
        const PResult loaded = modifiertest::loadDatabase(db.get(), damaged);
        // The conditions are evaluated from left to right, so the completion runs only if the load
        // succeeded and the object exists. One refusal at any of the three places is enough.
        EXPECT_TRUE(loaded != P_OK || !db.get()->findObject("lit") || db.get()->postCloneAll() != P_OK)
            << c.what;
    }
}

// A clone of a compiled instance must be usable at once, without another compile, and must not
// point back into the original's streams.
TEST(PModifierNetworkInstance, ACopyKeepsItsBindingAndCompileResults)
{
    ScopedDatabase db("mniCopy");
    PModifierNetworkInstance* instance = makeInstance(db.get(), 300);
    ASSERT_NE(instance, nullptr);
    PResult result = P_OK;
    PModifierNetworkInstance* copy =
        asModifierNetworkInstance(instance->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isCompiled());
    // The network is shared between the two, whereas the dynamic streams checked below belong to
    // each instance.
    EXPECT_EQ(copy->getModifierNetwork(), instance->getModifierNetwork());
    ASSERT_EQ(copy->getDynamicStreamCount(), 2u);
    EXPECT_NE(copy->getDynamicStream(0), instance->getDynamicStream(0)) << "streams of its own";
    EXPECT_EQ(copy->getDynamicStream(1)->id, 1u);
    EXPECT_EQ(copy->getDynamicStream(1)->getRenderType(), PRenderDataType::color());
    EXPECT_EQ(copy->getUniqueInputCount(), 2u);
    EXPECT_EQ(copy->getMaxElementCount(), 300u);
    EXPECT_EQ(copy->memorySizeForProcess, instance->memorySizeForProcess);
    EXPECT_EQ(copy->getProcessBlockSize(), instance->getProcessBlockSize());
    // The binding has to lead to the copy's own dynamic stream. If the pointer were merely copied,
    // it would still lead to the stream of the original.
    EXPECT_EQ(copy->getStream(0), copy->getDynamicStream(0));
    EXPECT_EQ(copy->getStreamKey(), instance->getStreamKey());
    EXPECT_EQ(copy->getDynamicBlock()->getSize(), instance->getDynamicBlock()->getSize());
}

TEST(PModifierNetworkInstance, MultiInstanceRefusesPacketSourcesAndKeepsItsCount)
{
    ScopedDatabase db("mniMulti");
    PModifierNetworkMultiInstance* multi = make<PModifierNetworkMultiInstance>(db.get(), "crowd");
    ASSERT_NE(multi, nullptr);
    PRenderDataSource* plain = makeSource(db.get(), "plain", 8);
    PRenderDataSource* packets = makeSource(db.get(), "packets", 8);
    // Packets are what sets this source apart from the plain one, which is built in the same way.
    // They are the reason for the refusal below.
    ASSERT_EQ(packets->allocatePackets(2, 1), P_OK);
    ASSERT_EQ(multi->setSourceCount(1), P_OK);
    EXPECT_EQ(multi->setSource(0, packets, nullptr), P_INVALID_ARGUMENT);
    // The source count is 1, so only index 0 exists. After both refusals the slot still accepts
    // the plain source.
    EXPECT_EQ(multi->setSource(1, plain, nullptr), P_OUT_OF_RANGE);
    EXPECT_EQ(multi->setSource(0, plain, nullptr), P_OK);
    ASSERT_EQ(multi->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(kTransformLight), true),
              P_OK);
    // Any count other than the default would do; it has to come back after the save and load.
    multi->instanceCount = 7;
    EXPECT_EQ(multi->getWritebackStreamCount(), 0u) << "the network has no write-back pairs";

    const std::string text = modifiertest::saveDatabase(db.get(), false);
    ScopedDatabase again("mniMultiLoaded");
    ASSERT_EQ(modifiertest::loadDatabase(again.get(), text), P_OK);
    auto* loaded = static_cast<PModifierNetworkMultiInstance*>(again.get()->findObject("crowd"));
    ASSERT_NE(loaded, nullptr);
    // The cast above is a static one and proves nothing about the type. This check has to pass
    // before the members of the multi-instance are read.
    ASSERT_TRUE(loaded->isA(PModifierNetworkMultiInstance::classDescriptor()));
    EXPECT_EQ(loaded->instanceCount, 7u);
    EXPECT_EQ(loaded->getModifierInputCount(), 3u);
    // The loaded reference must resolve to the one shared built-in network, not to a second
    // network of the same name.
    EXPECT_EQ(loaded->getModifierNetwork(), PModifierNetwork::getBuiltinModifierNetwork(kTransformLight));
}

namespace {

// Vertex, Normal (float3) and TriangleVertexIndex (ushort) over 12
// elements cut into two packets: vertices 6 + 4, indices 6 + 6.
PRenderDataSource* makePacketSource(PDatabase* database)
{
    PRenderDataSource* source = make<PRenderDataSource>(database, "packetMesh");
    const PRenderDataSource::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float3"), PRenderDataType::normal()},
        {getDataTypeIndex("ushort"), PRenderDataType::find("TriangleVertexIndex")}};
    if (!source || source->createInterleavedStreams(3, streams, 12) != P_OK ||
        source->allocatePackets(2, 2) != P_OK)
        return nullptr;
    // The packets use only 10 of the 12 vertex elements but all 12 indices. This lets the compile
    // test tell sums over the packet lists from the plain element count.
    const uint32_t vertices[] = {6, 4};
    const uint32_t indices[] = {6, 6};
    source->setPacketList(0, vertices);
    source->setPacketList(1, indices);
    // Vertex and Normal take their packet sizes from list 0 and the indices take theirs from list
    // 1, so two streams share one list.
    source->setPacketSource(0, 0);
    source->setPacketSource(1, 0);
    source->setPacketSource(2, 1);
    return source;
}

// No shader instance is involved, so the dynamic stream and the modifier inputs are set by hand.
// The caller compiles.
PModifierNetworkInstance* makePacketInstance(PDatabase* database)
{
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, "cull", &result);
    PRenderDataSource* source = makePacketSource(database);
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(database, "culled");
    if (!network || !source || !instance)
        return nullptr;
    EXPECT_EQ(network->setModifierCount(1), P_OK);
    EXPECT_EQ(network->setModifier(0, PModifierDefinition::findModifierDefinition("CullTriUShortLSUntex")),
              P_OK);
    EXPECT_EQ(instance->addSource(source, nullptr), P_OK);
    EXPECT_EQ(instance->setModifierNetwork(network, true), P_OK);
    EXPECT_EQ(instance->setDynamicStreamCount(1), P_OK);
    EXPECT_EQ(instance->setDynamicStreamId(0, 0), P_OK);
    // The culling definition reads Vertex, Normal and TriangleVertexIndex in that order, the same
    // order as the source's streams, so input i can take stream i.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(instance->setModifierInput(i, 0, int32_t(i)), P_OK);
    return instance;
}

} // namespace

TEST(PModifierNetworkInstance, PacketCompileSizesFromThePacketLists)
{
    ScopedDatabase db("mniPackets");
    PModifierNetworkInstance* instance = makePacketInstance(db.get());
    ASSERT_NE(instance, nullptr);
    // Every input must name a source stream before the compile.
    for (const int32_t stream : {-1, 7}) {
        ASSERT_EQ(instance->setModifierInput(2, stream < 0 ? -1 : 0, stream), P_OK);
        EXPECT_EQ(instance->compile(), P_INSUFFICIENT_INFORMATION);
        EXPECT_FALSE(instance->isCompiled());
        EXPECT_EQ(instance->getUniqueInputCount(), 0u);
    }
    EXPECT_EQ(instance->setModifierInput(3, 0, 0), P_OUT_OF_RANGE);
    // Unlike the stream number, the source number is checked at once: the instance has a single
    // source, so source 1 is out of range.
    EXPECT_EQ(instance->setModifierInput(0, 1, 0), P_OUT_OF_RANGE);
    ASSERT_EQ(instance->setModifierInput(2, 0, 2), P_OK);
    ASSERT_EQ(instance->compile(), P_OK);
    EXPECT_EQ(instance->getPacketCount(), 2u);
    // The vertex packets add up to 6 + 4 = 10, fewer than the 12 elements of the source, and the
    // index packets to 6 + 6 = 12.
    EXPECT_EQ(instance->getMaxElementCount(), 10u);
    EXPECT_EQ(instance->getMaxIndexCount(), 12u);
    // The 12 indices are rounded up to 16, and the minus sign marks them as 16-bit.
    EXPECT_EQ(instance->s_indexCountForProcess, -16);
    EXPECT_EQ(instance->getUniqueInputCount(), 3u);
    EXPECT_EQ(instance->getPacketSizeCount(), 2u) << "one entry per packet list";
    EXPECT_EQ(instance->getPacketModifierInputCount(), 3u);
    const uint32_t output = elementSizeOfOutput(instance->getModifierNetwork(), 0);
    // Only the vertex output counts towards this size, for the 10 vertices in the packets. The
    // indices have a source of their own.
    EXPECT_EQ(instance->memorySizeForProcess, roundTo128(10 * output));
    ASSERT_NE(instance->getIndexSource(), nullptr);
    EXPECT_EQ(instance->getProcessBlockSize() % 128, 0u);

    // The tables survive a save and load, and a damaged one is refused.
    const std::string text = modifiertest::saveDatabase(db.get(), false);
    {
        ScopedDatabase again("mniPacketsLoaded");
        ASSERT_EQ(modifiertest::loadDatabase(again.get(), text), P_OK) << text;
        auto* loaded = asModifierNetworkInstance(again.get()->findObject("culled"));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(again.get()->postCloneAll(), P_OK);
        EXPECT_TRUE(loaded->isCompiled());
        EXPECT_EQ(loaded->getPacketCount(), 2u);
        // The file holds only the rounded count, here -16, so the exact 12 is lost in a save. The
        // loaded instance reports 16 and still saves to the same text.
        EXPECT_EQ(loaded->getMaxIndexCount(), 16u) << "the magnitude of the saved index count";
        EXPECT_EQ(loaded->getPacketSizeCount(), 2u);
        EXPECT_EQ(modifiertest::saveDatabase(again.get(), false), text);
    }
    {
        // Without the optional size and realign tables they are made from
        // the network again.
        std::string shorter = text;
        // Cuts from the start of the size table to the end of the realign table, including its
        // line break. What remains looks like a scene that never had the two tables.
        const size_t from = shorter.find("<MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES");
        const std::string endTag = "</MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS>\n";
        const size_t to = shorter.find(endTag);
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        shorter.erase(from, to + endTag.size() - from);
        ScopedDatabase again("mniPacketsShort");
        ASSERT_EQ(modifiertest::loadDatabase(again.get(), shorter), P_OK) << shorter;
        ASSERT_EQ(again.get()->postCloneAll(), P_OK);
        EXPECT_EQ(modifiertest::saveDatabase(again.get(), false), text);
    }
    // The first scene has room for one packet size where two lists need two; the second lets a
    // stream take its sizes from list 7, which does not exist.
    const std::string damaged[] = {replaced(text, "packetSizeCount=\"2\"", "packetSizeCount=\"1\""),
                                   replaced(text, "packetInputList=\"1\"", "packetInputList=\"7\"")};
    for (const std::string& bad : damaged) {
        ScopedDatabase again("mniPacketsDamaged");
        const PResult loaded = modifiertest::loadDatabase(again.get(), bad);
        EXPECT_TRUE(loaded != P_OK || !again.get()->findObject("culled") ||
                    again.get()->postCloneAll() != P_OK);
    }
}

TEST(PModifierNetworkInstance, ANetworkBuiltForTheMaterialFeedsAnInstance)
{
    ScopedDatabase db("mniBuilt");
    PRenderDataSource* source = makeSource(db.get(), "mesh", 16);
    PShaderInstance* material = makeMaterial(db.get());
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "built");
    ASSERT_TRUE(source && material && instance);
    ASSERT_EQ(instance->addSource(source, nullptr), P_OK);
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), "forMaterial", &result);
    ASSERT_NE(network, nullptr);
    // Without a shader instance there are no wanted streams to build for, so the call is refused
    // before the real build.
    EXPECT_EQ(network->buildForShaderInstance(instance, nullptr, 4), P_INVALID_ARGUMENT);
    ASSERT_EQ(network->buildForShaderInstance(instance, material, 4), P_OK);
    // One entry makes "ScreenVertex" from "Vertex", one "Color" from
    // "Vertex" and "Normal".
    EXPECT_EQ(network->getModifierCount(), 2u);
    // Building a network for an instance does not attach it, so it still has to be set here, and
    // before the shader instance.
    ASSERT_EQ(instance->setModifierNetwork(network, true), P_OK);
    ASSERT_EQ(instance->setShaderInstance(material, true), P_OK);
    EXPECT_TRUE(instance->isCompiled());
    EXPECT_EQ(instance->getDynamicStreamCount(), 2u);
    EXPECT_EQ(instance->getMaxElementCount(), 16u);
}

namespace {

// The kernel does nothing because the test looks at bindings and sizes, not at vertex values.
void keepInPlace(const void*, uint32_t, const void* const*, void* const*, PModifierStreamCall*)
{
}

} // namespace

TEST(PModifierNetworkInstance, WritebackStreamsAliasTheSourceStreamTheyRewrite)
{
    modifiertest::startModifierEngine();
    // One kernel that rewrites "Vertex" in place; it outlives the network.
    const PModifierStreamDefinition vertex = {PRenderDataType::vertex(), getDataTypeIndex("float3"), 5};
    PModifierDefinition inPlace("TestInPlaceVertex", nullptr, keepInPlace, 1, 1, &vertex, &vertex, 0, nullptr,
                                0, nullptr, 0);
    // Declared after the definition on purpose: locals are destroyed in reverse order, so the
    // database and its network go first.
    ScopedDatabase db("mniWriteback");
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(db.get(), "rewrite", &result);
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->setModifierCount(1), P_OK);
    ASSERT_EQ(network->setModifier(0, &inPlace), P_OK);
    PRenderDataSource* source = makeSource(db.get(), "mesh", 10);
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "rewriter");
    ASSERT_TRUE(source && instance);
    ASSERT_EQ(instance->addSource(source, nullptr), P_OK);
    ASSERT_EQ(instance->setModifierNetwork(network, true), P_OK);
    ASSERT_EQ(network->getWritebackPairCount(), 1u);
    ASSERT_EQ(instance->getWritebackStreamCount(), 1u);
    EXPECT_EQ(instance->getWritebackStream(0)->getDataBlock(), nullptr) << "its input is not bound yet";

    // Setting the network created the write-back stream but left it without a data block. Binding
    // the inputs tells it which source stream to alias.
    ASSERT_EQ(instance->bindModifierInputs(), P_OK);
    const PRenderStream* rewritten = source->getStream(0);
    EXPECT_EQ(instance->getWritebackStream(0)->getDataBlock(), rewritten->getDataBlock());
    EXPECT_EQ(instance->getWritebackStream(0)->getSubStream(), rewritten->getSubStream());
    ASSERT_EQ(instance->compile(), P_OK);
    // The rewritten stream still counts as a final output, although it needs no memory of its own.
    EXPECT_EQ(instance->getFinalOutputCount(), 1u);
    EXPECT_EQ(instance->getMaxElementCount(), 10u);
    EXPECT_EQ(instance->memorySizeForProcess, 0u) << "nothing is written outside the source";

    // A bound input naming a stream its source does not have.
    ASSERT_EQ(instance->setModifierInput(0, 0, 9), P_OK);
    EXPECT_EQ(instance->postClone(), P_CORRUPT_DATA);
}

// Values a file may hold that no compile makes: a reservation larger than
// the dynamic streams need (the render queue would set it aside at every
// draw) and a modifier input naming a stream its source does not have.
TEST(PModifierNetworkInstanceRefusedValues, ReservationsAndInputStreamsBeyondWhatTheInstanceHasAreRefused)
{
    std::string text;
    uint32_t needed = 0;
    {
        ScopedDatabase db("mniRefused");
        PModifierNetworkInstance* instance = makeInstance(db.get(), 40);
        ASSERT_NE(instance, nullptr);
        // The exact reservation is kept so that one row can exceed it by a single byte, which
        // shows that the limit has no slack.
        needed = instance->memorySizeForProcess;
        text = modifiertest::saveDatabase(db.get(), false);
    }
    const std::string reservation = "memorySizeForProcess=\"" + std::to_string(needed) + "\"";
    ASSERT_NE(text.find(reservation), std::string::npos) << text;
    // Stream 1 is Normal, so this matches the third modifier input; the first two both read stream
    // 0.
    const std::string input = "<MODIFIERNETWORKINSTANCEMODIFIERINPUT source=\"0\" stream=\"1\"";
    ASSERT_NE(text.find(input), std::string::npos) << text;
    struct Case {
        const char* what;
        std::string scene;
    };
    const Case cases[] = {
        {"the largest reservation", replaced(text, reservation, "memorySizeForProcess=\"2147483647\"")},
        {"one byte more than the streams need",
         replaced(text, reservation, "memorySizeForProcess=\"" + std::to_string(needed + 1) + "\"")},
        {"an input stream the source does not have",
         replaced(text, input, "<MODIFIERNETWORKINSTANCEMODIFIERINPUT source=\"0\" stream=\"9\"")},
    };
    for (const Case& c : cases) {
        ScopedDatabase db("mniRefused");
        const PResult loaded = modifiertest::loadDatabase(db.get(), c.scene);
        EXPECT_TRUE(loaded != P_OK || !db.get()->findObject("lit") || db.get()->postCloneAll() != P_OK)
            << c.what;
    }
}

} // namespace pmodifiernetworkinstancetest
