// The frame profiler's bars drawn through the Direct3D back end, as a run
// with the profiler on draws them: read back as pixels.
#include "framework/core/KdProfiler.h"

#include "app/render/CProfilerCanvas.h"

#include <vector>

#include "tests/engine/d3d9/D3DBufferFixture.h"

// This file's own names, apart from those of the files built with it.
namespace kdprofilerbarstest {

using namespace Zaviz;

namespace {

// A clock the test sets, so that each section spans a known stretch of the
// bar display.
double s_now = 0.0;
double TestClock()
{
    return s_now;
}

class ProfilerBars : public D3DBufferTest {
protected:
    // Pixel (x, y) from the top-left: red, green, blue.
    std::vector<uint8_t> PixelAt(uint32_t x, uint32_t y)
    {
        std::vector<uint8_t> rows(kWidth * kHeight * 3);
        EXPECT_EQ(renderInterface->readFramebuffer(rows.data()), P_OK);
        const uint8_t* p = &rows[((kHeight - 1 - y) * kWidth + x) * 3];
        return {p[0], p[1], p[2]};
    }

    // One frame of two sections: the first from 0.25 s to 0.5 s, the second
    // from 0.75 s to 1 s.
    void RecordFrame(KdProfiler& profiler)
    {
        s_now = 0.0;
        profiler.BeginFrame();
        s_now = 0.25;
        profiler.BeginSection("Animate", Vector4::constructXYZW(1, 0, 0, 1));
        s_now = 0.5;
        profiler.EndSection();
        s_now = 0.75;
        profiler.BeginSection("Render", Vector4::constructXYZW(0, 1, 0, 1));
        s_now = 1.0;
        profiler.EndSection();
        profiler.EndFrame();
    }
};

TEST_F(ProfilerBars, BarsAreDrawnInTheirColoursFromTheFirstSceneWithoutAViewportOfTheirOwn)
{
    Start();
    const struct {
        float alpha;
        std::vector<uint8_t> first, gap, second;
    } cases[] = {
        // Opaque bars over a white frame.
        {1.0f, {255, 0, 0}, {255, 255, 255}, {0, 255, 0}},
        // Half-transparent bars blend with it.
        {0.5f, {255, 128, 128}, {255, 255, 255}, {128, 255, 128}},
    };
    for (const auto& c : cases) {
        KdProfiler profiler(&TestClock);
        // Time scale 2: a second of frame spans the whole width; placed at
        // the left edge and the bottom, two units high. The first bar covers
        // the second quarter of the width, the second the last quarter.
        profiler.Setup(2.0f, 2.0f, -1.0f, -1.0f, c.alpha);
        RecordFrame(profiler);
        ASSERT_EQ(profiler.GetCount(), 2u);
        // As the application draws a frame: the clear of the scene, nothing
        // set up by hand in between.
        renderInterface->setClearColor(1, 1, 1, 1);
        ASSERT_TRUE(
            renderInterface->beginScene(PRenderInterface::kClearColour | PRenderInterface::kClearDepth));
        CProfilerCanvas canvas(*renderInterface);
        profiler.Render(canvas);
        EXPECT_TRUE(renderInterface->endScene());
        for (uint32_t y : {0u, kHeight - 1}) {
            EXPECT_EQ(PixelAt(0, y), (std::vector<uint8_t>{255, 255, 255})) << "before the first section";
            EXPECT_EQ(PixelAt(kWidth / 4 + 1, y), c.first) << c.alpha;
            EXPECT_EQ(PixelAt(kWidth / 2 + 1, y), c.gap) << c.alpha;
            EXPECT_EQ(PixelAt(kWidth - 1, y), c.second) << c.alpha;
        }
    }
}

} // namespace

} // namespace kdprofilerbarstest
