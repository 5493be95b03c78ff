/*
 * Exercises the desktop user, presence, session and system-message classes. A user manager becomes
 * the one that KdUserManager::GetInstance() answers as soon as it is constructed, so a local
 * variable in a test is the manager the presence code consults. Two subclasses turn virtual
 * notifications into strings, and comparing the whole list checks order, arguments and count at
 * once.
 */
#include "app/platform/KdPresenceManager.h"
#include "app/platform/KdSessionManager.h"
#include "app/platform/KdSystemMessage.h"
#include "app/platform/KdUserManagerWin32.h"
#include "tests/framework/core/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The desktop user manager with its two notifications recorded.
class RecordingUserManager : public KdUserManagerWin32 {
public:
    void OnUserEntered(int32_t user) override { calls.push_back("entered " + std::to_string(user)); }
    void OnUserLeft(int32_t user) override { calls.push_back("left " + std::to_string(user)); }
    std::vector<std::string> calls;
};

class RecordingPresenceManager : public KdPresenceManager {
public:
    void SetPresence(int32_t user, const char* value) override
    {
        calls.push_back(std::to_string(user) + " " + value);
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(KdUserManager, ActiveUserChangesNotifyOnlyWhenTheIndexChanges)
{
    RecordingUserManager users;
    EXPECT_EQ(KdUserManager::GetInstance(), &users);
    EXPECT_EQ(users.GetActiveUser(), 0) << "user 0 is active from the start";

    struct Step {
        const char* label;
        int32_t index;
        std::vector<std::string> calls;
        bool signedIn;
    };
    // The rows share one manager, so each starts from the index the row before left. Moving from 0
    // to 2 gives "left 0" before "entered 2"; moving from 2 to -1 gives "left 2" alone, because
    // there is no user to enter.
    const Step steps[] = {
        {"the same user", 0, {}, true},
        {"another user", 2, {"left 0", "entered 2"}, true},
        {"no user", -1, {"left 2"}, false},
        {"no user again", -1, {}, false},
        {"back to a user", 0, {"entered 0"}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        users.calls.clear();
        users.SetActiveUser(step.index);
        EXPECT_EQ(users.GetActiveUser(), step.index);
        EXPECT_EQ(users.calls, step.calls);
        EXPECT_EQ(users.IsActiveUserSignedIn(), step.signedIn);
    }
}

TEST(KdUserManager, TheDesktopAnswersAtOnce)
{
    KdUserManagerWin32 users;
    users.Init();
    EXPECT_TRUE(users.IsSignedIn(0));
    EXPECT_FALSE(users.QueryUser(0));
    EXPECT_EQ(users.GetUserCount(), 1);
    users.OpenSignInPrompt(0);
    users.UpdateSignInPrompt();
    EXPECT_TRUE(users.IsSignInPromptDone());
    users.ShowGamerCard(0, 12, 34);
    users.UpdateGamerCard();
    EXPECT_TRUE(users.IsGamerCardDone());
    EXPECT_FALSE(users.HasGamerCardError());
    EXPECT_EQ(users.GetGamerCardErrorText(), nullptr);
    users.Shutdown();
}

TEST(KdPresenceManager, TheActiveUsersPresenceNeedsAnActiveUser)
{
    RecordingPresenceManager presence;
    presence.SetActiveUserPresence("InMenu");
    EXPECT_TRUE(presence.calls.empty()) << "no user manager";

    KdUserManagerWin32 users;
    users.SetActiveUser(1);
    presence.SetActiveUserPresence("InGame");
    users.SetActiveUser(KdUserManager::kNoUser);
    presence.SetActiveUserPresence("InMenu");
    // Of the three calls one arrives: the first finds no user manager and the last finds kNoUser
    // as the active index.
    EXPECT_EQ(presence.calls, std::vector<std::string>{"1 InGame"});

    KdSessionManagerWin32 sessions;
    sessions.Start();
    sessions.Update();
    sessions.End();
}

TEST(KdSystemMessage, SetKeepsABoundedCopyOfTheText)
{
    RecordingLog log;
    KdSystemMessageWin32 message;
    EXPECT_EQ(message.GetKind(), 0);
    EXPECT_STREQ(message.GetText(), "");

    std::string text = "Disc_Read_Error";
    message.Set(KdSystemMessage::kKindLoadFailure, text.c_str(), 7);
    // Altering the source after Set tells a copy from a stored pointer, which would now read
    // "Xisc_Read_Error".
    text[0] = 'X';
    EXPECT_EQ(message.GetKind(), 3);
    EXPECT_EQ(message.GetValue(), 7);
    EXPECT_STREQ(message.GetText(), "Disc_Read_Error") << "the text is copied";

    const std::string longText(400, 'a');
    message.Set(1, longText.c_str(), 0);
    // The 400 characters are cut to 255, and the cut logs one line; the 15-character text before
    // it logged nothing.
    EXPECT_EQ(std::string(message.GetText()), std::string(255, 'a'));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("KdSystemMessage::Set: "), std::string::npos);

    // A null text empties the message instead of keeping the 255 characters from the call before.
    message.Set(3, nullptr, 0);
    EXPECT_STREQ(message.GetText(), "");
    message.Wait();
    message.Update();
    EXPECT_TRUE(message.IsDone());
}
