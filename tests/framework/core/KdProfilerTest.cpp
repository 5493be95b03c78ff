/*
 * Drives the profiler with a hand-moved clock and a recording canvas, then compares what would be
 * drawn with exact numbers. A test calls Setup, opens a frame, moves s_now between the begin and
 * end of each section, and renders. The canvas keeps the order of the calls and the vertices of
 * the latest draw. Horizontal positions are the seconds since the frame began times the units per
 * second given to Setup.
 */
#include "framework/core/KdProfiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Records the profiler's calls, with the vertices of each draw.
class RecordingCanvas : public KdProfilerCanvas {
public:
    void ClearDepth() override { calls.push_back("clear depth"); }
    void SetBlending(bool enable) override { calls.push_back(enable ? "blend on" : "blend off"); }
    // Copies both arrays, so the tests can read them after Render has returned. A second draw
    // replaces the vertices of the first, while calls keeps growing until a test clears it.
    void DrawColouredQuads(const Vector4* positions, const Vector4* colours, uint32_t count,
                           const Matrix4& placement) override
    {
        calls.push_back("quads " + std::to_string(count));
        drawnPositions.assign(positions, positions + count);
        drawnColours.assign(colours, colours + count);
        drawnTransform = placement;
    }
    std::vector<std::string> calls;
    std::vector<Vector4> drawnPositions;
    std::vector<Vector4> drawnColours;
    Matrix4 drawnTransform{};
};

// A clock the test moves by hand.
double s_now = 0.0;
double ManualTime()
{
    return s_now;
}

class ProfilerFixture : public testing::Test {
protected:
    // The singleton is created before s_now is set to 10, so its constructor may see the time the
    // previous test left. The tests measure from BeginFrame, which runs later.
    ProfilerFixture() : profiler(*KdCreateSingleton<KdProfiler>(ManualTime)) { s_now = 10.0; }
    ~ProfilerFixture() override { KdDestroySingleton<KdProfiler>(); }
    KdProfiler& profiler;
    RecordingCanvas device;
};

// Uses EXPECT, not ASSERT, so that one run reports each wrong component along with the label of
// its vertex.
void ExpectVector(const Vector4& v, float x, float y, float z, float w, const char* label)
{
    EXPECT_FLOAT_EQ(v.x, x) << label;
    EXPECT_FLOAT_EQ(v.y, y) << label;
    EXPECT_FLOAT_EQ(v.z, z) << label;
    EXPECT_FLOAT_EQ(v.w, w) << label;
}
} // namespace

TEST_F(ProfilerFixture, AFrameWithoutSectionsOnlyClearsDepth)
{
    profiler.Setup(0.044444446f, 60.0f, -0.9f, 0.85555553f, 0.5f);
    profiler.BeginFrame();
    profiler.EndFrame();
    // Depth is cleared even when there is nothing to draw, and blending is left untouched although
    // alpha is 0.5.
    profiler.Render(device);
    EXPECT_EQ(device.calls, std::vector<std::string>{"clear depth"});
}

TEST_F(ProfilerFixture, SectionsBecomeQuadsPlacedByTheSetup)
{
    profiler.Setup(0.044444446f, 60.0f, -0.9f, 0.85555553f, 1.0f);
    EXPECT_TRUE(profiler.IsConfigured());
    profiler.BeginFrame();
    EXPECT_TRUE(profiler.IsInFrame());
    s_now = 10.005;
    profiler.BeginSection("Animate", Vector4::constructXYZW(1.0f, 0.5f, 0.25f, 0.1f));
    s_now = 10.02;
    profiler.EndSection();
    profiler.BeginSection("AVeryLongSectionName", Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f));
    s_now = 10.03;
    profiler.EndSection();
    profiler.EndFrame();
    EXPECT_FALSE(profiler.IsInFrame());
    profiler.Render(device);

    // Two sections of four corners each go out in a single draw of 8 vertices.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"clear depth", "quads 8"}))
        << "alpha 1 draws without blending";
    ASSERT_EQ(device.drawnPositions.size(), 8u);
    // Section 0 spans 0.005 s to 0.02 s at 60 units a second.
    ExpectVector(device.drawnPositions[0], 0.3f, 0.0f, 0.0f, 1.0f, "corner (x0, 0)");
    // At 60 units a second the section begins at 0.005 × 60 = 0.3 and ends at 0.02 × 60 = 1.2.
    ExpectVector(device.drawnPositions[1], 1.2f, 0.0f, 0.0f, 1.0f, "corner (x1, 0)");
    ExpectVector(device.drawnPositions[2], 1.2f, 0.044444446f, 0.0f, 1.0f, "corner (x1, h)");
    ExpectVector(device.drawnPositions[3], 0.3f, 0.044444446f, 0.0f, 1.0f, "corner (x0, h)");
    ExpectVector(device.drawnPositions[4], 1.2f, 0.0f, 0.0f, 1.0f, "next section starts where it began");
    // The section was given alpha 0.1, yet 1.0 from Setup is expected; only red, green and blue
    // come from the section.
    ExpectVector(device.drawnColours[0], 1.0f, 0.5f, 0.25f, 1.0f, "colour takes the profiler's alpha");
    // The screen position is in the translation column of the matrix, so the vertices themselves
    // stay relative to the start of the bars.
    ExpectVector(device.drawnTransform.getCol3(), -0.9f, 0.85555553f, 0.0f, 1.0f, "placement");
    EXPECT_NEAR(profiler.GetSectionTime(0), 0.015, 1e-9);
    EXPECT_STREQ(profiler.GetSectionName(0), "Animate");
    EXPECT_STREQ(profiler.GetSectionName(1), "AVeryLongSectio") << "cut to 15 characters";
}

