#include "framework/media/QORVSoundManager.h"
#include "platform/sound/Fmod.h"
#include "tests/framework/media/SoundTestSupport.h"

TEST(QORVSoundManager, TheGameManagerRunsTheSoundSystemFromStartToExit)
{
    soundtest::StepClock clock(40.0f);
    QORVSoundManager sound;
    EXPECT_EQ(QORVSoundManager::GetInstance(), &sound);
    EXPECT_EQ(sound.GetSystem(), nullptr);
    sound.Start();
    ASSERT_NE(sound.GetSystem(), nullptr);
    EXPECT_NE(sound.GetSoundPool(), nullptr);
    sound.Update();
    sound.Update();
    double milliseconds = 0.0;
    sound.GetSystem()->getClock(&milliseconds);
    EXPECT_DOUBLE_EQ(milliseconds, 80.0);

    // The exit stops and closes; the shutdown's release that may follow is
    // safe, and so is a second exit.
    sound.StopAll();
    sound.CloseSystem();
    EXPECT_EQ(sound.GetSystem(), nullptr);
    sound.Release();
    sound.StopAll();
    sound.CloseSystem();
    sound.Update();
    EXPECT_FALSE(sound.IsStarted());
}
