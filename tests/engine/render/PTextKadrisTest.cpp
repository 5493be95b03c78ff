// Styled texts: the borrowed "texBase" texture, the shader parameters the
// text sets, the quad rebuilt on every prepare, and files.
#include "engine/render/text/PTextKadris.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "TextFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace ptextkadristest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// The user interface's text shader as far as the text sees it: its
// parameters and two streams.
PShaderInstance* makeTextShader(PDatabase* database)
{
    // Returns null when the group can't be made, so the tests stop at their ASSERT_TRUE instead of
    // using a null shader.
    auto* group = make<PShaderGroup>(database, "uiTextGroup");
    if (!group)
        return nullptr;
    const int32_t float1 = int32_t(getDataTypeIndex("float"));
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    // One row of the parameter table. For the float parameters the format is the index
    // getDataTypeIndex finds by name, so it is looked up at run time and not fixed in the table.
    struct Definition {
        const char* name;
        int32_t type;
        int32_t format;
    };
    // The tests look these names up again through parameter(), so a name changed here gives them
    // an empty vector there and their comparison fails.
    const Definition definitions[] = {
        {"texBase", 3, 37},      {"colTextColor", 1, float4}, {"colShadowColor", 1, float4},
        {"fOffsetX", 0, float1}, {"fOffsetY", 0, float1},     {"bShadowVisible", 0, float1}};
    // The count comes first, then the definitions by index. The 6 here, the loop bound and the
    // length of the table have to change together.
    EXPECT_EQ(group->setParameterCount(6), P_OK);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(
            group->setParameterDefinition(i, definitions[i].name, definitions[i].type, definitions[i].format),
            P_OK);
    // The order matters to the tests: stream 0 is matched with the text's vertex stream and stream
    // 1 with its texture coordinates.
    EXPECT_EQ(group->setParameterStreamCount(2), P_OK);
    EXPECT_EQ(group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()), P_OK);
    EXPECT_EQ(group->setParameterStream(1, "ST", PRenderDataType::st()), P_OK);
    PResult result = P_OK;
    return createShaderInstance(database, "uiText", group, &result);
}

// Makes a text already joined to its shader. The instance is set before postClone because
// postClone passes the text's colour on to the shader's parameters; the typed null says that no
// link handler is given.
PTextKadris* makeStyledText(PDatabase* database, PShaderInstance* shader)
{
    auto* text = make<PTextKadris>(database, "styled");
    if (!text)
        return nullptr;
    EXPECT_EQ(text->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)), P_OK);
    EXPECT_EQ(text->postClone(), P_OK);
    return text;
}

// Makes a texture with one byte per texel, which lets a test count drawn texels by walking level 0
// as width * height bytes. Automatic mipmaps are turned off before the image is set up.
PTexture* makeTextTexture(PDatabase* database, const char* name, uint32_t width, uint32_t height)
{
    auto* texture = make<PTexture>(database, name);
    if (!texture)
        return nullptr;
    texture->setAutomipmap(false);
    EXPECT_EQ(texture->initialize2D(width, height, PTexelFormat::kU8, 0), P_OK);
    return texture;
}

// Copies the first components floats of a parameter out of the shader instance: 4 for a colour, 1
// for an offset or a flag. An unknown name or a missing value gives an empty vector, so the
// comparison in the test fails without reading through a null pointer.
std::vector<float> parameter(PShaderInstance* shader, const char* name, uint32_t components)
{
    const int32_t index = shader->findParameter(name, 0);
    if (index < 0)
        return {};
    const PShaderParameterValue* value = shader->getParameterValue(uint32_t(index));
    if (!value)
        return {};
    return std::vector<float>(value->payload.f, value->payload.f + components);
}

} // namespace

