/*
 * Checks when a loading screen reports itself done, which animation it plays and which hints it
 * shows. Each test fills the fake services' table of animations, creates a type, selects it, shows
 * it and then steps frames by hand. CreateType asks the services for an interface, and the test
 * reaches that same object through services.created to end animations and read what was recorded.
 * Type 0 is built on "HLoad", type 1 on "ILogo" and type 2 on both. The table has to be filled
 * before CreateType, because the fake copies its list at that moment.
 */
#include "app/screens/CScreenLoad.h"

#include <set>

#include <gtest/gtest.h>

#include "app/screens/CScreenLoadType.h"
#include "app/screens/CScreenLoadTypeCombined.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdTextParser.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/framework/core/RecordingLog.h"

namespace {

class CScreenLoadTest : public ::testing::Test {
protected:
    // The hint table is registered statically and points into a HintTable that is gone by now, so
    // it is cleared here before the next test can show a panel.
    ~CScreenLoadTest() override { CScreenLoadInfoAnimation::SetHints(nullptr); }

    // Updates the screen (one 100 ms step each) count times.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            screen.Update();
    }
    CScreenLoadType* Type(int32_t index) { return static_cast<CScreenLoadType*>(screen.GetType(index)); }

    RecordingLog log;
    // Order matters from here on: the clock and the services exist before the screen that uses
    // them, and are destroyed after it.
    StepClock clock{100.0f};
    FakeLoadServices services;
    CScreenLoad screen;
};

TEST_F(CScreenLoadTest, SingleLoopingAnimationIsDoneAtOnce)
{
    services.screens["HLoad"] = {"Progress_Loop_0"};
    ASSERT_TRUE(screen.CreateType(0));
    screen.SetCurrentType(0);
    screen.Show();
    EXPECT_TRUE(screen.IsDone());
    FakeLoadUserInterface* ui = services.created["HLoad"];
    EXPECT_EQ(ui->playing, "Progress_Loop_0");
    EXPECT_TRUE(ui->looping);
    // 20 frames are 2000 ms. The fake never ends an animation by itself, so a second entry in
    // played could only come from the screen starting the loop again.
    Frames(20);
    EXPECT_EQ(ui->played.size(), 1u) << "the loop keeps playing";
    // Done and finished differ: the screen may be left at once, while its type goes on looping.
    EXPECT_FALSE(Type(0)->IsFinished());
}

TEST_F(CScreenLoadTest, ProgressAnimationsPlayInTurnAndOnlySkippableOnesAreSkipped)
{
    struct Case {
        const char* label;
        bool skipAllowed;
        bool validation;
        // Only the sign is read: above zero the first animation must be gone after the three
        // frames below, otherwise it must still play until the test ends it.
        int framesForFirst;
    };
    const Case cases[] = {
        {"skip allowed and pressed", true, true, 1},
        {"pressed without skip allowed", false, true, -1},
        {"skip allowed, nothing pressed", true, false, -1},
    };
    services.screens["HLoad"] = {"Progress_NoLoopSkip_0", "Progress_NoLoopNoSkip_1"};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        ASSERT_TRUE(screen.CreateType(0));
        // Looked up again for each case, since every creation replaces the entry under its name.
        FakeLoadUserInterface* ui = services.created["HLoad"];
        screen.SetCurrentType(0);
        screen.SetSkipAllowed(0, test.skipAllowed);
        services.validation = test.validation;
        screen.Show();
        EXPECT_FALSE(screen.IsDone());
        Frames(3);
        if (test.framesForFirst > 0) {
            EXPECT_EQ(ui->playing, "Progress_NoLoopNoSkip_1");
        } else {
            EXPECT_EQ(ui->playing, "Progress_NoLoopSkip_0");
            // One frame is enough to see the end and start the next animation. PlayAnimation
            // clears the flag again, so a single finish cannot end both.
            ui->finished = true;
            Frames(1);
            EXPECT_EQ(ui->playing, "Progress_NoLoopNoSkip_1");
        }
        // The last one never skips: it plays to its end.
        Frames(5);
        // In the first case the button still counts as pressed here, which shows that the press is
        // ignored and not merely absent.
        EXPECT_FALSE(screen.IsDone());
        ui->finished = true;
        Frames(1);
        EXPECT_TRUE(screen.IsDone());
        // The index stays on the last animation once all have played; it does not run past the
        // end.
        EXPECT_EQ(Type(0)->GetProgressIndex(), 1);
        screen.Hide();
        services.validation = false;
    }
}

