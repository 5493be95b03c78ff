/*
 * Checks the sound system by playing very short hand-written sample lists and comparing the mixed
 * output value for value. The fixture creates a system with a fixed update step, so output depends
 * on the number of updates and not on a clock. Data flows from Mono through Bank, which writes a
 * bank image and opens it from memory, then through Sub and Play to a channel. Left runs one
 * update and returns one side of the mix. End callbacks have no fixture to write to, so they
 * report through a file-level pointer that the test sets and clears.
 */
#include "platform/sound/Fmod.h"
#include "platform/sound/SoundBankFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qorv::sound;

namespace {

// Output and sounds at 8 kHz with a 1 ms step: 8 output frames per update,
// one source frame per output frame at the default frequency.
constexpr int kRate = 8000;

// Builds a one-channel sub-sound, so each value in the list is one whole frame and the list length
// is the sound's length in frames.
SoundBankSubSound Mono(const char* name, std::vector<int16_t> samples)
{
    SoundBankSubSound subSound;
    subSound.name = name;
    subSound.sampleRate = kRate;
    subSound.channels = 1;
    subSound.samples = std::move(samples);
    return subSound;
}

class FmodTest : public ::testing::Test {
protected:
    FmodTest()
    {
        FMOD_System_Create(&m_system);
        m_system->setSoftwareFormat(kRate);
        // Four channels is a number the tests rely on: the busy test fills exactly four before it
        // expects a refusal.
        m_system->init(4, FMOD_INIT_3D_RIGHTHANDED, nullptr);
        m_system->setUpdateStep(1.0f);
    }
    // One test closes the system itself, so release here also runs on a system that is already
    // closed.
    ~FmodTest() override { m_system->release(); }

    // A bank made from the sub-sounds, opened from memory.
    FMOD::Sound* Bank(const std::vector<SoundBankSubSound>& subSounds, FMOD_MODE mode = FMOD_2D)
    {
        std::string error;
        EXPECT_TRUE(WriteSoundBank(subSounds, m_image, error)) << error;
        // With FMOD_OPENMEMORY the first argument of createSound is the data itself and not a
        // path, so the byte count has to travel in this structure.
        FMOD_CREATESOUNDEXINFO info{sizeof(FMOD_CREATESOUNDEXINFO), uint32_t(m_image.size())};
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(m_system->createSound(reinterpret_cast<const char*>(m_image.data()), mode | FMOD_OPENMEMORY,
                                        &info, &sound),
                  FMOD_OK);
        return sound;
    }
    FMOD::Sound* Sub(FMOD::Sound* bank, int index)
    {
        FMOD::Sound* subSound = nullptr;
        bank->getSubSound(index, &subSound);
        return subSound;
    }
    FMOD::Channel* Play(FMOD::Sound* sound, FMOD_MODE loop = FMOD_LOOP_OFF)
    {
        // The mode is set on the sound before every play, so the loop choice of an earlier Play
        // does not carry over. The callback test depends on this when it plays one sub-sound first
        // once and then looping.
        sound->setMode(FMOD_2D | loop);
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        return channel;
    }
    // The left samples of one update.
    std::vector<int16_t> Left()
    {
        // Each call moves the mixer on by one step, so two calls in a row give consecutive
        // stretches of output.
        m_system->update();
        const int16_t* samples = nullptr;
        uint32_t frames = 0;
        m_system->getMixedSamples(&samples, &frames);
        std::vector<int16_t> left;
        // The mix is interleaved stereo: frame i has its left sample at 2 * i and its right one at
        // 2 * i + 1.
        for (uint32_t i = 0; i < frames; ++i)
            left.push_back(samples[2 * i]);
        return left;
    }

