// The carousel on a written "HCarousel-C" element with item pictures
// "UI/HCarousel/HCarousel_<item>.ZAVZ" and the user commands the test pushes:
// the window over short and long lists, the pictures on screen (no picture
// twice with four items), the key repeat's timing, validation (also of an
// empty list and during a turn), a validated step replayed, the 100-item
// list, and the item names from the info manager's translation tables.
#include "game/components/carousel/CComponentCarousel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdRandom.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/book/BookFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentcarouseltest {

namespace {

using namespace qorvtest;

// The order matters: GiveStep takes the first items, and the tests count on indices such as 0 for
// Knife, 2 for Glove and 4 for Key.
const char* const kItems[] = {"Knife", "Rope", "Glove", "Lamp", "Key", "Coin", "Map"};

// The user commands the test holds or presses this frame.
class ScriptedCarousel : public CComponentCarousel {
public:
    // A press lasts until the end of the next Frame call, which clears it, while a held direction
    // stays until the test changes it.
    int32_t pressed = kNoDirection;
    int32_t held = kNoDirection;
    bool validate = false;

protected:
    bool IsDirectionPressed(int32_t direction) override { return pressed == direction; }
    // A pressed key is also down, so a test that sets only the press still gives the carousel a
    // consistent pair of answers.
    bool IsDirectionDown(int32_t direction) override { return held == direction || pressed == direction; }
    bool IsValidationPressed() override { return validate; }
    bool IsCancelPressed() override { return false; }
};

class CComponentCarouselTest : public BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        m_root.Write("Common/Sound/SFX/Menu/Validate.fsb",
                     soundtest::BankBytes({soundtest::Tone("Validate", 200)}));
        SaveHud("HCarousel", "HCarousel-C", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            AddAnimatedPoint(database, scene.sceneRoot, "Turn", {"Normal", "TurnLeft", "TurnRight"});
            // The scene's own pictures are called "Slot0.dds" and so on, unlike the item pictures.
            // A slot that kept its first picture would therefore show up in Screen.
            for (int slot = 0; slot < 5; ++slot)
                MakeHudPicture(database, scene.sceneRoot, "Item" + std::to_string(slot),
                               "Slot" + std::to_string(slot) + ".dds");
            MakeHudPicture(database, scene.sceneRoot, "GhostLeft", "GhostLeft.dds");
            MakeHudPicture(database, scene.sceneRoot, "GhostRight", "GhostRight.dds");
            AddHudText(database, scene.sceneRoot, "ObjetName_Text");
            AddHudText(database, scene.sceneRoot, "MinigameName_Text");
        });
        for (const char* item : kItems) {
            const std::string name = std::string("HCarousel_") + item;
            Save("UI/HCarousel", (name + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                // The name given to the texture, such as "HCarousel_Knife.dds", is what Screen
                // returns for a slot that shows this item.
                auto* texture = animtest::make<Zaviz::PTexture>(database, (name + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
        WriteDialogs("Quiz", {{"Quiz_Pick_0_01", "Which one?"}});
        m_manager->LoadInterfaces();
        m_parent.AddChild(&m_owner);
        m_parent.PushTop(m_owner.GetChildIndex(), false);
        m_owner.SetFinishedWanted(false);
        m_carousel.SetOwner(&m_owner, nullptr);
    }
    void TearDown() override
    {
        // The carousel is stopped before DropStep unloads the pictures it may still be showing.
        if (m_carousel.IsRunning())
            m_carousel.Stop();
        DropStep();
        m_parent.RemoveChild(m_owner.GetChildIndex());
        BookFixture::TearDown();
    }
    void DropStep()
    {
        if (CStepComponent* step = m_carousel.GetStep()) {
            // The pictures are unloaded while the step still exists, and the carousel lets go of
            // the step before it is destroyed, so it never points to a freed one.
            step->GetParamIn()->UnloadPictures();
            m_carousel.SetStep(nullptr);
            m_carousel.DestroyStep(step);
        }
    }
    // A step of the first count items, its pictures loaded.
    CStepComponent* GiveStep(int count)
    {
        DropStep();
        CStepComponent* step = m_carousel.CreateStep();
        EXPECT_NE(step, nullptr);
        CComponentParamIn* in = step->GetParamIn();
        in->SetBlock("Quiz_Pick_0");
        in->SetLayout("C");
        // The count must not exceed the seven names of kItems, or the loop would read past the
        // array. With zero the step simply has no elements.
        for (int index = 0; index < count; ++index)
            in->AddElement(kItems[index]);
        // Comes after the loop so that every added element is there when the pictures are loaded.
        in->LoadPictures();
        m_carousel.SetStep(step);
        return step;
    }
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_sound->Update();
            m_carousel.Update();
        }
        // Cleared after the whole batch, not after each frame. A press or validation meant for one
        // frame needs a call with a count of one, since Frame(3) would repeat it three times.
        m_carousel.pressed = CComponentCarousel::kNoDirection;
        m_carousel.validate = false;
    }
    void Open()
    {
        m_carousel.Start();
        for (int frame = 0; frame < 30 && !m_carousel.IsReady(); ++frame)
            Frame();
        ASSERT_TRUE(m_carousel.IsReady());
        // The carousel waits in its ready state until it is allowed on, and then needs one update
        // to reach the state where items are chosen.
        m_carousel.SetAdvance(true);
        Frame();
        ASSERT_TRUE(m_carousel.IsInChoose());
    }
    // Presses the direction and lets the turn end.
    void Turn(int32_t direction)
    {
        m_carousel.pressed = direction;
        Frame();
        // A refused move starts no turn, so the loop ends at once and the assertion still holds.
        // Callers check the name or the pictures to learn whether the carousel moved.
        for (int frame = 0; frame < 30 && m_carousel.IsInTurn(); ++frame)
            Frame();
        ASSERT_TRUE(m_carousel.IsInChoose());
    }
    CHCarousel* Hud() const { return m_carousel.GetCarouselHud(); }
    // The texture names of the five slots ("" for a hidden slot), then the ghosts.
    std::vector<std::string> Screen() const
    {
        // The result has seven entries: slots 0 to 4 with the middle at 2, then the left ghost at
        // 5 and the right one at 6. A shown slot without a picture also gives an empty text.
        std::vector<std::string> names;
        for (int slot = 0; slot < 5; ++slot) {
            Zaviz::PTexture* picture = Hud()->GetItemPicture(slot);
            names.push_back(Hud()->IsItemShown(slot) && picture ? picture->getName() : "");
        }
        for (bool right : {false, true}) {
            Zaviz::PTexture* picture = Hud()->GetGhostPicture(right);
            names.push_back(Hud()->IsGhostShown(right) && picture ? picture->getName() : "");
        }
        return names;
    }
    std::string ItemName() const
    {
        const KdUIText* text = Hud() ? Hud()->GetItemNameText() : nullptr;
        const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
        // Reads the first line of the laid-out text. A missing HUD, text or layout gives an empty
        // string, as does a layout without lines.
        return layout && layout->GetTotalLines() ? layout->GetLine(0) : "";
    }
    std::vector<uint32_t> ItemNameColor() const
    {
        // Four zeros mean that there was no text to ask. They cannot be taken for the white or the
        // orange of the tests, both of which have an alpha of 255.
        std::vector<uint32_t> color(4, 0);
        if (const KdUIText* text = Hud() ? Hud()->GetItemNameText() : nullptr)
            text->GetColor(color[0], color[1], color[2], color[3]);
        return color;
    }

    CContext m_parent;
    CContext m_owner;
    ScriptedCarousel m_carousel;
};

TEST_F(CComponentCarouselTest, TheWindowKeepsPaddingOutOfTheMiddle)
{
    // count, middle at start, middle after one move right, after a second
    // move right, after one move left from the start.
    const struct {
        int count;
        int start;
        int right;
        int rightTwice;
        int left;
    } cases[] = {
        {0, 2, 2, 2, 2}, // padding in the middle, every move undone
        {1, 0, 0, 0, 0}, {2, 0, 1, 1, 0}, {3, 1, 2, 2, 0}, {4, 1, 2, 3, 0}, {5, 0, 1, 2, 4}, {7, 0, 1, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        m_carousel.ClearItems();
        for (int index = 0; index < c.count; ++index)
            m_carousel.AddItem(kItems[index]);
        // Lists shorter than five are filled up at the end with kEmpty, and moves wrap around.
        // Three items start at 1; right gives 2, and a second right would reach the padding at 3
        // and is undone. Five items have no padding, so left from 0 wraps to 4.
        m_carousel.SetupWindow(CComponentCarousel::kWindowSize, c.count);
        EXPECT_EQ(m_carousel.GetItemCount(), c.count < 5 ? 5 : c.count);
        EXPECT_EQ(m_carousel.GetCentre(), c.start);
        m_carousel.Move(1);
        EXPECT_EQ(m_carousel.GetCentre(), c.right);
        m_carousel.Move(1);
        EXPECT_EQ(m_carousel.GetCentre(), c.rightTwice);
        // Goes back to the start so that the move left is tested by itself and not from where the
        // two moves right ended.
        m_carousel.SetCentre(c.start);
        m_carousel.Move(-1);
        EXPECT_EQ(m_carousel.GetCentre(), c.left);
        for (int index = c.count; index < 5; ++index)
            EXPECT_STREQ(m_carousel.GetItem(index), CComponentCarousel::kEmpty);
    }
}

TEST_F(CComponentCarouselTest, TwoItemsShowItemZeroInTheMiddleAndHideTheOtherSlots)
{
    // With the centre at 0, slots 2 and 3 show items 0 and 1. Slots 0, 1 and 4 fall on the padded
    // indices 3, 4 and 2 and stay hidden.
    GiveStep(2);
    Open();
    ASSERT_NE(Hud(), nullptr);
    EXPECT_EQ(Screen(),
              (std::vector<std::string>{"", "", "HCarousel_Knife.dds", "HCarousel_Rope.dds", "", "", ""}));
    EXPECT_EQ(ItemName(), "Knife");
    Turn(CComponentCarousel::kRight);
    EXPECT_EQ(Screen(),
              (std::vector<std::string>{"", "HCarousel_Knife.dds", "HCarousel_Rope.dds", "", "", "", ""}));
    EXPECT_EQ(ItemName(), "Rope");
    // A second move right would bring padding to the middle.
    m_carousel.pressed = CComponentCarousel::kRight;
    Frame();
    // Checked after a single frame: the refused move does not even begin a turn.
    EXPECT_TRUE(m_carousel.IsInChoose());
    EXPECT_EQ(ItemName(), "Rope");
}

TEST_F(CComponentCarouselTest, FourItemsNeverShowAPictureTwice)
{
    GiveStep(4);
    Open();
    // From index 1 the four moves right reach 2 and 3 and are then refused twice. The four moves
    // left reach 2, 1 and 0, and the last is refused. Both ends of the list are thus tried.
    for (int move = 0; move < 8; ++move) {
        SCOPED_TRACE(move);
        std::string all;
        for (const std::string& name : Screen())
            all += name + " ";
        SCOPED_TRACE(all);
        std::set<std::string> seen;
        int shown = 0;
        // Screen includes the two ghosts, so a picture left on a ghost as well as on a slot would
        // count as shown twice.
        for (const std::string& name : Screen()) {
            if (name.empty())
                continue;
            ++shown;
            EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        }
        EXPECT_EQ(shown, 4) << "every item is on screen once";
        Turn(move < 4 ? CComponentCarousel::kRight : CComponentCarousel::kLeft);
    }
}

TEST_F(CComponentCarouselTest, HoldingRightMovesAtOnceThenRepeatsAfterHalfASecond)
{
    GiveStep(7);
    // A fixed step of 100 frames a second gives the 10 ms frames from which the times below are
    // computed.
    m_clock.SetFixedStep(true, 100.0f);
    m_carousel.Start();
    // 10 ms frames: the press, then the key held for a second; then a
    // change to left, whose repeat waits the 500 ms again.
    std::vector<int> moves;
    for (int frame = 0; frame < 100; ++frame) {
        m_carousel.pressed = frame == 0 ? CComponentCarousel::kRight : CComponentCarousel::kNoDirection;
        m_carousel.held = CComponentCarousel::kRight;
        // RunKeyRepeat is called directly, not through Update, so no turn gets in the way of the
        // timing. It returns 0 in frames without a move, and otherwise the step.
        if (const int32_t step = m_carousel.RunKeyRepeat()) {
            EXPECT_EQ(step, 1);
            moves.push_back(frame * 10);
        }
    }
    // The loop below and the checks on the first two moves need these entries, so the test stops
    // here if they are missing.
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves[0], 0);
    EXPECT_GE(moves[1], 540);
    EXPECT_LE(moves[1], 580);
    for (size_t index = 2; index < moves.size(); ++index)
        EXPECT_EQ(moves[index] - moves[index - 1], 50) << index;
    // If the first repeat comes at 550 ms, the repeats run every 50 ms up to 950, which makes
    // nine, or ten moves with the first press. The bounds leave one move either way.
    EXPECT_GE(moves.size(), 9u);
    EXPECT_LE(moves.size(), 11u);

    int firstLeft = -1;
    for (int frame = 0; frame < 100 && firstLeft < 0; ++frame) {
        // Left is only held, never pressed, so the first move to the left has to come from the
        // repeat. If none comes, firstLeft stays at -1 and fails the check as well.
        m_carousel.held = CComponentCarousel::kLeft;
        if (m_carousel.RunKeyRepeat() == -1)
            firstLeft = frame * 10;
    }
    EXPECT_GE(firstLeft, 500) << "a new direction waits the first delay again";
}

TEST_F(CComponentCarouselTest, AnEmptyListAnswersAnEmptyText)
{
    CStepComponent* step = GiveStep(0);
    Open();
    // Five slots and two ghosts, all empty.
    EXPECT_EQ(Screen(), std::vector<std::string>(7, ""));
    for (int32_t direction : {CComponentCarousel::kRight, CComponentCarousel::kLeft}) {
        m_carousel.pressed = direction;
        Frame();
        EXPECT_TRUE(m_carousel.IsInChoose()) << "every move is undone";
    }
    // Validation is accepted although the middle holds only padding. The step still counts as
    // validated, and its answer is an empty text.
    m_carousel.validate = true;
    Frame();
    ASSERT_TRUE(m_carousel.IsInValidated());
    EXPECT_TRUE(step->GetParamOut()->IsValidated());
    EXPECT_STREQ(step->GetParamOut()->GetStrResult(0), "");
}

TEST_F(CComponentCarouselTest, ValidationAnswersTheMiddleItemInOrangeAfterTwoSeconds)
{
    CStepComponent* step = GiveStep(5);
    Open();
    // Five items start at index 0, so two moves right bring index 2, Glove, to the middle.
    Turn(CComponentCarousel::kRight);
    Turn(CComponentCarousel::kRight);
    EXPECT_EQ(ItemName(), "Glove");
    EXPECT_EQ(ItemNameColor(), (std::vector<uint32_t>{255, 255, 255, 255}));
    m_carousel.validate = true;
    Frame();
    ASSERT_TRUE(m_carousel.IsInValidated());
    // The answer is written to the step in the same frame as the validation, before the two
    // seconds of waiting are over.
    EXPECT_STREQ(step->GetParamOut()->GetStrResult(0), "Glove");
    EXPECT_TRUE(step->GetParamOut()->IsValidated());
    EXPECT_EQ(ItemNameColor(), (std::vector<uint32_t>{255, 150, 0, 255}));
    EXPECT_NE(m_sound->GetSFXPlayer()->Find(CComponentCarousel::kValidateSound, kSoundGroup), nullptr);
    // Twenty frames of a tenth of a second make the two seconds. After nineteen the carousel must
    // still be waiting, and the next frame ends it.
    Frame(19);
    EXPECT_FALSE(m_carousel.IsFinished());
    Frame();
    EXPECT_TRUE(m_carousel.IsFinished());
}

TEST_F(CComponentCarouselTest, ValidationDuringATurnIsIgnored)
{
    CStepComponent* step = GiveStep(5);
    Open();
    m_carousel.pressed = CComponentCarousel::kRight;
    Frame();
    ASSERT_TRUE(m_carousel.IsInTurn());
    m_carousel.validate = true;
    Frame();
    EXPECT_TRUE(m_carousel.IsInTurn());
    EXPECT_FALSE(step->GetParamOut()->IsValidated());
    // The ignored press must not be kept for later either: once the turn is over, the carousel is
    // back in its choose state and not in the validated one.
    for (int frame = 0; frame < 30 && m_carousel.IsInTurn(); ++frame)
        Frame();
    ASSERT_TRUE(m_carousel.IsInChoose());
    m_carousel.validate = true;
    Frame();
    EXPECT_TRUE(m_carousel.IsInValidated());
    // One move right from Knife leads to Rope, so the answer is the item the finished turn brought
    // to the middle.
    EXPECT_STREQ(step->GetParamOut()->GetStrResult(0), "Rope");
}

TEST_F(CComponentCarouselTest, AReplayedValidatedStepStartsOnItsItemInOrange)
{
    CStepComponent* step = GiveStep(6);
    // The answer is stored before the start, as a step validated earlier would hold it. The
    // carousel has to look for "Key" in its list, where it stands at index 4, and open there.
    step->GetParamOut()->SetStrResult(0, "Key");
    step->GetParamOut()->SetValidated(true);
    Open();
    EXPECT_STREQ(m_carousel.GetItem(m_carousel.GetCentre()), "Key");
    EXPECT_EQ(ItemName(), "Key");
    EXPECT_EQ(Screen()[2], "HCarousel_Key.dds");
    EXPECT_EQ(ItemNameColor(), (std::vector<uint32_t>{255, 150, 0, 255}));
    // Turning takes the orange away.
    Turn(CComponentCarousel::kLeft);
    EXPECT_EQ(ItemName(), "Lamp");
    EXPECT_EQ(ItemNameColor(), (std::vector<uint32_t>{255, 255, 255, 255}));
}

TEST_F(CComponentCarouselTest, TheListKeepsAHundredItems)
{
    m_carousel.ClearItems();
    for (int index = 0; index < CComponentCarousel::kMaxItems; ++index)
        EXPECT_TRUE(m_carousel.AddItem(("Item" + std::to_string(index)).c_str()));
    // The item after the last allowed one is refused with false and a log entry, and the count
    // stays as it was.
    EXPECT_FALSE(m_carousel.AddItem("OneTooMany"));
    EXPECT_EQ(m_carousel.GetItemCount(), CComponentCarousel::kMaxItems);
    EXPECT_TRUE(Logged("\"OneTooMany\" is refused"));
}

TEST_F(CComponentCarouselTest, ItemNamesComeFromTheTranslationTablesInOrder)
{
    // Objects ("_Title"), people ("_Title"), then locations, facts and
    // archive files with the bare key; a key nowhere shows as it is.
    m_root.Write("Common/Dictionary/UI/TObject.txt", "Key\tText\r\nKnife_Title\tThe knife\r\nRope\tNo\r\n");
    // Rows with the text "No" are traps for a wrong order or a wrong key. Knife_Title here loses
    // to the object table, and Glove lacks the "_Title" that this table needs, so its name comes
    // from the locations.
    m_root.Write("Common/Dictionary/UI/TPeople.txt",
                 "Key\tText\r\nKnife_Title\tNo\r\nRope_Title\tMr Rope\r\nGlove\tNo\r\n");
    m_root.Write("Common/Dictionary/UI/TLocation.txt", "Key\tText\r\nGlove\tThe glove room\r\nKnife\tNo\r\n");
    m_root.Write("Common/Dictionary/UI/TFact.txt", "Key\tText\r\nLamp\tA lamp fact\r\nGlove\tNo\r\n");
    m_root.Write("Common/Dictionary/UI/TArchiveFile.txt", "Key\tText\r\nKey\tKey file\r\n");
    // Made in this test alone. The other tests have no info manager, and there the carousel shows
    // the bare key, such as "Knife".
    CInfoManager* info = KdCreateSingleton<CInfoManager>();
    info->LoadTables();
    const struct {
        const char* key;
        const char* shown;
    } cases[] = {{"Knife", "The knife"},  {"Rope", "Mr Rope"}, {"Glove", "The glove room"},
                 {"Lamp", "A lamp fact"}, {"Key", "Key file"}, {"Coin", "Coin"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CComponentCarousel::LookupItemName(c.key), c.shown) << c.key;
    // The same lookup is now followed through to the screen: the HUD shows the translated text
    // where the other tests see the key.
    GiveStep(2);
    Open();
    EXPECT_EQ(ItemName(), "The knife");
    // Stopped before the info manager is destroyed, so that the carousel is no longer running when
    // its source of names goes.
    m_carousel.Stop();
    KdDestroySingleton<CInfoManager>();
}

} // namespace

} // namespace ccomponentcarouseltest