// Takes one text through each state of its texture: none, large enough, too small, large enough
// again, without local data, and unbound. After each new binding setText is called again before
// the results are read.
TEST(TextKadris, WithoutTexBaseTheTextWaitsAndABoundTextureIsFilled)
{
    ScopedDatabase database("StyledTexBase");
    PFont* font = makeSansFont(database.get(), 20);
    PShaderInstance* shader = makeTextShader(database.get());
    ASSERT_TRUE(font && shader);
    PTextKadris* text = makeStyledText(database.get(), shader);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getStream(0), text->getVertexStream());
    EXPECT_EQ(text->getStream(1), text->getTexCoordStream());
    text->setFont(font, nullptr);

    // With no texture bound, setText still succeeds and keeps the string. Element 1 is the v of
    // the lower left corner, which a drawn string would have raised above 0.
    EXPECT_EQ(text->getTexBase(), nullptr);
    EXPECT_EQ(text->setText("Later"), P_OK);
    EXPECT_STREQ(text->getText(), "Later");
    EXPECT_EQ(text->texCoords()[1], 0.0f) << "nothing was drawn";

    PTexture* texture = makeTextTexture(database.get(), "pooled", 256, 64);
    text->bindTexBase(texture);
    EXPECT_EQ(text->getTexBase(), texture);
    // The string handed in is the one getText just returned, so setText has to cope with being
    // given its own text.
    ASSERT_EQ(text->setText(text->getText()), P_OK);
    // This pointer is read again after later setText and bindTexBase calls, so the test also
    // relies on the coordinates staying in the same storage.
    const float* st = text->texCoords();
    // The font gives its used size as a fraction of its own size, so the product is in texels. A
    // used width of 0.5 in a font 128 wide would be 64 texels, and 64 / 256 gives a u of 0.25.
    EXPECT_FLOAT_EQ(st[2], font->getUsedWidth() * float(font->getWidth()) / 256.0f);
    EXPECT_FLOAT_EQ(st[1], font->getUsedHeight() * float(font->getHeight()) / 64.0f);
    const auto* image = static_cast<const uint8_t*>(texture->getLevelData(0));
    // Counts the texels that are not zero. The bound of 50 out of 16384 only shows that glyphs
    // were drawn and leaves their exact shapes open.
    uint32_t covered = 0;
    for (uint32_t i = 0; i < 256 * 64; ++i)
        covered += image[i] != 0;
    EXPECT_GT(covered, 50u);

    // Too small a texture cuts the string at its right and lower edges: the
    // coordinates stop at the texture's edge (past it the sampler would
    // wrap to the string's start) and the quad keeps the part the texture
    // holds, at the scale of the whole string, its upper left corner in place.
    auto* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_TRUE(camera);
    // The projection kind is chosen before the matrices are updated, so that prepare sees an
    // orthographic camera.
    camera->setPerspective(false);
    camera->updateViewProjection();
    ASSERT_EQ(text->setText("A longer line"), P_OK);
    ASSERT_TRUE(text->prepare(1, camera));
    // The corners run lower left, lower right, upper left, upper right, with y pointing up. The
    // pointer is kept and read again after the next two prepares.
    const Vector4* quad = text->positions();
    const float wholeWidth = quad[1].x - quad[0].x, wholeHeight = quad[2].y - quad[0].y;
    const float left = quad[2].x, top = quad[2].y;
    // The coordinates the whole string would need in the 16 by 8 texture. They are taken while the
    // font's used size still belongs to "A longer line". A string 80 texels wide would give 80 /
    // 16 = 5.
    const float wholeU = font->getUsedWidth() * float(font->getWidth()) / 16.0f;
    const float wholeV = font->getUsedHeight() * float(font->getHeight()) / 8.0f;
    // The cut is only tested if the string really is larger than the small texture both ways.
    ASSERT_GT(wholeU, 1.0f);
    ASSERT_GT(wholeV, 1.0f);
    PTexture* small = makeTextTexture(database.get(), "small", 16, 8);
    text->bindTexBase(small);
    ASSERT_EQ(text->setText("A longer line"), P_OK);
    EXPECT_EQ(std::vector<float>(st, st + 8),
              std::vector<float>({0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}));
    ASSERT_TRUE(text->prepare(2, camera));
    EXPECT_FLOAT_EQ(quad[2].x, left);
    EXPECT_FLOAT_EQ(quad[2].y, top);
    // The quad shrinks by the same factor as the visible part of the string: with a wholeU of 5 a
    // fifth of the width is left. Both horizontal and both vertical edges are measured, so the
    // quad must stay a rectangle.
    EXPECT_NEAR(quad[3].x - quad[2].x, wholeWidth / wholeU, 1e-5f);
    EXPECT_NEAR(quad[1].x - quad[0].x, wholeWidth / wholeU, 1e-5f);
    EXPECT_NEAR(quad[2].y - quad[0].y, wholeHeight / wholeV, 1e-5f);
    EXPECT_NEAR(quad[3].y - quad[1].y, wholeHeight / wholeV, 1e-5f);
    // A texture that holds the string again shows the whole quad.
    text->bindTexBase(texture);
    // The same string is set again, so the full size can only come back if the cut is worked out
    // anew for the bound texture and not carried over from the small one.
    ASSERT_EQ(text->setText("A longer line"), P_OK);
    ASSERT_TRUE(text->prepare(3, camera));
    EXPECT_FLOAT_EQ(quad[1].x - quad[0].x, wholeWidth);
    EXPECT_FLOAT_EQ(quad[2].y - quad[0].y, wholeHeight);

    // A texture without its image in memory is refused.
    PTexture* deviceOnly = makeTextTexture(database.get(), "deviceOnly", 64, 16);
    // This differs from having no texture at all: there setText returns P_OK and waits, but a
    // bound texture with its local image released makes it return an error.
    deviceOnly->releaseLocalData();
    text->bindTexBase(deviceOnly);
    EXPECT_EQ(text->setText("refused"), P_NOT_INITIALISED);

    text->bindTexBase(nullptr);
    EXPECT_EQ(text->getTexBase(), nullptr);
}

