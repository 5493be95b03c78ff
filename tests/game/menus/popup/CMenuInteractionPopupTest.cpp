// The shared pop-up: the answers each Play leaves (four at most), the
// choice, the modal level that holds the contexts below, the
// "lowIPopUpCallback" global switched on only around its "OnNextContext",
// and the pop-up services the save/load context and platform screens use.
#include "game/menus/popup/CMenuInteractionPopup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/game/menus/interaction/MenuTestSupport.h"

namespace {

using menutest::Arg;
using Texts = std::vector<std::string>;

// A context of the game that counts its updates.
class CountingContext : public CContext {
public:
    CountingContext() { SetName("WorldInteraction"); }
    void Update() override
    {
        ++updates;
        CContext::Update();
    }
    int updates = 0;
};

// Each test starts with a counting context already on the stack, so a pop-up played later comes to
// lie above it.
class CMenuInteractionPopupTest : public menutest::MenuFixture {
protected:
    CMenuInteractionPopupTest()
    {
        LoadPack({"mnuIPopUp"});
        popup = std::make_unique<CMenuInteractionPopup>();
        below = std::make_unique<CountingContext>();
        manager->PushTop(below->GetChildIndex(), true);
    }

    Texts Answers() const
    {
        Texts answers;
        // Reads all four records, not just GetElementCount() of them, so an answer left over from
        // an earlier Play shows. An empty record reads as "/".
        for (int32_t index = 0; index < CMenuInteractionPopup::kMaxAnswers; ++index)
            answers.push_back(std::string(popup->GetElementId(index)) + "/" + popup->GetElementTextId(index));
        return answers;
    }
    // Runs the pop-up to its end, as its script would with SetFinishedWanted.
    void Close()
    {
        popup->SetFinishedWanted(true);
        for (int frame = 0; frame < 10 && popup->GetStackPosition() >= 0; ++frame)
            Frame();
        ASSERT_LT(popup->GetStackPosition(), 0);
    }
    // The natives take a bare address, which cannot be adjusted later. The pop-up also has
    // CPopupServices as a base, so it is cast to CUIInteraction first to hand over that base's
    // address.
    void* Object() { return static_cast<CUIInteraction*>(popup.get()); }

    std::unique_ptr<CMenuInteractionPopup> popup;
    std::unique_ptr<CountingContext> below;
};

} // namespace

TEST_F(CMenuInteractionPopupTest, EachPlayLeavesTheAnswersOfItsMode)
{
    const char* four[] = {"Slot1", "Slot2", "Slot3", "Cancel"};
    const char* five[] = {"A", "B", "C", "D", "E"};
    ASSERT_TRUE(popup->Play(CPopupServices::kModeQuestion, "HSaveLoad_Choose", "Choose", four, 4));
    EXPECT_EQ(popup->GetElementCount(), 4);
    EXPECT_EQ(Answers(), (Texts{"Slot1/Slot1", "Slot2/Slot2", "Slot3/Slot3", "Cancel/Cancel"}));
    // Carries out the queued start, so that the pop-up is on the stack when Close waits for it to
    // leave.
    manager->ProcessCommands();
    Close();

    // Counts on either side of the range 0 to 4. The checks after them still find the four answers
    // and the id "Choose" of the first Play.
    EXPECT_FALSE(popup->Play(CPopupServices::kModeQuestion, "Five", "Five", five, 5)) << "five is refused";
    EXPECT_FALSE(popup->Play(CPopupServices::kModeQuestion, "Negative", "Negative", five, -1));
    EXPECT_EQ(popup->GetElementCount(), 4) << "a refused Play changes nothing";
    EXPECT_STREQ(popup->GetId(), "Choose");

    // The same list of four is passed, but only two answers result: records 2 and 3, which held
    // "Slot3" and "Cancel", read empty afterwards.
    ASSERT_TRUE(popup->Play(CPopupServices::kModeYesNo, "IPopUp_Quit", "Quit", four, 4));
    EXPECT_EQ(Answers(), (Texts{"Yes/IPopUp_Yes", "No/IPopUp_No", "/", "/"})) << "YesNo ignores the list";
    manager->ProcessCommands();
    Close();

    ASSERT_TRUE(popup->Play(CPopupServices::kModeOk, "HSaveLoad_NoAutoSave", "NoAutoSave", four, 4));
    EXPECT_EQ(popup->GetElementCount(), 0);
    EXPECT_EQ(Answers(), (Texts{"/", "/", "/", "/"})) << "Ok clears the records";
    EXPECT_STREQ(popup->GetMessageId(), "HSaveLoad_NoAutoSave");
    EXPECT_STREQ(popup->GetId(), "NoAutoSave");
}

