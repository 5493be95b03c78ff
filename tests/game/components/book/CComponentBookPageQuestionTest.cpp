// A question page on written HUDs: the slide clips played on the page, the
// question and the timer, the question's line and its cut, the countdown's
// closing sound below a fifth of its time, its end finishing the page, its
// freeze while the page is finished, held back or its owner finishing, and
// the letters that show no timer.
#include "game/components/book/CComponentBookPageQuestion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/book/BookFixture.h"

namespace {

class TestQuestion : public CComponentBookPageQuestion {
public:
    TestQuestion() { SetName("TestQuestion"); }
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kNone);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    int32_t GetType() const override { return 0; }
    void Start() override
    {
        CComponentBookPageQuestion::Start();
        EnterSlideInState();
    }
    bool CanTimerRun() const override { return timerMayRun; }
    void PlayPageAnimation(const char* name) override
    {
        played.push_back(name);
        CComponentBookPageQuestion::PlayPageAnimation(name);
    }
    bool InMain() const { return IsInMainState(); }
    bool InClosing() const { return IsInClosingState(); }

    bool timerMayRun = true;
    std::vector<std::string> played;
};

// The clip an object plays, without its root's prefix ("" for none).
std::string Clip(const KdAnimatedObject* object)
{
    const Zaviz::PAnimation* clip = object ? object->GetCurrentAnimation() : nullptr;
    if (!clip)
        return "";
    const std::string name = clip->getName();
    return name.substr(name.find('_') + 1);
}

class CComponentBookPageQuestionTest : public qorvtest::BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        WriteDialogs("Quiz", {{"Quiz_Anna_0_01", "Who was at the mill?"}, {"Quiz_Anna_0_02", "Nobody."}});
        m_manager->LoadInterfaces();
        ASSERT_TRUE(m_hud.Load(KdLoader::DefaultLoadOptions));
        m_page.SetHud(&m_hud);
        // An owner that runs: a context not yet started wants to finish.
        m_owner.SetFinishedWanted(false);
        m_page.SetOwner(&m_owner, nullptr);
    }
    void TearDown() override
    {
        if (m_page.IsRunning())
            m_page.Stop();
        if (CStepComponent* step = m_page.GetStep())
            m_page.DestroyStep(step);
        m_hud.Release();
        BookFixture::TearDown();
    }
    void GiveStep(const char* layout, float duration)
    {
        if (CStepComponent* step = m_page.GetStep())
            m_page.DestroyStep(step);
        CStepComponent* step = m_page.CreateStep();
        ASSERT_NE(step, nullptr);
        step->GetParamIn()->SetBlock("Quiz_Anna_0");
        step->GetParamIn()->SetLayout(layout);
        step->GetParamIn()->SetDuration(duration);
        m_page.SetStep(step);
    }
    // One frame: the clocks move one step, the page updates.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_page.Update();
        }
    }
    // Frames until the slide-in is over (the clips last one second).
    void SlideIn()
    {
        m_page.Start();
        Frame(5);
        EXPECT_FALSE(m_page.IsReady()) << "half-way in";
        for (int frame = 0; frame < 10 && !m_page.IsReady(); ++frame)
            Frame();
        ASSERT_TRUE(m_page.IsReady());
        m_page.SetAdvance(true);
        m_page.Update();
        ASSERT_TRUE(m_page.InMain());
    }
    float TimeLeft() const { return m_page.GetQuestionTimer().GetTimer()->GetValue(); }
    bool ClosingSoundPlays() const
    {
        return !m_sound->IsSFXStopped(CQuestionTimer::kClosingSound, false) &&
               m_sound->GetSFXPlayer()->Find(CQuestionTimer::kClosingSound, kSoundGroup) != nullptr;
    }

    qorvtest::TestPageHud m_hud;
    CContext m_owner;
    TestQuestion m_page;
};

} // namespace

