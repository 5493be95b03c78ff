// The notepad's map and objectives tabs in the notepad over written screens:
// where pins stand on the map, the glide of the map under the target and
// moves asked during a glide, the opening on the current world, locked and
// unvisited locations, a location without a pin, the validation taken by
// the notepad; the objectives' numbering and masking, the hint bought or
// refused, the opening on the newest objective and an empty table.
#include "game/tools/notepad/CComponentNotepadMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/CPopupServices.h"
#include "engine/core/scene/PNode.h"
#include "game/tools/notepad/CComponentNotepadObjective.h"
#include "game/tools/notepad/CHNotepadMap.h"
#include "tests/game/tools/notepad/NotepadFixture.h"

namespace {

using notepadtest::NotepadFixture;
using notepadtest::Teleports;

// Takes the pop-up service's place for these tests: Play keeps a record instead of showing
// anything, and GetChosenAnswer gives whatever the test has put in answer. The answer must
// therefore be set before the frame in which the page reads it.
class AnsweringPopup : public CPopupServices {
public:
    void Play(int32_t mode, const char* messageId, const char* popupId) override
    {
        // One line per call, the three arguments joined by spaces, so a test checks the mode, the
        // message and the pop-up in a single comparison.
        plays.push_back(std::to_string(mode) + " " + messageId + " " + popupId);
    }
    // The pointer is into answer's own buffer and holds until answer is next assigned.
    const char* GetChosenAnswer() const override { return answer.c_str(); }
    std::vector<std::string> plays;
    std::string answer;
};

// Exact comparison without a tolerance: the pins are expected to carry one of the two colour
// constants unchanged, not a blend of them.
bool SameColor(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// A hundredth of a unit per axis absorbs the rounding of the interpolated map positions.
bool Near(const Vector3& a, const Vector3& b)
{
    return std::abs(a.x - b.x) < 0.01f && std::abs(a.y - b.y) < 0.01f && std::abs(a.z - b.z) < 0.01f;
}

class NotepadTabsTest : public NotepadFixture {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which reads the flag to decide which pages go to places
        // 13 and 16.
        m_realTabs = true;
        NotepadFixture::SetUp();
        m_previousPopup = CPopupServices::Get();
        CPopupServices::Install(&m_popup);
    }
    void TearDown() override
    {
        // Put back before the base teardown; m_popup dies with the test, so leaving it installed
        // would leave a dangling pointer for the next one.
        CPopupServices::Install(m_previousPopup);
        NotepadFixture::TearDown();
    }
    // The cast is unchecked and holds because this class sets m_realTabs; without it, place 13 has
    // a RecordingMapPage.
    CComponentNotepadMap* MapPage() { return PageAt<CComponentNotepadMap>(13); }
    CHNotepadMap* MapHud() { return MapPage()->GetMapHud(); }
    CComponentNotepadObjective* Objectives() { return PageAt<CComponentNotepadObjective>(16); }
    void EnableLocations(int count)
    {
        // Enables the first rows in table order: a count of 4 gives Harbour, Church, Mill and
        // Forge.
        for (int row = 0; row < count; ++row)
            m_info->SetEnabled(CInfoManager::kLocation, row, true);
    }
    void Down()
    {
        // The direction lasts for one frame, since Frame empties the set at its end, so one call
        // moves the focus by at most one press.
        m_commands.directions.insert(CGridFocus::kDown);
        Frame();
    }
    const char* Focused(CComponentNotepadList* page) { return page->GetFocus().GetFocusedElementId(); }
    std::string ElementText(CComponentNotepadList* page, int32_t row)
    {
        // The list has one column, so an element is found by its row alone; a row without an
        // element reads as an empty text.
        const auto* element =
            static_cast<const CGridFocusElementText*>(page->GetFocus().GetElement(CVectorInt2(0, row)));
        return element ? element->GetText() : "";
    }
    // A missing node counts as not enabled, which spares the tests a null check.
    bool Enabled(Zaviz::PNode* node) const { return node && node->isEnabled(); }

    AnsweringPopup m_popup;
    CPopupServices* m_previousPopup = nullptr;
};

} // namespace

