// Shader groups and their passes: definitions and streams, pass counts and
// masks, the default groups, pass attributes in scene files, group round
// trips, clones and damaged group elements.
#include "engine/render/shader/PShaderGroup.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexture.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

using Pass = PShaderGroupPass;

// Starts the engine before each test and lends two text helpers. The tests for odd or damaged
// files save a good group as XML, change one piece of the text with edited and load the result, so
// the rest of the file stays as the writer made it.
class PShaderGroupTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // A group with one default pass, written as XML.
    static std::string plainGroupXml()
    {
        // Lives only inside this helper; the XML text is all that is handed on.
        ScopedDatabase saved("Saved");
        PShaderGroup* group = make<PShaderGroup>(saved.get(), "group");
        // A failure here gives an empty string, which the callers' own checks on the text then
        // report.
        if (!group || group->setPassCount(1) != P_OK)
            return "";
        return saveDatabase(saved.get(), false);
    }

    // Replaces the first occurrence of `from`; empty when it is missing.
    static std::string edited(std::string text, const std::string& from, const std::string& to)
    {
        // A pattern that is not found gives an empty string instead of the unchanged text, so a
        // test cannot go on with a file that was never edited. Edits can be chained: searching an
        // empty text for a non-empty pattern fails too, so one check after the last edit covers
        // them all.
        const size_t at = text.find(from);
        if (at == std::string::npos)
            return "";
        return text.replace(at, from.size(), to);
    }
};

} // namespace

TEST_F(PShaderGroupTest, DefaultGroupsAreMadeAtEngineStart)
{
    // Rows stand in index order, which is not the order of priority: index 3 has 0xA0000000 and
    // index 4 has 0x80000000. Only the two transparency groups ask for sorting.
    const struct {
        const char* name;
        uint32_t priority;
        bool sorted;
        // Names left out of a row are null and mark its end; a row with three names has no such
        // mark.
        const char* streams[3];
        // Null when the group has no parameter at all.
        const char* parameter;
    } kGroups[] = {
        {"DefaultUntexturedShader", 0x20000000u, false, {"ScreenVertex"}, "diffuse"},
        {"DefaultPrelitUntexturedShader", 0x40000000u, false, {"ScreenVertex", "Color"}, nullptr},
        {"DefaultTexturedShader", 0x60000000u, false, {"ScreenVertex", "TexCoord"}, "texture"},
        {"DefaultPrelitTexturedShader", 0xA0000000u, false, {"ScreenVertex", "TexCoord", "Color"}, "texture"},
        {"DefaultTexturedWithTransparencyShader", 0x80000000u, true, {"ScreenVertex", "TexCoord"}, "texture"},
        {"DefaultPrelitTexturedWithTransparencyShader",
         0xC0000000u,
         true,
         {"ScreenVertex", "TexCoord", "Color"},
         "texture"},
    };
    for (uint32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(kGroups[index].name);
        const PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(index);
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->getName(), kGroups[index].name);
        EXPECT_EQ(group->getDefaultRenderSortPriority(), kGroups[index].priority);
        EXPECT_EQ(group->getInstancesRequireSorting(), kGroups[index].sorted);
        EXPECT_EQ(group->getPassCount(), 1u);
        EXPECT_EQ(group->getPassMask(), 1u);
        uint32_t streams = 0;
        // The bound is tested first, because a row with all three names has no null to stop at.
        while (streams < 3 && kGroups[index].streams[streams])
            ++streams;
        ASSERT_EQ(group->getParameterStreamCount(), streams);
        for (uint32_t i = 0; i < streams; ++i)
            EXPECT_STREQ(group->getParameterStream(i)->name, kGroups[index].streams[i]);
        EXPECT_EQ(group->getParameterStream(0)->renderType, PRenderDataType::screenVertex());
        ASSERT_EQ(group->getParameterCount(), kGroups[index].parameter ? 1u : 0u);
        // A group without parameters has no definition or value 0 to look at.
        if (!kGroups[index].parameter)
            continue;
        EXPECT_STREQ(group->getParameterDefinition(0)->name, kGroups[index].parameter);
        const PShaderParameterValue* value = group->getParameterValue(0);
        // Only the first group has a vector parameter, a float4 whose fourth component starts at
        // 0.5. The other groups that reach this point have a texture parameter, which starts out
        // null.
        if (index == 0) {
            EXPECT_EQ(value->type, 1);
            EXPECT_EQ(value->format, int32_t(getDataTypeIndex("float4")));
            EXPECT_EQ(value->payload.f[3], 0.5f);
        } else {
            EXPECT_EQ(value->type, 3);
            EXPECT_EQ(value->payload.texture, nullptr);
        }
    }
    // The index one past the last group gives null.
    EXPECT_EQ(PShaderGroup::getDefaultShaderGroup(6), nullptr);
}

