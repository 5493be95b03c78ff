/*
 * Checks two contexts that lie over a running context tree: one freezes the tree until it is asked
 * to finish, the other also shows a text on a HUD meanwhile. Starts are queued by Start, Show or a
 * polled request and carried out by the manager's ProcessCommands, so a test makes the request and
 * then runs Frame. The journal tells which contexts of the tree were called and in what order,
 * while the fake HUD keeps its own list of calls. HUD animations run until the test clears their
 * flag.
 */
#include "app/system/CContextSystem.h"
#include "app/system/CContextSystemMessage.h"
#include "app/system/CSystemMessageHud.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "tests/app/context/ContextTestSupport.h"

#include <cstring>
#include <memory>

namespace {

using Names = std::vector<std::string>;

// A HUD whose animations run until the test ends them.
class FakeHud : public CSystemMessageHud {
public:
    void Appear() override
    {
        // Stays set until the test clears it, which is how a test holds the message in its showing
        // phase; Disappear does the same for hiding.
        appearing = true;
        calls.push_back("appear");
    }
    void Disappear() override
    {
        disappearing = true;
        calls.push_back("disappear");
    }
    bool IsAppearing() const override { return appearing; }
    bool IsDisappearing() const override { return disappearing; }
    void SetControlText(const char* control, const char* text) override
    {
        calls.push_back(std::string(control) + "=" + text);
    }
    void Update() override {}
    void Render() override { calls.push_back("render"); }

    bool appearing = false;
    bool disappearing = false;
    std::vector<std::string> calls;
};

// The factory is a plain function and cannot reach the fixture, so the HUD it made is handed over
// here. Null until CreateHud has run.
FakeHud* g_lastHud = nullptr;

CSystemMessageHud* MakeFakeHud(const char* name, int32_t width, int32_t height)
{
    EXPECT_STREQ(name, "HSystemMessage");
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1280);
    g_lastHud = new FakeHud();
    return g_lastHud;
}

class CContextSystemTest : public ContextTreeTest {
protected:
    CContextSystemTest()
    {
        system = std::make_unique<CContextSystem>();
        message = std::make_unique<CContextSystemMessage>();
        CSystemMessageHud::SetFactory(&MakeFakeHud);
    }
    ~CContextSystemTest() override
    {
        // The factory goes first, so no HUD can be made by it during the teardown; then the
        // contexts go in reverse order of creation.
        CSystemMessageHud::SetFactory(nullptr);
        message.reset();
        system.reset();
        g_lastHud = nullptr;
    }

    void Frame()
    {
        // Commands come before the update, so a start queued before the frame is active in it,
        // while an end decided in the update takes effect in the next frame.
        manager->ProcessCommands();
        manager->Update();
    }

    std::unique_ptr<CContextSystem> system;
    std::unique_ptr<CContextSystemMessage> message;
};

} // namespace

TEST_F(CContextSystemTest, TheSystemContextFreezesTheTreeBelowItUntilItFinishes)
{
    RecordingContext& area = Make("area", CContextRole_AreaGame);
    RecordingContext& player = Make("player");
    Stand({&area, &player});

    // The manager's system-menu request starts it once the tree is idle.
    manager->SetRequestWanted(1, true);
    manager->PollRequests();
    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "player", "ContextSystem"}));
    // The level is the place of the freezing context in the stack, counted from 0: area, player,
    // then this one at 2. Without one it is -1, as checked below.
    EXPECT_EQ(manager->GetModalLevel(), 2);
    EXPECT_EQ(journal.Take(), (Names{"player:F-", "area:S+", "player:S+"}));

    Frame();
    manager->Render();
    EXPECT_EQ(journal.Take(), (Names{"area:R", "player:R"})) << "frozen, but still drawn";

    // The request is withdrawn: its cancel asks the context to finish.
    manager->SetRequestWanted(1, false);
    manager->PollRequests();
    // The wish is there right after the poll, before any frame has run.
    EXPECT_TRUE(system->IsFinishedWanted());
    // This frame lets the context act on the wish. The next one removes it, thaws the tree and,
    // since commands come first, already updates area and player.
    Frame();
    journal.Take();
    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "player"}));
    EXPECT_EQ(manager->GetModalTop(), -1);
    EXPECT_EQ(journal.Take(), (Names{"area:S-", "player:S-", "player:F+", "area:U", "player:U"}))
        << "the tree resumes where it was";

    // Started directly, it does the same.
    system->Start();
    Frame();
    EXPECT_EQ(manager->GetModalLevel(), 2);
    // The flag was left set by the first run; kept, it would end the context as soon as it
    // started.
    EXPECT_FALSE(system->IsFinishedWanted()) << "activation clears the wish to finish";
}

