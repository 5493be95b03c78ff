// The pause menu takes the seven flags of the pause area's launch, each
// read by its own native, every launch replacing all of them; "HPause" is
// played at layer 7. Over the pause area, the area's own scripts hear it
// begin and end around the menu.
#include "game/menus/pause/CMenuInteractionPause.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/areas/CAreaPause.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"

namespace {

// The order is that of the launch options: entry i answers options[i], so "GetModeSave" stands at
// index 3 and "GetModeSaveEnabled" at index 6. Modes() keeps this order, and the lists the tests
// expect are written in it.
const char* const kModeNatives[CMenuInteractionPause::kModeCount] = {
    "MenuInteractionPause::GetModeContinue",     "MenuInteractionPause::GetModeCancelGame",
    "MenuInteractionPause::GetModeReplay",       "MenuInteractionPause::GetModeSave",
    "MenuInteractionPause::GetModeExitAreaGame", "MenuInteractionPause::GetModeExitApplication",
    "MenuInteractionPause::GetModeSaveEnabled",
};

bool PausePressed()
{
    return true;
}

// Holds the menu and the area together, joined by the static hook: a launch of the area passes its
// options to TakeLaunchModes, and the menu's natives answer from what that left.
class CMenuInteractionPauseTest : public menutest::MenuFixture {
protected:
    CMenuInteractionPauseTest()
    {
        LoadPack({"mnuHPause", "aeaPause"});
        pause = std::make_unique<CMenuInteractionPause>();
        area = std::make_unique<CAreaPause>();
        CAreaPause::SetPauseInput(&PausePressed);
        CAreaPause::SetMenuModesHook(&CMenuInteractionPause::TakeLaunchModes);
    }
    ~CMenuInteractionPauseTest() override
    {
        // Both hooks are static state of CAreaPause and would reach into the next test. They are
        // cleared in the destructor's body, which runs before the area and the menu are destroyed.
        CAreaPause::SetMenuModesHook(nullptr);
        CAreaPause::SetPauseInput(nullptr);
    }

    // What each GetMode native answers.
    std::vector<bool> Modes()
    {
        std::vector<bool> modes;
        for (const char* native : kModeNatives) {
            // The 1 is the number of results: each native leaves one value, and the PopBool below
            // takes it off again, so the stack is level for the next native.
            EXPECT_EQ(menutest::CallNative(machine, "MenuInteractionPause", native,
                                           static_cast<CUIInteraction*>(pause.get())),
                      1);
            modes.push_back(machine.GetValueStack().PopBool());
        }
        return modes;
    }
    void Launch(std::initializer_list<bool> flags)
    {
        bool options[CAreaPause::kOptionCount] = {};
        int index = 0;
        for (bool flag : flags)
            options[index++] = flag;
        ASSERT_TRUE(area->Launch(nullptr, options));
        manager->ProcessCommands();
        // The area is taken off again at once: the stop is queued, then carried out by the second
        // ProcessCommands, so the next Launch starts from an area that is not running.
        area->SetFinishedWanted(true);
        manager->PostStop(area->GetChildIndex());
        manager->ProcessCommands();
    }

    std::unique_ptr<CMenuInteractionPause> pause;
    std::unique_ptr<CAreaPause> area;
};

} // namespace

TEST_F(CMenuInteractionPauseTest, EachNativeAnswersItsOwnLaunchFlagAndALaunchReplacesThemAll)
{
    EXPECT_EQ(Modes(), std::vector<bool>(7, false)) << "all false after construction";
    Launch({false, false, false, true, false, false, false});
    EXPECT_EQ(Modes(), (std::vector<bool>{false, false, false, true, false, false, false}))
        << "save is the fourth flag";
    // The inverse of the launch before it: index 3 falls from true to false and the six others
    // rise, so a flag that kept its old value would show.
    Launch({true, true, true, false, true, true, true});
    EXPECT_EQ(Modes(), (std::vector<bool>{true, true, true, false, true, true, true}))
        << "save enabled is the seventh, apart from save";
}

TEST_F(CMenuInteractionPauseTest, PlayStartsHPauseAtLayerSeven)
{
    ASSERT_TRUE(pause->Play());
    // Play only queues the start, so the layer is read from the queue before Frame carries it out.
    EXPECT_EQ(manager->HighestQueuedStartLayer(), CMenuInteractionPause::kLayer);
    Frame();
    EXPECT_EQ(manager->GetTop(), pause.get());
    EXPECT_STREQ(pause->GetCurrentMenuName(), "HPause");
    EXPECT_FALSE(pause->Play()) << "a second start of an active menu is refused";
}

// The pause area's script hears "OnBeginPlay" and, once the menu over it has
// gone and the area finishes, "OnEndPlay" (with the area's name, empty),
// though the menu routed the machine's events through itself meanwhile.
TEST_F(CMenuInteractionPauseTest, ThePauseAreasScriptHearsItsEndAfterTheMenuOverIt)
{
    using Prints = std::vector<std::string>;
    const bool options[CAreaPause::kOptionCount] = {true, true, true, false, true, true, true};
    ASSERT_TRUE(area->Launch(nullptr, options));
    Frame();
    ASSERT_EQ(manager->GetTop(), area.get());
    EXPECT_TRUE(IsGlobalActive("aeaPause"));
    EXPECT_EQ(TakePrints(), (Prints{"play", "", ""}));

    ASSERT_TRUE(pause->Play());
    Frame();
    Frame();
    ASSERT_EQ(manager->GetTop(), pause.get());
    ASSERT_TRUE(pause->IsInPlay());
    pause->SetFinishedWanted(true);
    // A negative stack position means the menu is off the stack. The bound of five frames turns a
    // menu that stays into a failed assertion instead of an endless loop.
    for (int frame = 0; frame < 5 && pause->GetStackPosition() >= 0; ++frame)
        Frame();
    ASSERT_LT(pause->GetStackPosition(), 0);
    // Four events of three entries each, in order. The area's "play" is not among them, as the
    // TakePrints above had already emptied the record.
    EXPECT_EQ(TakePrints(),
              (Prints{"appear", "MenuInteractionPause", "HPause", "play", "MenuInteractionPause", "HPause",
                      "endPlay", "MenuInteractionPause", "HPause", "next", "MenuInteractionPause", "HPause"}))
        << "the menu's own events, and the pause area's script hears the menu go";

    area->SetFinishedWanted(true);
    for (int frame = 0; frame < 5 && area->GetStackPosition() >= 0; ++frame)
        Frame();
    ASSERT_LT(area->GetStackPosition(), 0);
    EXPECT_EQ(TakePrints(), (Prints{"endPlay", "", ""}));
    EXPECT_FALSE(IsGlobalActive("aeaPause"));
}
