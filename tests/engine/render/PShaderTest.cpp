// Shaders: the pass test, the recording interface's shader and the draw
// protocol it records, what groups merge from program code, and shaders
// written and read with their group.
#include "engine/render/shader/PShader.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "ShaderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRecordingShader.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

using Pass = PShaderGroupPass;

class PShaderTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // A code entry whose declarations are given in the test handler's text.
    static PShaderProgram* makeProgram(PDatabase* database, const char* name, const char* declarations)
    {
        // The result code is dropped, so a failure shows only as a null return, which callers
        // check. The size of 0 has the text measured.
        PResult result = P_OK;
        return PShaderProgram::create(database, name, declarations, "main", 0, 0,
                                      findShaderCodeType("HLSLSource"), &result, 0);
    }
};

} // namespace

TEST_F(PShaderTest, PassesAreDrawnInContextsThatShareAPassSet)
{
    ScopedDatabase database;
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    ASSERT_EQ(group->setPassCount(2), P_OK);
    // Only pass 0 gets a mask here; pass 1 keeps the one a new pass starts with, which the cases
    // below show to match context 1 and not 2.
    group->getPass(0)->setPassConfigMask(2);
    // Declared after the database, so it is destroyed first, while the database still exists.
    PRecordingRenderInterface device;
    PShaderInterface* shader = device.getShader(group);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(device.getShader(group), shader) << "made once per interface";
    EXPECT_EQ(group->getFirstShader(), static_cast<PRecordingShader*>(shader));
    EXPECT_EQ(group->getFirstShader()->getOwner(), group);
    // A pass is enabled when its mask and the context's share a bit: for pass 0, 3 & 2 is 2 and
    // enables it, while 1 & 2 is 0 and does not. The last row asks for index 2 of two passes,
    // which stays disabled even with all context bits set.
    const struct {
        uint32_t contextMask;
        uint32_t pass;
        bool enabled;
    } kCases[] = {{1, 0, false}, {3, 0, true},  {2, 0, true},
                  {1, 1, true},  {2, 1, false}, {0xFFFFFFFF, 2, false}};
    for (const auto& row : kCases) {
        PShaderContext context(&device, nullptr, row.contextMask);
        EXPECT_EQ(shader->isPassEnabled(&context, row.pass), row.enabled)
            << row.contextMask << " " << row.pass;
    }
    // The interface's shader is never written with its group.
    const std::string bytes = saveDatabase(database.get(), false);
    EXPECT_EQ(bytes.find("<RECORDINGSHADER"), std::string::npos);
}