TEST_F(PShaderGroupTest, DefinitionsStreamsAndPasses)
{
    ScopedDatabase database;
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->setParameterCount(1), P_OK);
    // The leading "in" is dropped from the stored name, so "intexture" is found as "texture"
    // afterwards.
    EXPECT_EQ(group->setParameterDefinition(0, "intexture", 3, 37), P_OK);
    EXPECT_STREQ(group->getParameterDefinition(0)->name, "texture");
    // The count was set to 1, so index 0 is the only slot; setting a definition does not make the
    // table grow.
    EXPECT_EQ(group->setParameterDefinition(1, "x", 1, 37), P_OUT_OF_RANGE);
    EXPECT_EQ(group->setParameterDefinition(0, nullptr, 1, 37), P_NULL_POINTER);
    // No stream count has been set yet, so even index 0 is out of range.
    EXPECT_EQ(group->setParameterStream(0, "Vertex", PRenderDataType::vertex()), P_OUT_OF_RANGE);

    ASSERT_EQ(group->setPassCount(1), P_OK);
    // Changes pass 0 from its default, to show below that adding a pass leaves it alone.
    ASSERT_EQ(group->getPass(0)->setDepthTest(true, Pass::GEQUAL), P_OK);
    ASSERT_EQ(group->setPassCount(2), P_OK);
    EXPECT_EQ(group->getPass(0)->depthTestFunc, Pass::GEQUAL) << "kept";
    EXPECT_EQ(group->getPass(0)->specified, Pass::kDepthTest);
    EXPECT_EQ(group->getPass(1)->specified, 0u) << "new passes take the defaults";
    EXPECT_EQ(group->getPass(1)->group, group);
    EXPECT_EQ(group->getPass(2), nullptr);
    group->getPass(1)->setPassConfigMask(4);
    // The group's mask joins those of its passes: 1, the default, from pass 0 and 4 from pass 1
    // give 5.
    EXPECT_EQ(group->getPassMask(), 5u);
    // Going down to no passes forgets their values. The pass made next has the default LESS again,
    // not the GEQUAL set before.
    ASSERT_EQ(group->setPassCount(0), P_OK);
    ASSERT_EQ(group->setPassCount(1), P_OK);
    EXPECT_EQ(group->getPass(0)->depthTestFunc, Pass::LESS);

    // Every setter and clear counts as a change, also one that changes
    // nothing.
    Pass* pass = group->getPass(0);
    // Three calls follow, the second setting the value already there, and the counter must still
    // rise by three.
    uint32_t counter = group->getChangeCounter();
    pass->setCullFace(Pass::CW);
    pass->setCullFace(Pass::CW);
    pass->clearCullFace();
    EXPECT_EQ(group->getChangeCounter(), counter + 3);
    EXPECT_EQ(pass->cullFaceType, Pass::CW) << "a clear keeps the value";
    // A clear takes away only the bit that marks the state as specified. Code that reads
    // cullFaceType must therefore look at the bit as well.
    EXPECT_EQ(pass->specified & Pass::kCullFace, 0u);

    PStencilFace face;
    face.func = Pass::EQUAL;
    face.ref = 1;
    face.mask = 0xFF;
    face.zPassOp = Pass::REPLACE;
    face.stencilMask = 0xFF;
    // A one-sided stencil test is stored in the back face's fields; the mode tells it apart from
    // the two-sided form.
    pass->setStencil(true, face);
    EXPECT_EQ(pass->stencilMode, Pass::STENCILTEST);
    EXPECT_EQ(pass->back.func, Pass::EQUAL);
    EXPECT_EQ(pass->back.zPassOp, Pass::REPLACE);

    PTexture* texture = make<PTexture>(database.get(), "target");
    // Read again, since the stencil call above counted as a change too.
    counter = group->getChangeCounter();
    // Color targets have slots 0 to 3. Index 4 is refused and must not reach slot 4, where the
    // depth target is kept.
    EXPECT_EQ(pass->setColorTarget(group, 4, texture, 0, 0, nullptr), P_OUT_OF_RANGE);
    EXPECT_EQ(pass->renderTargetMask, 0u);
    EXPECT_EQ(pass->setDepthTarget(group, texture, 0, 1, nullptr), P_OK);
    // Slot 4 gives bit 1 << 4, which is 0x10.
    EXPECT_EQ(pass->renderTargetMask, 0x10u);
    EXPECT_EQ(pass->renderTargets[4].texture, texture);
    // The call passes the face first and then the level, so 0, 1 means face 0 and level 1.
    EXPECT_EQ(pass->renderTargets[4].level, 1u);
    // Two calls were made but only one counts: the refused color target leaves the counter as it
    // was.
    EXPECT_EQ(group->getChangeCounter(), counter + 1);
}

