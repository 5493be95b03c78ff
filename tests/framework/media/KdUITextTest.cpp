// Text controls on an internal screen with the UI text table, text-texture
// pools and the recording render interface: the text a control shows, its
// default line count, the textures its lines take on appear and give back on
// disappear, and a text drawn with DejaVu Sans through the rasteriser.
#include "framework/media/KdUIText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/text/PFont.h"
#include "framework/media/KdInternalUserInterface.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UITextLines.h"

using Zaviz::PTextKadris;

namespace {

// Runs a control with all it depends on: the UI manager for table texts, the texture manager for
// the lines' textures, and a screen that holds the controls. Both tables are written before the
// managers' Init calls that read them, and the screen comes last.
class KdUITextTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_root.Write("Common/Dictionary/UI/Menu.txt",
                     "Key\tText\r\nNONE\t-\r\nGreeting\tHello there\r\nScore\t100%% $$Points$$\r\n");
        // One pool of four textures. A control with three lines leaves one free, so a texture that
        // was not given back shows up in the count.
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n4\t256\t32\r\n");
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
        m_screen = new KdInternalUserInterface("IText", false, false, 0, 1280, 1280);
        ASSERT_TRUE(m_screen->Init());
    }
    void TearDown() override
    {
        // The screen goes first, while the texture manager that its controls return their textures
        // to is still running.
        m_screen->Release();
        delete m_screen;
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        KdDestroySingleton<KdUIManager>();
        MediaDataRoot::TearDown();
    }
    // "lines" is how many text instances the node gets, "lineCount" how many of them the layout
    // may use. They can differ: with the default of -1 the layout works out its own count from
    // height and font size, 100 over 30, which gives 3.
    KdUIText* AddText(const char* name, const char* textId, int lines, int32_t lineCount = -1)
    {
        Zaviz::PRenderNode* node = nullptr;
        // Overwritten by each call, so m_lines belongs to the control added last.
        m_lines = qorvtest::MakeTextLines(m_screen->GetRootNode(), name, lines, &node);
        KdUIText::Attributes attributes;
        attributes.fontSize = 30;
        attributes.width = 400.0f;
        attributes.height = 100.0f;
        attributes.textId = textId;
        attributes.alignV = "Top";
        attributes.fontName = "Default";
        attributes.lineCount = lineCount;
        auto* text = new KdUIText(m_screen, node, attributes, nullptr);
        // From here on the control is left to the screen; the tests do not delete it.
        m_screen->AddControl(text);
        return text;
    }

    Zaviz::PRecordingRenderInterface m_device{128, 128};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    KdInternalUserInterface* m_screen = nullptr;
    std::vector<PTextKadris*> m_lines;
};

// A "TextNode" template: texts, then integers, then floats, then flags.
struct TemplateValues {
    // Pairs in a vector keep their order and may repeat a key, which a map would not allow. The
    // damaged template below relies on being free to give a known key a value of another type.
    std::vector<std::pair<const char*, const char*>> texts;
    std::vector<std::pair<const char*, int32_t>> ints;
    std::vector<std::pair<const char*, float>> floats;
    std::vector<std::pair<const char*, bool>> flags;
};

Zaviz::PUserAttributeList* MakeTemplate(Zaviz::PDatabase* database, const char* name,
                                        const TemplateValues& values)
{
    using Zaviz::PUserAttributeSemantic;
    auto* list = Zaviz::createAndAddObject<Zaviz::PUserAttributeList>(database, name);
    EXPECT_NE(list, nullptr);
    // The list is sized once for all four groups, and one running index then fills it without
    // gaps: six texts, two ints, two floats and a flag take the slots 0 to 10.
    const size_t count =
        values.texts.size() + values.ints.size() + values.floats.size() + values.flags.size();
    EXPECT_EQ(list->resize(uint32_t(count)), 0);
    uint32_t index = 0;
    for (const auto& [key, text] : values.texts) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        EXPECT_EQ(attribute->setString(text), 0);
    }
    for (const auto& [key, value] : values.ints) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setInt(value);
    }
    for (const auto& [key, value] : values.floats) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        // The setter also fixes the attribute's type, which a reader checks: a "Width" stored as
        // text does not count as a width.
        attribute->setFloat(value);
    }
    for (const auto& [key, value] : values.flags) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setBool(value);
    }
    return list;
}

} // namespace