TEST_F(PShaderTest, TheRecordingShaderAppliesPassStatesAndRecordsTheProtocol)
{
    ScopedDatabase database;
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    // The texture parameter is declared before the instance is made, because the instance's
    // texture is set below by that name.
    ASSERT_EQ(group->setParameterCount(1), P_OK);
    ASSERT_EQ(group->setParameterDefinition(0, "texture", 3, 37), P_OK);
    ASSERT_EQ(group->setPassCount(1), P_OK);
    Pass* pass = group->getPass(0);
    pass->setBlend(true, Pass::SRC_ALPHA, Pass::ONE_MINUS_SRC_ALPHA);
    pass->setDepthTest(true, Pass::LEQUAL);
    pass->setDepthMask(false);
    PTexture* texture = make<PTexture>(database.get(), "brick");
    PResult result = P_OK;
    PShaderInstance* instance = createShaderInstance(database.get(), "instance", group, &result);
    ASSERT_EQ(instance->setTextureParameter("texture", texture, 0, nullptr), P_OK);

    PRecordingRenderInterface device;
    PShaderInterface* shader = device.getShader(group);
    PShaderContext* context = device.createShaderContext(nullptr, 1);
    ASSERT_NE(context, nullptr);
    // Drops what making the shader and the context may have recorded, so the counts and the order
    // below cover the draw alone.
    device.ClearCalls();
    // The calls nest: shader, pass, shader instance, render instance, draw. Each level is closed
    // in reverse order, and the number of passes comes from beginShader. The null render instance
    // is accepted here.
    const uint32_t passes = shader->beginShader(context, 1);
    ASSERT_EQ(passes, 1u);
    ASSERT_TRUE(shader->isPassEnabled(context, 0));
    ASSERT_TRUE(shader->beginPass(context, 0));
    shader->bindShaderInstance(context, instance);
    ASSERT_TRUE(shader->bindRenderInstance(context, nullptr));
    ASSERT_TRUE(shader->beginDraw(context, nullptr));
    shader->endDraw(context, nullptr);
    shader->unbindRenderInstance(context, nullptr);
    shader->unbindShaderInstance(context, instance);
    shader->endPass(context, 0);
    shader->endShader(context);
    // The states are read after the whole sequence, so they are what the pass applied and the
    // closing calls left in place.
    EXPECT_TRUE(device.GetState().blend);
    EXPECT_EQ(device.GetState().blendSource, uint32_t(Pass::SRC_ALPHA));
    EXPECT_TRUE(device.GetState().depthTest);
    EXPECT_FALSE(device.GetState().depthWrites);
    // The texture reaches the device through the shader instance's parameter and is bound once for
    // the draw.
    EXPECT_EQ(device.CountCalls("bindTexture brick"), 1);
    const char* kOrder[] = {
        "beginShader group", "beginPass 0", "bindShaderInstance instance", "bindRenderInstance",
        "beginDraw",         "endDraw",     "unbindRenderInstance",        "unbindShaderInstance instance",
        "endPass 0",         "endShader"};
    std::vector<std::string> protocol;
    // Other recorded calls, such as the texture binding, may fall between the steps, so only exact
    // matches are kept. A repeated step is kept twice and upsets the size check, and a missing one
    // does too.
    for (const std::string& call : device.GetCalls()) {
        for (const char* step : kOrder) {
            if (call == step)
                protocol.push_back(call);
        }
    }
    // The sizes must agree before the loop below uses the same index in both lists.
    ASSERT_EQ(protocol.size(), std::size(kOrder));
    for (size_t i = 0; i < protocol.size(); ++i)
        EXPECT_EQ(protocol[i], kOrder[i]);
    device.destroyShaderContext(context);
}