TEST(CHNotepadMapPins, PinsStandAtTheMapsPlaceOfTheirPixel)
{
    CHNotepadMap map;
    // R 300, U 150 on a picture of 200 by 100.
    map.SetMapMeasures(300.0f, 150.0f, 200.0f, 100.0f);
    struct Case {
        const char* label;
        int32_t x;
        int32_t y;
        float expectedX;
        float expectedZ;
    } cases[] = {
        {"top left", 0, 0, -300.0f, 150.0f},       {"top right", 200, 0, 300.0f, 150.0f},
        {"bottom left", 0, 100, -300.0f, -150.0f}, {"bottom right", 200, 100, 300.0f, -150.0f},
        {"centre", 100, 50, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Pixel rows grow downwards while z grows upwards, hence the opposite signs: pixel (200,
        // 0) gives (300, 150) and pixel (200, 100) gives (300, -150). The height handed in comes
        // back as y.
        const Vector3 place = map.PlaceOf(c.x, c.y, 3.0f);
        EXPECT_FLOAT_EQ(place.x, c.expectedX) << c.label;
        EXPECT_FLOAT_EQ(place.y, 3.0f) << c.label;
        EXPECT_FLOAT_EQ(place.z, c.expectedZ) << c.label;
    }
    // With a width of zero no proportion can be worked out; x is then expected to be 0, the
    // centre, rather than an infinity or a NaN.
    map.SetMapMeasures(300.0f, 150.0f, 0.0f, 100.0f);
    EXPECT_FLOAT_EQ(map.PlaceOf(100, 50, 3.0f).x, 0.0f) << "a map without a picture size divides by nothing";
}

TEST_F(NotepadTabsTest, TheMapOpensOnTheCurrentWorldAndGlidesToEachFocusedPinInTurn)
{
    EnableLocations(4);
    m_info->SetLocationLocked("Church", true);
    m_info->SetLocationVisited("Harbour", true);
    // Set before the opening, because the page takes its first focus from the current world.
    m_services.world = "Church";
    OpenOn("NotepadMap");
    CHNotepadMap* hud = MapHud();
    // The pins, in table order, the lock only on the church's.
    EXPECT_STREQ(hud->GetPinId(1), "Church");
    // Four locations are enabled, so pins 0 to 3 are taken and pin 4 is the first free one; its
    // node is hidden as well.
    EXPECT_STREQ(hud->GetPinId(4), CHNotepadMap::kFreeId);
    EXPECT_TRUE(Enabled(hud->GetPinLock(1)));
    EXPECT_FALSE(Enabled(hud->GetPinLock(0)));
    EXPECT_TRUE(Enabled(hud->GetPinNode(0)));
    EXPECT_FALSE(Enabled(hud->GetPinNode(4)));
    // Church (pixel 20, 10) stands at (-240, 3, 120); under the target (50, 0, 20) without a glide.
    const Vector3 church = hud->GetPinNode(1)->getLocalTransform().getTranslation();
    // Pixel 20 of 200 is a tenth of the width: -300 + 0.1 * 600 = -240. Pixel 10 of 100 is a tenth
    // of the height: 150 - 0.1 * 300 = 120. The 3 is the height the pin already has on the screen.
    EXPECT_TRUE(Near(church, Vector3::constructXYZ(-240.0f, 3.0f, 120.0f)));
    EXPECT_TRUE(Near(hud->GetMapPosition(), hud->GetPinTarget(1)));
    EXPECT_FALSE(MapPage()->IsMoving());
    EXPECT_STREQ(Focused(MapPage()), "Church");
    EXPECT_STREQ(Shown(hud->GetTitle()), "The church");
    // Harbour alone was marked as visited, so the church gets the menu's NOT_MapLocationNotVisited
    // text in place of a description.
    EXPECT_STREQ(Shown(hud->GetDescription()), "Not visited yet");
    EXPECT_TRUE(SameColor(hud->GetPinColor(1), CHNotepadMap::kFocusedPinColor));
    EXPECT_TRUE(SameColor(hud->GetPinColor(0), CHNotepadMap::kPinColor));

    // Down to Mill, and twice more during that glide: each glide plays its
    // 500 ms to its end, the next one starts where the map stands.
    Down();
    ASSERT_TRUE(MapPage()->IsMoving());
    const Vector3 start = hud->GetMapPosition();
    Frame();
    // One frame after the start the map is expected a fifth of the way along a straight line, 100
    // of the 500 ms: 0.8 of the start plus 0.2 of the mill's target.
    const Vector3 fifth =
        Vector3::add(Vector3::scale(start, 0.8f), Vector3::scale(hud->GetPinTarget(2), 0.2f));
    EXPECT_TRUE(Near(hud->GetMapPosition(), fifth));
    // This press comes while the glide to the mill is still running; the focus goes on to Forge at
    // once, but the map must finish its way first.
    Down();
    std::vector<Vector3> positions;
    // Thirty frames outlast both glides. Each position is taken before its frame, so the last one
    // reached is checked separately below.
    for (int frame = 0; frame < 30; ++frame) {
        positions.push_back(hud->GetMapPosition());
        Frame();
    }
    EXPECT_STREQ(Focused(MapPage()), "Forge");
    bool reachedMill = false;
    for (const Vector3& position : positions)
        reachedMill = reachedMill || Near(position, hud->GetPinTarget(2));
    // A glide bent towards Forge halfway would have no sample at the mill's target.
    EXPECT_TRUE(reachedMill) << "the glide to the mill ended before the next began";
    EXPECT_TRUE(Near(hud->GetMapPosition(), hud->GetPinTarget(3)));
    EXPECT_FALSE(MapPage()->IsMoving());
}

TEST_F(NotepadTabsTest, ATenthLocationShowsItsTextsWithoutMovingTheMap)
{
    EnableLocations(10);
    m_services.world = "Inn";
    OpenOn("NotepadMap");
    CHNotepadMap* hud = MapHud();
    // Nine pins serve ten rows: Inn, row 8, has the last pin, and Chapel, row 9, is left without
    // one.
    EXPECT_STREQ(hud->GetPinId(8), "Inn");
    const Vector3 before = hud->GetMapPosition();
    Down();
    // Longer than a whole glide, so a move wrongly started would show in the position compared
    // below.
    Frame(8);
    EXPECT_STREQ(Focused(MapPage()), "Chapel");
    // The TLocation table has no title for Chapel, so its text id is shown.
    EXPECT_STREQ(Shown(hud->GetTitle()), "Chapel_Title");
    EXPECT_TRUE(Near(hud->GetMapPosition(), before));
    // The pin of Inn has lost the focus colour and no other pin has gained it.
    for (int32_t pin = 0; pin < CHNotepadMap::kPinCount; ++pin)
        EXPECT_TRUE(SameColor(hud->GetPinColor(pin), CHNotepadMap::kPinColor)) << pin;
    EXPECT_TRUE(Logged("the location \"Chapel\" has no pin"));
}

TEST_F(NotepadTabsTest, AValidatedLocationIsTheStepsResultAndTheNotepadTeleportsThere)
{
    EnableLocations(3);
    // A world other than the one validated, so that the choice leads to a teleport.
    m_services.world = "Harbour";
    OpenOn("NotepadMap");
    Down();
    // Gives the glide to Church time to end before the validation.
    Frame(8);
    ASSERT_STREQ(Focused(MapPage()), "Church");
    Press(KdUserCommandManagerQORV::kValidation);
    Frame(2);
    EXPECT_STREQ(m_notepad->GetValidatedLocation(), "Church");
    // Recorded by RecordTeleport as the world and the view.
    EXPECT_EQ(Teleports(), (std::vector<std::string>{"Church View0"}));
    EXPECT_TRUE(FramesUntil([&] { return !Open(); }));
}

TEST_F(NotepadTabsTest, ObjectivesAreNumberedInTableOrderAndClosedOnesStayMaskedAndUnread)
{
    m_info->SetObjectiveStatus(0, CComponentNotepadObjective::kOpen);
    m_info->SetObjectiveStatus(2, CComponentNotepadObjective::kOpen);
    // Goal2 goes through open to done, while row 1 is never touched and stays closed.
    m_info->SetObjectiveStatus(2, CComponentNotepadObjective::kDone);
    OpenOn("NotepadObjective");
    EXPECT_EQ(ElementText(Objectives(), 0), "1. Find the knife");
    // A closed row keeps its number, so the third objective stays "3." although just two are
    // readable. The mask is the menu's NOT_Unknown text.
    EXPECT_EQ(ElementText(Objectives(), 1), "2. ???");
    EXPECT_EQ(ElementText(Objectives(), 2), "3. Open the safe");
    const CGridFocusElement* closed = Objectives()->GetFocus().GetElement(CVectorInt2(0, 1));
    EXPECT_EQ(closed->GetPropertyInt(CGridFocusElement::kPropertyBold), 0);
    // The newest objective is focused first; a done one shows its closing text.
    ASSERT_TRUE(FramesUntil([&] { return Objectives()->GetFocus().IsNavigating(); }));
    // The focus starts navigating some time after the notepad reaches its browse state, hence the
    // wait above.
    EXPECT_STREQ(Focused(Objectives()), "Goal2");
    EXPECT_TRUE(Enabled(Objectives()->GetObjectiveHud()->GetDone()));
    EXPECT_STREQ(Shown(Objectives()->GetObjectiveHud()->GetDoneHelpDescription()), "It was open");
    // Resting on the closed objective marks nothing.
    m_commands.directions.insert(CGridFocus::kUp);
    // Long enough for a focused entry to be marked as displayed if a closed one were allowed to
    // be.
    Frame(20);
    ASSERT_STREQ(Focused(Objectives()), "Goal1");
    EXPECT_FALSE(m_info->IsNotepadDisplayed(CInfoManager::kObjective, 1));
    EXPECT_FALSE(Enabled(Objectives()->GetObjectiveHud()->GetDone()));
    EXPECT_FALSE(Enabled(Objectives()->GetObjectiveHud()->GetInformerHelp()));
}

TEST_F(NotepadTabsTest, AHintIsBoughtWithAScoreOfItsCostAndARefusalChangesNothing)
{
    m_info->SetObjectiveStatus(0, CComponentNotepadObjective::kOpen);
    // Goal0 costs 10 in the table, so the score is exactly enough: the limit case of the purchase.
    m_miniGames->AddGameScore(10);
    OpenOn("NotepadObjective");
    ASSERT_TRUE(FramesUntil([&] { return Objectives()->GetFocus().IsNavigating(); }));
    ASSERT_STREQ(Focused(Objectives()), "Goal0");
    CHNotepadObjective* hud = Objectives()->GetObjectiveHud();
    EXPECT_TRUE(Enabled(hud->GetInformerHelp()));
    EXPECT_STREQ(Shown(hud->GetInformerHelpCost()), "$10");

    // "No": nothing changes.
    m_popup.answer = "No";
    // The first frame asks the question and leaves the buying state at 1; the second reads the
    // answer and brings it back to 0.
    Press(KdUserCommandManagerQORV::kValidation);
    Frame();
    EXPECT_EQ(Objectives()->GetBuyState(), 1);
    Frame();
    EXPECT_EQ(Objectives()->GetBuyState(), 0);
    EXPECT_FALSE(m_info->IsHintBought(0));
    EXPECT_EQ(m_miniGames->GetGameScore(), 10);

    // "Yes" with a score equal to the cost: bought, the hint shown, the offer gone.
    m_popup.answer = "Yes";
    Press(KdUserCommandManagerQORV::kValidation);
    Frame(2);
    EXPECT_TRUE(m_info->IsHintBought(0));
    // 10 - 10: the cost is taken from the score once.
    EXPECT_EQ(m_miniGames->GetGameScore(), 0);
    EXPECT_TRUE(Enabled(hud->GetHelp()));
    EXPECT_FALSE(Enabled(hud->GetInformerHelp()));
    EXPECT_STREQ(Shown(hud->GetHelpTitle()), "Find the knife");
    EXPECT_STREQ(Shown(hud->GetHelpDescription()), "Look in the kitchen");
    // The refused and the accepted question leave the same line, in the same mode 1.
    EXPECT_EQ(m_popup.plays,
              (std::vector<std::string>{"1 NOT_ObjectiveInformerHelpPopupBuy ObjectiveInformerHelpBuy",
                                        "1 NOT_ObjectiveInformerHelpPopupBuy ObjectiveInformerHelpBuy"}));

    // A bought hint is not offered again; too little score only says so.
    Press(KdUserCommandManagerQORV::kValidation);
    Frame(2);
    // Still the two questions from before: validating a bought hint plays nothing.
    EXPECT_EQ(m_popup.plays.size(), 2u);
    // Opened while the page is on screen. Goal1 costs 20 and the score is now 0, so the notice
    // comes in mode 0 and no answer is asked for.
    m_info->SetObjectiveStatus(1, CComponentNotepadObjective::kOpen);
    Down();
    Frame(2);
    ASSERT_STREQ(Focused(Objectives()), "Goal1");
    Press(KdUserCommandManagerQORV::kValidation);
    Frame(2);
    EXPECT_EQ(m_popup.plays.back(), "0 NOT_ObjectiveInformerHelpPopupCantBuy ObjectiveInformerHelpCantBuy");
    EXPECT_FALSE(m_info->IsHintBought(1));
}

class NotepadEmptyObjectivesTest : public NotepadTabsTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp writes the tables; the objective table then consists of its
        // header row alone.
        m_objectiveCount = 0;
        NotepadTabsTest::SetUp();
    }
};

TEST_F(NotepadEmptyObjectivesTest, AnEmptyTableOpensThePageWithoutAnElement)
{
    OpenOn("NotepadObjective");
    // Time enough for the focus to start navigating if there were something to focus.
    Frame(5);
    EXPECT_STREQ(CurrentPageName(), "NotepadObjective");
    EXPECT_EQ(Objectives()->GetFocus().GetElement(CVectorInt2(0, 0)), nullptr);
    EXPECT_FALSE(Objectives()->GetFocus().IsNavigating());
    // With no focused element the validation must end without a pop-up rather than reach for a
    // missing row.
    Press(KdUserCommandManagerQORV::kValidation);
    Frame(2);
    EXPECT_TRUE(m_popup.plays.empty());
}