TEST_F(PShaderGroupTest, PassAttributesAreReadByTheirGroups)
{
    const std::string plain = plainGroupXml();
    // The start of the pass element just as the writer puts it, attribute order included. If the
    // writer changes, the check below fails and prints the file.
    const std::string passElement =
        "<SHADERGROUPPASS passConfigMask=\"1\" renderTargetMask=\"0\" clearMask=\"0\"";
    ASSERT_NE(plain.find(passElement), std::string::npos) << plain;
    // Put into each row, because a pass without the target mask is refused and the row's own
    // attributes would then go untested.
    const std::string masks = " renderTargetMask=\"0\" clearMask=\"0\"";
    // Each row replaces the start of the pass element, then checks the specified bits and the file
    // written back. The pair form fills both the color and the alpha factors and is written back
    // as four attributes. A factor in the wrong case is not taken: the source stays ONE while the
    // destination becomes ZERO, and the blend still counts as specified.
    const struct {
        const char* label;
        std::string attributes;
        // The bits expected after loading. A state with only some of its attributes, such as a
        // depth test without a function, sets no bit.
        uint32_t specified;
        const char* rewritten;    // found in the written-back file, or null
        // Catches states that were not specified but written anyway, and older spellings such as
        // the pair form that should come back in full.
        const char* notRewritten; // not found there, or null
    } kCases[] = {
        {"pair form", "blendEnable=\"1\" blendSource=\"ONE\" blendDest=\"ONE\"" + masks, Pass::kBlend,
         "blendSourceColor=\"ONE\" blendDestColor=\"ONE\" blendSourceAlpha=\"ONE\" blendDestAlpha=\"ONE\"",
         "blendSource=\""},
        {"no blend attributes", masks, 0, nullptr, "blendEnable"},
        {"factor in the wrong case", "blendEnable=\"1\" blendSource=\"src_alpha\" blendDest=\"ZERO\"" + masks,
         Pass::kBlend, "blendSourceColor=\"ONE\" blendDestColor=\"ZERO\"", nullptr},
        {"incomplete depth test", "depthTestEnable=\"1\"" + masks, 0, nullptr, "depthTestFunc"},
        {"stencil none", "stencilMode=\"NONE\"" + masks, Pass::kStencil, "stencilMode=\"NONE\"", "2Sided"},
        {"unknown stencil mode", "stencilMode=\"SOMETIMES\"" + masks, Pass::kStencil, "stencilMode=\"NONE\"",
         nullptr},
        {"two-sided without a whole front",
         "stencilMode=\"TWOSIDEDSTENCILTEST\" 2SidedStencilBackFunc=\"EQUAL\" 2SidedStencilBackRef=\"3\" "
         "2SidedStencilBackMask=\"7\" 2SidedStencilBackFailOp=\"ZERO\" 2SidedStencilBackZFailOp=\"KEEP\" "
         "2SidedStencilBackZPassOp=\"INVERT\" 2SidedStencilBackStencilMask=\"15\" "
         "2SidedStencilFrontFunc=\"LESS\"" +
             masks,
         0, nullptr, "stencilMode"},
        {"polygon offset without units", "polyOffsetEnable=\"1\" polyOffsetFactor=\"2\"" + masks, 0, nullptr,
         "polyOffset"},
        {"single states",
         "pointSize=\"4\" lineWidth=\"2\" normalizeEnable=\"1\" cullFaceType=\"CCW\"" + masks,
         Pass::kPointSize | Pass::kLineWidth | Pass::kNormalize | Pass::kCullFace, "cullFaceType=\"CCW\"",
         nullptr},
        {"pass set", "passConfigMask=\"6\"" + masks, 0, "passConfigMask=\"6\"", nullptr},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.label);
        // Only the first attributes are replaced; whatever the writer put after them stays in the
        // element.
        const std::string bytes = edited(plain, passElement, "<SHADERGROUPPASS " + row.attributes);
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PShaderGroup* group = static_cast<PShaderGroup*>(loaded->findObject("group"));
        ASSERT_NE(group, nullptr);
        const Pass* pass = group->getPass(0);
        EXPECT_EQ(pass->specified, row.specified);
        // Saving again shows what the pass really kept, since only specified states are expected
        // in the text.
        const std::string rewritten = saveDatabase(loaded.get(), false);
        if (row.rewritten) {
            EXPECT_NE(rewritten.find(row.rewritten), std::string::npos) << rewritten;
        }
        if (row.notRewritten) {
            EXPECT_EQ(rewritten.find(row.notRewritten), std::string::npos) << rewritten;
        }
        if (std::string(row.label) == "pair form") {
            EXPECT_EQ(pass->blendSourceAlpha, Pass::ONE);
            EXPECT_TRUE(pass->blendEnable);
        }
        // The function was missing, so it keeps the default LESS.
        if (std::string(row.label) == "incomplete depth test") {
            EXPECT_EQ(pass->depthTestFunc, Pass::LESS);
        }
        // The front face has only its function, so the state is not marked as specified and is not
        // written back. The mode and the complete back face have been stored all the same, so
        // these fields mean nothing without the bit.
        if (std::string(row.label) == "two-sided without a whole front") {
            EXPECT_EQ(pass->stencilMode, Pass::TWOSIDEDSTENCILTEST);
            EXPECT_EQ(pass->back.zPassOp, Pass::INVERT);
            EXPECT_EQ(pass->back.stencilMask, 15u);
        }
        // The group has one pass, so its mask is that pass's 6 and not the default 1.
        if (std::string(row.label) == "pass set") {
            EXPECT_EQ(group->getPassMask(), 6u);
        }
    }
    // Without a pass set the pass belongs to set 1; without the target mask
    // the pass is refused.
    ScopedDatabase defaulted("Defaulted");
    ASSERT_EQ(loadDatabase(defaulted.get(), edited(plain, passElement, "<SHADERGROUPPASS" + masks)), P_OK);
    EXPECT_EQ(static_cast<PShaderGroup*>(defaulted->findObject("group"))->getPass(0)->passConfigMask, 1u);
    ScopedDatabase refused("Refused");
    EXPECT_EQ(loadDatabase(refused.get(), edited(plain, passElement, "<SHADERGROUPPASS clearMask=\"0\"")),
              P_CORRUPT_DATA);
}

