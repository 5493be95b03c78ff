#include "engine/render/PRecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PRecordingRenderInterface, RecordsCallsAndClearsItsColourBuffer)
{
    Zaviz::PRecordingRenderInterface device(2, 2);
    device.setClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(device.beginScene(3));
    EXPECT_TRUE(device.endScene());
    EXPECT_EQ(device.GetCalls(),
              (std::vector<std::string>{"setClearColor 1.000 0.500 0.000 1.000", "beginScene 3", "clear 3", "endScene"}));
    EXPECT_EQ(device.CountCalls("clear"), 1);
    EXPECT_EQ(device.CountCalls("setClear"), 0);  // whole names only
    const uint8_t* pixel = device.GetPixel(1, 1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 127);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(device.GetPixel(2, 0), nullptr);
}

TEST(PRecordingRenderInterface, FramebufferRowsComeBottomFirstAndFailuresCanBeInjected)
{
    Zaviz::PRecordingRenderInterface device(1, 2);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    EXPECT_EQ(pitch, 3u);
    device.setViewport(0, 0, 3, 1);
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(pitch, 9u);
    device.FailOperation("readFramebuffer");
    std::vector<uint8_t> pixels(9);
    EXPECT_EQ(device.readFramebuffer(pixels.data()), 9);
    EXPECT_EQ(device.debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveTriangles, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, 6),
              1);
}