TEST_F(PShaderTest, GroupsMergeWhatProgramCodeDeclares)
{
    ScopedDatabase database;
    PShaderParameterSourceEntry depth;
    depth.name = "TestDepth";
    ASSERT_EQ(registerShaderParameterSource(&depth), P_OK);
    // Registered before the programs are made, since it is the handler that reads the declarations
    // in their text.
    TestCodeHandler handler("test", nullptr);
    ScopedCodeHandler registered(&handler);

    // Unnamed declarations come from files: "-" names are cut from the
    // written programs before they are read back.
    std::string bytes;
    {
        ScopedDatabase source("Source");
        ASSERT_NE(makeProgram(source.get(), "vertex",
                              "stream Vertex Vertex\nstream IN.Vertex Vertex\nstream IN.Normal Normal\n"
                              "param diffuse color float4\nparam TestDepth custom float\n"
                              "param - modelviewproj float4x4\n"),
                  nullptr);
        ASSERT_NE(makeProgram(source.get(), "fragment",
                              "stream IN.Color Color\nparam Diffuse texture float\n"
                              "param - modelviewproj float4x4\nparam intexture texture float\n"),
                  nullptr);
        bytes = saveDatabase(source.get(), false);
    }
    // The pattern is nine characters long, counting the leading space, and so is the erased part.
    // Each turn removes one match, so the search can restart from the front and still end. Both
    // programs hold one such parameter, which then loads with no name.
    for (size_t at = bytes.find(" name=\"-\""); at != std::string::npos; at = bytes.find(" name=\"-\""))
        bytes.erase(at, 9);
    ASSERT_EQ(loadDatabase(database.get(), bytes), P_OK);
    PShaderProgram* vertex = static_cast<PShaderProgram*>(database->findObject("vertex"));
    PShaderProgram* fragment = static_cast<PShaderProgram*>(database->findObject("fragment"));
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    ASSERT_EQ(group->setParameterStreamCount(1), P_OK);
    ASSERT_EQ(group->setParameterStream(0, "Vertex", PRenderDataType::vertex()), P_OK);
    // The order matters in the merge: the vertex entry comes first, so its declarations win over
    // equal ones from the fragment entry.
    PShaderProgramCode* entries[2] = {vertex->getCode(0), fragment->getCode(0)};
    // The "IN." prefix does not count, so both vertex streams equal the "Vertex" set on the group
    // just above and add nothing. Normal and Color are new, which makes three.
    ASSERT_EQ(group->addParameterStreamsFromCode(entries, 2), P_OK);
    ASSERT_EQ(group->getParameterStreamCount(), 3u) << "Vertex once, Normal, Color";
    EXPECT_STREQ(group->getParameterStream(1)->name, "Normal");
    EXPECT_STREQ(group->getParameterStream(2)->name, "Color");

    // Six declarations become four. "Diffuse" equals "diffuse" despite its case, and the second
    // unnamed matrix equals the first because, without a name, the type decides. "intexture" is
    // kept as "texture".
    ASSERT_EQ(group->addParametersFromCode(entries, 2), P_OK);
    ASSERT_EQ(group->getParameterCount(), 4u) << "diffuse, depth, the unnamed matrix, texture";
    EXPECT_STREQ(group->getParameterDefinition(0)->name, "diffuse");
    EXPECT_EQ(group->getParameterDefinition(0)->type, 1) << "the first of two equal names wins";
    EXPECT_EQ(group->getParameterDefinition(2)->name, nullptr);
    EXPECT_EQ(group->getParameterDefinition(2)->type, 20);
    EXPECT_STREQ(group->getParameterDefinition(3)->name, "texture");
    // The custom parameter at index 1 is tied to the source registered under its name. The
    // qualified call picks the base class's version of getParameterValue.
    EXPECT_EQ(group->PShaderParameterGroup::getParameterValue(1)->payload.source, &depth);
    // A count of zero is not an error and adds nothing.
    EXPECT_EQ(group->addParametersFromCode(entries, 0), P_OK);

    // Programs of the passes: the fragment program's name goes into the
    // priority.
    PResult result = P_OK;
    PShaderGroup* made = PShaderGroup::createFromPrograms(vertex, fragment, database.get(), "made", &result);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getParameterStreamCount(), 2u) << "from the vertex program only";
    EXPECT_EQ(made->getParameterCount(), 4u);
    // The default priority is combined by exclusive or with the hash of the fragment program's
    // name; 8 is the length of "fragment" without a terminator.
    EXPECT_EQ(made->getDefaultRenderSortPriority(),
              PShaderGroup::kDefaultRenderSortPriority ^ hashName("fragment", 8));
    // The registration took the address of a local entry, so it is withdrawn here before that
    // entry goes out of scope.
    unregisterShaderParameterSource(&depth);
}

