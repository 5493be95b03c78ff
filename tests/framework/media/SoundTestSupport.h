// The sound tests' world: a data root in a temporary folder with the file
// manager over it, a frame clock of a fixed step, and a sound manager started
// on the stand-in sound system. Banks are written with the project's own
// writer.
#pragma once

#include "framework/core/KdClock.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/media/KdSoundManager.h"
#include "framework/media/KdSoundPlayed.h"
#include "platform/os/FileSystem.h"
#include "platform/sound/Fmod.h"
#include "platform/sound/SoundBankFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace soundtest {

class StepClock : public KdClock {
public:
    explicit StepClock(float stepMs) { SetFixedStep(true, 1000.0f / stepMs); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class TestSoundManager : public KdSoundManager {
public:
    void StopAll() override {}
    void OnSoundFinished(int32_t flag, KdSoundPlayed* played) override
    {
        finished.push_back(std::string(played->GetCurrentSoundName()) + (flag == 0 ? "" : "?"));
    }
    std::vector<std::string> finished;
};

// A mono sub-sound at 8 kHz of the given length, every sample the value.
inline qorv::sound::SoundBankSubSound Tone(const char* name, uint32_t milliseconds, int16_t value = 1000)
{
    qorv::sound::SoundBankSubSound subSound;
    subSound.name = name;
    subSound.sampleRate = 8000;
    subSound.channels = 1;
    subSound.samples.assign(size_t(milliseconds) * 8, value);
    return subSound;
}

inline std::string BankBytes(const std::vector<qorv::sound::SoundBankSubSound>& subSounds)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(qorv::sound::WriteSoundBank(subSounds, image, error)) << error;
    return std::string(image.begin(), image.end());
}

// 40 ms frames; every frame runs the sound manager's update.
class SoundTest : public ::testing::Test {
protected:
    static constexpr float kStep = 40.0f;

    SoundTest() : m_clock(kStep)
    {
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        m_manager.Init(64);
    }
    ~SoundTest() override
    {
        m_manager.Release();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    // Writes a bank below the data root ("Sound/SFX/Menu/Change.fsb").
    void WriteBank(const std::string& path, const std::vector<qorv::sound::SoundBankSubSound>& subSounds)
    {
        m_root.Write(path, BankBytes(subSounds));
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_manager.Update();
    }
    FMOD::System* System() { return m_manager.GetSystem(); }
    int PlayingChannels()
    {
        int playing = 0;
        System()->getChannelsPlaying(&playing);
        return playing;
    }
    float ChannelVolume(FMOD::Channel* channel)
    {
        float volume = -1.0f;
        if (channel)
            channel->getVolume(&volume);
        return volume;
    }

    qorvtest::TempDir m_root;
    StepClock m_clock;
    KdFileManagerZaviz* m_files = nullptr;
    TestSoundManager m_manager;
};

} // namespace soundtest
