#include "app/screens/CFadeRendererZaviz.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens/CFade.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "tests/app/screens/ScreenTestSupport.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

// Every pixel of the framebuffer, red, green and blue.
std::vector<uint8_t> Pixels(Zaviz::PRecordingRenderInterface& device)
{
    uint32_t width = 0, height = 0, pitch = 0;
    EXPECT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    std::vector<uint8_t> pixels(size_t(pitch) * height);
    EXPECT_EQ(device.readFramebuffer(pixels.data()), 0);
    return pixels;
}

} // namespace

TEST(CFadeRendererZaviz, TheFadeIsAFullScreenQuadWhoseAlphaFollowsTheFade)
{
    StepClock clock(100.0f);
    Zaviz::PRecordingRenderInterface device(8, 6);
    CFadeRendererZaviz renderer(&device);
    CFade::SetRenderer(&renderer);
    CFade fade;
    // A black fade-in of a second over a white frame.
    fade.PrepareFadeIn(false, 1000.0f, kBlack);
    fade.Start();
    struct Step {
        int frames;    // updates before the frame is drawn
        uint8_t level; // every pixel's red, green and blue
    };
    const Step steps[] = {{0, 0}, {5, 128}, {5, 255}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frames);
        for (int frame = 0; frame < step.frames; ++frame)
            fade.Update();
        device.setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        device.clear(Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth);
        const size_t callsBefore = device.GetCalls().size();
        fade.Render();
        const std::vector<std::string> calls(device.GetCalls().begin() + callsBefore,
                                             device.GetCalls().end());
        // The depth goes first, then one quad of four corners.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front().rfind("clear", 0), 0u) << calls.front();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "debugDrawColored 7 4"), 1);
        for (uint8_t value : Pixels(device))
            ASSERT_NEAR(value, step.level, 2);
    }

    // A stopped fade draws nothing.
    fade.Stop();
    const size_t callsBefore = device.GetCalls().size();
    fade.Render();
    EXPECT_EQ(device.GetCalls().size(), callsBefore);
    CFade::SetRenderer(nullptr);
}
