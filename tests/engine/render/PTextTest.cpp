// Plain text instances: the text and its texture, the quad a prepare
// writes, what a change rebuilds, drawing, files, and a string drawn
// through the software rasteriser.
#include "engine/render/text/PText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "TextFixtures.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PTextTexture.h"

// This file's own names, apart from those of the files built with it.
namespace ptexttest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Builds text instances in a scoped database and follows them from construction to pixels. A font
// has to be set before the string, because setText rasterises into the text's own texture at once
// and fails without a loaded font. After that, prepare writes the four corners for a camera and
// clears the dirty bits that the setters raised. Positions, texture coordinates, colours and
// texture together are what a draw consumes. The saving and cloning tests check which of this
// state travels and which has to be made again.
constexpr float kTolerance = 1e-5f;

// Returns null if the camera cannot be made, so callers assert on the pointer before they use it.
PCameraNode* makeCamera(PDatabase* database, bool perspective)
{
    auto* camera = make<PCameraNode>(database, perspective ? "perspective" : "orthographic");
    if (!camera)
        return nullptr;
    camera->setPerspective(perspective);
    // Computed after the projection kind is set, so that prepare meets matrices that match it.
    camera->updateViewProjection();
    return camera;
}

// A text of the string in a 2D placement fixed in clip space, centred.
PText* makeScreenText(PDatabase* database, PFont* font, const char* text)
{
    auto* instance = make<PText>(database, "text");
    if (!instance)
        return nullptr;
    // The font goes in before the string: setText answers P_NOT_INITIALISED while no loaded font
    // is set.
    instance->setFont(font, nullptr);
    // The false turns relativeXY off in the placement, which the round trip and clone tests read
    // back.
    instance->setOffset(false, 0.0f, 0.0f);
    instance->setRelativeZ(false, 0.0f);
    // An EXPECT rather than an ASSERT, since ASSERT macros return without a value and cannot stand
    // in a function that returns a pointer.
    EXPECT_EQ(instance->setText(text), P_OK);
    return instance;
}

} // namespace

// Pins the state of a fresh text before any font or string is given: it draws with a shader
// instance that it owns itself, and every stream already has its block.
TEST(Text, MadeWithItsShaderInstanceStreamsAndTexture)
{
    ScopedDatabase database("TextParts");
    auto* text = make<PText>(database.get(), "text");
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->getOwnShaderInstance());
    EXPECT_EQ(text->getShaderInstance(), text->getOwnShaderInstance());
    EXPECT_EQ(text->getOwnShaderInstance()->getOwner(), text);
    EXPECT_EQ(text->getStreamCount(), 3u);
    ASSERT_TRUE(text->getTexture());
    // The texture is left out of saved files; its texels can be rasterised again from the string
    // and the font.
    EXPECT_TRUE(text->getTexture()->getNoSave());
    for (PText::StreamIndex index : {PText::kPositions, PText::kTexCoords, PText::kColors}) {
        ASSERT_TRUE(text->getBlock(index));
        EXPECT_EQ(text->getBlock(index)->getElementCount(), PText::kVertexCount);
        EXPECT_TRUE(text->getStream(index));
    }
    // A new text holds one blank, not an empty string, the same value that setText stores for "".
    EXPECT_STREQ(text->getText(), " ");
    uint32_t r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(text->getColor(&r, &g, &b, &a), P_OK);
    // The AND of the four is 255 only if each of them has all of its low eight bits set, so one
    // comparison covers every channel.
    EXPECT_EQ(r & g & b & a, 255u) << "white and opaque";
    // Four different values, so that swapped channels would show as well as lost precision.
    text->setColor(255, 128, 0, 51);
    ASSERT_EQ(text->getColor(&r, &g, &b, &a), P_OK);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({255, 128, 0, 51}));
}

