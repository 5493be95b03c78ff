// The profiler opened on a written "HProfiler-C" element, with candidate
// pictures "UI/HProfiler/<name>.ZAVZ" in its own loader and the directions the
// test pushes: the wheels of one candidate, the slots' wrap, presets (also one
// that is no candidate), an empty candidate list, the four answered names,
// replays validated and not, and the question's line by attempts.
#include "game/components/profiler/CComponentProfiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "framework/core/KdRandom.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/profiler/CHProfiler.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/book/BookFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentprofilertest {

namespace {

using namespace qorvtest;

// A candidate's place in this array is the item number a slot reports, so "Bald" is 2 and "Young"
// is 4. The tests spell these numbers out, so a new order or a name put in between changes what
// they expect.
const char* const kCandidates[] = {"Tall", "Short", "Bald", "Bearded", "Young"};

// Replaces the two input queries of the profiler with fields, so a test can press a direction or
// validate without any device. Both queries only read the fields; Frame clears them after the
// update.
class ScriptedProfiler : public CComponentProfiler {
public:
    int32_t pressed = -1;
    bool validate = false;

protected:
    bool IsDirectionPressed(int32_t direction) override { return pressed == direction; }
    bool IsValidationPressed() override { return validate; }
};

class CComponentProfilerTest : public BookFixture {
protected:
    // Writes the HUD, pictures and dialogs first, since LoadInterfaces and Open run on the written
    // files. The owner context is attached and pushed before the profiler is opened on it.
    void SetUp() override
    {
        BookFixture::SetUp();
        // Each of the four slots gets one animated point with three clips and three pictures. The
        // names are built from the slot number, for example "Slot2", "Slot2_Left", "Slot2_Center"
        // and "Slot2_Right".
        SaveHud("HProfiler", "HProfiler-C", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            for (int slot = 0; slot < 4; ++slot) {
                const std::string name = "Slot" + std::to_string(slot);
                AddAnimatedPoint(database, scene.sceneRoot, name, {"TurnLeft", "Normal", "TurnRight"});
                for (const char* part : {"_Left", "_Center", "_Right"})
                    MakeHudPicture(database, scene.sceneRoot, name + part, name + part + ".dds");
            }
        });
        for (const char* candidate : kCandidates) {
            // One file for each candidate, holding a 4 by 4 texture whose own name is
            // "<candidate>.dds". Wheel reads that name back, which is how a test tells which
            // candidate's picture a wheel shows.
            Save("UI/HProfiler", (std::string(candidate) + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                auto* texture =
                    animtest::make<Zaviz::PTexture>(database, (std::string(candidate) + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
        WriteDialogs("Quiz", {{"Quiz_Who_0_01", "Describe him."}});
        // One line for each step of the attempt count; TheQuestionAddsTheLineOfItsAttempts expects
        // them behind the question's own text.
        WriteDialogs("Generic", {{"Generic_ComponentProfiler_ZeroCompleted_01", "First try."},
                                 {"Generic_ComponentProfiler_OneCompleted_01", "Second try."},
                                 {"Generic_ComponentProfiler_TwoCompleted_01", "Last try."}});
        m_manager->LoadInterfaces();
        m_parent.AddChild(&m_owner);
        m_parent.PushTop(m_owner.GetChildIndex(), false);
        m_owner.SetFinishedWanted(false);
        m_profiler.SetOwner(&m_owner, nullptr);
        m_profiler.Open();
        // A fixed seed lets a run be repeated with the same random sequence.
        SeedRandom(3);
    }
    // Undoes SetUp backwards: the profiler stops before its step goes, the step's pictures are
    // released before Close, and the owner is detached only when the profiler no longer uses it.
    void TearDown() override
    {
        if (m_profiler.IsRunning())
            m_profiler.Stop();
        DropStep();
        m_profiler.Close();
        m_parent.RemoveChild(m_owner.GetChildIndex());
        BookFixture::TearDown();
    }
    // The pictures are released through the step's input parameters, so this has to come before
    // the step is destroyed. The profiler is also given a null step first, so it keeps no pointer
    // to a destroyed one. Without a step nothing happens.
    void DropStep()
    {
        if (CStepComponent* step = m_profiler.GetStep()) {
            m_profiler.ReleaseProfilePictures(*step->GetParamIn());
            m_profiler.SetStep(nullptr);
            m_profiler.DestroyStep(step);
        }
    }
    // Hands the profiler a fresh step with the first count candidates; count may be 0 to 5, the
    // size of kCandidates. The presets need four entries, one for each slot, because indices 0 to
    // 3 are read without a check. The profiler destroys the step in DropStep, so a test must not
    // delete the returned pointer.
    CStepComponent* GiveStep(int count, std::vector<const char*> presets = {"", "", "", ""},
                             int32_t mode = CComponent::kPlayerMiniGame)
    {
        DropStep();
        CStepComponent* step = m_profiler.CreateStep();
        EXPECT_NE(step, nullptr);
        CComponentParamIn* in = step->GetParamIn();
        in->SetBlock("Quiz_Who_0");
        in->SetLayout("C");
        for (int index = 0; index < count; ++index)
            in->AddElement(kCandidates[index]);
        in->SetSlotValues(presets[0], presets[1], presets[2], presets[3]);
        // Acquired only now that the candidates are listed, from the same parameters DropStep
        // later releases them with.
        m_profiler.AcquireProfilePictures(*in);
        m_profiler.SetStep(step);
        m_profiler.SetPlayerMode(mode);
        return step;
    }
    // Runs whole frames: clock and sound move on before the profiler updates. The inputs are
    // cleared inside the loop, so with Frame(20) a press reaches only the first of the twenty
    // updates.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_sound->Update();
            m_profiler.Update();
            m_profiler.pressed = -1;
            m_profiler.validate = false;
        }
    }
    // Brings the profiler from Start to the choosing state. It waits at most 30 frames for
    // readiness, then allows one frame for the speaking state, which may be skipped. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void Open()
    {
        m_profiler.Start();
        for (int frame = 0; frame < 30 && !m_profiler.IsReady(); ++frame)
            Frame();
        ASSERT_TRUE(m_profiler.IsReady());
        m_profiler.SetAdvance(true);
        Frame();
        ASSERT_TRUE(m_profiler.IsInSpeak() || m_profiler.IsInChoose());
        Frame();
        ASSERT_TRUE(m_profiler.IsInChoose());
    }
    // Presses for one frame, then lets a running turn play out. A press that starts no change
    // skips the loop, and the limit of 30 frames turns an endless turn into a failed assertion
    // instead of a hang.
    void Press(int32_t direction)
    {
        m_profiler.pressed = direction;
        Frame();
        for (int frame = 0; frame < 30 && m_profiler.IsInChange(); ++frame)
            Frame();
        ASSERT_TRUE(m_profiler.IsInChoose());
    }
    // Returns the picture names of one slot in the order left, centre, right, which is previous,
    // current and next candidate. A missing picture gives an empty string, so an empty wheel can
    // be compared like a full one.
    std::vector<std::string> Wheel(int32_t slot) const
    {
        std::vector<std::string> names;
        for (int32_t part = 0; part < 3; ++part) {
            Zaviz::PTexture* picture = m_profiler.GetProfilerHud()->GetSlotPicture(slot, part);
            names.push_back(picture ? picture->getName() : "");
        }
        return names;
    }

    CContext m_parent;
    CContext m_owner;
    ScriptedProfiler m_profiler;
};

TEST_F(CComponentProfilerTest, OneCandidateFillsEveryWheelAndTurnsOntoItself)
{
    GiveStep(1);
    Open();
    ASSERT_NE(m_profiler.GetProfilerHud(), nullptr);
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(m_profiler.GetSlotItem(slot), 0);
        // With one candidate the previous and the next are both item 0 again, so the same picture
        // stands three times.
        EXPECT_EQ(Wheel(slot), (std::vector<std::string>{"Tall.dds", "Tall.dds", "Tall.dds"}));
    }
    // Press is not used here, because it returns only after the turn and the changing state must
    // be seen while it lasts.
    m_profiler.pressed = CComponentProfiler::kLeft;
    Frame();
    EXPECT_TRUE(m_profiler.IsInChange()) << "the turn plays with the same picture";
    for (int frame = 0; frame < 30 && m_profiler.IsInChange(); ++frame)
        Frame();
    EXPECT_EQ(m_profiler.GetSlotItem(0), 0);
    EXPECT_EQ(Wheel(0), (std::vector<std::string>{"Tall.dds", "Tall.dds", "Tall.dds"}));
}

TEST_F(CComponentProfilerTest, SlotsWrapAndWheelsTurnOverTheCandidates)
{
    // The presets put the slots on items 0, 1, 2 and 4. Slot 3 is on the last item, so one step
    // forward already crosses the end of the list.
    GiveStep(5, {"Tall", "Short", "Bald", "Young"});
    Open();
    EXPECT_EQ(m_profiler.GetCurrentSlot(), 0);
    Press(CComponentProfiler::kUp);
    EXPECT_EQ(m_profiler.GetCurrentSlot(), 3);
    Press(CComponentProfiler::kDown);
    EXPECT_EQ(m_profiler.GetCurrentSlot(), 0);
    Press(CComponentProfiler::kUp);
    // Slot 3 holds the last candidate: left goes on to the first.
    EXPECT_EQ(Wheel(3), (std::vector<std::string>{"Bearded.dds", "Young.dds", "Tall.dds"}));
    // Left adds one: item 4 of five goes to 0, and the wheel now shows items 4, 0 and 1.
    Press(CComponentProfiler::kLeft);
    EXPECT_EQ(m_profiler.GetSlotItem(3), 0);
    EXPECT_EQ(Wheel(3), (std::vector<std::string>{"Young.dds", "Tall.dds", "Short.dds"}));
    Press(CComponentProfiler::kRight);
    // Right takes one away: from 0 the first press wraps back to 4 and the second reaches 3.
    Press(CComponentProfiler::kRight);
    EXPECT_EQ(m_profiler.GetSlotItem(3), 3);
    Press(CComponentProfiler::kDown);
    EXPECT_EQ(m_profiler.GetCurrentSlot(), 0);
}

TEST_F(CComponentProfilerTest, ValidationAnswersTheFourNames)
{
    // One preset of each sort: a known name, an unknown name, an empty one and another known name.
    // An unknown name is logged and gives item 0, while the empty one only has to land somewhere
    // from 0 to 4.
    CStepComponent* step = GiveStep(5, {"Short", "NotACandidate", "", "Bald"});
    m_profiler.Start();
    // Read straight after Start, with no frame run: the slots are already set by then.
    EXPECT_EQ(m_profiler.GetSlotItem(0), 1);
    EXPECT_EQ(m_profiler.GetSlotItem(1), 0) << "a preset that is no candidate starts on the first";
    EXPECT_GE(m_profiler.GetSlotItem(2), 0);
    EXPECT_LT(m_profiler.GetSlotItem(2), 5);
    EXPECT_EQ(m_profiler.GetSlotItem(3), 2);
    EXPECT_TRUE(Logged("\"NotACandidate\" of slot 1 is no candidate"));
    m_profiler.Stop();
    Open();
    // The empty preset has no fixed item, so its name is taken from this second run, the one that
    // gets validated.
    const std::string third = kCandidates[m_profiler.GetSlotItem(2)];
    m_profiler.validate = true;
    Frame();
    ASSERT_TRUE(m_profiler.IsInValidated());
    const CComponentParamOut* out = step->GetParamOut();
    EXPECT_TRUE(out->IsValidated());
    EXPECT_STREQ(out->GetStrResult(0), "Short");
    // The answer is the name of the candidate shown, not the unknown preset that was asked for.
    EXPECT_STREQ(out->GetStrResult(1), "Tall");
    EXPECT_EQ(out->GetStrResult(2), third);
    EXPECT_STREQ(out->GetStrResult(3), "Bald");
    EXPECT_TRUE(m_profiler.GetProfilerHud()->IsValidated());
    Frame(20);
    EXPECT_TRUE(m_profiler.IsFinished());
}

TEST_F(CComponentProfilerTest, AnEmptyCandidateListLeavesTheSlotsEmpty)
{
    // "Tall" is a real name but is not in this step's list, so even the preset slot has item -1.
    CStepComponent* step = GiveStep(0, {"Tall", "", "", ""});
    Open();
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(m_profiler.GetSlotItem(slot), -1);
        EXPECT_EQ(Wheel(slot), (std::vector<std::string>{"", "", ""}));
    }
    // Turning without candidates must still end in the choosing state, which Press asserts, and
    // must leave the item at -1.
    Press(CComponentProfiler::kLeft);
    Press(CComponentProfiler::kRight);
    EXPECT_EQ(m_profiler.GetSlotItem(0), -1);
    m_profiler.validate = true;
    Frame();
    ASSERT_TRUE(m_profiler.IsInValidated());
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_STREQ(step->GetParamOut()->GetStrResult(slot), "");
}

TEST_F(CComponentProfilerTest, ReplaysShowTheStoredNamesOrStartOnSlotZero)
{
    // The presets would put each slot on item 0; the stored results name items 1 to 4. The slots
    // can therefore show only one of the two, and the validated results win.
    CStepComponent* step = GiveStep(5, {"Tall", "Tall", "Tall", "Tall"});
    CComponentParamOut* out = step->GetParamOut();
    for (int32_t slot = 0; slot < 4; ++slot)
        out->SetStrResult(slot, kCandidates[slot + 1]);
    out->SetValidated(true);
    Open();
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(m_profiler.GetSlotItem(slot), slot + 1);
        EXPECT_EQ(Wheel(slot)[1], std::string(kCandidates[slot + 1]) + ".dds");
    }
    EXPECT_TRUE(m_profiler.GetProfilerHud()->IsValidated());
    m_profiler.Stop();

