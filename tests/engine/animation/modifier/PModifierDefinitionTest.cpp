/*
 * Checks modifier definitions from construction through registration, lookup and later changes. A
 * definition built over static tables reads them in place until a setter needs a copy of its own,
 * while a run-time one is filled through setters. Registration goes through static functions and
 * puts the newest definition first, so a test that registers one relies on its destruction or an
 * explicit unregister to take it out again. No kernel is run here: the tests look at names,
 * tables, result codes and printed messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/core/containers/PList.h"
#include "engine/render/data/PRenderDataType.h"

// This file's own names, apart from those of the files built with it.
namespace pmodifierdefinitiontest {

using namespace Zaviz;
using modifiertest::CapturedPrints;

namespace {

// Gives the constructors a kernel pointer of the right signature. The body can stay empty because
// these tests never call it.
void nothing(const void*, uint32_t, const void* const*, void* const*, PModifierStreamCall*)
{
}

// The 7 is a mark: if setUpInPlace reached this function, the first word would show it.
PResult inPlace(uint32_t, PModifierNetworkInstance*, PCameraNode*, uint32_t* words)
{
    words[0] = 7;
    return P_OK;
}

const PRenderDataType* type(const char* name)
{
    return PRenderDataType::find(name);
}

} // namespace

TEST(PModifierDefinition, RegistryRefusesTakenAndMissingNamesAndFindsByExactCase)
{
    modifiertest::startModifierEngine();
    PModifierDefinition* skin = PModifierDefinition::findModifierDefinition("Skin");
    ASSERT_NE(skin, nullptr);

    // Null render type makes the stream untyped, and writeback ID 0 keeps it out of the writeback
    // matching. One entry serves as both the input and the output table.
    const PModifierStreamDefinition stream = {nullptr, 2, 0};
    PModifierDefinition second("Skin", nullptr, nothing, 1, 1, &stream, &stream, 0, nullptr, 0, nullptr, 0);
    // A taken name is refused without replacing the holder, so the lookup below must still give
    // the first definition.
    EXPECT_EQ(PModifierDefinition::registerModifierDefinition(&second), P_DUPLICATE_NAME);
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("Skin"), skin);

    PModifierDefinition unnamed(nullptr, nullptr, nothing, 0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(PModifierDefinition::registerModifierDefinition(&unnamed), P_INSUFFICIENT_DATA);

    EXPECT_EQ(PModifierDefinition::findModifierDefinition(nullptr), nullptr);
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("skin"), nullptr);
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("NoSuchModifier"), nullptr);

    {
        // The registry hands back the address of this very object, not a copy, so the definition
        // has to leave the registry when the inner scope ends or the registry would keep a
        // dangling pointer.
        PModifierDefinition fresh("TestFreshModifier", nullptr, nothing, 1, 1, &stream, &stream, 0, nullptr,
                                  0, nullptr, 0);
        EXPECT_EQ(PModifierDefinition::registerModifierDefinition(&fresh), P_OK);
        EXPECT_EQ(PModifierDefinition::getFirstRegistered(), &fresh);
        EXPECT_EQ(PModifierDefinition::findModifierDefinition("TestFreshModifier"), &fresh);
    }
    // The destructor took it out again.
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("TestFreshModifier"), nullptr);
}

// The constructor itself runs the writeback check and prints what it finds. Non-zero IDs must be
// unique within each side, and each output ID needs an input with the same ID; an input ID without
// an output is accepted, and so is output ID 0 without a matching input.
TEST(PModifierDefinition, WritebackCheckPrintsEachFaultOnce)
{
    struct Case {
        const char* label;
        std::vector<uint32_t> inputIds;
        std::vector<uint32_t> outputIds;
        std::vector<std::string> messages;
    };
    // Each faulty case expects exactly one message. With outputs 5 and 5 against input 5, for
    // example, only the duplicate is reported, since the match exists; with input 3 and output 4
    // the message names the output's ID.
    const Case cases[] = {
        {"matched pair", {0, 5}, {5}, {}},
        {"duplicate input", {5, 5}, {5}, {"Modifier (Check) has duplicate input writeback stream ID 5\n"}},
        {"duplicate output", {5}, {5, 5}, {"Modifier (Check) has duplicate output writeback stream ID 5\n"}},
        {"no matching input",
         {3},
         {4},
         {"Modifier (Check) has no matching input stream for output writeback stream ID 4\n"}},
        {"input id alone is fine", {9}, {0}, {}},
    };
    for (const Case& c : cases) {
        // Both tables are filled before their data pointers are taken, since push_back can move
        // the elements. They are also declared ahead of the definition, which may read them in
        // place for as long as it lives.
        std::vector<PModifierStreamDefinition> inputs, outputs;
        for (uint32_t id : c.inputIds)
            inputs.push_back({nullptr, 2, id});
        for (uint32_t id : c.outputIds)
            outputs.push_back({nullptr, 2, id});
        // Capturing has to start before the definition is constructed, or the constructor's
        // messages would be missed.
        CapturedPrints prints;
        PModifierDefinition definition("Check", nullptr, nothing, uint32_t(inputs.size()),
                                       uint32_t(outputs.size()), inputs.data(), outputs.data(), 0, nullptr, 0,
                                       nullptr, 0);
        EXPECT_EQ(prints.messages, c.messages) << c.label;
        // The definition is kept as given whatever the check found.
        EXPECT_EQ(definition.getInputCount(), c.inputIds.size()) << c.label;
        // The captured messages were compared earlier, so anything this second check may print
        // cannot affect that result. It returns true just for the cases without a message.
        EXPECT_EQ(definition.checkWritebacks(), c.messages.empty()) << c.label;
    }
}

TEST(PModifierDefinition, ConstructorsSetTheFixedFields)
{
    const PModifierStreamDefinition stream = {nullptr, 2, 0};
    PModifierDefinition streamModifier("S", nullptr, nothing, 1, 1, &stream, &stream, 0, nullptr, 0, inPlace,
                                       32);
    EXPECT_FALSE(streamModifier.hasSetUpInPlace());
    uint32_t words[4] = {1, 2, 3, 4};
    // The words start as 1 to 4 and must come back cleared: neither the old values nor the 7 from
    // inPlace may remain, although inPlace was given to the constructor. This agrees with
    // hasSetUpInPlace answering false.
    EXPECT_EQ(streamModifier.setUpInPlace(0, nullptr, nullptr, words), P_OK);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_FALSE(streamModifier.isPacket());
    EXPECT_EQ(streamModifier.getPrimitive(), 10u);
    EXPECT_EQ(streamModifier.getIndexOutput(), nullptr);
    EXPECT_EQ(streamModifier.getScratchSize(), 0u);
    EXPECT_EQ(streamModifier.getInstanceMemorySize(), 32u);
    EXPECT_EQ(streamModifier.getCodeRegion().secondEntryOffset, -1);
    // Starting from 3 shows that setUp writes the size even when it returns no block.
    uint32_t size = 3;
    EXPECT_EQ(streamModifier.setUp(0, nullptr, nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // Asking a stream modifier for packet sizes succeeds and overwrites the nines with zeros, so
    // callers need not test the kind first.
    PModifierPacketSize packet = {9, 9, 9};
    EXPECT_EQ(streamModifier.packetSize(nullptr, nullptr, &packet), P_OK);
    EXPECT_EQ(packet.vertexCount + packet.indexCount + packet.scratchBytes, 0u);
    EXPECT_EQ(streamModifier.getInput(1), nullptr);
    EXPECT_EQ(streamModifier.getParameter(0), nullptr);
}

// An untyped output takes the untyped input of the same rank, counting untyped streams only and
// wrapping when the inputs run out. In mixed, the untyped inputs are 1 and 2 and the untyped
// outputs are 0, 2 and 3, which gives 0 to 1, 2 to 2 and 3 back to 1.
TEST(PModifierDefinition, PassThroughPairsUntypedStreamsByRank)
{
    modifiertest::startModifierEngine();
    const PRenderDataType* vertex = type("Vertex");
    const PModifierStreamDefinition inputs[] = {{vertex, 2, 0}, {nullptr, 2, 0}, {nullptr, 3, 0}};
    const PModifierStreamDefinition outputs[] = {
        {nullptr, 2, 0}, {vertex, 2, 0}, {nullptr, 3, 0}, {nullptr, 2, 0}};
    PModifierDefinition mixed("Mixed", nullptr, nothing, 3, 4, inputs, outputs, 0, nullptr, 0, nullptr, 0);
    const PModifierStreamDefinition typedOnly[] = {{vertex, 2, 0}, {vertex, 2, 0}};
    const PModifierStreamDefinition untyped[] = {{nullptr, 2, 0}};
    PModifierDefinition noUntypedInput("NoUntyped", nullptr, nothing, 2, 1, typedOnly, untyped, 0, nullptr, 0,
                                       nullptr, 0);
    PModifierDefinition noInput("NoInput", nullptr, nothing, 0, 1, nullptr, untyped, 0, nullptr, 0, nullptr,
                                0);
    const PModifierDefinition* conversion = PModifierDefinition::findModifierDefinition("Half3ToFloat3");
    ASSERT_NE(conversion, nullptr);

    struct Case {
        const char* label;
        const PModifierDefinition* definition;
        uint32_t output;
        PResult result;
        uint32_t input;
    };
    const Case cases[] = {
        {"first untyped output", &mixed, 0, P_OK, 1},
        {"typed output", &mixed, 1, P_INVALID_ARGUMENT, 0},
        {"second untyped output", &mixed, 2, P_OK, 2},
        {"third wraps to the first untyped input", &mixed, 3, P_OK, 1},
        {"past the outputs", &mixed, 4, P_OUT_OF_RANGE, 0},
        {"conversion", conversion, 0, P_OK, 0},
        {"no untyped input falls back to input 0", &noUntypedInput, 0, P_OK, 0},
        {"no input at all", &noInput, 0, P_INSUFFICIENT_DATA, 0},
    };
    for (const Case& c : cases) {
        // 99 is no valid index here, so a call that reports success without storing an input fails
        // the comparison. After an error the value is not looked at.
        uint32_t input = 99;
        EXPECT_EQ(c.definition->getPassThroughInput(c.output, &input), c.result) << c.label;
        if (c.result == P_OK) {
            EXPECT_EQ(input, c.input) << c.label;
        }
    }

    // The reverse lookup gives one output per input. Outputs 0 and 3 both draw on input 1, and the
    // answer is the first of them, 0. Input 3 is past the three inputs.
    uint32_t output = 99;
    EXPECT_EQ(mixed.getPassThroughOutput(1, &output), P_OK);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(mixed.getPassThroughOutput(2, &output), P_OK);
    EXPECT_EQ(output, 2u);
    EXPECT_EQ(mixed.getPassThroughOutput(0, &output), P_INVALID_ARGUMENT);
    EXPECT_EQ(mixed.getPassThroughOutput(3, &output), P_OUT_OF_RANGE);
    // The fallback to input 0 works in one direction only: output 0 may read this typed input, but
    // asking from the input's side is refused.
    EXPECT_EQ(noUntypedInput.getPassThroughOutput(0, &output), P_INVALID_ARGUMENT);
}

TEST(PModifierDefinition, FindsEveryRegisteredDefinitionWithAnOutputOfTheType)
{
    modifiertest::startModifierEngine();
    PList list;
    ASSERT_EQ(PModifierDefinition::findModifiersWithOutput(&list, type("Color")), P_OK);
    std::vector<std::string> names;
    for (PListIterator it(list); it.isValid(); it.next())
        names.push_back(static_cast<PModifierDefinition*>(it.get())->getName());
    // Newest first.
    const std::vector<std::string> expected = {"BasicWorldMaterialLight", "BasicMaterialLight",
                                               "BasicWorldLight", "BasicLight"};
    // Comparing whole vectors fixes the order as well as the members, so registering another
    // definition with a Color output, or registering these in another order, means changing the
    // expected list.
    EXPECT_EQ(names, expected);
}

TEST(PModifierDefinition, RunTimeDefinitionsOwnTheirNameAndTables)
{
    modifiertest::startModifierEngine();
    PModifierDefinition definition(nullptr, nothing, 0, 16);
    EXPECT_STREQ(definition.getName(), "unnamedModifier");
    char name[] = "RunTimeModifier";
    ASSERT_EQ(definition.setName(name), P_OK);
    // Changing the caller's buffer after setName shows that the definition holds its own copy of
    // the name.
    name[0] = 'X';
    EXPECT_STREQ(definition.getName(), "RunTimeModifier");

    ASSERT_EQ(definition.setInputCount(2), P_OK);
    ASSERT_EQ(definition.setOutputCount(1), P_OK);
    EXPECT_EQ(definition.setInput(0, {type("Vertex"), 2, 0}), P_OK);
    EXPECT_EQ(definition.setInput(2, {nullptr, 2, 0}), P_OUT_OF_RANGE);
    // Growing from two entries to three keeps entry 0 as it was set and gives the new last entry
    // the default data type, 37.
    ASSERT_EQ(definition.setInputCount(3), P_OK);
    EXPECT_EQ(definition.getInput(0)->renderType, type("Vertex"));
    EXPECT_EQ(definition.getInput(2)->dataType, 37u);
    ASSERT_EQ(definition.setParameterCount(1), P_OK);
    EXPECT_EQ(definition.setParameter(0, {"color", 1, 1, 2}), P_OK);
    EXPECT_EQ(definition.setParameter(1, {"color", 1, 1, 2}), P_OUT_OF_RANGE);
    // A stream modifier has no index output: it cannot be enabled, and setting it is refused as
    // out of range.
    EXPECT_EQ(definition.enableIndexOutput(true), P_WRONG_TYPE);
    EXPECT_EQ(definition.setIndexOutput({nullptr, 4, 0}), P_OUT_OF_RANGE);

    EXPECT_EQ(PModifierDefinition::registerModifierDefinition(&definition), P_OK);
    EXPECT_EQ(PModifierDefinition::findModifierDefinition("RunTimeModifier"), &definition);
    // Clearing the name while registered brings back the default one. Unregistering takes the
    // definition itself rather than a name, so the call below does not depend on the old name.
    ASSERT_EQ(definition.setName(nullptr), P_OK);
    EXPECT_STREQ(definition.getName(), "unnamedModifier");
    PModifierDefinition::unregisterModifierDefinition(&definition);

    PModifierDefinition packet(nullptr, nullptr, nullptr, 4, 0, 0);
    EXPECT_EQ(packet.getIndexOutput(), nullptr);
    // The index output must be enabled before it can be set. Enabling creates it with data type
    // 37, and disabling makes the getter return null again.
    EXPECT_EQ(packet.setIndexOutput({nullptr, 4, 0}), P_OUT_OF_RANGE);
    ASSERT_EQ(packet.enableIndexOutput(true), P_OK);
    ASSERT_NE(packet.getIndexOutput(), nullptr);
    EXPECT_EQ(packet.getIndexOutput()->dataType, 37u);
    EXPECT_EQ(packet.setIndexOutput({type("VertexIndex"), 12, 0xffff}), P_OK);
    EXPECT_EQ(packet.getIndexOutput()->writebackId, 0xffffu);
    ASSERT_EQ(packet.enableIndexOutput(false), P_OK);
    EXPECT_EQ(packet.getIndexOutput(), nullptr);

    const PModifierStreamDefinition stream = {nullptr, 2, 0};
    // A definition over static tables copies them before it changes them.
    PModifierDefinition fixed("Fixed", nullptr, nothing, 1, 1, &stream, &stream, 0, nullptr, 0, nullptr, 0);
    // Copying is done per table: after this call the inputs are the definition's own, while
    // getOutput still returns the address of the static entry. Resizing the outputs later keeps
    // entry 0's data type 2 and adds a default entry.
    EXPECT_EQ(fixed.setInput(0, {type("Normal"), 2, 0}), P_OK);
    EXPECT_EQ(stream.renderType, nullptr);
    EXPECT_EQ(fixed.getInput(0)->renderType, type("Normal"));
    EXPECT_EQ(fixed.getOutput(0), &stream);
    EXPECT_EQ(fixed.setOutputCount(2), P_OK);
    EXPECT_EQ(fixed.getOutput(0)->dataType, 2u);
    EXPECT_EQ(fixed.getOutput(1)->dataType, 37u);
}

TEST(PModifierConversionDefinition, JoinsItsDirectionListOnceAndRegisters)
{
    modifiertest::startModifierEngine();
    const PModifierStreamDefinition in = {nullptr, 0, 0};
    const PModifierStreamDefinition out = {nullptr, 24, 0};
    PModifierConversionDefinition first("TestConversionA", nothing, &in, &out, 0);
    PModifierConversionDefinition second("TestConversionB", nothing, &in, &out, 0);
    // The caller holds the list head, which starts null and moves to each newly registered
    // conversion.
    PModifierConversionDefinition* head = nullptr;
    EXPECT_EQ(PModifierConversionDefinition::registerConversion(&head, &first), P_OK);
    EXPECT_EQ(PModifierConversionDefinition::registerConversion(&head, &second), P_OK);
    // Refusing a repeat protects the chain, which runs from second to first to null. Linking first
    // in front again would point it at second and close a loop.
    EXPECT_EQ(PModifierConversionDefinition::registerConversion(&head, &first), P_DUPLICATE_NAME);
    ASSERT_EQ(head, &second);
    EXPECT_EQ(second.getNextConversion(), &first);
    EXPECT_EQ(first.getNextConversion(), nullptr);
    // The conversion constructor takes no counts, set-up or parameters; it fixes them at one
    // input, no set-up and no parameters.
    EXPECT_EQ(first.getInputCount(), 1u);
    EXPECT_FALSE(first.hasSetUp());
    EXPECT_EQ(first.getParameterCount(), 0u);
}

} // namespace pmodifierdefinitiontest