TEST_F(CMenuInteractionPopupTest, TheNativePlaysYesNoByNameAndOkForAnyOtherName)
{
    struct Case {
        const char* mode;
        const char* name;
        int32_t count;
    };
    // The script's call carries a mode, a message and an id but no answers, and "Question" comes
    // out as "Ok" with none, just like the unknown "Maybe".
    for (const Case& row : {Case{"YesNo", "YesNo", 2}, Case{"Question", "Ok", 0}, Case{"Maybe", "Ok", 0},
                            Case{"Ok", "Ok", 0}}) {
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(menutest::CallNative(machine, "MenuInteractionPopup", "MenuInteractionPopup::Play",
                                       Object(), {Arg::T(row.mode), Arg::T("IPopUp_Text"), Arg::T("Ask")}),
                  0);
        EXPECT_EQ(popup->GetElementCount(), row.count);
        menutest::CallNative(machine, "MenuInteractionPopup", "MenuInteractionPopup::GetPopupMode", Object());
        EXPECT_EQ(menutest::TextResult(machine), row.name);
        manager->ProcessCommands();
        Close();
    }
    menutest::CallNative(machine, "MenuInteractionPopup", "MenuInteractionPopup::GetElementId", Object(),
                         {Arg::I(7)});
    EXPECT_EQ(menutest::TextResult(machine), "") << "an index past the answers reads empty";
    menutest::CallNative(machine, "MenuInteractionPopup", "MenuInteractionPopup::GetElementTextId", Object(),
                         {Arg::I(-1)});
    EXPECT_EQ(menutest::TextResult(machine), "");
}

TEST_F(CMenuInteractionPopupTest, TheChoiceIsEmptyUntilTheScriptSetsItAndEachPlayEmptiesIt)
{
    // The services are the fixture's own pop-up seen through its other base, so what is done
    // through one pointer is read through the other.
    CPopupServices* services = CPopupServices::Get();
    ASSERT_EQ(services, static_cast<CPopupServices*>(popup.get()));
    services->Play(CPopupServices::kModeYesNo, "IPopUp_Quit", "Quit");
    EXPECT_STREQ(services->GetChosenAnswer(), "");
    manager->ProcessCommands();
    Close();
    EXPECT_STREQ(services->GetChosenAnswer(), "") << "closed without a choice";

    services->Play(CPopupServices::kModeYesNo, "IPopUp_Quit", "Quit");
    manager->ProcessCommands();
    // The choice is set while the pop-up is on the stack and must outlast Close, since the caller
    // reads it only afterwards.
    menutest::CallNative(machine, "MenuInteractionPopup", "MenuInteractionPopup::SetChoice", Object(),
                         {Arg::T("No")});
    Close();
    EXPECT_STREQ(services->GetChosenAnswer(), "No");
    const char* answers[] = {"Overwrite", "Cancel"};
    // The "No" of the Play before is gone as soon as this call returns, before any command is
    // processed.
    services->PlayQuestion(CPopupServices::kModeQuestion, "HSaveLoad_Overwrite", "Overwrite", answers, 2,
                           "Slot");
    EXPECT_STREQ(services->GetChosenAnswer(), "");
    EXPECT_EQ(popup->GetElementCount(), 2);
}

TEST_F(CMenuInteractionPopupTest, TheContextsBelowGetNoUpdateWhileItShows)
{
    Frame();
    // Taken after a frame without the pop-up, which shows that the context does get updates when
    // nothing is above it.
    const int before = below->updates;
    ASSERT_GT(before, 0);
    popup->Play(CPopupServices::kModeOk, "IPopUp_Text", "Text");
    for (int frame = 0; frame < 4; ++frame)
        Frame();
    ASSERT_EQ(manager->GetTop(), popup.get());
    // Equality, not a small difference: even the frame that starts the pop-up gives the context
    // below no update.
    EXPECT_EQ(below->updates, before);
    Close();
    Frame();
    EXPECT_GT(below->updates, before) << "the modal level went with the pop-up";
}

TEST_F(CMenuInteractionPopupTest, TheGameCallbackIsActiveOnlyAroundTheOnNextContextOfTheDisappearance)
{
    // A second script machine beside the menus' own one. It has the console that prints and an
    // instance of "lowIPopUpCallback", whose events come out as prints.
    qorvtest::RecordingGameMachine game;
    std::string error;
    ASSERT_TRUE(game.LoadSource("extern class DebugConsole\n  method Print\nend\n" +
                                    menutest::MenuMachine("lowIPopUpCallback") +
                                    "global DebugConsole console autonew\n"
                                    "global lowIPopUpCallback lowIPopUpCallback autonew\ncode\n" +
                                    menutest::TriggerCode(),
                                error))
        << error;
    host.game = &game;
    CMenuInteractionPopup::SetGameMachineSource(
        [] { return KdLSVirtualMachineQORV::GetHost()->GetGameMachine(); });
    // Switched off at the start, so a print can appear only if the pop-up switches it on.
    game.SetGlobalActive("lowIPopUpCallback", false);

    popup->Play(CPopupServices::kModeYesNo, "IPopUp_Teleport", "NotepadWantTeleport");
    Frame();
    Frame();
    ASSERT_TRUE(popup->IsInPlay());
    game.ClearRecord();
    popup->SetFinishedWanted(true);
    Frame();
    std::vector<std::string> prints;
    for (const std::string& entry : game.GetRecord()) {
        // Keeps the prints and cuts the six characters of the prefix: "print next" becomes "next".
        if (entry.rfind("print ", 0) == 0)
            prints.push_back(entry.substr(6));
    }
    EXPECT_EQ(prints, (Texts{"next", "MenuInteractionPopup", "IPopUp"}))
        << "the game's script hears the pop-up go";
    KdLSInstance* callback = game.Global("lowIPopUpCallback");
    ASSERT_NE(callback, nullptr);
    EXPECT_FALSE(callback->IsActive(&game)) << "switched off again";
    // The source is static, so it is reset before the machine it leads to, a local of this test,
    // is destroyed.
    CMenuInteractionPopup::SetGameMachineSource(nullptr);
}