TEST_F(CContextSystemTest, AMessageRunsShowWaitHideOverAFrozenGame)
{
    message->CreateHud();
    ASSERT_NE(g_lastHud, nullptr);
    FakeHud& hud = *g_lastHud;
    // The size passed below leaves out the terminating zero, so it does not become part of the
    // last text.
    const char table[] = "Key\tText\r\nSystem_Unplugged\tReconnect the controller\r\n";
    // The message is not given this manager, yet finds its text: having one alive is enough. The
    // next test has none and gets the key back.
    KdDictionaryManager dictionaries;
    dictionaries.Add(KdDictionary::CopyOf(table, sizeof(table) - 1, "Menu"));

    RecordingContext& area = Make("area", CContextRole_AreaGame);
    Stand({&area});
    message->Show("System_Unplugged");
    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "ContextSystemMessage"}));
    EXPECT_TRUE(message->IsShowing());
    // The HUD starts to appear before its text is set, and both happen in the frame that activates
    // the message.
    EXPECT_EQ(hud.calls, (Names{"appear", "Message_Text=Reconnect the controller"}));
    journal.Take();

    Frame();
    EXPECT_TRUE(message->IsShowing()) << "the appear animation still runs";
    hud.appearing = false;
    // The phase changes in the first update that finds the animation ended.
    Frame();
    EXPECT_TRUE(message->IsWaiting());
    Frame();
    EXPECT_TRUE(message->IsWaiting()) << "waits until it is asked to finish";
    EXPECT_TRUE(journal.Take().empty()) << "the area is frozen";

    message->SetFinishedWanted(true);
    Frame();
    EXPECT_TRUE(message->IsHiding());
    EXPECT_EQ(hud.calls.back(), "disappear");
    Frame();
    // Carries out what the update may have queued. Without it a removal asked for too early would
    // go unnoticed, as it would wait for the next frame.
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"area", "ContextSystemMessage"})) << "the disappear animation still runs";
    hud.disappearing = false;
    Frame();
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), Names{"area"});
    // Drops the entries of the thaw, so that the update alone is judged.
    journal.Take();
    manager->Update();
    EXPECT_EQ(journal.Take(), Names{"area:U"});

    // The HUD still exists and would record a "render"; the empty list shows that the inactive
    // message did not pass the call on.
    hud.calls.clear();
    manager->Render();
    EXPECT_TRUE(hud.calls.empty()) << "an inactive message draws nothing";
}

TEST_F(CContextSystemTest, MessageIdsAreLookedUpAndBounded)
{
    message->CreateHud();
    FakeHud& hud = *g_lastHud;

    // Without the text table the key itself is shown.
    message->Show("System_NoSuchKey");
    Frame();
    EXPECT_EQ(hud.calls, (Names{"appear", "Message_Text=System_NoSuchKey"}));
    EXPECT_FALSE(message->IsLoading());

    const std::string longId(100, 'k');
    message->Show(longId.c_str());
    // Of 100 characters the first 63 are kept, and the cut is reported in the log instead of
    // failing the call.
    EXPECT_EQ(std::string(message->GetMessageId()), std::string(63, 'k'));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("CContextSystemMessage::Show: "), std::string::npos);
    EXPECT_FALSE(manager->IsStartQueued(message->GetChildIndex()))
        << "an active message only takes the new id";
}

TEST_F(CContextSystemTest, TheControllerRequestShowsItsPlatformMessage)
{
    message->CreateHud();
    manager->GetRequest(2)->Apply();
    // Applying the request sets the id at once; the context itself needs the following frame to
    // get on top.
    EXPECT_STREQ(message->GetMessageId(), "System_WindowsControllerConnectionRequest");
    Frame();
    EXPECT_TRUE(message->IsOnTop());
    // Taken away in the middle of the appear animation: the message must go on to waiting and not
    // hang on a HUD that is gone.
    message->DestroyHud();
    EXPECT_EQ(message->GetHud(), nullptr);
    Frame();
    EXPECT_TRUE(message->IsWaiting()) << "without a HUD every animation counts as ended";
}
