/*
 * Draws one letter with the debug font into a recording device of 96 x 64 pixels and compares the
 * result with the font image the texture was made from. The renderer must have its resources
 * before FWDebugText draws, and the engine must be initialised before either. Pixels are compared
 * as text, so a failure prints both pictures.
 */
#include "app/debug/PApplicationDebugFontRenderer.h"

#include "app/application/PApplicationEngine.h"
#include "app/debug/FWDebugText.h"
#include "engine/core/database/PDatabase.h"
#include "engine/render/PApplicationRenderHooks.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The pixels of a rectangle as text: '#' white, '.' black, '?' other.
std::string Picture(const Zaviz::PRecordingRenderInterface& device, uint32_t left, uint32_t top,
                    uint32_t width, uint32_t height)
{
    // Rows end in a line break, so two pictures match only if their shapes do. A '?' marks a
    // blended or coloured pixel.
    std::string picture;
    for (uint32_t y = top; y < top + height; ++y) {
        for (uint32_t x = left; x < left + width; ++x) {
            const uint8_t* pixel = device.GetPixel(x, y);
            const bool white = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
            const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
            picture += white ? '#' : black ? '.' : '?';
        }
        picture += '\n';
    }
    return picture;
}

} // namespace

TEST(PApplicationDebugFontRenderer, DrawsTheDebugTextWithTheFontImageInItsTexture)
{
    PApplicationEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    {
        // The inner scope destroys the renderer and the device before the engine is terminated
        // below.
        Zaviz::PRecordingRenderInterface device(96, 64);
        device.initialize(nullptr);
        // A black background makes untouched pixels read as '.', which the comparisons below rely
        // on.
        device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device.clear(Zaviz::PRenderInterface::kClearColour);
        PApplicationDebugFontRenderer renderer;
        renderer.CreateResources(&device, 96, 64);
        EXPECT_TRUE(renderer.IsEnabled());
        EXPECT_EQ(Zaviz::getDebugTextScreenWidth(), 96);
        EXPECT_EQ(Zaviz::getDebugTextScreenHeight(), 64);

        // "consoleTexture": 128 x 128 four-byte texels without mip levels,
        // each byte of the font image in all four channels.
        Zaviz::PTexture* texture = renderer.GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->getName(), "consoleTexture");
        EXPECT_EQ(texture->getWidth(), 128u);
        EXPECT_EQ(texture->getHeight(), 128u);
        EXPECT_EQ(texture->getTexelFormat(), Zaviz::PTexelFormat::kU8x4);
        EXPECT_EQ(texture->getNumberMipMapLevels(), 0u);
        const uint8_t* texels = static_cast<const uint8_t*>(texture->getImageData(0, 0));
        const uint8_t* image = Zaviz::getDebugFontImage();
        // ASSERT stops at the first wrong byte; otherwise a bad texture could report 65536
        // failures.
        for (uint32_t i = 0; i < 128 * 128; ++i)
            for (uint32_t channel = 0; channel < 4; ++channel)
                ASSERT_EQ(texels[i * 4 + channel], image[i]) << "texel " << i;

        // "A" at the cursor's origin lands inside the margins, at (40, 40):
        // its pixels are the glyph's cell, ink white, the rest untouched.
        FWDebugText::Create();
        FWDebugText::SetArea(96, 64);
        FWDebugText::SetCursor(0.0f, 0.0f);
        FWDebugText::DrawText("A", 1);
        std::string expected;
        // The cell of "A" is 8 x 9 texels, from column 8 and row 19 of the 128-wide image. It runs
        // from byte 19 * 128 + 8 = 2440 to byte 27 * 128 + 15 = 3471, and a byte other than zero
        // is ink.
        for (uint32_t y = 0; y < 9; ++y) {
            for (uint32_t x = 0; x < 8; ++x)
                expected += image[(19 + y) * 128 + 8 + x] ? '#' : '.';
            expected += '\n';
        }
        // Without ink in the expected cell, a device that drew nothing would pass the next check.
        EXPECT_NE(expected.find('#'), std::string::npos);
        EXPECT_EQ(Picture(device, 40, 40, 8, 9), expected);
        // Nothing else of the frame changed.
        const std::string frame = Picture(device, 0, 0, 96, 64);
        // The cell already matches, so an equal count of white pixels in the whole frame means
        // there is none outside it. With no '?' either, the rest is black.
        EXPECT_EQ(std::count(frame.begin(), frame.end(), '#'),
                  std::count(expected.begin(), expected.end(), '#'));
        EXPECT_EQ(frame.find('?'), std::string::npos);
        FWDebugText::Release();

        // Releasing the resources takes the texture's database away.
        const uint32_t databases = Zaviz::PDatabase::getDatabaseCount();
        renderer.ReleaseResources();
        EXPECT_EQ(renderer.GetTexture(), nullptr);
        EXPECT_FALSE(renderer.IsEnabled());
        EXPECT_EQ(Zaviz::PDatabase::getDatabaseCount(), databases - 1);
    }
    engine.releaseAllApplicationHolds();
    engine.unloadAllDatabases();
    engine.terminate();
}
