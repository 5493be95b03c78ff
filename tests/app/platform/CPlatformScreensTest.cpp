/*
 * Follows the gamer card and trophy display contexts from Play or Show to the calls they make on
 * the platform managers. The managers are subclasses that record those calls as text in one list,
 * so the order is checked along with the number. Asking for a display only requests a start; Frame
 * or ProcessCommands puts the context on the stack, and the stop it posts for itself is carried
 * out by a later ProcessCommands, which also closes the screen. The last test looks at the table
 * through which the script natives are installed.
 */
#include "app/platform/CContextGamerCardDisplay.h"
#include "app/platform/CContextTrophyDisplay.h"
#include "app/platform/CPlatformScreenNatives.h"
#include "app/platform/KdTrophyManagerWin32.h"
#include "app/platform/KdUserManagerWin32.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/platform/PlatformScreenSupport.h"

#include <memory>

using qorvtest::CallNative;
using qorvtest::NativeArg;

namespace {

using Names = std::vector<std::string>;

// A user manager whose gamer card may report an error.
class CardUserManager : public KdUserManagerWin32 {
public:
    // Joins the user and the two id halves with spaces, so user 2 with 1234 and 5 gives "show 2
    // 1234 5".
    void ShowGamerCard(int32_t user, int32_t idLow, int32_t idHigh) override
    {
        calls.push_back("show " + std::to_string(user) + " " + std::to_string(idLow) + " " +
                        std::to_string(idHigh));
    }
    void CloseGamerCard() override { calls.push_back("close"); }
    // Answers whatever the test has set, so the error path can be taken without a real gamer card.
    bool HasGamerCardError() override { return error; }
    const char* GetGamerCardErrorText() override { return errorText; }

    std::vector<std::string> calls;
    bool error = false;
    // Null means an error without a text, for which no pop-up is expected.
    const char* errorText = nullptr;
};

// The desktop trophy manager with its screen calls recorded.
class DisplayTrophyManager : public KdTrophyManagerWin32 {
public:
    DisplayTrophyManager() : KdTrophyManagerWin32(nullptr) {}
    void OpenDisplay() override { calls.push_back("open"); }
    void UpdateDisplay() override { calls.push_back("update"); }
    void CloseDisplay() override { calls.push_back("close"); }
    std::vector<std::string> calls;
};

class CPlatformScreensTest : public PlatformScreenTest {
protected:
    CPlatformScreensTest()
        : gamerCard(std::make_unique<CContextGamerCardDisplay>()),
          trophyDisplay(std::make_unique<CContextTrophyDisplay>())
    {
    }
    // Both contexts go while the base fixture's context manager still exists.
    ~CPlatformScreensTest() override
    {
        gamerCard.reset();
        trophyDisplay.reset();
    }

    std::unique_ptr<CContextGamerCardDisplay> gamerCard;
    std::unique_ptr<CContextTrophyDisplay> trophyDisplay;
};

} // namespace

TEST_F(CPlatformScreensTest, TheGamerCardClosesWithoutErrorOnTheDesktop)
{
    CardUserManager users;
    // The native is given only 1234 and 5; the 2 in the recorded call comes from this active user.
    users.SetActiveUser(2);
    int32_t count = 0;
    const KdLSNativeBinding* bindings = CPlatformScreenNatives::GetGamerCardDisplayBindings(count);
    EXPECT_EQ(count, 3);
    CallNative(host.machine, bindings, count, "ContextGamerCardDisplay::Play",
               {NativeArg::I(1234), NativeArg::I(5)});
    EXPECT_EQ(manager->HighestQueuedStartLayer(), 0);

    Frame();
    EXPECT_EQ(Stack(), Names{"GamerCardDisplay"});
    EXPECT_EQ(host.machine.GetEventContext(), gamerCard.get());
    EXPECT_FALSE(gamerCard->IsShowingError());
    EXPECT_EQ(users.calls, (Names{"show 2 1234 5"})) << "done at once: the stop is posted";
    host.TakeParams();
    // Carries out the posted stop. The card is closed here and not in the frame that found it
    // done.
    manager->ProcessCommands();
    EXPECT_TRUE(Stack().empty());
    EXPECT_EQ(users.calls, (Names{"show 2 1234 5", "close"}));
    EXPECT_EQ(host.TakeParams(), (Names{"GamerCardDisplay", ""}));
}