    // Clearing the results also takes back the validation, so the next start shows no stored names
    // and slot 0 is current.
    out->Clear();
    Open();
    EXPECT_EQ(m_profiler.GetCurrentSlot(), 0);
    EXPECT_FALSE(m_profiler.GetProfilerHud()->IsValidated());
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(m_profiler.GetSlotItem(slot), 0);
}

TEST_F(CComponentProfilerTest, TheQuestionAddsTheLineOfItsAttempts)
{
    CStepComponent* step = GiveStep(2);
    CComponentParamOut* out = step->GetParamOut();
    // Attempts 0, 1 and 2 each have their own line, and 5 shows that higher counts stay on the
    // last one. In the conclusion mode the question stands alone, even with an attempt counted.
    const struct {
        int attempts;
        int32_t mode;
        const char* text;
    } cases[] = {{0, CComponent::kPlayerMiniGame, "Describe him.  First try."},
                 {1, CComponent::kPlayerMiniGame, "Describe him.  Second try."},
                 {2, CComponent::kPlayerMiniGame, "Describe him.  Last try."},
                 {5, CComponent::kPlayerMiniGame, "Describe him.  Last try."},
                 {1, CComponent::kPlayerConclusion, "Describe him."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts);
        // The same step serves each case, so the attempts of the case before must go first.
        out->Clear();
        for (int attempt = 0; attempt < c.attempts; ++attempt)
            out->AddAttempt();
        m_profiler.SetPlayerMode(c.mode);
        char text[CComponentBookPageQuestion::kQuestionTextSize];
        m_profiler.GetQuestionText(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A small buffer cuts the text.
    char small[8];
    m_profiler.SetPlayerMode(CComponent::kPlayerMiniGame);
    m_profiler.GetQuestionText(small, sizeof small);
    // Eight bytes hold seven characters and the closing zero.
    EXPECT_EQ(std::string(small).size(), 7u);
}

} // namespace

} // namespace ccomponentprofilertest