TEST(KdUIText, TheDefaultLineCountIsTheHeightOverTheFontSize)
{
    struct Case {
        const char* label;
        float height;
        int32_t fontSize;
        int32_t lines;
    };
    // The quotient is cut, not rounded: 100 over 30 is 3.33 and gives 3, and 20 over 30 gives 0. A
    // font size of 0 gives 0 instead of a division by zero, and 1000 over 10 would be 100 but
    // stops at the table's 16.
    const Case cases[] = {
        {"Height 100, FontSize 30", 100.0f, 30, 3},
        {"a height below the size", 20.0f, 30, 0},
        {"no size", 100.0f, 0, 0},
        {"more than the line table holds", 1000.0f, 10, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KdUIText::DefaultLineCount(c.height, c.fontSize), c.lines) << c.label;
    EXPECT_EQ(KdUIText::ParseAlignV("Middle"), 1);
    EXPECT_EQ(KdUIText::ParseAlignV("Bottom"), 2);
    // Names are matched with their case. An unknown name is no error and falls back to 0.
    EXPECT_EQ(KdUIText::ParseAlignV("middle"), 0);
    EXPECT_EQ(KdUIText::ParseAlignH("Right"), 2);
}

TEST_F(KdUITextTest, AControlShowsItsTableTextOnAppearAndGivesItsTexturesBackOnDisappear)
{
    // Four instances for a layout of three lines, so the last one must stay unused.
    KdUIText* text = AddText("TextField", "Greeting", 4);
    EXPECT_STREQ(text->GetName(), "TextField");
    EXPECT_EQ(text->GetLayout()->GetLineCount(), 3u) << "Height 100 over FontSize 30";
    EXPECT_STREQ(text->GetText(), "Hello there");
    EXPECT_EQ(m_screen->FindControl("TextField"), text);
    // The search starts at the node it is given: the root and the control's own node lead to the
    // control, while the camera does not.
    EXPECT_EQ(m_screen->FindTextControl(m_screen->GetRootNode(), "TextField"), text);
    EXPECT_EQ(m_screen->FindTextControl(text->GetNode(), "TextField"), text);
    EXPECT_EQ(m_screen->FindTextControl(m_screen->GetCamera(), "TextField"), nullptr);

    // Lines get their textures here, not when the control is made.
    m_screen->Appear();
    EXPECT_TRUE(text->IsVisible());
    EXPECT_EQ(text->GetLayout()->GetTotalLines(), 1u);
    EXPECT_STREQ(text->GetLayout()->GetLine(0), "Hello there");
    // The text fills one line, yet all three lines of the layout hold a texture: they are taken by
    // line count, not by text.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(m_lines[i]->getTexBase(), nullptr) << "line " << i << " holds a text texture";
    EXPECT_EQ(m_lines[3]->getTexBase(), nullptr) << "past the line count";

    m_screen->Disappear();
    EXPECT_FALSE(text->IsVisible());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_lines[i]->getTexBase(), nullptr) << "line " << i;
    // All four textures are free again: four more can be taken.
    std::vector<Zaviz::PTexture*> taken;
    // All four are taken before any is released. Released one by one, the same texture could pass
    // the check four times even if the others were lost.
    for (int i = 0; i < 4; ++i)
        taken.push_back(m_textures->Acquire(256, 32));
    for (Zaviz::PTexture* texture : taken) {
        EXPECT_NE(texture, nullptr);
        m_textures->Release(texture);
    }
}

