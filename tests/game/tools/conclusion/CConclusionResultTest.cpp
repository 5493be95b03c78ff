// The conclusion's result screen on the real context tree, over a written
// HUD of theme rows and question slots and the conclusion manager's themes:
// the reveal's order and pace with its sounds, the pictures of right, wrong
// and eliminatory answers (an answer ended but not judged counts as right),
// Validation heard only while waiting, and the themes or questions the HUD
// has no place for, an empty theme and no theme at all.
#include "game/tools/conclusion/CConclusionResult.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/components/hud/CHudPicture.h"
#include "game/tools/conclusion/CHConclusionResult.h"
#include "tests/game/tools/conclusion/ConclusionFixture.h"

namespace {

using conclusiontest::Theme;
using Slot = std::pair<int32_t, int32_t>;

// Adds a result screen whose HUD each test writes to its own size, and helpers that compare a
// slot's picture with the HUD's reference textures.
class CConclusionResultTest : public conclusiontest::ConclusionFixture {
protected:
    void SetUp() override
    {
        // Must come first: the file root, the host and the book used below are set up by the base
        // fixture.
        ConclusionFixture::SetUp();
        for (const char* sound : {"ResultWin", "ResultLoose"})
            m_root.Write(std::string("Common/Sound/SFX/Conclusion/") + sound + ".fsb",
                         soundtest::BankBytes({soundtest::Tone("Tone", 60000)}));
        // Puts the result screen's name on the host's stack, the same name the sound check later
        // asks the player for.
        m_host.stack = {CConclusionResult::kName};
        m_result = m_book->GetResult();
    }
    void TearDown() override
    {
        // The screen is unloaded while the fixture's managers and files still exist, hence before
        // the base tear-down.
        m_result->Unload();
        ConclusionFixture::TearDown();
    }

    // "UI/HConclusionResult" with rows of slots, each slot its own picture (the
    // first one's is the default), and the five pictures; then loaded.
    void LoadHud(int rows, int slots)
    {
        // Writes the scene by the node names the HUD looks up. Numbers have two digits from zero,
        // so row 1, slot 2 is "Theme01_Slot02". Counts read back from the loaded HUD are then
        // compared with those asked for.
        SaveHud(
            CHConclusionResult::kName, CHConclusionResult::kName,
            [&](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
                qorvtest::AddHudText(database, scene.sceneRoot, "ResultBilan_Txt");
                char name[32];
                for (int row = 0; row < rows; ++row) {
                    std::snprintf(name, sizeof name, "Theme%02d_Txt", row);
                    qorvtest::AddHudText(database, scene.sceneRoot, name);
                    std::snprintf(name, sizeof name, "Theme%02d_back", row);
                    qorvtest::MakeHudPicture(database, scene.sceneRoot, name, std::string(name) + ".dds");
                    for (int slot = 0; slot < slots; ++slot) {
                        std::snprintf(name, sizeof name, "Theme%02d_Slot%02d", row, slot);
                        qorvtest::MakeHudPicture(database, scene.sceneRoot, name, std::string(name) + ".dds");
                    }
                }
                for (const char* picture : {"ThemeOut", "ThemeWrong", "ThemeWrongY", "ThemeOk", "ThemeOkY"})
                    qorvtest::MakeHudPicture(database, scene.sceneRoot, picture,
                                             std::string(picture) + ".dds");
            });
        m_result->Load();
        ASSERT_NE(Hud(), nullptr);
        ASSERT_EQ(Hud()->GetThemeCount(), rows);
        ASSERT_EQ(Hud()->GetSlotsPerTheme(), slots);
    }
    CHConclusionResult* Hud() const { return m_result->GetHud(); }
    // Gives the texture a slot shows now, so that a test can tell hidden, right and wrong apart by
    // comparing it with Texture. A theme without a row passes a null node on.
    Zaviz::PTexture* Picture(int32_t theme, int32_t slot) const
    {
        const CThemeResultData* row = Hud()->GetTheme(theme);
        return HudPicture::TexBase(row ? row->GetSlot(slot) : nullptr);
    }
    Zaviz::PTexture* Texture(int32_t texture) const { return Hud()->GetTexture(texture); }
    bool InState(const KdState* state) const { return m_result->GetScreenState() == state; }
    // Starts the screen and runs it until its reveal begins.
    void StartReveal()
    {
        ASSERT_TRUE(m_contexts->PostStart(m_result->GetChildIndex(), 0));
        // The state must also be non-null: before the screen has started it has none, which would
        // count as "not filling" too. With nothing to reveal, the state reached here is the
        // waiting one.
        ASSERT_TRUE(
            FramesUntil([&] { return !InState(m_result->GetFillState()) && m_result->GetScreenState(); }));
    }
    // The slots revealed frame by frame until the screen waits.
    std::vector<Slot> RevealOrder()
    {
        // The theme and slot are read before the frame that turns them, as the screen has moved on
        // afterwards. The cap of 50 frames ends the loop if the screen never waits; the order then
        // fails the comparison.
        std::vector<Slot> order;
        for (int frame = 0; frame < 50 && !InState(m_result->GetWaitState()); ++frame) {
            const int32_t theme = m_result->GetCurrentTheme();
            const int32_t slot = m_result->GetCurrentSlot();
            Frame();
            order.push_back({theme, slot});
        }
        return order;
    }

