/*
 * Checks what the sound manager learns from the application through its installed host: whether
 * the window is inactive, and which contexts stand on the stack, counted from the top. The fixture
 * installs the host before the test body and takes it away afterwards. The test asks the host
 * directly first, then runs a real sound manager whose effects group and mute state must follow
 * the same answers.
 */
#include "app/application/CQORVSoundManagerHost.h"

#include "app/window/FWWindow.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/QORVSoundManager.h"
#include "tests/app/context/ContextTestSupport.h"

namespace {

class CQORVSoundManagerHostTest : public ContextTreeTest {
protected:
    CQORVSoundManagerHostTest() { CQORVSoundManagerHost::Install(); }
    ~CQORVSoundManagerHostTest() override
    {
        // The test body has already uninstalled the host when it runs to its end, so a second call
        // must do no harm. The inactive flag is static and would otherwise outlast a test that
        // stops early.
        CQORVSoundManagerHost::Uninstall();
        FWWindow::SetInactive(false);
    }
};

} // namespace

TEST_F(CQORVSoundManagerHostTest, TheSoundManagerSeesTheWindowAndTheContextStackFromItsTop)
{
    QORVSoundManagerHost* host = QORVSoundManager::GetHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetActiveContextName(0), nullptr) << "an empty stack";

    RecordingContext& area = Make("AreaGame", CContextRole_AreaGame);
    RecordingContext& world = Make("WorldInteraction", CContextRole_WorldInteraction);
    RecordingContext& popup = Make("PopUp", CContextRole_PopupMenuInteraction);
    Stand({&area, &world, &popup});
    EXPECT_STREQ(host->GetActiveContextName(0), "PopUp");
    EXPECT_STREQ(host->GetActiveContextName(1), "WorldInteraction");
    EXPECT_STREQ(host->GetActiveContextName(2), "AreaGame");
    EXPECT_EQ(host->GetActiveContextName(3), nullptr);
    EXPECT_EQ(host->GetActiveContextName(-1), nullptr);

    // The screen under the pop-up owns the effects' group.
    QORVSoundManager sound;
    sound.Start();
    sound.GetSFXPlayer()->AddGroup("WorldInteraction");
    sound.GetSFXPlayer()->AddGroup("AreaGame");
    // Both lower contexts have a group, so the nearer one must win over "AreaGame".
    EXPECT_STREQ(sound.GetContextSFXGroup(), "WorldInteraction");

    EXPECT_FALSE(host->IsWindowInactive());
    FWWindow::SetInactive(true);
    EXPECT_TRUE(host->IsWindowInactive());
    sound.Update();
    EXPECT_TRUE(sound.GetSFXPlayer()->IsMuted());
    FWWindow::SetInactive(false);
    sound.Update();
    EXPECT_FALSE(sound.GetSFXPlayer()->IsMuted());
    sound.Release();

    CQORVSoundManagerHost::Uninstall();
    EXPECT_EQ(QORVSoundManager::GetHost(), nullptr);
}