// Reads the values back from the shader instance and not from the text, so a setter that changed
// only its own field would fail here.
TEST(TextKadris, ColoursAndShadowGoToTheShaderParameters)
{
    ScopedDatabase database("StyledParameters");
    PShaderInstance* shader = makeTextShader(database.get());
    ASSERT_TRUE(shader);
    PTextKadris* text = makeStyledText(database.get(), shader);
    ASSERT_TRUE(text);
    EXPECT_EQ(parameter(shader, "colTextColor", 4), std::vector<float>({1.0f, 1.0f, 1.0f, 1.0f}))
        << "postClone passes the colour";
    // Colours go in as 0 to 255 and reach the shader as 0 to 1: 51 / 255 is 0.2. The comparison is
    // exact, without a tolerance.
    text->setColor(255, 0, 51, 255);
    EXPECT_EQ(parameter(shader, "colTextColor", 4), std::vector<float>({1.0f, 0.0f, 0.2f, 1.0f}));
    text->setShadowColor(0, 0, 255, 255);
    EXPECT_EQ(parameter(shader, "colShadowColor", 4), std::vector<float>({0.0f, 0.0f, 1.0f, 1.0f}));
    // The offsets arrive unscaled and with their sign.
    text->setShadowOffsetX(2.0f);
    text->setShadowOffsetY(-1.5f);
    EXPECT_EQ(parameter(shader, "fOffsetX", 1), std::vector<float>({2.0f}));
    EXPECT_EQ(parameter(shader, "fOffsetY", 1), std::vector<float>({-1.5f}));
    // The flag's parameter is a float, so false and true arrive as 0.0 and 1.0.
    text->setShadowVisible(false);
    EXPECT_EQ(parameter(shader, "bShadowVisible", 1), std::vector<float>({0.0f}));
    text->setShadowVisible(true);
    EXPECT_EQ(parameter(shader, "bShadowVisible", 1), std::vector<float>({1.0f}));
    uint32_t r = 0, g = 0, b = 0, a = 0;
    // The text gives back the numbers it was set with: 51 must read as 51 again although the
    // shader holds 0.2.
    text->getColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({255, 0, 51, 255}));

    // Without a shader instance only the fields change.
    auto* bare = make<PTextKadris>(database.get(), "bare");
    // This text has neither a shader nor a postClone call behind it, so its setter and its texture
    // calls must get by without an instance to write to.
    bare->setColor(1, 2, 3, 4);
    bare->getColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_EQ(bare->getTexBase(), nullptr);
    bare->bindTexBase(nullptr);
}