    // Taken from the book in SetUp and not deleted here.
    CConclusionResult* m_result = nullptr;
};

} // namespace

// Compares the slots' pictures frame by frame, so it checks the order and the pace from what is
// shown and not from the screen's own position.
TEST_F(CConclusionResultTest, TwoThemesOfThreeAndTwoRevealOneSlotEvery100MsThenWaitForTheContinue)
{
    LoadHud(2, 3);
    // A: won, lost and eliminatory, ended but not judged; B: won and
    // eliminatory, not played.
    MakeThemes({{"A", 3}, {"B", 2}}, {1, 3});
    // One flat list for both themes: index 3 is B's first question and index 4 its second. The
    // eliminatory numbers 1 and 3 given to MakeThemes count the same way, naming A's second and
    // B's first question.
    const int32_t statuses[] = {CStepComponent::kWon, CStepComponent::kLost, CStepComponent::kEnded,
                                CStepComponent::kWon, CStepComponent::kNotPlayed};
    for (int32_t i = 0; i < 5; ++i)
        Step(i < 3 ? 0 : 1, i < 3 ? i : i - 3)->SetStatus(statuses[i]);
    ASSERT_TRUE(m_contexts->PostStart(m_result->GetChildIndex(), 0));
    Frame();
    ASSERT_GE(m_result->GetStackPosition(), 0);
    // Filled: every slot hidden, the eliminatory ones "ThemeOut".
    EXPECT_EQ(Picture(0, 0), Texture(CHConclusionResult::kTextureDefault));
    // Eliminatory questions are told apart before anything is revealed, whatever their status: one
    // of these two is lost, the other won.
    EXPECT_EQ(Picture(0, 1), Texture(CHConclusionResult::kTextureOut));
    EXPECT_EQ(Picture(1, 0), Texture(CHConclusionResult::kTextureOut));
    // Without this, the comparison of the first slot with the default texture would also hold if
    // both were null.
    EXPECT_NE(Texture(CHConclusionResult::kTextureDefault), nullptr);
    EXPECT_TRUE(Hud()->GetTheme(1)->GetBack()->isEnabled());
    // The guide stays off until the screen waits, so the player is not offered a command that is
    // not heard yet.
    EXPECT_FALSE(m_result->IsGuideLayoutEnabled());
    CGuideGroupParam* center = m_result->GetGuideLayout()->FindGroup("CenterGroup");
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(center->IsEnabled());
    CGuideSlotParam* slot = center->FindSlot(KdUserCommandManagerQORV::kValidation, GuideGesture_None);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->GetTextId(), "HGuide_Continue");
    ASSERT_TRUE(FramesUntil([&] { return InState(m_result->GetRevealState()); }));
    // The first question is won, and its sound already plays before its picture turns, which the
    // loop below sees one frame later.
    EXPECT_TRUE(
        m_sound->GetSFXPlayer()->IsSoundPlaying(CConclusionResult::kSoundWin, CConclusionResult::kName));

    std::vector<Zaviz::PTexture*> before;
    std::vector<Slot> revealed;
    for (int frame = 0; frame < 20 && !InState(m_result->GetWaitState()); ++frame) {
        std::vector<Zaviz::PTexture*> now;
        for (int32_t theme = 0; theme < 2; ++theme)
            for (int32_t slot = 0; slot < 3; ++slot)
                now.push_back(Picture(theme, slot));
        // The first pass has nothing to compare with and only stores the pictures. Index i stands
        // for theme i / 3 and slot i % 3, so 4 is the second slot of B.
        for (size_t i = 0; i < now.size() && !before.empty(); ++i) {
            if (now[i] != before[i])
                revealed.push_back({int32_t(i / 3), int32_t(i % 3)});
        }
        before = now;
        // Each frame of the reveal, one slot turns.
        if (frame > 0) {
            // After n frames exactly n changes must have been seen. A frame that turns none or two
            // slots fails here, as does a slot that changes twice.
            EXPECT_EQ(revealed.size(), size_t(frame)) << "frame " << frame;
        }
        Frame();
    }
    // The loop ends as soon as the screen waits, before comparing what its last frame changed, so
    // that last turn is picked up here.
    for (size_t i = 0; i < before.size(); ++i) {
        if (Picture(int32_t(i / 3), int32_t(i % 3)) != before[i])
            revealed.push_back({int32_t(i / 3), int32_t(i % 3)});
    }
    EXPECT_EQ(revealed, (std::vector<Slot>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));
    ASSERT_TRUE(InState(m_result->GetWaitState()));
    EXPECT_TRUE(m_result->IsGuideLayoutEnabled());
    EXPECT_EQ(Picture(0, 0), Texture(CHConclusionResult::kTextureOk));
    // The pictures ending in Y belong to eliminatory questions: lost gives WrongY here and won
    // gives OkY below. The question not played counts as wrong.
    EXPECT_EQ(Picture(0, 1), Texture(CHConclusionResult::kTextureWrongY));
    EXPECT_EQ(Picture(0, 2), Texture(CHConclusionResult::kTextureOk)) << "ended, not judged: right";
    EXPECT_EQ(Picture(1, 0), Texture(CHConclusionResult::kTextureOkY));
    EXPECT_EQ(Picture(1, 1), Texture(CHConclusionResult::kTextureWrong));
    EXPECT_TRUE(Hud()->GetTheme(1)->GetSlot(1)->isEnabled());
    EXPECT_FALSE(Hud()->GetTheme(1)->GetSlot(2)->isEnabled()) << "no question there";

    Press(KdUserCommandManagerQORV::kValidation);
    // Validation is acted on at once, and the guide goes off with it; leaving the stack takes
    // further frames.
    EXPECT_TRUE(InState(m_result->GetCloseState()));
    EXPECT_FALSE(m_result->IsGuideLayoutEnabled());
    ASSERT_TRUE(FramesUntil([&] { return m_result->GetStackPosition() < 0; }));
}