    FMOD::System* m_system = nullptr;
    std::vector<uint8_t> m_image;
};

using Samples = std::vector<int16_t>;

struct Ended {
    std::vector<void*> userData;
};
// Points at the running test's record, or is null when nobody is collecting, in which case
// RecordEnd records nothing.
Ended* g_ended = nullptr;

// Identifies the ended channel by its user data, so a test can check both which channels ended and
// in what order.
FMOD_RESULT RecordEnd(FMOD::Channel* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    void* userData = nullptr;
    channel->getUserData(&userData);
    if (type == FMOD_CHANNEL_CALLBACKTYPE_END && g_ended)
        g_ended->userData.push_back(userData);
    return FMOD_OK;
}

} // namespace

TEST_F(FmodTest, ChannelsMixToTheSampleWithVolumeAndClamping)
{
    // With A at half volume the second frame sums to 1000 + 32000 = 33000 and the third to -1500 -
    // 32000 = -33500, so both limits of the range are crossed.
    FMOD::Sound* bank = Bank({Mono("A", {1000, 2000, -3000, 4000, 100, 200, 300, 400}),
                              Mono("B", {32000, 32000, -32000, 0, 0, 0, 0, 0})});
    FMOD::Channel* a = Play(Sub(bank, 0));
    a->setVolume(0.5f);
    Play(Sub(bank, 1));
    // 500 + 32000, then two sums past the 16-bit range, then A alone.
    EXPECT_EQ(Left(), (Samples{32500, 32767, -32768, 2000, 50, 100, 150, 200}));
    // Both sounds ran out with that update.
    EXPECT_EQ(a->setVolume(0.25f), FMOD_ERR_INVALID_HANDLE);
    // A volume above 1 is held to 1.
    float volume = 0.0f;
    FMOD::Channel* again = Play(Sub(bank, 0));
    again->setVolume(3.0f);
    again->getVolume(&volume);
    EXPECT_EQ(volume, 1.0f);
}

TEST_F(FmodTest, PausingHoldsThePositionAndSilencesTheChannel)
{
    FMOD::Sound* bank = Bank({Mono("A", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})});
    FMOD::Channel* channel = Play(Sub(bank, 0));
    // Half a millisecond is 4 frames, so the 18-frame sound cannot run out during the three
    // updates below.
    m_system->setUpdateStep(0.5f);
    EXPECT_EQ(Left(), (Samples{1, 2, 3, 4}));
    channel->setPaused(true);
    EXPECT_EQ(Left(), (Samples{0, 0, 0, 0}));
    uint32_t position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, 4u);
    channel->setPaused(false);
    EXPECT_EQ(Left(), (Samples{5, 6, 7, 8}));
}

TEST_F(FmodTest, ALoopingSoundWrapsAndAOnceSoundEndsInTheUpdateThatRanOut)
{
    FMOD::Sound* bank = Bank({Mono("Loop", {10, 20, 30}), Mono("Once", {1, 2, 3})});
    FMOD::Channel* loop = Play(Sub(bank, 0), FMOD_LOOP_NORMAL);
    FMOD::Channel* once = Play(Sub(bank, 1));
    EXPECT_EQ(Left(), (Samples{11, 22, 33, 10, 20, 30, 10, 20}));
    // Starts true so that the false checked below must have been written by the call.
    bool playing = true;
    once->isPlaying(&playing);
    EXPECT_FALSE(playing);
    loop->isPlaying(&playing);
    EXPECT_TRUE(playing);
    uint32_t position = 0;
    loop->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // Eight frames through a three-frame loop are two full passes and 2 frames more.
    EXPECT_EQ(position, 2u);
}