TEST_F(CComponentBookPageQuestionTest, ThePageTheQuestionAndTheTimerSlideTogether)
{
    struct Case {
        const char* layout;
        int32_t side;
        const char* in;
        const char* out;
        const char* timer;
    };
    const Case cases[] = {
        {"C", CComponentBookPage::kNoSide, "RightToCenter", "CenterToRight", nullptr},
        {"L", CComponentBookPage::kNoSide, "LeftToCenter", "CenterToLeft", "HTimer-L"},
        {"R", 1, "RightToCenter", "CenterToRight", "HTimer-R"},
        {"L", 1, "RightToCenter", "CenterToLeft", "HTimer-L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " side " + std::to_string(c.side));
        GiveStep(c.layout, 10.0f);
        m_page.played.clear();
        m_page.SetSide(c.side);
        m_page.Start();
        ASSERT_NE(m_page.GetQuestionHud(), nullptr);
        EXPECT_EQ(std::string(m_page.GetQuestionHud()->GetName()), std::string("HQuestion-") + c.layout);
        if (c.timer) {
            ASSERT_NE(m_page.GetTimerHud(), nullptr);
            EXPECT_STREQ(m_page.GetTimerHud()->GetName(), c.timer);
        } else {
            EXPECT_EQ(m_page.GetTimerHud(), nullptr) << "no timer variant for the letter";
        }
        for (const KdAnimatedObject* object :
             {m_page.FindPageAnimatedObject(), m_page.GetQuestionHud()->FindAnimatedObject("PointRoot"),
              m_page.GetTimerHud() ? m_page.GetTimerHud()->GetPointRoot() : nullptr}) {
            if (object) {
                EXPECT_EQ(Clip(object), c.in);
            }
        }
        // The timer's own clip only once in place.
        Frame(11);
        ASSERT_TRUE(m_page.IsReady());
        EXPECT_EQ(m_page.GetSide(), CComponentBookPage::kNoSide);
        if (m_page.GetTimerHud()) {
            EXPECT_EQ(Clip(m_page.GetTimerHud()->GetPointRoot()), "Play");
        }

        m_page.RequestClose(true);
        m_page.SetAdvance(true);
        m_page.Update();
        ASSERT_TRUE(m_page.InClosing());
        EXPECT_EQ(Clip(m_page.FindPageAnimatedObject()), c.out);
        Frame(5);
        EXPECT_TRUE(m_page.IsRunning()) << "half-way out";
        Frame(6);
        EXPECT_FALSE(m_page.IsRunning()) << "slid out, the page stops itself";
        EXPECT_TRUE(m_page.IsIdle());
        EXPECT_EQ(m_page.GetQuestionHud(), nullptr);
        EXPECT_EQ(m_page.GetTimerHud(), nullptr);
        EXPECT_EQ(m_page.GetQuestionTimer().GetPage(), nullptr);
        EXPECT_EQ(m_page.played, (std::vector<std::string>{c.in, c.out}));
    }
}

TEST_F(CComponentBookPageQuestionTest, TheQuestionShowsLineZeroAndALongerTextIsCutAtACharacter)
{
    GiveStep("C", -1.0f);
    m_page.Start();
    ASSERT_NE(m_page.GetQuestionHud(), nullptr);
    const KdUIText* text = m_page.GetQuestionHud()->GetText();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->GetLayout(), nullptr);
    EXPECT_STREQ(text->GetLayout()->GetLine(0), "Who was at the mill?");

    // "é" is two bytes: nine bytes hold eight and the end, and the eighth
    // is the first half of "é".
    WriteDialogs("Quiz", {{"Quiz_Anna_0_01", "Who caf\xC3\xA9?"}});
    m_page.GetStep()->GetParamIn()->SetBlock("Quiz_Anna_0");
    char buffer[9];
    m_page.GetQuestionText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Who caf");
    EXPECT_TRUE(Logged("CComponentBookPageQuestion::GetQuestionText"));
    char whole[10];
    m_page.GetQuestionText(whole, sizeof whole);
    EXPECT_STREQ(whole, "Who caf\xC3\xA9");

    // Without the question HUD nothing of it is taken.
    m_page.Stop();
    m_page.SetQuestionHudUsed(false);
    m_page.Start();
    EXPECT_EQ(m_page.GetQuestionHud(), nullptr);
}