TEST(TextKadris, QuadIsRebuiltOnEveryPrepareAndDrawnAsAStrip)
{
    ScopedDatabase database("StyledPrepare");
    auto* text = make<PTextKadris>(database.get(), "styled");
    auto* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_TRUE(text && camera);
    camera->setPerspective(false);
    camera->updateViewProjection();
    // The false makes the offset absolute: it counts from the middle of the screen, whatever the
    // node's position.
    text->setOffset(false, 0.25f, 0.0f);
    text->setRelativeZ(false, 0.5f);
    for (uint32_t stamp = 1; stamp <= 2; ++stamp) {
        // A value no correct quad would have here. Camera and offsets are the same in both rounds,
        // so a quad kept from the first prepare would leave the 42 standing in the second.
        text->positions()[0].x = 42.0f;
        ASSERT_TRUE(text->prepare(stamp, camera));
        // The quad is 0.1 wide and centred on the offset, so its left edge lies half of that,
        // 0.05, to the left of 0.25.
        EXPECT_NEAR(text->positions()[0].x, 0.25f - 0.05f, 1e-6f);
        EXPECT_EQ(text->positions()[0].z, 0.5f);
    }
    EXPECT_EQ(text->getSortDepth(camera), 0.5f);
    // Both variables start with values that differ from the expected ones, so the call must really
    // write them. The null pointer shows that an output that isn't wanted can be left out.
    bool relative = true;
    float x = 0.0f;
    text->getOffset(&relative, &x, nullptr);
    EXPECT_FALSE(relative);
    EXPECT_EQ(x, 0.25f);
    PRecordingRenderInterface device(4, 4);
    ASSERT_TRUE(text->render(&device));
    // Primitive 5 is a triangle strip, drawn from vertex 0 with the four corners.
    EXPECT_EQ(device.GetCalls().back(), "drawArrays 5 0 4");
}

// Runs once for each file format. The source database lives in an inner block and is gone before
// the copy is loaded, so nothing in the copy can lean on the source's objects.
TEST(TextKadris, RoundTripsAndPassesItsColoursOnceLoaded)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        std::string bytes;
        {
            ScopedDatabase source("StyledSource");
            PFont* font = makeSansFont(source.get(), 14);
            PShaderInstance* shader = makeTextShader(source.get());
            ASSERT_TRUE(font && shader);
            PTextKadris* text = makeStyledText(source.get(), shader);
            ASSERT_TRUE(text);
            text->setFont(font, nullptr);
            text->setText("Styled");
            text->setColor(0, 255, 0, 255);
            // Enabled and visible get opposite values, so a file that mixed up the two flags would
            // be noticed.
            text->setShadowEnabled(true);
            text->setShadowVisible(false);
            text->setShadowOffsetX(3.0f);
            text->setLineHeight(0.04f);
            bytes = saveDatabase(source.get(), binary);
        }
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase copy("StyledCopy");
        ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK);
        PTextKadris* text = asTextKadris(copy->findObject("styled"));
        ASSERT_TRUE(text);
        auto* shader = static_cast<PShaderInstance*>(copy->findObject("uiText"));
        // The link must lead to the instance loaded into the copy, not merely to some shader with
        // the same parameters.
        ASSERT_EQ(text->getShaderInstance(), shader);
        // The test calls postClone itself after loading, as makeStyledText does for a new text,
        // and only then reads the shader's parameters.
        ASSERT_EQ(text->postClone(), P_OK);
        EXPECT_STREQ(text->getText(), "Styled");
        EXPECT_EQ(text->getLineHeight(), 0.04f);
        EXPECT_TRUE(text->getShadowEnabled());
        EXPECT_FALSE(text->getShadowVisible());
        EXPECT_EQ(text->getShadowOffsetX(), 3.0f);
        EXPECT_EQ(text->getStream(0), text->getVertexStream());
        EXPECT_EQ(parameter(shader, "colTextColor", 4), std::vector<float>({0.0f, 1.0f, 0.0f, 1.0f}));
        EXPECT_EQ(parameter(shader, "bShadowVisible", 1), std::vector<float>({0.0f}));
        EXPECT_EQ(parameter(shader, "fOffsetX", 1), std::vector<float>({3.0f}));

        PResult result = P_OK;
        // The clone is made from the loaded text, so its fields have been through both the file
        // and the copying. A y of 1 is the full green set at the start.
        PTextKadris* clone = asTextKadris(text->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_TRUE(clone) << result;
        EXPECT_STREQ(clone->getText(), "Styled");
        EXPECT_EQ(clone->getTextColor().y, 1.0f);
        EXPECT_FALSE(clone->getShadowVisible());
    }
}