TEST_F(FmodTest, TheFrequencySetsTheSpeedThroughTheSound)
{
    FMOD::Sound* bank = Bank({Mono(
        "Ramp", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600})});
    FMOD::Channel* channel = Play(Sub(bank, 0));
    float frequency = 0.0f;
    channel->getFrequency(&frequency);
    EXPECT_EQ(frequency, float(kRate));
    channel->setFrequency(2.0f * kRate);
    EXPECT_EQ(Left(), (Samples{0, 200, 400, 600, 800, 1000, 1200, 1400}));
    // The update at double speed read frames 0 to 14 in steps of 2, which leaves the position at
    // 16, the last frame. At half speed the next outputs fall at 16 and 16.5. The second has no
    // later frame to blend with, so 1600 is held, and then the sound is over.
    channel->setFrequency(0.5f * kRate);
    // Half speed interpolates; the sound then runs out after its last frame.
    EXPECT_EQ(Left(), (Samples{1600, 1600, 0, 0, 0, 0, 0, 0}));
    // Out of range: the frequency stays.
    FMOD::Channel* other = Play(Sub(bank, 0));
    EXPECT_EQ(other->setFrequency(0.0f), FMOD_ERR_INVALID_PARAM);
    other->setFrequency(0.5f * kRate);
    EXPECT_EQ(Left(), (Samples{0, 50, 100, 150, 200, 250, 300, 350}));
}

TEST_F(FmodTest, AStereoSoundKeepsItsSidesAndAMonoSoundFeedsBoth)
{
    SoundBankSubSound stereo;
    stereo.name = "Stereo";
    stereo.sampleRate = kRate;
    stereo.channels = 2;
    stereo.samples = {100, -100, 200, -200};
    FMOD::Sound* bank = Bank({stereo, Mono("Mono", {7, 7})});
    Play(Sub(bank, 0));
    Play(Sub(bank, 1));
    m_system->update();
    const int16_t* samples = nullptr;
    uint32_t frames = 0;
    m_system->getMixedSamples(&samples, &frames);
    ASSERT_EQ(frames, 8u);
    // Read directly because Left drops the right side. Six values are three frames: 100 + 7 and
    // -100 + 7, then 200 + 7 and -200 + 7, then silence once both two-frame sounds are over.
    EXPECT_EQ(Samples(samples, samples + 6), (Samples{107, -93, 207, -193, 0, 0}));
}

TEST_F(FmodTest, EndCallbacksComeFromUpdateOnlyAndNeverFromStop)
{
    Ended ended;
    g_ended = &ended;
    // The long sound has 100 frames against 8 per update, so it cannot run out by itself here.
    FMOD::Sound* bank = Bank({Mono("Short", {1, 2}), Mono("Long", std::vector<int16_t>(100, 5))});
    int first = 1, second = 2, third = 3;
    FMOD::Channel* a = Play(Sub(bank, 0));
    a->setCallback(RecordEnd);
    a->setUserData(&first);
    FMOD::Channel* b = Play(Sub(bank, 1));
    b->setCallback(RecordEnd);
    b->setUserData(&second);
    FMOD::Channel* c = Play(Sub(bank, 1), FMOD_LOOP_NORMAL);
    c->setCallback(RecordEnd);
    c->setUserData(&third);
    EXPECT_TRUE(ended.userData.empty()); // nothing before an update
    b->stop();
    m_system->forceChannelEnd(c);
    m_system->update();
    // The short sound ran out and the looping one was ended; the stopped one
    // called nothing.
    EXPECT_EQ(ended.userData, (std::vector<void*>{&first, &third}));
    // Stopping a channel that has ended is harmless.
    EXPECT_EQ(a->stop(), FMOD_ERR_INVALID_HANDLE);
    int playing = -1;
    m_system->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
    // The record is a local of this test, so the pointer must not outlive it.
    g_ended = nullptr;
}

TEST_F(FmodTest, EveryChannelBusyRefusesThePlayAndFreedChannelsWaitTheirTurn)
{
    FMOD::Sound* bank = Bank({Mono("A", std::vector<int16_t>(100, 1))});
    FMOD::Sound* sound = Sub(bank, 0);
    FMOD::Channel* channels[4];
    for (FMOD::Channel*& channel : channels)
        channel = Play(sound);
    // Set to a real channel first, so the null check shows that the failed play overwrote it.
    FMOD::Channel* refused = channels[0];
    EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, false, &refused), FMOD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(refused, nullptr);
    // Channels 2 then 1 become free: 2 is given first, having waited longest.
    channels[2]->stop();
    // Freed in descending order on purpose: a search for the lowest free index would hand out
    // channel 1 first and fail the checks below.
    channels[1]->stop();
    EXPECT_EQ(Play(sound), channels[2]);
    EXPECT_EQ(Play(sound), channels[1]);
}