// The string is stored before the font is looked at, so a failing setText still changes what
// getText returns. Callers cannot take an error to mean that the old string is still there.
TEST(Text, SetTextKeepsABlankAndAtMost255BytesAndNeedsALoadedFont)
{
    ScopedDatabase database("TextSetText");
    auto* text = make<PText>(database.get(), "text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->setText(nullptr), P_NULL_POINTER);
    // 300 bytes go in and the next line finds the first 255 of them, although the call itself
    // fails.
    EXPECT_EQ(text->setText(std::string(300, 'x').c_str()), P_NOT_INITIALISED) << "no font yet";
    EXPECT_EQ(std::string(text->getText()), std::string(255, 'x'));
    EXPECT_EQ(text->setText(""), P_NOT_INITIALISED);
    EXPECT_STREQ(text->getText(), " ");

    // A font object that was never given font data: having a font is not enough, it must also be
    // loaded.
    auto* unloaded = make<PFont>(database.get(), "unloaded");
    text->setFont(unloaded, nullptr);
    EXPECT_EQ(text->setText("still not"), P_NOT_INITIALISED);
    EXPECT_EQ(text->getTexture()->getWidth(), 0u) << "no texture was made";

    PFont* font = makeSansFont(database.get(), 20);
    ASSERT_TRUE(font);
    text->setFont(font, nullptr);
    ASSERT_EQ(text->setText("Text"), P_OK);
    PTexture* texture = text->getTexture();
    EXPECT_EQ(texture->getTexelFormat(), PTexelFormat::kU8x4);
    EXPECT_EQ(texture->getWidth(), uint32_t(font->getWidth()));
    EXPECT_EQ(texture->getHeight(), uint32_t(font->getHeight()));
    // Two floats for each corner. Corner 0 is the lower left and takes the used height, corner 3
    // is the upper right and takes 0, so v runs downwards from the top row of the string.
    const float* st = text->texCoords();
    EXPECT_EQ(st[0], 0.0f);
    EXPECT_EQ(st[1], font->getUsedHeight());
    EXPECT_EQ(st[6], font->getUsedWidth());
    EXPECT_EQ(st[7], 0.0f);
    EXPECT_FLOAT_EQ(text->getPlacement().aspect, computeTextAspect(font));

    // A string the buffer cannot hold keeps the last texture's content.
    const uint32_t width = texture->getWidth();
    // The result is still P_OK, so only the unchanged texture tells that the long string was not
    // taken over.
    EXPECT_EQ(text->setText(std::string(200, 'W').c_str()), P_OK);
    EXPECT_EQ(texture->getWidth(), width);
}

// Writes a marker straight into the position stream and looks whether a later prepare overwrites
// it. That shows a rebuild without any counter in the class.
TEST(Text, ScreenQuadIsCentredAndRebuiltOnlyForItsChanges)
{
    ScopedDatabase database("TextPrepare");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font);
    PText* text = makeScreenText(database.get(), font, "centre");
    ASSERT_TRUE(text);
    PCameraNode* flat = makeCamera(database.get(), false);
    PCameraNode* deep = makeCamera(database.get(), true);
    ASSERT_TRUE(flat && deep);

    ASSERT_TRUE(text->prepare(1, flat));
    const float aspect = text->getPlacement().aspect;
    const Vector4* corners = text->positions();
    // The quad is 0.1 high and centred on the origin, so its corners lie at plus and minus 0.05,
    // with x stretched by the string's aspect.
    EXPECT_NEAR(corners[0].x, -0.05f * aspect, kTolerance);
    EXPECT_NEAR(corners[0].y, -0.05f, kTolerance);
    EXPECT_NEAR(corners[3].x, 0.05f * aspect, kTolerance);
    EXPECT_NEAR(corners[3].y, 0.05f, kTolerance);
    EXPECT_EQ(corners[0].z, 0.0f);
    // A finished prepare leaves no dirty bits, which the check for 0x90 below relies on.
    EXPECT_EQ(text->getDirty(), 0);
    EXPECT_EQ(text->getSortDepth(flat), 0.0f);

    // Bits that a 2D quad does not depend on leave it as it is.
    Vector4* writable = text->positions();
    writable[0].x = 42.0f;
    // The axes matter to a 3D text only. Changing them raises two bits, but with 3D off the next
    // prepare must not touch the corners.
    text->set3D(false, Vector3::constructXYZ(1.0f, 0.0f, 0.0f), Vector3::constructXYZ(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(text->getDirty(), 0x90);
    text->prepare(2, flat);
    EXPECT_EQ(writable[0].x, 42.0f);

    // A plain function pointer is enough because the lambdas capture nothing.
    struct Change {
        const char* label;
        void (*apply)(PText*);
    };
    // The offset and the text are set to the values they already have, and a rebuild is still
    // expected: these setters mark the quad without comparing.
    const Change changes[] = {
        {"line height", [](PText* t) { t->setLineHeight(0.2f); }},
        {"centre", [](PText* t) { t->setCenter(0.5f, 0.5f); }},
        {"offset", [](PText* t) { t->setOffset(false, 0.0f, 0.0f); }},
        {"scale", [](PText* t) { t->setScale(false); }},
        {"text", [](PText* t) { t->setText("centre"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.label);
        // Set again for each row, since the rebuild of the row before has overwritten it.
        writable[0].x = 42.0f;
        change.apply(text);
        // The first argument stays 3 for every row, so the rebuilds come from the changes and not
        // from a new number.
        text->prepare(3, flat);
        EXPECT_NE(writable[0].x, 42.0f);
    }
    // Another kind of camera rebuilds it as well.
    writable[0].x = 42.0f;
    // No setter is called here; the switch from the orthographic to the perspective camera is the
    // only difference.
    text->prepare(4, deep);
    EXPECT_NE(writable[0].x, 42.0f);
}

// Hiding is not a failure: render returns true either way and only the recorded draw calls differ.
// No font is needed for the strip to be drawn.
TEST(Text, HiddenTextsDrawNothingAndVisibleOnesAStripOfFour)
{
    ScopedDatabase database("TextDraw");
    auto* text = make<PText>(database.get(), "text");
    ASSERT_TRUE(text);
    PRecordingRenderInterface device(8, 8);
    text->setVisible(false);
    EXPECT_TRUE(text->render(&device));
    EXPECT_EQ(device.CountCalls("drawArrays"), 0);
    text->setVisible(true);
    EXPECT_TRUE(text->render(&device));
    // The count runs from the creation of the device, so 1 also proves that the hidden render
    // added nothing.
    ASSERT_EQ(device.CountCalls("drawArrays"), 1);
    EXPECT_EQ(device.GetCalls().back(), "drawArrays 5 0 4");
}

// The source database closes before the copy is loaded, so only the saved bytes can carry anything
// across.
TEST(Text, RoundTripsThroughBothEncodingsAndIsReadyAfterLoading)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        std::string bytes;
        {
            ScopedDatabase source("TextSource");
            PFont* font = makeSansFont(source.get(), 18);
            ASSERT_TRUE(font);
            PText* text = makeScreenText(source.get(), font, "Saved text");
            ASSERT_TRUE(text);
            // Each setting gets a value that can be told from its neighbours, so a field loaded
            // into the wrong place fails the test.
            text->setColor(10, 20, 30, 40);
            text->setCenter(0.25f, 0.75f);
            text->setLineHeight(0.3f);
            text->setScale(true);
            text->setTracking(64);
            text->set3D(true, Vector3::constructXYZ(0.0f, 0.0f, 1.0f),
                        Vector3::constructXYZ(0.0f, 1.0f, 0.0f));
            bytes = saveDatabase(source.get(), binary);
        }
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase copy("TextCopy");
        ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK);
        PText* text = asText(copy->findObject("text"));
        ASSERT_TRUE(text);
        EXPECT_STREQ(text->getText(), "Saved text");
        EXPECT_EQ(text->getFont(), copy->findObject("font"));
        EXPECT_EQ(text->getShaderInstance(), text->getOwnShaderInstance()) << "its own, made again";
        const PTextPlacement& placement = text->getPlacement();
        EXPECT_EQ(placement.centerX, 0.25f);
        EXPECT_EQ(placement.centerY, 0.75f);
        EXPECT_EQ(placement.lineHeight, 0.3f);
        EXPECT_TRUE(placement.scale);
        EXPECT_FALSE(placement.relativeXY);
        EXPECT_FALSE(placement.relativeZ);
        EXPECT_TRUE(text->is3D());
        EXPECT_EQ(placement.xAxis.z, 1.0f);
        uint32_t r = 0, g = 0, b = 0, a = 0;
        text->getColor(&r, &g, &b, &a);
        EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({10, 20, 30, 40}));
        // The texture was not saved, so its texels must come from the string and the font again.
        // The width is checked only after this call.
        ASSERT_EQ(text->postClone(), P_OK);
        EXPECT_GT(text->getTexture()->getWidth(), 0u) << "rasterised once the font is open";
    }
}

