#include "platform/sound/SoundOutputSdl.h"
#include "platform/sound/Fmod.h"
#include "platform/sound/SoundBankFile.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qorv::sound;

namespace {

// A bank of one stereo sound that starts loud, so that the played stream is
// found in the driver's file where its first non-zero sample is.
std::vector<uint8_t> ToneBank(int rate, int frames)
{
    SoundBankSubSound tone;
    tone.name = "Tone";
    tone.sampleRate = rate;
    tone.channels = 2;
    tone.samples.resize(size_t(frames) * 2);
    for (size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = int16_t(1000 + 9000.0 * std::sin(double(i / 2) * 0.03 + (i % 2) * 0.5));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteSoundBank({tone}, image, error)) << error;
    return image;
}

size_t FirstNonZero(const std::vector<int16_t>& samples)
{
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0)
        ++i;
    return i;
}

} // namespace

// SDL's disk audio driver writes what the device's callback hands it to a
// file: a sound played through the system at a pitch of its own arrives there
// sample for sample as the updates mixed it in memory.
TEST(SoundOutputSdl, TheDiskDriverReceivesTheMixSampleForSample)
{
    qorvtest::TempDir dir;
    const std::string file = dir.File("out.raw");
    qorvtest::ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    qorvtest::ScopedVariable path("SDL_DISKAUDIOFILE", file.c_str());
    qorvtest::ScopedVariable delay("SDL_DISKAUDIODELAY", "2");

    FMOD_SetOutputOpener(SoundOutputSdl::Open);
    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    ASSERT_EQ(system->init(40, FMOD_INIT_3D_RIGHTHANDED, nullptr), FMOD_OK);
    FMOD_SetOutputOpener(nullptr);
    FmodOutput* opened = nullptr;
    system->getOutput(&opened);
    auto* output = dynamic_cast<SoundOutputSdl*>(opened);
    ASSERT_NE(output, nullptr) << "the disk audio driver did not open";

    const int rate = FMOD::System::kDefaultOutputRate;
    const std::vector<uint8_t> image = ToneBank(rate, rate / 8);
    FMOD_CREATESOUNDEXINFO info{sizeof(FMOD_CREATESOUNDEXINFO), uint32_t(image.size())};
    FMOD::Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(image.data()), FMOD_OPENMEMORY, &info, &bank),
              FMOD_OK);
    FMOD::Sound* tone = nullptr;
    bank->getSubSound(0, &tone);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, tone, false, &channel), FMOD_OK);
    channel->setVolume(0.8f);
    channel->setFrequency(float(rate) * 0.9f);

    // The updates reach the device whole: its callback waits meanwhile, so
    // no silence falls between them.
    std::vector<int16_t> mixed;
    output->Hold();
    for (int update = 0; update < 9; ++update) {
        system->update();
        const int16_t* samples = nullptr;
        uint32_t frames = 0;
        system->getMixedSamples(&samples, &frames);
        mixed.insert(mixed.end(), samples, samples + size_t(frames) * 2);
    }
    output->Release();
    ASSERT_TRUE(output->WaitUntilPlayed(10000)) << "the device did not take the queued frames";
    EXPECT_EQ(output->GetPlayedFrames(), mixed.size() / 2);
    system->release(); // closes the device and its file

    const std::string bytes = qorvtest::TempDir::Read(file);
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    const size_t mixStart = FirstNonZero(mixed);
    const size_t playStart = FirstNonZero(played);
    ASSERT_LT(mixStart, mixed.size());
    ASSERT_GE(playStart, mixStart);
    const size_t offset = playStart - mixStart;
    ASSERT_GE(played.size(), offset + mixed.size()) << "the file holds less than the mix";
    size_t differing = 0;
    for (size_t i = 0; i < mixed.size(); ++i)
        differing += played[offset + i] != mixed[i];
    EXPECT_EQ(differing, 0u);
    // After the mix the device played silence.
    for (size_t i = offset + mixed.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << "at sample " << i;
}

// The queue keeps the newest quarter of a second when the updates run ahead
// of the device, and the device plays silence when they fall behind.
TEST(SoundOutputSdl, AFullQueueDropsTheOldestFrames)
{
    qorvtest::TempDir dir;
    qorvtest::ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    const std::string file = dir.File("out.raw");
    qorvtest::ScopedVariable path("SDL_DISKAUDIOFILE", file.c_str());
    qorvtest::ScopedVariable delay("SDL_DISKAUDIODELAY", "2");
    FmodOutput* opened = SoundOutputSdl::Open(4000);
    auto* output = dynamic_cast<SoundOutputSdl*>(opened);
    ASSERT_NE(output, nullptr);
    output->Hold();
    std::vector<int16_t> frames(2 * 1200);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i / 2 + 1);
    output->Write(frames.data(), 800);
    EXPECT_EQ(output->GetQueuedFrames(), 800u);
    output->Write(frames.data() + 1600, 400); // 1200 frames for a queue of 1000
    EXPECT_EQ(output->GetQueuedFrames(), 1000u);
    output->Release();
    ASSERT_TRUE(output->WaitUntilPlayed(10000));
    delete opened;
    const std::string bytes = qorvtest::TempDir::Read(file);
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    const size_t start = FirstNonZero(played);
    ASSERT_GE(played.size(), start + 2000);
    // Frames 201..1200 of the 1200 written are what played, then silence.
    EXPECT_EQ(played[start], 201);
    EXPECT_EQ(played[start + 1998], 1200);
    EXPECT_EQ(played[start + 1999], 1200);
    if (played.size() > start + 2000) {
        EXPECT_EQ(played[start + 2000], 0);
    }
}

TEST(SoundOutputSdl, WithoutAnAudioDeviceTheSystemRunsSilent)
{
    qorvtest::ScopedVariable driver("SDL_AUDIODRIVER", "no-such-driver");
    FMOD_SetOutputOpener(SoundOutputSdl::Open);
    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    EXPECT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    FMOD_SetOutputOpener(nullptr);
    FmodOutput* output = reinterpret_cast<FmodOutput*>(1);
    system->getOutput(&output);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(system->update(), FMOD_OK);
    system->release();
}
