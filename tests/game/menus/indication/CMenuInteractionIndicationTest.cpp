// The indication menu over a mini-game of location "Safe": the rows of that
// location's available indications, only the next one of a group priced
// and coloured available until it is bought, no row without a mini-game
// below, and the pause over the menu offering continue, exit area game and
// exit application.
#include "game/menus/indication/CMenuInteractionIndication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/areas/CAreaPause.h"
#include "app/managers/CInfoManager.h"
#include "game/common/controllers/CController.h"
#include "game/menus/CMenuServices.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/menus/focus/CGridFocus.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "tests/game/menus/explanation/ScreenFixture.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"

// This file's own names, apart from those of the files built with it.
namespace cmenuinteractionindicationtest {

namespace {

// The focus controller of the menu's scene: a grid focus of the menu's size.
class TestFocusController : public CController {
public:
    // The elements are allocated here and freed in the destructor, so the grid's lifetime is that
    // of the controller.
    TestFocusController(int columns, int rows) { focus.AllocateElements(CVectorInt2(columns, rows)); }
    ~TestFocusController() override { focus.FreeAllElements(); }
    void Update() override {}
    int GetIndex() const override { return ControllerKindFocus; }

    CGridFocus focus;
};

CController* MakeFocus(int columns, int rows)
{
    // SetUp registers this for the focus kind before it makes the menu, since the menu is expected
    // to have its focus as soon as it is constructed.
    return new TestFocusController(columns, rows);
}

CGridFocus* FocusOf(CController* controller)
{
    // The dynamic cast gives null for a null controller or one of another class, and the caller
    // then gets no grid.
    auto* focus = dynamic_cast<TestFocusController*>(controller);
    return focus ? &focus->focus : nullptr;
}

const char* LocationOf(const CContext* context)
{
    // The null check has to come first, as strcmp may not be given a null pointer. The name must
    // match exactly; any other context has the empty location.
    return context && std::strcmp(context->GetName(), "MiniGameInteraction") == 0 ? "Safe" : "";
}

bool PausePressed()
{
    // The input reads as pressed on every query, so the pause request does not depend on which
    // frame asks.
    return true;
}

// The score pop-up's owners, as the tools lend it.
std::vector<CContext*> g_scoreOwners;

bool PushScoreOwner(CContext* owner)
{
    g_scoreOwners.push_back(owner);
    return true;
}

void PopScoreOwner()
{
    // There must be an owner left: pop_back on an empty vector is undefined, so each pop needs its
    // push before it.
    g_scoreOwners.pop_back();
}

// The two colours must differ in x, because Rows tells available from locked by that component
// alone: 1.0 against 0.5.
const Vector4 kAvailable = Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f);
const Vector4 kLocked = Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 1.0f);

