// The game sound manager's test world: a data root with the effects' and
// ambience banks, the file and dictionary managers over it, a 40 ms frame
// clock, the application's side (window flag, context stack) and the
// mini-game screen played by fakes, and a started QORVSoundManager.
#pragma once

#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdSound.h"
#include "framework/media/KdSoundPlayed.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/media/QORVSoundManagerHost.h"
#include "tests/framework/media/SoundTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace soundtest {

class FakeSoundHost : public QORVSoundManagerHost {
public:
    bool IsWindowInactive() override { return inactive; }
    const char* GetActiveContextName(int32_t depth) override
    {
        // A depth outside the stack answers null: with only Menu on the stack, depth 0 gives Menu
        // and depth 1 null. The pointer leads into the stack's own string, so it must not be used
        // after that entry changes.
        return depth >= 0 && size_t(depth) < stack.size() ? stack[size_t(depth)].c_str() : nullptr;
    }

    bool inactive = false;
    std::vector<std::string> stack; // top first
};

class FakeMiniGame : public QORVSoundMiniGameScreen {
public:
    // The fixed name matches the folder that holds the Default_Change bank written by
    // GameSoundTest.
    const char* GetMiniGameContextName() const override { return "MiniGameInteraction"; }
    bool IsMiniGameFinishWanted() const override { return finishWanted; }

    bool finishWanted = false;
};

class GameSoundTest : public ::testing::Test {
protected:
    static constexpr float kStep = 40.0f;

    // The sound manager comes last, so the banks, the file and dictionary managers and both fakes
    // are in place when it starts.
    GameSoundTest() : m_clock(kStep)
    {
        WriteBank("Sound/SFX/Menu/Change.fsb", {Tone("Change", 200)});
        WriteBank("Sound/SFX/Menu/Validate.fsb", {Tone("Validate", 200)});
        WriteBank("Sound/SFX/MiniGameInteraction/Default_Change.fsb", {Tone("Default_Change", 200)});
        WriteBank("Sound/SFX/Puzzle/Click.fsb", {Tone("Click", 200)});
        WriteBank("Sound/BGM/Theme.fsb", {Tone("Theme", 2000)});
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        KdCreateSingleton<KdDictionaryManager>();
        QORVSoundManager::SetHost(&m_host);
        QORVSoundManager::SetMiniGameScreen(&m_miniGame);
        m_sound = std::make_unique<QORVSoundManager>();
        m_sound->Start();
    }
    // The sound manager goes first, while all it was started with still stands. The host and the
    // screen are then unset before the fakes they point to are destroyed with the fixture.
    ~GameSoundTest() override
    {
        m_sound->Release();
        m_sound.reset();
        QORVSoundManager::SetMiniGameScreen(nullptr);
        QORVSoundManager::SetHost(nullptr);
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    void WriteBank(const std::string& path, const std::vector<qorv::sound::SoundBankSubSound>& subSounds)
    {
        m_root.Write(path, BankBytes(subSounds));
    }
    void WriteFeatureTable(const char* name, const std::string& text)
    {
        // The name AmbienceSFX, for example, gives Dictionary/Feature/AmbienceSFX.txt below the
        // data root.
        m_root.Write(std::string("Dictionary/Feature/") + name + ".txt", text);
    }
    // Each update is one 40 ms frame, so 25 of them make a second.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_sound->Update();
    }
    // The volume the sound system plays a record at; -1 without a channel.
    static float ChannelVolume(const KdSoundPlayed* played)
    {
        // Starts below zero so that a missing channel is not taken for a silent one.
        float volume = -1.0f;
        if (played && played->GetSound() && played->GetSound()->GetChannel())
            played->GetSound()->GetChannel()->getVolume(&volume);
        return volume;
    }

    qorvtest::TempDir m_root;
    StepClock m_clock;
    // Owned by the singleton, which the destructor destroys, so it must not be deleted through
    // this pointer.
    KdFileManagerZaviz* m_files = nullptr;
    FakeSoundHost m_host;
    FakeMiniGame m_miniGame;
    std::unique_ptr<QORVSoundManager> m_sound;
};

} // namespace soundtest