// Holds Validation down from the reveal on, instead of a single press, to show that it neither
// shortens the reveal nor is lost once the screen waits.
TEST_F(CConclusionResultTest, ValidationIsHeardOnlyOnceTheRevealWaits)
{
    LoadHud(2, 3);
    MakeThemes({{"A", 3}, {"B", 2}});
    StartReveal();
    ASSERT_TRUE(InState(m_result->GetRevealState()));
    m_commands.pressed = KdUserCommandManagerQORV::kValidation;
    // Two frames leave the reveal unfinished, since it has five slots to turn at one a frame.
    Frame(2);
    EXPECT_TRUE(InState(m_result->GetRevealState()));
    EXPECT_GE(m_result->GetStackPosition(), 0);
    ASSERT_TRUE(FramesUntil([&] { return InState(m_result->GetWaitState()); }, 10));
    // The command is still held, so the first frame after the wait begins is enough to close the
    // screen.
    Frame();
    m_commands.pressed = -1;
    EXPECT_TRUE(InState(m_result->GetCloseState()));
}

// Slots beyond the HUD's rows or columns are cut off with a log line, and an empty theme is passed
// over without spending a frame on it.
TEST_F(CConclusionResultTest, WhatTheHudHasNoPlaceForAndEmptyThemesAreNotRevealed)
{
    struct Case {
        const char* label;
        int rows;
        int slots;
        std::vector<Theme> themes;
        // The theme and slot pairs expected in turn. With B empty between A and C, the reveal goes
        // from (0, 0) straight to (2, 0).
        std::vector<Slot> order;
        // A part of the log line to look for; null where the case checks none.
        const char* logged;
    };
    const Case cases[] = {
        {"more themes than rows",
         2,
         2,
         {{"A", 1}, {"B", 1}, {"C", 1}},
         {{0, 0}, {1, 0}},
         "3 themes for 2 rows"},
        {"more questions than slots",
         2,
         2,
         {{"A", 3}, {"B", 1}},
         {{0, 0}, {0, 1}, {1, 0}},
         "has 3 questions for 2 slots"},
        {"an empty theme", 3, 2, {{"A", 1}, {"B", 0}, {"C", 1}}, {{0, 0}, {2, 0}}, nullptr},
        {"no theme", 2, 2, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The HUD and the themes of the case before are dropped first, as each case writes a HUD
        // of its own size and new themes.
        m_result->Unload();
        m_conclusion->OnUnload();
        LoadHud(c.rows, c.slots);
        MakeThemes(c.themes);
        ASSERT_TRUE(m_contexts->PostStart(m_result->GetChildIndex(), 0));
        ASSERT_TRUE(
            FramesUntil([&] { return !InState(m_result->GetFillState()) && m_result->GetScreenState(); }));
        if (c.order.empty()) {
            EXPECT_TRUE(InState(m_result->GetWaitState())) << "nothing to reveal: it waits at once";
        } else {
            // With three questions on two slots, the third of A is skipped and the next frame goes
            // to B, giving (0, 0), (0, 1), (1, 0).
            EXPECT_EQ(RevealOrder(), c.order);
        }
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        // Ends the screen without the player's Validation and waits until it is off the stack, so
        // the next case can start it again.
        m_result->SetFinishedWanted(true);
        ASSERT_TRUE(FramesUntil([&] { return m_result->GetStackPosition() < 0; }));
    }
}