TEST_F(CScreenLoadTest, ScreensWithoutProgressAnimationsAreDone)
{
    struct Case {
        const char* label;
        int32_t setSize;
        bool loads;
    };
    const Case cases[] = {
        {"no animation set", -1, true},
        {"empty set", 0, true},
        {"interface that cannot load", 2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        services.setSizes["ILogo"] = test.setSize;
        services.screens["ILogo"] = {};
        // Read while the interface is made, so it has to be set before CreateType.
        services.failing = !test.loads;
        bool made = screen.CreateType(1);
        EXPECT_EQ(made, test.loads);
        // In the last case index 1 held a valid type from the case before; a failed creation must
        // not leave that one in place.
        EXPECT_EQ(screen.IsTypeValid(1), test.loads);
        screen.SetCurrentType(1);
        screen.Show();
        // A type that failed to load can still be selected and shown, and counts as done, so
        // whoever waits for the screen is not held up.
        EXPECT_TRUE(screen.IsDone());
        screen.Hide();
    }
}

TEST_F(CScreenLoadTest, CombinedShowsTheLogosThenTheLoadingScreen)
{
    services.screens["ILogo"] = {"Progress_NoLoopNoSkip_0"};
    services.screens["HLoad"] = {"Progress_Loop_0"};
    ASSERT_TRUE(screen.CreateType(2));
    EXPECT_TRUE(screen.IsTypeValid(2));
    FakeLoadUserInterface* logo = services.created["ILogo"];
    FakeLoadUserInterface* load = services.created["HLoad"];
    screen.SetCurrentType(2);

    screen.Show();
    EXPECT_TRUE(logo->shown);
    EXPECT_FALSE(load->shown);
    EXPECT_FALSE(screen.IsDone());
    Frames(3);
    EXPECT_FALSE(load->shown);
    logo->finished = true;
    // Within two frames the combined type notices the end, hides the logos and shows the loading
    // screen, whose looping animation makes the whole done at once.
    Frames(2);
    EXPECT_FALSE(logo->shown);
    EXPECT_TRUE(load->shown);
    EXPECT_TRUE(screen.IsDone());
    screen.Hide();
    EXPECT_FALSE(load->shown);

    // Hidden while the logos play: the loading screen never appears.
    int loadShows = load->shows;
    // Showing again restarts the logo animation, which resets the finished flag left over from the
    // first round.
    screen.Show();
    Frames(2);
    screen.Hide();
    logo->finished = true;
    Frames(3);
    EXPECT_FALSE(logo->shown);
    // The number of shows is compared because a short appearance, already hidden again, would
    // leave the shown flag false.
    EXPECT_EQ(load->shows, loadShows);
    EXPECT_EQ(static_cast<CScreenLoadTypeCombined*>(screen.GetType(2))->GetCurrentPart(), nullptr);
}

// A hint table of rows "hint0" .. in column 1.
class HintTable {
public:
    explicit HintTable(int rows)
    {
        // The first line is a heading. Two rows give "Id\tText", "id0\thint0" and "id1\thint1",
        // each ended by \r\n; zero rows leave the heading alone.
        text = "Id\tText\r\n";
        for (int i = 0; i < rows; ++i)
            text += "id" + std::to_string(i) + "\thint" + std::to_string(i) + "\r\n";
        parser.Parse(text.data(), static_cast<uint32_t>(text.size()), true);
        // Registers the address of a member, so this object must outlive every use of the hints,
        // up to the next SetHints.
        CScreenLoadInfoAnimation::SetHints(&parser);
    }
    // Declared before the parser that was given its bytes, and therefore destroyed after it.
    std::string text;
    KdTextParser parser;
};

TEST_F(CScreenLoadTest, HintPanelShowsDistinctHintsOnItsTimelineThenRests)
{
    struct Case {
        const char* label;
        int rows;
        int shown;
    };
    const Case cases[] = {
        {"a long table gives five", 12, 5}, {"a short one what it has", 3, 3}, {"none", 0, 0}};
    services.screens["HLoad"] = {"Progress_Loop_0"};
    // A fixed seed makes the choice of hints the same in every run. It is set once, so the cases
    // draw on from each other.
    SeedRandom(7);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        HintTable table(test.rows);
        ASSERT_TRUE(screen.CreateType(0));
        FakeLoadUserInterface* ui = services.created["HLoad"];
        screen.SetCurrentType(0);
        screen.SetInfoEnabled(true);
        screen.Show();
        const CScreenLoadInfoAnimation* panel = Type(0)->GetInfoPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetChosenCount(), test.shown);

        // Each hint: 2000 invisible, 500 appearing, 5000 shown, 500 leaving.
        std::vector<std::string>& texts = ui->texts["InfoText"];
        // 100 ms a frame: 80 frames a hint.
        for (int hint = 0; hint < test.shown; ++hint) {
            // The frames of one hint add up to 19 + 1 + 2 + 3 + 50 + 2 + 3 = 80, so each pass
            // starts exactly where the last hint ended.
            Frames(19);
            EXPECT_EQ(texts.size(), static_cast<size_t>(hint)) << "still invisible";
            EXPECT_FLOAT_EQ(ui->nodes["InfoRoot"][1], -100.0f);
            Frames(1);
            ASSERT_EQ(texts.size(), static_cast<size_t>(hint + 1)) << "appears at 2000 ms";
            Frames(2);
            // 200 of 500 ms is 0.4 of the way from -100 to 100: -100 + 0.4 * 200 = -20. On the way
            // out the same share gives 100 - 80 = 20.
            EXPECT_NEAR(ui->nodes["InfoRoot"][1], -20.0f, 1e-3f) << "0.4 of the way in";
            Frames(3);
            EXPECT_FLOAT_EQ(ui->nodes["InfoRoot"][1], 100.0f);
            Frames(50);
            Frames(2);
            EXPECT_NEAR(ui->nodes["InfoRoot"][1], 20.0f, 1e-3f) << "0.4 of the way out";
            Frames(3);
            EXPECT_FLOAT_EQ(ui->nodes["InfoRoot"][1], -100.0f);
        }
        EXPECT_TRUE(panel->IsIdle());
        std::set<std::string> distinct(texts.begin(), texts.end());
        EXPECT_EQ(distinct.size(), static_cast<size_t>(test.shown));
        // 10 seconds, longer than the 8 a whole hint takes, so a further hint would have set its
        // text by now.
        Frames(100);
        EXPECT_EQ(texts.size(), static_cast<size_t>(test.shown)) << "the panel rests";

        screen.Hide();
        EXPECT_FALSE(ui->textEnabled["InfoText"]);
        EXPECT_FLOAT_EQ(ui->nodes["InfoRoot"][1], -100.0f);
    }
}

} // namespace