class CMenuInteractionIndicationTest : public screentest::ScreenFixture {
protected:
    void SetUp() override
    {
        // The hints are numbered by their place among the rows shown, not by their line in the
        // table. Safe3 is the fifth line but the third row, and so it shows
        // HIndication_Indication2, "Third hint".
        menuTexts = "Score_Currency\t$\r\nHIndication_Indication0\tFirst hint\r\n"
                    "HIndication_Indication1\tSecond hint\r\nHIndication_Indication2\tThird hint\r\n";
        ScreenFixture::SetUp();
        LoadPack({"OnBeginAppear/2"});
        // The table has to be written before LoadTables reads it. Dial1 belongs to another
        // location, and SafeDemo has the right location but a scope that gets no row here, while
        // Safe2 with "Full" does.
        m_root.Write("Common/Dictionary/Feature/Indication.txt", "Id\tLocation\tCost\tScope\r\n"
                                                                 "Dial1\tDial\t2\t\r\n"
                                                                 "Safe1\tSafe\t3\t\r\n"
                                                                 "Safe2\tSafe\t5\tFull\r\n"
                                                                 "SafeDemo\tSafe\t9\tDemo\r\n"
                                                                 "Safe3\tSafe\t7\t\r\n");
        info = KdCreateSingleton<CInfoManager>();
        info->LoadTables();
        // The pools must exist before the menu fills its focus with elements, and they are
        // destroyed only after the menu is gone.
        CreateFocusElementPools();
        ControllerKindTable::SetFactory(ControllerKindFocus, &MakeFocus);
        // Both hooks are set before the menu is made: one lets it reach the grid inside the
        // controller, the other turns the context below into a location.
        CMenuServices::Get().controllerFocusGrid = &FocusOf;
        CMenuServices::Get().miniGameLocation = &LocationOf;
        menu = std::make_unique<CMenuInteractionIndication>();
        CGridFocus* focus = menu->GetFocus();
        ASSERT_NE(focus, nullptr);
        // The grid gets the test's own colours, so that Rows can compare against known values.
        focus->SetActiveColor(kAvailable);
        focus->SetInactiveColor(kLocked);
    }
    void TearDown() override
    {
        // The menu goes first, while the pools, the hooks and the info manager it works with still
        // stand.
        menu.reset();
        // The hooks live in a shared services object, so they would carry over into the next test
        // if they were not cleared.
        CMenuServices::Get().controllerFocusGrid = nullptr;
        CMenuServices::Get().miniGameLocation = nullptr;
        ControllerKindTable::Clear();
        DestroyFocusElementPools();
        KdDestroySingleton<CInfoManager>();
        ScreenFixture::TearDown();
    }
    // The menu opened over a context of that name.
    void OpenOver(const char* belowName)
    {
        // The context is kept in a member because it has to stay alive on the stack after this
        // helper returns.
        below = std::make_unique<screentest::TestCover>();
        below->SetName(belowName);
        manager->PushTop(below->GetChildIndex(), true);
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
        ASSERT_TRUE(menu->Play(""));
        Frame();
        ASSERT_EQ(manager->GetTop(), menu.get());
    }
    // One line of the menu as the player sees it. An empty price means that none is shown, either
    // because the hint is bought or because it is still locked. The comparison and PrintTo let
    // EXPECT_EQ compare whole lists and print them readably.
    struct Row {
        std::string name;
        std::string price;
        bool available;
        bool operator==(const Row& other) const
        {
            return name == other.name && price == other.price && available == other.available;
        }
        friend void PrintTo(const Row& row, std::ostream* out)
        {
            *out << "{" << row.name << ", \"" << row.price << "\", "
                 << (row.available ? "available" : "locked") << "}";
        }
    };
    // Reads the grid back row by row, the name in column 0 and the price in column 1. On the way
    // it checks that only the name can take the focus and that both share their colour.
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        CGridFocus* focus = menu->GetFocus();
        // The first row without a name element ends the walk, so an empty grid gives an empty
        // list.
        for (int32_t y = 0; focus->GetElement(CVectorInt2(0, y)); ++y) {
            // The casts are unchecked and rely on both columns holding text elements.
            auto* name = static_cast<CGridFocusElementText*>(focus->GetElement(CVectorInt2(0, y)));
            auto* price = static_cast<CGridFocusElementText*>(focus->GetElement(CVectorInt2(1, y)));
            const Vector4 colour = name->GetProperty(CGridFocusElement::kPropertyColor);
            const Vector4 priceColour = price->GetProperty(CGridFocusElement::kPropertyColor);
            EXPECT_EQ(colour.x, priceColour.x) << "both elements of a row share the colour";
            EXPECT_TRUE(name->IsActive());
            EXPECT_FALSE(price->IsActive());
            rows.push_back({std::string(name->GetId()) + ":" + name->GetText(), price->GetText(),
                            colour.x == kAvailable.x});
        }
        return rows;
    }

    // Not owned here: the singleton is made in SetUp and destroyed in TearDown.
    CInfoManager* info = nullptr;
    std::unique_ptr<CMenuInteractionIndication> menu;
    std::unique_ptr<screentest::TestCover> below;
};

TEST_F(CMenuInteractionIndicationTest, OnlyTheNextIndicationOfTheLocationIsPricedUntilItIsBought)
{
    OpenOver("MiniGameInteraction");
    EXPECT_STREQ(menu->GetLocation(), "Safe");
    menu->FillControllerFocusElements();
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Safe1:First hint", "$3", true},
                                        {"Safe2:Second hint", "", false},
                                        {"Safe3:Third hint", "", false}}))
        << "another location's and an unavailable indication get no row";
    // The price element's id is the row's id with "Price" added, so it can be found apart from the
    // name.
    CVectorInt2 cell;
    EXPECT_TRUE(menu->GetFocus()->FindElementById("Safe1Price", cell));

    // Enabling the item stands for the purchase. The price then moves on by one row: Safe1 loses
    // its "$3", Safe2 turns available at "$5" and Safe3 stays locked.
    info->SetEnabled(CInfoManager::kIndication, info->FindItem(CInfoManager::kIndication, "Safe1"), true);
    menu->UpdateControllerFocusElements();
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Safe1:First hint", "", true},
                                        {"Safe2:Second hint", "$5", true},
                                        {"Safe3:Third hint", "", false}}))
        << "bought: available without a price; the next one priced";

    // The rows are filled again over those already there; were the old elements kept, there would
    // be more than three.
    menu->FillControllerFocusElements();
    EXPECT_EQ(Rows().size(), 3u) << "a second fill gives the first fill's elements back";
}