// The clone is compared without calling setText on it, so string, colours, placement and a filled
// texture must all come from the cloning itself.
TEST(Text, ClonesCarryTheTextPlacementAndColours)
{
    ScopedDatabase database("TextClone");
    PFont* font = makeSansFont(database.get(), 16);
    ASSERT_TRUE(font);
    PText* text = makeScreenText(database.get(), font, "Clone me");
    ASSERT_TRUE(text);
    text->setColor(1, 2, 3, 4);
    text->setLineHeight(0.05f);
    PResult result = P_OK;
    PText* copy = asText(text->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_TRUE(copy) << result;
    // Shader instance and texture belong to one text each. If they were shared, a new string in
    // one text would change what the other shows.
    EXPECT_NE(copy->getOwnShaderInstance(), text->getOwnShaderInstance());
    EXPECT_NE(copy->getTexture(), text->getTexture());
    EXPECT_STREQ(copy->getText(), "Clone me");
    EXPECT_EQ(copy->getPlacement().lineHeight, 0.05f);
    EXPECT_FALSE(copy->getPlacement().relativeXY);
    uint32_t r = 0, g = 0, b = 0, a = 0;
    copy->getColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_EQ(copy->getTexture()->getWidth(), text->getTexture()->getWidth());
}

// Runs the whole path from font to framebuffer. The string is four plain stems, so the expected
// picture can be stated as a count of edges.
TEST(Text, StringDrawnThroughTheRasteriserShowsItsGlyphs)
{
    ScopedDatabase database("TextPixels");
    PFont* font = makeSansFont(database.get(), 32);
    ASSERT_TRUE(font);
    PText* text = makeScreenText(database.get(), font, "IIII");
    ASSERT_TRUE(text);
    text->setLineHeight(0.5f);
    PCameraNode* camera = makeCamera(database.get(), false);
    // The line height has to be set before this call, because prepare turns it into the corner
    // positions handed to the device below.
    ASSERT_TRUE(camera && text->prepare(1, camera));

    const uint32_t size = 128;
    PRecordingRenderInterface device(size, size);
    device.setViewport(0, 0, size, size);
    // Black, so that every bright pixel comes from the text.
    device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(device.beginScene(3));
    ASSERT_EQ(device.debugDrawColoredTextured(PPrimitiveType::kTriangleStrip, text->positions(),
                                              text->colors(), text->texCoords(), text->getTexture(), nullptr,
                                              4),
              P_OK);
    device.endScene();
    uint32_t width = 0, height = 0, pitch = 0;
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), P_OK);
    // Rows are stepped by pitch and not by width times 3, so the buffer is sized from the pitch as
    // well.
    std::vector<uint8_t> pixels(size_t(pitch) * height);
    ASSERT_EQ(device.readFramebuffer(pixels.data()), P_OK);
    // The quad is 0.5 high (a quarter of the screen) around the centre: the
    // four stems show as bright columns with dark gaps between them.
    uint32_t bright = 0;
    uint32_t outside = 0;
    uint32_t transitions = 0;
    const uint32_t middle = height / 2;
    bool wasBright = false;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Three bytes a pixel, of which the first is enough because the text is white on
            // black.
            const bool lit = pixels[size_t(y) * pitch + x * 3] > 128;
            bright += lit;
            // Of 128 rows the quad covers about 48 to 79. Rows 0 to 31 and 96 to 127 count as
            // outside, which leaves a margin and holds whichever way up the rows are read.
            outside += lit && (y < height / 4 || y >= height * 3 / 4);
            if (y == middle) {
                // Each stem gives one change to bright and one back, so four separate stems give 4
                // * 2 = 8. Stems run together would give fewer.
                transitions += lit != wasBright;
                wasBright = lit;
            }
        }
    }
    EXPECT_GT(bright, 50u);
    EXPECT_EQ(outside, 0u);
    EXPECT_GE(transitions, 8u) << "four stems cross the middle row";
}

} // namespace ptexttest