TEST_F(FmodTest, BanksOpenFromFilesAndFailuresLeaveNothingBehind)
{
    qorvtest::TempDir folder;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(WriteSoundBank({Mono("Menu_Change", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                                Mono("Menu_Validate", {1})},
                               image, error));
    const std::string path = folder.Write("Sound/Bank.fsb", std::string(image.begin(), image.end()));
    folder.Write("Sound/Broken.fsb", "QSBK broken");

    // A non-null placeholder that is only compared and never used as a sound; it shows that a
    // failed open resets the output pointer.
    FMOD::Sound* bank = reinterpret_cast<FMOD::Sound*>(&folder);
    EXPECT_EQ(m_system->createSound((folder.Path() + "/Sound/Missing.fsb").c_str(), FMOD_2D, nullptr, &bank),
              FMOD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(bank, nullptr);
    bank = reinterpret_cast<FMOD::Sound*>(&folder);
    // The path uses backslashes. A format error instead of a missing file shows that the file was
    // still found and read.
    EXPECT_EQ(m_system->createSound((folder.Path() + "\\Sound\\Broken.fsb").c_str(), FMOD_2D, nullptr, &bank),
              FMOD_ERR_FORMAT);
    EXPECT_EQ(bank, nullptr);
    const char* detail = nullptr;
    m_system->getLastErrorDetail(&detail);
    EXPECT_STRNE(detail, "");

    ASSERT_EQ(
        m_system->createSound(path.c_str(), FMOD_2D | FMOD_SOFTWARE | FMOD_CREATESTREAM, nullptr, &bank),
        FMOD_OK);
    int count = 0;
    bank->getNumSubSounds(&count);
    EXPECT_EQ(count, 2);
    FMOD::Sound* subSound = bank;
    EXPECT_EQ(bank->getSubSound(2, &subSound), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(subSound, nullptr);
    EXPECT_EQ(bank->getSubSound(-1, &subSound), FMOD_ERR_INVALID_PARAM);
    subSound = Sub(bank, 0);
    // Room for seven characters and the terminator.
    char name[8];
    subSound->getName(name, sizeof name);
    EXPECT_STREQ(name, "Menu_Ch"); // cut to the buffer
    float frequency = 0.0f;
    subSound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    EXPECT_EQ(frequency, float(kRate));
    uint32_t length = 0;
    subSound->getLength(&length, FMOD_TIMEUNIT_MS);
    // 16 frames at 8000 per second last 2 ms.
    EXPECT_EQ(length, 2u);
    subSound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 16u);

    // A bank's parent holds no sound of its own; sub-sounds go with it.
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, bank, false, &channel), FMOD_ERR_SUBSOUNDS);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(subSound->release(), FMOD_ERR_SUBSOUNDS);
    // Looping, and no update follows, so only the release of the bank can account for the channel
    // no longer playing.
    channel = Play(subSound, FMOD_LOOP_NORMAL);
    EXPECT_EQ(bank->release(), FMOD_OK);
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

TEST_F(FmodTest, ACallOnAClosedSystemFailsCleanlyAndCloseIsSafeTwice)
{
    FMOD::Sound* bank = Bank({Mono("A", {1, 2, 3})});
    FMOD::Channel* channel = Play(Sub(bank, 0), FMOD_LOOP_NORMAL);
    EXPECT_EQ(m_system->close(), FMOD_OK);
    EXPECT_EQ(m_system->close(), FMOD_OK);
    // The channel was looping and no update ran, so it was close that made the handle invalid.
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(m_system->update(), FMOD_ERR_UNINITIALIZED);
    FMOD::Channel* refused = channel;
    EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, Sub(bank, 0), false, &refused), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(refused, nullptr);
    // The sound stays until released; release frees what is left.
}
