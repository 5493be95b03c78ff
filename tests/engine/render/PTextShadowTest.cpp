// Shadowed texts: twelve vertices, shadow quad first; offsets in screen
// pixels; the 2D message; colours and texture coordinates of both quads.
#include "engine/render/text/PTextShadow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "TextFixtures.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"

// This file's own names, apart from those of the files built with it.
namespace ptextshadowtest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Collects printed messages for as long as it lives. It installs itself when built and resets the
// callback when destroyed, so no pointer to a dead object stays behind.
class Recorded : public PPrintfCallback {
public:
    Recorded() { setPrintCallback(this); }
    ~Recorded() override { resetPrintCallback(); }
    // Stores a copy of the characters, so the lines stay readable after the caller's buffer is
    // gone.
    void print(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Turns a colour of 0 to 1 into 0 to 255 for comparison. The cast drops the fraction: 0.5 becomes
// 127, not 128.
std::vector<uint32_t> colourOf(const Vector4& colour)
{
    return {uint32_t(colour.x * 255.0f), uint32_t(colour.y * 255.0f), uint32_t(colour.z * 255.0f),
            uint32_t(colour.w * 255.0f)};
}

} // namespace

TEST(TextShadow, DrawsTheShadowFirstOrTheTextAlone)
{
    ScopedDatabase database("ShadowDraw");
    auto* text = make<PTextShadow>(database.get(), "shadow");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->getShadowEnabled());
    // Switching the shadow off has no effect on this class; setShadowVisible below is what hides
    // it.
    text->setShadowEnabled(false);
    EXPECT_TRUE(text->getShadowEnabled()) << "a shadowed text always has one";
    PRecordingRenderInterface device(4, 4);
    ASSERT_TRUE(text->render(&device));
    // Primitive 4 is a list of triangles: 12 vertices from 0 are the shadow's quad and then the
    // text's. With the shadow hidden, drawing starts at vertex 6 and takes only the 6 of the text.
    EXPECT_EQ(device.GetCalls().back(), "drawArrays 4 0 12");
    text->setShadowVisible(false);
    EXPECT_FALSE(text->getShadowVisible());
    ASSERT_TRUE(text->render(&device));
    EXPECT_EQ(device.GetCalls().back(), "drawArrays 4 6 6");
}

TEST(TextShadow, ColoursAndTextureCoordinatesCoverBothQuads)
{
    ScopedDatabase database("ShadowColours");
    auto* text = make<PTextShadow>(database.get(), "shadow");
    ASSERT_TRUE(text);
    // The pointer is fetched once and read again after the setters, so they must write the new
    // colours into the same array.
    const Vector4* colours = text->colors();
    for (uint32_t k = 0; k < PText::kVertexCount; ++k)
        EXPECT_EQ(colourOf(colours[k]), std::vector<uint32_t>({255, 255, 255, 255})) << k;
    text->setColor(200, 100, 50, 255);
    text->setShadowColor(0, 0, 0, 128);
    // Vertices 0 to 5 take the shadow's colour and 6 to 11 the text's; neither setter may spill
    // into the other half.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(colourOf(colours[k]), std::vector<uint32_t>({0, 0, 0, 128})) << k;
        EXPECT_EQ(colourOf(colours[6 + k]), std::vector<uint32_t>({200, 100, 50, 255})) << k;
    }
    uint32_t r = 0, g = 0, b = 0, a = 0;
    text->getColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({200, 100, 50, 255}));
    text->getShadowColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({0, 0, 0, 128}));

    text->setTexCoordExtent(0.75f, 0.5f);
    // Six pairs in the order of the triangles' corners: upper left, lower left, upper right, upper
    // right, lower left, lower right. The extent is reached at the right and lower edges, and i %
    // 12 expects the same pairs for both quads.
    const float expected[12] = {0.0f, 0.0f, 0.0f, 0.5f, 0.75f, 0.0f, 0.75f, 0.0f, 0.0f, 0.5f, 0.75f, 0.5f};
    const float* st = text->texCoords();
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(st[i], expected[i % 12]) << i;
}