TEST_F(KdUITextTest, TableTextsAreShownAsWrittenAndNoneIsNotApplied)
{
    KdUIText* score = AddText("ScoreField", "Score", 1, 1);
    m_screen->Appear();
    // "%%" is joined into one sign, but "$$" is not a pair to the layout and stays as it stands in
    // the table.
    EXPECT_STREQ(score->GetLayout()->GetLine(0), "100% $$Points$$");
    score->SetText("%s%n%d");
    EXPECT_STREQ(score->GetLayout()->GetLine(0), "%s%n%d");

    KdUIText* missing = AddText("MissingField", "NoSuchKey", 1, 1);
    EXPECT_STREQ(missing->GetText(), "NoSuchKey") << "a missing key shows itself";
    KdUIText* none = AddText("NoneField", "NONE", 1, 1);
    EXPECT_STREQ(none->GetText(), "-");
    // Puts a marker in the layout that a refresh would overwrite if it applied the control's text.
    // GetText still answers "-", so the text is known and just not passed on.
    none->GetLayout()->SetText("kept");
    none->RefreshText();
    EXPECT_STREQ(none->GetLayout()->GetLine(0), "kept") << "the NONE text is never applied";
    m_screen->Disappear();
}

TEST_F(KdUITextTest, ADejaVuTextDrawnThroughTheRasteriserLiesInsideItsBox)
{
    KdUIText* text = AddText("DrawnField", "Greeting", 1, 1);
    auto* font = Zaviz::createAndAddObject<Zaviz::PFont>(m_screen->GetDatabase(), "uiFont");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->setSize(32), 0) << "the fallback typeface, DejaVu Sans";
    // The font goes to the layout before Appear, so that the line is drawn with it when it takes
    // its texture.
    text->GetLayout()->SetFont(font);
    text->SetFontSize(200);
    m_screen->Appear();
    PTextKadris* line = m_lines[0];
    ASSERT_NE(line->getTexBase(), nullptr);
    EXPECT_GT(text->GetLayout()->MeasureWidth("Hello there", 0), 0.0f);

    Zaviz::PCameraNode* camera = m_screen->GetCamera();
    // The camera's matrix has to be up to date before prepare, which uses it to work out the
    // corners of the line.
    camera->updateViewProjection();
    ASSERT_TRUE(line->prepare(1, camera));
    const Vector4* corners = line->positions();
    ASSERT_NE(corners, nullptr);
    const uint32_t size = 128;
    // The limits start inside out, so the first corner replaces all four of them.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; ++i) {
        // The corners are in clip space. Dividing by w gives -1 to 1, which is scaled to pixels: 0
        // becomes 64 of 128. The y axis is turned over because it points up in clip space while
        // the box counts rows from the top, so 0.5 becomes 32.
        const float x = (corners[i].x / corners[i].w * 0.5f + 0.5f) * size;
        const float y = (0.5f - corners[i].y / corners[i].w * 0.5f) * size;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // A box without area would make the count of pixels inside it meaningless.
    ASSERT_GT(maxX - minX, 4.0f);
    ASSERT_GT(maxY - minY, 2.0f);

    // White corners leave the texture as the only source of brightness. Together with the black
    // clear colour, every bright pixel comes from the text.
    const Vector4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    // Must match the size used to turn the corners into pixels above, or box and image would not
    // line up.
    m_device.setViewport(0, 0, size, size);
    m_device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(m_device.beginScene(3));
    ASSERT_EQ(m_device.debugDrawColoredTextured(Zaviz::PPrimitiveType::kTriangleStrip, corners, white,
                                                line->texCoords(), line->getTexBase(), nullptr, 4),
              0);
    m_device.endScene();
    uint32_t width = 0, height = 0, pitch = 0;
    ASSERT_EQ(m_device.getFramebufferReadSize(width, height, pitch), 0);
    // The buffer is sized by the pitch, the bytes from one row to the next, which need not equal
    // three bytes times the width.
    std::vector<uint8_t> pixels(size_t(pitch) * height);
    ASSERT_EQ(m_device.readFramebuffer(pixels.data()), 0);
    uint32_t inside = 0;
    uint32_t outside = 0;
    // The image's rows come bottom first; the box counts rows from the top.
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            // Looks at the first of three bytes per pixel. Pixels up to half brightness count
            // neither as inside nor as outside, which leaves out the faint edges of the glyphs.
            if (pixels[size_t(row) * pitch + x * 3] <= 128)
                continue;
            // Pixel x covers the span from x to x + 1, and one more pixel is allowed on the far
            // side, so rounding at the box's edge does not count as outside.
            const bool in = x + 1 >= minX && x <= maxX + 1 && y + 1 >= minY && y <= maxY + 1;
            (in ? inside : outside) += 1;
        }
    }
    // Needed beside the check for zero outside, which a blank image would pass too.
    EXPECT_GT(inside, 20u);
    EXPECT_EQ(outside, 0u);
    m_screen->Disappear();

    // Words too wide for the font's glyph buffer never count as fitting,
    // however wide the line.
    KdTextLayout::Parameters wide = text->GetLayout()->GetParameters();
    // So wide that the line itself can't be what breaks the text.
    wide.width = 1e6f;
    // A layout without a render node still wraps and answers questions about its lines.
    KdTextLayout layout(nullptr, wide, font);
    const std::string word(300, 'm');
    // Joined, the two words are 601 characters. The blank between them is the one place to break,
    // so the result is a line for each word.
    layout.SetText((word + " " + word).c_str());
    EXPECT_EQ(layout.GetTotalLines(), 2u);
}