TEST_F(CMenuInteractionIndicationTest, WithoutAMiniGameBelowThereIsNoLocationAndNoRow)
{
    OpenOver("WorldInteraction");
    EXPECT_STREQ(menu->GetLocation(), "");
    menu->FillControllerFocusElements();
    EXPECT_TRUE(Rows().empty());
    // The script native is asked as well, so that scripts and C++ agree on the empty location.
    EXPECT_EQ(menutest::CallNative(machine, "MenuInteractionIndication",
                                   "MenuInteractionIndication::GetLocation",
                                   static_cast<CUIInteraction*>(menu.get())),
              1);
    EXPECT_EQ(menutest::TextResult(machine), "");
}

TEST_F(CMenuInteractionIndicationTest, WithADialogueItTakesTheExplanationAndTheScorePopUpUntilItStops)
{
    // These hooks are set before Play, since the menu takes the score pop-up when it starts with a
    // dialogue.
    CMenuServices::Get().scorePushOwner = &PushScoreOwner;
    CMenuServices::Get().scorePopOwner = &PopScoreOwner;
    // The opening is written out instead of using OpenOver, because the explanation must already
    // play on the context below and Play needs a dialogue name.
    below = std::make_unique<screentest::TestCover>();
    below->SetName("MiniGameInteraction");
    manager->PushTop(below->GetChildIndex(), true);
    CExplanation explanation;
    explanation.AttachTo(below.get());
    ASSERT_TRUE(explanation.Play(&machine, "Button_Cross", "", "Down"));
    ASSERT_TRUE(menu->Play("Tuto_Indication"));
    Frame();
    EXPECT_EQ(explanation.GetParent(), menu.get()) << "the explanation goes on over the menu";
    EXPECT_TRUE(explanation.IsPlaying());
    EXPECT_EQ(g_scoreOwners, std::vector<CContext*>{menu.get()});
    EXPECT_STREQ(menu->GetBeginDialogUID(), "Tuto_Indication");

    // Leaving the stack is enough to undo both: the explanation returns to its former parent and
    // the score owner is popped.
    manager->PopTop();
    EXPECT_EQ(explanation.GetParent(), below.get()) << "and goes back with it";
    EXPECT_TRUE(g_scoreOwners.empty());
    // TearDown does not clear these two hooks, so the test does it itself.
    CMenuServices::Get().scorePushOwner = nullptr;
    CMenuServices::Get().scorePopOwner = nullptr;
}

TEST_F(CMenuInteractionIndicationTest, PauseOverTheMenuOffersContinueAndBothExitsWithSaveEnabledButNotOffered)
{
    auto pauseMenu = std::make_unique<CMenuInteractionPause>();
    auto area = std::make_unique<CAreaPause>();
    CAreaPause::SetPauseInput(&PausePressed);
    // This hook links the pause area to the pause menu, which is why the modes can be read from
    // pauseMenu below.
    CAreaPause::SetMenuModesHook(&CMenuInteractionPause::TakeLaunchModes);
    OpenOver("MiniGameInteraction");
    // The number of frames until the pause is queued is left open, up to five; the check after the
    // loop fails if it never comes.
    for (int frame = 0; frame < 5 && !manager->IsStartQueued(area->GetChildIndex()); ++frame)
        Frame();
    EXPECT_TRUE(manager->IsStartQueued(area->GetChildIndex()));
    using Mode = CMenuInteractionPause::Mode;
    EXPECT_TRUE(pauseMenu->GetMode(Mode::kModeContinue));
    EXPECT_FALSE(pauseMenu->GetMode(Mode::kModeCancelGame));
    EXPECT_FALSE(pauseMenu->GetMode(Mode::kModeReplay));
    EXPECT_FALSE(pauseMenu->GetMode(Mode::kModeSave));
    EXPECT_TRUE(pauseMenu->GetMode(Mode::kModeExitAreaGame));
    EXPECT_TRUE(pauseMenu->GetMode(Mode::kModeExitApplication));
    // Being able to save and offering the save entry are separate modes: this one is on while
    // kModeSave is off.
    EXPECT_TRUE(pauseMenu->GetMode(Mode::kModeSaveEnabled));
    EXPECT_EQ(area->GetCaller(), menu.get());
    // Both hooks are static and would outlast this test, so they are taken out again.
    CAreaPause::SetMenuModesHook(nullptr);
    CAreaPause::SetPauseInput(nullptr);
}

} // namespace

} // namespace cmenuinteractionindicationtest