TEST_F(ProfilerFixture, BlendingWrapsTheDrawAndTheSeventeenthSectionIsIgnored)
{
    profiler.Setup(0.05f, 60.0f, 0.0f, 0.0f, 0.5f);
    profiler.BeginFrame();
    // The seventeenth pass, index 16, goes beyond what the profiler stores. Its begin and end must
    // both be ignored.
    for (int section = 0; section < 17; ++section) {
        profiler.BeginSection(section == 16 ? "Extra" : "Step",
                              Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f));
        s_now += 0.001;
        profiler.EndSection();
    }
    profiler.EndSection(); // an end without a begin records nothing
    EXPECT_EQ(profiler.GetCount(), 16u);
    // The frame is still open here, and the sections already ended are drawn: 16 × 4 = 64
    // vertices.
    profiler.Render(device);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"clear depth", "blend on", "quads 64", "blend off"}));
    EXPECT_FLOAT_EQ(device.drawnColours[0].w, 0.5f);

    // Emptied so that the last comparison sees only the calls of the second Render.
    device.calls.clear();
    profiler.BeginFrame();
    EXPECT_EQ(profiler.GetCount(), 0u) << "a new frame starts empty";
    profiler.Render(device);
    EXPECT_EQ(device.calls, std::vector<std::string>{"clear depth"});
}

TEST_F(ProfilerFixture, BarsOfQuickSectionsStayWideEnoughToSeeAndDoNotOverlap)
{
    profiler.Setup(0.05f, 60.0f, 0.0f, 0.0f, 1.0f);
    profiler.BeginFrame();
    profiler.BeginSection("Animate", Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f));
    // One microsecond is 0.000001 × 60 = 0.00006 units, so the width checked below comes from the
    // minimum and not from the time.
    s_now += 0.000001;
    profiler.EndSection();
    profiler.BeginSection("Render", Vector4::constructXYZW(1.0f, 0.5f, 0.0f, 1.0f));
    s_now += 0.000001;
    profiler.EndSection();
    profiler.EndFrame();
    profiler.Render(device);
    ASSERT_EQ(device.drawnPositions.size(), 8u);
    EXPECT_FLOAT_EQ(device.drawnPositions[1].x - device.drawnPositions[0].x, KdProfiler::kMinimumBarWidth);
    EXPECT_FLOAT_EQ(device.drawnPositions[4].x, device.drawnPositions[1].x)
        << "the second starts where the first ends";
    EXPECT_FLOAT_EQ(device.drawnPositions[5].x - device.drawnPositions[4].x, KdProfiler::kMinimumBarWidth);
}

TEST_F(ProfilerFixture, BarsOfASlowFrameStayOnTheScreenEachStillSeen)
{
    // Placed at x = -0.9, the screen's right edge is 1.9 units along the bars.
    profiler.Setup(0.05f, 60.0f, -0.9f, 0.0f, 1.0f);
    profiler.BeginFrame();
    s_now += 0.05; // 3 units in: past the edge already
    profiler.BeginSection("Animate", Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f));
    // Unclamped, the bars would run from 3 to 6 and from 6 to 9 units, both wholly beyond the edge
    // at 1 - (-0.9) = 1.9.
    s_now += 0.05;
    profiler.EndSection();
    profiler.BeginSection("Render", Vector4::constructXYZW(1.0f, 0.5f, 0.0f, 1.0f));
    s_now += 0.05;
    profiler.EndSection();
    profiler.EndFrame();
    profiler.Render(device);
    ASSERT_EQ(device.drawnPositions.size(), 8u);
    const float right = 1.9f;
    for (size_t corner = 0; corner < 8; ++corner)
        EXPECT_LE(device.drawnPositions[corner].x, right + 1e-6f) << corner;
    // Each bar keeps at least the narrowest width that the next does not cover.
    EXPECT_GE(device.drawnPositions[4].x - device.drawnPositions[0].x, KdProfiler::kMinimumBarWidth - 1e-6f);
    // Together with the limit on the right, this forces the first bar to start at least two
    // minimum widths before the edge.
    EXPECT_GE(device.drawnPositions[5].x - device.drawnPositions[4].x, KdProfiler::kMinimumBarWidth - 1e-6f);
}