TEST_F(KdUITextTest, ATextNodeTemplateMakesTheControlOfItsNode)
{
    Zaviz::PRenderNode* node = nullptr;
    m_lines = qorvtest::MakeTextLines(m_screen->GetRootNode(), "TemplateNode", 4, &node);
    ASSERT_TRUE(SetColladaNodeName(node, "TextField"));
    TemplateValues values;
    // LineCount and FontResolution are left out on purpose of the checks below: the first is then
    // derived from Height and FontSize, the second taken from FontSize.
    values.texts = {{"Template", "TextNode"}, {"ObjectName", "TextField"}, {"TextID", "Greeting"},
                    {"AlignH", "Center"},     {"AlignV", "Bottom"},        {"FontName", "Default"}};
    values.ints = {{"FontSize", 30}, {"LineSpaceOffset", 4}};
    values.floats = {{"Width", 400.0f}, {"Height", 100.0f}};
    values.flags = {{"Shadow", true}};
    Zaviz::PUserAttributeList* list = MakeTemplate(m_screen->GetDatabase(), "TextNodeTemplate", values);
    auto* text = new KdUIText(m_screen, node, list);
    m_screen->AddControl(text);
    EXPECT_STREQ(text->GetName(), "TextField");
    EXPECT_STREQ(text->GetText(), "Hello there");
    EXPECT_EQ(text->GetFontSize(), 30);
    EXPECT_TRUE(text->HasShadow());
    const KdTextLayout::Parameters& parameters = text->GetLayout()->GetParameters();
    EXPECT_EQ(parameters.lineCount, 3u) << "Height 100 over FontSize 30 without LineCount";
    EXPECT_EQ(parameters.alignH, 1);
    EXPECT_EQ(parameters.alignV, KdTextLayout::kBottom);
    EXPECT_EQ(parameters.lineSpaceOffset, 4);
    EXPECT_EQ(parameters.fontResolution, 30) << "FontSize when FontResolution is missing";
    EXPECT_EQ(parameters.width, 400.0f);

    // A template without its FontSize, or with Width of another type, is
    // reported; what it lacks keeps its default.
    TemplateValues damaged = values;
    // Removes FontSize and LineSpaceOffset together. The next two lines drop the float Width and
    // put it back as a text.
    damaged.ints = {};
    damaged.floats = {{"Height", 100.0f}};
    damaged.texts.push_back({"Width", "wide"});
    KdUIText::Attributes attributes;
    // A false result does not mean that nothing was read: TextID is still filled in, while
    // FontSize and Width keep their zeros. A caller that ignores the result gets a partly filled
    // structure.
    EXPECT_FALSE(
        KdUIText::ReadAttributes(MakeTemplate(m_screen->GetDatabase(), "Damaged", damaged), attributes));
    EXPECT_EQ(attributes.fontSize, 0);
    EXPECT_EQ(attributes.width, 0.0f);
    EXPECT_EQ(attributes.textId, "Greeting");
    // A null list is reported in the same way as a damaged one.
    EXPECT_FALSE(KdUIText::ReadAttributes(nullptr, attributes));
}