TEST_F(CPlatformScreensTest, AGamerCardErrorShowsThePopupWhenThereIsAText)
{
    CardUserManager users;
    // Set for both cases; only the text differs between them.
    users.error = true;
    RecordingContext& popupContext = Make("IPopUp");
    StartingPopup popup(popupContext);

    struct Case {
        const char* label;
        const char* text;
        Names plays;
    };
    // Both cases enter the error state, but only the one with a text plays the pop-up.
    const Case cases[] = {
        {"with a text", "GamerCard_Error", {"0 GamerCard_Error GamerCard_Error"}},
        {"without a text", nullptr, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        users.errorText = test.text;
        // The pop-up serves both rounds, so the first round's entry has to go before the second is
        // compared.
        popup.plays.clear();
        gamerCard->Show(1, 0);
        Frame();
        EXPECT_TRUE(gamerCard->IsShowingError());
        EXPECT_EQ(popup.plays, test.plays);
        Frame();
        // With a text the pop-up stands above the card and must be stopped before the card can
        // end, which takes one more frame. Without one there is nothing to wait for.
        if (!test.plays.empty()) {
            EXPECT_EQ(Stack(), (Names{"GamerCardDisplay", "IPopUp"}));
            EXPECT_TRUE(gamerCard->IsShowingError()) << "waits for the pop-up";
            manager->PostStop(popupContext.GetChildIndex());
            Frame();
        }
        manager->ProcessCommands();
        EXPECT_TRUE(Stack().empty());
    }
}

TEST_F(CPlatformScreensTest, TheTrophyDisplayStopsOnItsFirstUpdate)
{
    DisplayTrophyManager trophies;
    int32_t count = 0;
    const KdLSNativeBinding* bindings = CPlatformScreenNatives::GetTrophyDisplayBindings(count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(CallNative(host.machine, bindings, count, "ContextTrophyDisplay::constructor"), 1);
    EXPECT_EQ(host.machine.GetValueStack().PopAddress(), static_cast<CContext*>(trophyDisplay.get()));
    CallNative(host.machine, bindings, count, "ContextTrophyDisplay::Play", {NativeArg::B(true)});

    Frame();
    EXPECT_EQ(Stack(), Names{"TrophyDisplay"});
    EXPECT_EQ(host.machine.GetEventContext(), trophyDisplay.get());
    host.TakeParams();
    manager->ProcessCommands();
    EXPECT_TRUE(Stack().empty());
    // A single "update" between the other two shows that the first update already led to the stop.
    EXPECT_EQ(trophies.calls, (Names{"open", "update", "close"}));
    EXPECT_EQ(host.TakeParams(), (Names{"TrophyDisplay", ""}));
}

TEST_F(CPlatformScreensTest, ALaterTrophyDisplayWaitsForTheContextAboveTheArea)
{
    DisplayTrophyManager trophies;
    RecordingContext& area = Make("AreaGame", CContextRole_AreaGame);
    RecordingContext& player = Make("player");
    // Puts the area at the bottom with the player context above it, the situation in which a
    // display asked for with false has to wait.
    Stand({&area, &player});

    trophyDisplay->Play(false);
    ContextCommand pending;
    // The request is held as a pending command and not queued as a start: it names the display as
    // the child and the player context as the one it has to come after.
    ASSERT_TRUE(manager->GetPending(pending));
    EXPECT_EQ(pending.child, trophyDisplay->GetChildIndex());
    EXPECT_EQ(pending.after, player.GetChildIndex());
    // The player context still stands, so processing leaves the stack as it was.
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"AreaGame", "player"}));

    manager->PostStop(player.GetChildIndex());
    // Two passes are needed: the player context's stop must be carried out before the waiting
    // start can be, so the stack is checked after the second.
    manager->ProcessCommands();
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"AreaGame", "TrophyDisplay"}));

    // Nothing above the area: the start is posted at once.
    manager->PostStop(trophyDisplay->GetChildIndex());
    manager->ProcessCommands();
    trophyDisplay->Play(false);
    // Only the area is left on the stack, so there is no context to wait for and nothing is held
    // back.
    EXPECT_FALSE(manager->HasPending());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"AreaGame", "TrophyDisplay"}));
}

TEST(CPlatformScreenNatives, TheFourPlatformEntriesAreFilled)
{
    const int32_t slots[] = {KdLSNativeRegistrar_TrophyManager, KdLSNativeRegistrar_ContextTrophyDisplay,
                             KdLSNativeRegistrar_ContextStatistics,
                             KdLSNativeRegistrar_ContextGamerCardDisplay};
    // Fills the entries that the loop then checks.
    CPlatformScreenNatives::InstallRegistrars();
    for (int32_t slot : slots) {
        SCOPED_TRACE(KdLSNativeRegistrars::GetName(slot));
        EXPECT_NE(KdLSNativeRegistrars::Get(slot), nullptr);
        // The table is static and outlives this test, so each entry is emptied again for the tests
        // that follow.
        KdLSNativeRegistrars::Set(slot, nullptr);
    }
}