TEST(TextShadow, ThreeDimensionalShadowsMoveByScreenPixels)
{
    ScopedDatabase database("ShadowPrepare");
    auto* text = make<PTextShadow>(database.get(), "shadow");
    auto* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_TRUE(text && camera);
    camera->setPerspective(false);
    camera->updateViewProjection();
    // The shadow copy is tested on a 3D text that runs along x and stands up along y, facing the
    // orthographic camera.
    text->set3D(true, Vector3::constructXYZ(1.0f, 0.0f, 0.0f), Vector3::constructXYZ(0.0f, 1.0f, 0.0f));
    text->setShadowOffsetX(2.0f);
    text->setShadowOffsetY(-1.0f);
    ASSERT_TRUE(text->prepare(1, camera));
    const Vector4* vertices = text->positions();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Vector4& shadow = vertices[i];
        const Vector4& glyphs = vertices[6 + i];
        // Compared after the division by w, where 2 pixels are 2 / 640 = 0.003125 and the offset
        // of -1 lowers the shadow by 1 / 360.
        EXPECT_NEAR(shadow.x / shadow.w - glyphs.x / glyphs.w, 2.0f / 640.0f, 1e-6f);
        EXPECT_NEAR(shadow.y / shadow.w - glyphs.y / glyphs.w, -1.0f / 360.0f, 1e-6f);
    }
    // The text quad's triangles: upper left, lower left, upper right twice
    // over with lower right.
    EXPECT_EQ(vertices[6].y, vertices[8].y);
    EXPECT_LT(vertices[7].y, vertices[6].y);
    EXPECT_EQ(vertices[8].x, vertices[11].x);
}

TEST(TextShadow, TwoDimensionalShadowsSaySoOnEveryPrepare)
{
    ScopedDatabase database("Shadow2D");
    auto* text = make<PTextShadow>(database.get(), "shadow");
    auto* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_TRUE(text && camera);
    // Created after the text and the camera, so messages from making them can't end up in the
    // list, which is compared as a whole.
    Recorded printed;
    // The 2D text prints its message but prepare still returns true, so the text itself remains
    // drawable. Two prepares give exactly two lines.
    EXPECT_TRUE(text->prepare(1, camera));
    EXPECT_TRUE(text->prepare(2, camera));
    EXPECT_EQ(printed.lines, std::vector<std::string>(2, "Shadow not implemented for 2D text\n"));
}

TEST(TextShadow, RoundTripsItsShadowSettings)
{
    std::string bytes;
    {
        ScopedDatabase source("ShadowSource");
        auto* text = make<PTextShadow>(source.get(), "shadow");
        ASSERT_TRUE(text);
        text->setShadowOffsetX(3.0f);
        text->setShadowOffsetY(4.0f);
        text->setShadowOffsetZ(0.5f);
        text->setShadowVisible(false);
        // Four different numbers, so channels swapped in the file or in the clone would show up.
        text->setShadowColor(9, 8, 7, 6);
        bytes = saveDatabase(source.get(), true);
    }
    ScopedDatabase copy("ShadowCopy");
    ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK);
    PObject* object = copy->findObject("shadow");
    // The class is checked before the static_cast, which does no check of its own.
    ASSERT_TRUE(object && object->isA(PTextShadow::classDescriptor()));
    auto* text = static_cast<PTextShadow*>(object);
    EXPECT_FALSE(text->getShadowVisible());
    uint32_t r = 0, g = 0, b = 0, a = 0;
    text->getShadowColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({9, 8, 7, 6}));
    PResult result = P_OK;
    // The clone comes from the loaded text, so a setting lost in the file would be missing here
    // too; the checks above tell the two causes apart.
    auto* clone = static_cast<PTextShadow*>(text->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_TRUE(clone) << result;
    EXPECT_FALSE(clone->getShadowVisible());
    clone->getShadowColor(&r, &g, &b, &a);
    EXPECT_EQ(std::vector<uint32_t>({r, g, b, a}), std::vector<uint32_t>({9, 8, 7, 6}));
}

} // namespace ptextshadowtest
