/*
 * Runs CFade on a clock that steps 100 ms a frame and checks its alpha, its states and what
 * reaches the renderer. The fixture's renderer registers itself with CFade and records what it is
 * given, which tells a fade that merely advanced from one that was also drawn. A test prepares a
 * fade, starts it unless the unstarted state is the point, then runs frames.
 */
#include "app/screens/CFade.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/screens/CFadeRenderer.h"
#include "tests/app/screens/ScreenTestSupport.h"

// This file's own names, apart from those of the files built with it.
namespace cfadetest {

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

struct CountingRenderer : CFadeRenderer {
    CountingRenderer() { CFade::SetRenderer(this); }
    ~CountingRenderer() override { CFade::SetRenderer(nullptr); }
    void DrawFade(const float colour[4], float alpha) override
    {
        ++draws;
        lastAlpha = alpha;
        lastColour.assign(colour, colour + 4);
    }
    int draws = 0;
    float lastAlpha = -1.0f;
    std::vector<float> lastColour;
};

class CFadeTest : public ::testing::Test {
protected:
    // Updates before rendering, so a draw shows the alpha of its own frame.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            fade.Update();
            fade.Render();
        }
    }
    StepClock clock{100.0f};
    CountingRenderer renderer;
    // Declared after the renderer, so it is destroyed first, while the renderer is still
    // registered.
    CFade fade;
};

TEST_F(CFadeTest, AlphaFollowsTheTimerOfTheFade)
{
    struct Case {
        const char* label;
        bool fadeIn;
        float duration;
        int frames;
        float alpha;
        bool fading;
    };
    // A fade-in's alpha is 1 - elapsed / duration, a fade-out's is elapsed / duration: five frames
    // are 500 of 1000 ms, 0.5 either way. Fourteen frames overrun the end, and alpha holds at 1.
    const Case cases[] = {
        {"fade-out of -1 is black at once", false, -1.0f, 0, 1.0f, false},
        {"fade-in of -1 is clear at once", true, -1.0f, 0, 0.0f, false},
        {"duration 0 is immediate too", false, 0.0f, 0, 1.0f, false},
        {"fade-in starts opaque", true, 1000.0f, 0, 1.0f, true},
        {"fade-in half way at 500 of 1000 ms", true, 1000.0f, 5, 0.5f, true},
        {"fade-in done at 1000 ms", true, 1000.0f, 10, 0.0f, false},
        {"fade-out half way", false, 1000.0f, 5, 0.5f, true},
        {"fade-out keeps its final alpha", false, 1000.0f, 14, 1.0f, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        if (test.fadeIn)
            fade.PrepareFadeIn(false, test.duration, kBlack);
        else
            fade.PrepareFadeOut(test.duration, kBlack);
        fade.Start();
        Frames(test.frames);
        EXPECT_TRUE(fade.IsActive());
        EXPECT_NEAR(fade.GetScreen().GetAlpha(), test.alpha, 1e-4f);
        EXPECT_EQ(fade.IsFading(), test.fading);
        EXPECT_EQ(fade.IsFadedOut(), !test.fadeIn && !test.fading);
        fade.Stop();
        EXPECT_FALSE(fade.IsActive());
        EXPECT_FALSE(fade.IsFading());
    }
}

TEST_F(CFadeTest, DisabledRenderingStillUpdatesTheFade)
{
    const float red[3] = {1.0f, 0.0f, 0.0f};
    fade.PrepareFadeOut(1000.0f, red);
    fade.Start();
    fade.SetRenderEnabled(false);
    Frames(5);
    EXPECT_EQ(renderer.draws, 0);
    EXPECT_NEAR(fade.GetScreen().GetAlpha(), 0.5f, 1e-4f);
    fade.SetRenderEnabled(true);
    // The sixth update makes 600 of 1000 ms, so 0.6 proves that time ran on while drawing was off.
    Frames(1);
    EXPECT_EQ(renderer.draws, 1);
    EXPECT_NEAR(renderer.lastAlpha, 0.6f, 1e-4f);
    EXPECT_EQ(renderer.lastColour, (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));

    // An inactive fade is neither updated nor drawn.
    fade.Stop();
    Frames(3);
    EXPECT_EQ(renderer.draws, 1);
}

TEST_F(CFadeTest, PreparedFadeInMayStartTheScreenWithoutActivatingIt)
{
    fade.PrepareFadeIn(true, 1000.0f, kBlack);
    EXPECT_FALSE(fade.IsActive());
    EXPECT_TRUE(fade.IsFading());
    // A moving fade-in would have dropped to 0.7 after these three frames.
    Frames(3);
    // Not active: the screen does not move.
    EXPECT_NEAR(fade.GetScreen().GetAlpha(), 1.0f, 1e-4f);
}

} // namespace

} // namespace cfadetest