TEST_F(PShaderGroupTest, GroupsRoundTripAndClone)
{
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    // Both file forms must give the same group, so one list of checks serves for the two.
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            // This database ends with the block, before the load, so the checks below see only
            // what the bytes carried.
            ScopedDatabase saved("Saved");
            PTexture* texture = make<PTexture>(saved.get(), "texture");
            ASSERT_EQ(texture->initialize2D(4, 4, 31, 0), P_OK);
            PShaderGroup* group = make<PShaderGroup>(saved.get(), "group");
            ASSERT_EQ(group->setParameterCount(2), P_OK);
            ASSERT_EQ(group->setParameterDefinition(0, "diffuse", 1, float4), P_OK);
            ASSERT_EQ(group->setParameterDefinition(1, "intexture", 3, 37), P_OK);
            // The qualified name calls the base class's setter directly, without virtual dispatch.
            ASSERT_EQ(
                group->PShaderParameterGroup::setVectorParameterAt(0, Vector4::constructXYZW(1, 0, 0, 1)),
                P_OK);
            ASSERT_EQ(group->setTextureParameterAt(1, texture, nullptr), P_OK);
            ASSERT_EQ(group->setParameterStreamCount(2), P_OK);
            ASSERT_EQ(group->setParameterStream(0, "Vertex", PRenderDataType::vertex()), P_OK);
            ASSERT_EQ(group->setParameterStream(1, "Normal", PRenderDataType::normal()), P_OK);
            group->setInstancesRequireSorting(true);
            group->setDefaultRenderSortPriority(0x30000000u);
            ASSERT_EQ(group->setPassCount(2), P_OK);
            Pass* first = group->getPass(0);
            // All four factors differ, so a mix-up that touches the last one shows: it must come
            // back as the alpha destination.
            first->setSeparateBlend(true, Pass::SRC_ALPHA, Pass::ONE, Pass::ZERO, Pass::DST_ALPHA);
            first->setBlendEquation(Pass::MAX, Pass::SUBTRACT);
            first->setColorMask(true, false, true, false);
            first->setAlphaTest(true, Pass::GREATER, 0.25f);
            // Neither the clear mask nor the render target sets a specified bit, which is why the
            // check below expects four bits only.
            first->setClearMask(3);
            // Slot 2 gives the target mask 1 << 2 = 4. Face 1 with level 0 shows if the two are
            // swapped on the way.
            ASSERT_EQ(first->setColorTarget(group, 2, texture, 1, 0, nullptr), P_OK);
            Pass* second = group->getPass(1);
            PStencilFace front;
            // Each face sets a different field, so faces stored the wrong way round would be
            // noticed.
            front.func = Pass::NOTEQUAL;
            PStencilFace back;
            back.failOp = Pass::DECR_WRAP;
            second->setTwoSidedStencil(true, front, back);
            // Pass 0 keeps its default 1, so the group's mask must come back as 1 | 4 = 5.
            second->setPassConfigMask(4);
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
        }
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PShaderGroup* group = static_cast<PShaderGroup*>(loaded->findObject("group"));
        ASSERT_NE(group, nullptr);
        PResult result = P_OK;
        PShaderGroup* copy = static_cast<PShaderGroup*>(group->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_EQ(result, P_OK);
        // The clone has to pass the same checks as the group it was made from.
        for (PShaderGroup* checked : {group, copy}) {
            SCOPED_TRACE(checked == group ? "loaded" : "clone");
            EXPECT_TRUE(checked->getInstancesRequireSorting());
            EXPECT_EQ(checked->getDefaultRenderSortPriority(), 0x30000000u);
            ASSERT_EQ(checked->getParameterCount(), 2u);
            EXPECT_STREQ(checked->getParameterDefinition(1)->name, "texture");
            EXPECT_EQ(checked->getParameterValue(0)->payload.f[3], 1.0f);
            // The reference must lead to the texture in the loaded database. The clone points at
            // that same texture and gets no copy of its own.
            EXPECT_EQ(checked->getParameterValue(1)->payload.texture, loaded->findObject("texture"));
            ASSERT_EQ(checked->getParameterStreamCount(), 2u);
            EXPECT_STREQ(checked->getParameterStream(1)->name, "Normal");
            EXPECT_EQ(checked->getParameterStream(1)->renderType, PRenderDataType::normal());
            ASSERT_EQ(checked->getPassCount(), 2u);
            EXPECT_EQ(checked->getPassMask(), 5u);
            const Pass* first = checked->getPass(0);
            EXPECT_EQ(first->specified,
                      Pass::kBlend | Pass::kBlendEquation | Pass::kColorMask | Pass::kAlphaTest);
            EXPECT_EQ(first->blendDestAlpha, Pass::DST_ALPHA);
            EXPECT_EQ(first->blendEquationAlpha, Pass::SUBTRACT);
            EXPECT_FALSE(first->colorMaskAlpha);
            EXPECT_EQ(first->alphaTestRef, 0.25f);
            EXPECT_EQ(first->clearMask, 3u);
            EXPECT_EQ(first->renderTargetMask, 4u);
            EXPECT_EQ(first->renderTargets[2].texture, loaded->findObject("texture"));
            EXPECT_EQ(first->renderTargets[2].face, 1u);
            const Pass* second = checked->getPass(1);
            EXPECT_EQ(second->stencilMode, Pass::TWOSIDEDSTENCILTEST);
            EXPECT_EQ(second->front.func, Pass::NOTEQUAL);
            EXPECT_EQ(second->back.failOp, Pass::DECR_WRAP);
        }
    }
}