TEST_F(CComponentBookPageQuestionTest, TenSecondsCloseWithTheSoundBelowTwoAndFinishAtZero)
{
    ASSERT_NE(m_sound->LoadSFX(CQuestionTimer::kClosingSound, false), nullptr);
    GiveStep("L", 10.0f);
    SlideIn();
    const CQuestionTimer& timer = m_page.GetQuestionTimer();
    EXPECT_EQ(timer.GetPage(), &m_page);
    // Started at the end of the slide-in; 100 ms a frame from here.
    const float start = TimeLeft();
    ASSERT_GE(start, 9800.0f);
    Frame(int((start - 2000.0f) / kStep));
    EXPECT_FLOAT_EQ(TimeLeft(), 2000.0f);
    EXPECT_TRUE(timer.IsRunningState());
    EXPECT_FALSE(ClosingSoundPlays());
    Frame();
    EXPECT_TRUE(timer.IsClosingState()) << "below a fifth";
    EXPECT_TRUE(ClosingSoundPlays());
    EXPECT_FALSE(m_page.IsFinished());
    Frame(18);
    EXPECT_FALSE(m_page.IsFinished());
    Frame();
    EXPECT_FLOAT_EQ(TimeLeft(), 0.0f);
    EXPECT_TRUE(timer.IsExpiredState());
    EXPECT_TRUE(m_page.IsFinished()) << "the time is up";
    EXPECT_FALSE(ClosingSoundPlays());
}

TEST_F(CComponentBookPageQuestionTest, TheCountdownHoldsWhileThePageOrItsOwnerCannotGoOn)
{
    GiveStep("R", 10.0f);
    SlideIn();
    const float left = TimeLeft();
    for (int hold = 0; hold < 3; ++hold) {
        const char* labels[] = {"the owner finishes", "the page is finished", "the page holds it"};
        auto set = [&](bool on) {
            if (hold == 0)
                m_owner.SetFinishedWanted(on);
            else if (hold == 1)
                m_page.SetFinished(on);
            else
                m_page.timerMayRun = !on;
        };
        set(true);
        Frame(30);
        EXPECT_FLOAT_EQ(TimeLeft(), left) << labels[hold];
        set(false);
    }
    Frame();
    EXPECT_FLOAT_EQ(TimeLeft(), left - kStep);
}

TEST_F(CComponentBookPageQuestionTest, NoDurationShowsNoTimerAndAnotherLetterCountsWithoutOne)
{
    GiveStep("L", -1.0f);
    EXPECT_FALSE(m_page.HasCountdown());
    SlideIn();
    EXPECT_EQ(m_page.GetTimerHud(), nullptr);
    EXPECT_EQ(m_page.GetQuestionTimer().GetPage(), nullptr);
    Frame(200);
    EXPECT_FALSE(m_page.IsFinished()) << "never finishes by itself";
    m_page.Stop();

    // The group's current variant is "L" from before: a "C" page takes no
    // timer HUD of another letter, and its countdown still ends the page.
    GiveStep("C", 1.0f);
    SlideIn();
    EXPECT_EQ(m_page.GetTimerHud(), nullptr);
    Frame(10);
    EXPECT_TRUE(m_page.IsFinished());
}

TEST_F(CComponentBookPageQuestionTest, AStartAgainLeavesTheEarlierCountdownBehind)
{
    GiveStep("L", 1.0f);
    SlideIn();
    Frame(5);
    ASSERT_FALSE(m_page.IsFinished());
    // Started again before the earlier second is up: the new one counts from
    // its own slide-in.
    m_page.Start();
    EXPECT_EQ(m_page.GetQuestionTimer().GetPage(), nullptr);
    Frame(8);
    EXPECT_FALSE(m_page.IsFinished());
}