// A render node drawing a styled text, placed among plain sibling nodes at
// every position: the written scene loads back with the text on its node.
TEST(TextKadris, ASceneLoadsBackWhereverTheTextNodeStandsAmongItsSiblings)
{
    // How many plain siblings are created before and after the text's node; the name only marks
    // the failing case in the trace.
    struct Case {
        const char* name;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {{"only", 0, 0}, {"first", 0, 2}, {"middle", 1, 1}, {"last", 2, 0}};
    for (bool binary : {true, false}) {
        for (const Case& placement : cases) {
            SCOPED_TRACE(std::string(binary ? "binary " : "xml ") + placement.name);
            std::string bytes;
            {
                ScopedDatabase source("PlacedSource");
                PShaderInstance* shader = makeTextShader(source.get());
                ASSERT_TRUE(shader);
                PTextKadris* text = makeStyledText(source.get(), shader);
                ASSERT_TRUE(text);
                text->setText("Placed");
                auto* sceneRoot = make<PRootNode>(source.get(), "scene");
                ASSERT_TRUE(sceneRoot);
                ASSERT_EQ(source->addRootNode(sceneRoot), P_OK);
                PNode* parent = createChild<PNode>(sceneRoot, "parent");
                ASSERT_TRUE(parent);
                // The siblings are created in the order they are meant to stand in. For "middle"
                // that is before0, textNode, after0.
                for (int32_t i = 0; i < placement.before; ++i)
                    ASSERT_TRUE(createChild<PNode>(parent, ("before" + std::to_string(i)).c_str()));
                auto* node = createChild<PRenderNode>(parent, "textNode");
                ASSERT_TRUE(node);
                ASSERT_EQ(node->addRenderInstance(text), P_OK);
                for (int32_t i = 0; i < placement.after; ++i)
                    ASSERT_TRUE(createChild<PNode>(parent, ("after" + std::to_string(i)).c_str()));
                bytes = saveDatabase(source.get(), binary);
            }
            ASSERT_FALSE(bytes.empty());
            ScopedDatabase copy("PlacedCopy");
            ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK);
            auto* node = static_cast<PRenderNode*>(copy->findObject("textNode"));
            ASSERT_TRUE(node);
            // Exactly one instance: the text must be neither lost nor attached twice by the
            // loading.
            ASSERT_EQ(node->getRenderInstanceCount(), 1u);
            PTextKadris* text = asTextKadris(node->getFirstRenderInstance());
            ASSERT_TRUE(text);
            EXPECT_STREQ(text->getText(), "Placed");
            auto* parent = static_cast<PNode*>(copy->findObject("parent"));
            ASSERT_TRUE(parent);
            // Walks the sibling chain from the first child, so a lost, doubled or cut off node
            // changes the count. "middle" expects 1 + 1 + 1 = 3 and "only" expects 1.
            int32_t children = 0;
            for (PNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
                ++children;
            EXPECT_EQ(children, placement.before + 1 + placement.after);
        }
    }
}

} // namespace ptextkadristest