TEST_F(PShaderGroupTest, AShaderChildThatCannotBeMadeIsPassedOver)
{
    std::string plain = plainGroupXml();
    // Moves the pass to a set other than the default, so the mask read below shows that the pass
    // came from the file.
    std::string bytes = edited(plain, "passConfigMask=\"1\"", "passConfigMask=\"4\"");
    // Puts a shader that cannot be made just before the group's closing tag, as its last child.
    bytes = edited(bytes, "</SHADERGROUP>",
                   "<SHADER streamCount=\"0\" parameterCount=\"0\" id=\"abstract\" ></SHADER></SHADERGROUP>");
    ASSERT_FALSE(bytes.empty());
    ScopedDatabase loaded("Loaded");
    // The load as a whole succeeds; the shader is left out and the group keeps its passes.
    ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
    PShaderGroup* group = static_cast<PShaderGroup*>(loaded->findObject("group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getPassMask(), 4u);
    EXPECT_EQ(group->getFirstShader(), nullptr);
}

TEST_F(PShaderGroupTest, DamagedGroupElementsAreRefused)
{
    std::string withParameter;
    {
        ScopedDatabase saved("Saved");
        PShaderGroup* group = make<PShaderGroup>(saved.get(), "group");
        // Makes two slots but defines only the first, so the file also has a parameter without a
        // definition.
        ASSERT_EQ(group->setParameterCount(2), P_OK);
        ASSERT_EQ(group->setParameterDefinition(0, "scale", 0, int32_t(getDataTypeIndex("float"))), P_OK);
        ASSERT_EQ(group->setParameterStreamCount(1), P_OK);
        ASSERT_EQ(group->setParameterStream(0, "Vertex", PRenderDataType::vertex()), P_OK);
        ASSERT_EQ(group->setPassCount(1), P_OK);
        withParameter = saveDatabase(saved.get(), false);
    }
    // The undamaged text has to load first. Otherwise the refusals below could come from something
    // other than the damage.
    ScopedDatabase good("Good");
    ASSERT_EQ(loadDatabase(good.get(), withParameter), P_OK);
    // Each row makes one change to the good file; an empty replacement removes the attribute.
    // Counts are tried below zero and far above what the file could hold, and both must be refused
    // as corrupt data.
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"parameterID beyond the table", "parameterSavedCount=\"2\"", "parameterSavedCount=\"1\""},
        {"negative count", "parameterCount=\"2\"", "parameterCount=\"-2\""},
        {"count beyond the file", "parameterCount=\"2\"", "parameterCount=\"2000000000\""},
        {"missing pass count", "passCount=\"1\"", ""},
        {"unknown render type", "renderTypeName=\"Vertex\"", "renderTypeName=\"Nothing\""},
        {"stream without name", "name=\"Vertex\"", ""},
        {"definition without type", "<SHADERINPUTDEFINITION name=\"scale\" type=\"constant\"",
         "<SHADERINPUTDEFINITION name=\"scale\""},
    };
    for (const auto& row : kDamage) {
        SCOPED_TRACE(row.label);
        std::string bytes = edited(withParameter, row.from, row.to);
        ASSERT_FALSE(bytes.empty());
        // This row needs a second edit: with the saved count lowered to 1, the one remaining entry
        // is made to name slot 7 in a table of two.
        if (std::string(row.label) == "parameterID beyond the table")
            bytes = edited(bytes, "parameterID=\"0\"", "parameterID=\"7\"");
        // Checked again, because the second edit gives an empty text if its pattern is missing.
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("Loaded");
        EXPECT_EQ(loadDatabase(loaded.get(), bytes), P_CORRUPT_DATA);
    }
}

TEST_F(PShaderGroupTest, EngineStopAndStartRemakeTheDefaultGroups)
{
    // The second round stops an engine that has itself been restarted, which one round alone would
    // not cover.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Zaviz::terminate(), P_OK);
        // After a stop the lookup must give null, not a pointer to a group of the engine that has
        // ended.
        for (uint32_t index = 0; index < PShaderGroup::kDefaultGroupCount; ++index)
            EXPECT_EQ(PShaderGroup::getDefaultShaderGroup(index), nullptr);
        // Each round ends with the engine running, so the next one has something to stop.
        ASSERT_EQ(Zaviz::initialise(), P_OK);
        for (uint32_t index = 0; index < PShaderGroup::kDefaultGroupCount; ++index)
            EXPECT_NE(PShaderGroup::getDefaultShaderGroup(index), nullptr);
        // The last index must get the same group as at the first start, so the order of making is
        // checked and not only that something is there.
        EXPECT_STREQ(PShaderGroup::getDefaultShaderGroup(5)->getName(),
                     "DefaultPrelitTexturedWithTransparencyShader");
    }
}