TEST_F(PShaderTest, TheRecordingShaderCompilesChangedPassesAndBindsTheirCode)
{
    ScopedDatabase database;
    TestCodeHandler handler("test", nullptr);
    ScopedCodeHandler registered(&handler);
    PShaderProgram* vertex =
        makeProgram(database.get(), "vertex", "stream IN.Vertex Vertex\nparam tint color float4\n");
    ASSERT_NE(vertex, nullptr);
    // Made code declares nothing until a handler compiled it for a draw.
    PShaderProgramCode* code = vertex->getCode(0);
    // Clearing both counts and setting the flag puts the entry back to a state in which nothing is
    // declared. The stream and the parameter seen later can then come only from the compile that
    // beginShader starts.
    ASSERT_EQ(code->setStreamCount(0), P_OK);
    ASSERT_EQ(code->setParameterCount(0), P_OK);
    code->flags |= PShaderProgramCode::kDeclaresNothing;
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    ASSERT_EQ(group->setPassCount(1), P_OK);
    ASSERT_EQ(group->getPass(0)->setVertexProgram(group, vertex, nullptr), P_OK);

    PRecordingRenderInterface device;
    PRecordingShader* shader = static_cast<PRecordingShader*>(device.getShader(group));
    PShaderContext context(&device, nullptr, 1);
    // The first beginShader finds a pass it has not built yet, so it compiles the vertex code,
    // which clears the flag, and merges the declarations into the group. "IN.Vertex" arrives there
    // as "Vertex".
    EXPECT_EQ(shader->beginShader(&context, 0), 1u);
    EXPECT_EQ(shader->getRebuildCount(), 1u);
    EXPECT_EQ(code->flags & PShaderProgramCode::kDeclaresNothing, 0u);
    ASSERT_EQ(group->getParameterStreamCount(), 1u);
    EXPECT_STREQ(group->getParameterStream(0)->name, "Vertex");
    ASSERT_EQ(group->getParameterCount(), 1u);
    EXPECT_STREQ(group->getParameterDefinition(0)->name, "tint");
    EXPECT_EQ(shader->getParameterCount(), 1u) << "the shader follows its group";
    shader->beginShader(&context, 0);
    EXPECT_EQ(shader->getRebuildCount(), 1u) << "nothing changed";
    // Changing a state of the pass is enough to mark it as changed, so the next beginShader
    // rebuilds once more.
    group->getPass(0)->setCullFace(Pass::CW);
    shader->beginShader(&context, 0);
    EXPECT_EQ(shader->getRebuildCount(), 2u);

    // Binding gives the code entry a binding for this device. Unbinding below takes it away again.
    EXPECT_EQ(shader->bindToRenderInterface(&device), P_OK);
    EXPECT_NE(code->findBinding(&device), nullptr);
    // The handler has already compiled during the steps above, so the count is compared with this
    // value and not with a fixed number.
    const int compiles = handler.compiles;
    EXPECT_EQ(shader->bindToRenderInterface(&device), P_OK);
    EXPECT_EQ(handler.compiles, compiles) << "bound code is not compiled again";
    EXPECT_EQ(shader->unbindFromRenderInterface(&device), P_OK);
    EXPECT_EQ(code->findBinding(&device), nullptr);
}

TEST_F(PShaderTest, ShadersAreWrittenAndReadWithTheirGroup)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase saved("Saved");
            PShaderGroup* group = make<PShaderGroup>(saved.get(), "group");
            // The counts are set before the shader joins, so addShader has to copy them: one
            // stream and two parameters. Raising the count to 3 afterwards must reach a shader
            // that is already in the group, and 3 is the value the file then has to bring back.
            ASSERT_EQ(group->setParameterCount(2), P_OK);
            ASSERT_EQ(group->setParameterStreamCount(1), P_OK);
            ASSERT_EQ(group->setParameterStream(0, "Vertex", PRenderDataType::vertex()), P_OK);
            ASSERT_EQ(group->setPassCount(1), P_OK);
            // This shader is written with its group, unlike the one a render interface makes for
            // itself.
            TestShader* shader = make<TestShader>(saved.get(), "shader");
            ASSERT_EQ(group->addShader(shader), P_OK);
            EXPECT_EQ(shader->getStreamCount(), 1u);
            EXPECT_EQ(shader->getParameterCount(), 2u);
            ASSERT_EQ(group->setParameterCount(3), P_OK);
            EXPECT_EQ(shader->getParameterCount(), 3u);
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
        }
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PShaderGroup* group = static_cast<PShaderGroup*>(loaded->findObject("group"));
        ASSERT_NE(group, nullptr);
        // The shader is reached through its group, so this also checks that loading restored the
        // link between them in both directions.
        PShader* shader = group->getFirstShader();
        ASSERT_NE(shader, nullptr);
        EXPECT_STREQ(shader->getName(), "shader");
        EXPECT_EQ(shader->getOwner(), group);
        EXPECT_EQ(shader->getParameterCount(), 3u);
        PResult result = P_OK;
        // Cloning a group copies its shaders too: the copy has a shader of its own, whose owner is
        // the copy and not the source group.
        PShaderGroup* copy = static_cast<PShaderGroup*>(group->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_EQ(result, P_OK);
        ASSERT_NE(copy->getFirstShader(), nullptr);
        EXPECT_NE(copy->getFirstShader(), shader);
        EXPECT_EQ(copy->getFirstShader()->getOwner(), copy);
    }
}
