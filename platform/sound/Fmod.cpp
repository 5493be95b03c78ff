/*
 * Plays sound banks through a software mixer: Channel, Sound and System share raw pointers, and
 * the System that created a bank's parent sound owns it, its sub-sounds and the fixed array of
 * channels. A system must be initialised before createSound reads a bank and playSound puts one of
 * its sub-sounds on a free channel. Each update then advances a clock by a set step, mixes the
 * playing channels into 16-bit stereo, hands that to the output if there is one, and finally runs
 * the end callbacks. A channel goes from free to playing to ending and back to free, and stopping
 * it skips the ending state along with its callback. Nothing here takes a lock around that state.
 */
#include "platform/sound/Fmod.h"

#include "platform/os/File.h"
#include "platform/sound/SoundBankFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The largest bank file read; the layout itself stops at 4 GB.
constexpr int64_t kMaxBankFileSize = int64_t(512) << 20;
// The range that setFrequency accepts. Even 1 Hz into a 192000 Hz output gives a step of 22370 in
// MixChannel's fixed-point units, so a channel at the lower bound still moves on.
constexpr float kMinFrequency = 1.0f;
constexpr float kMaxFrequency = 1000000.0f;
// One whole frame, 2^32, in the positions channels keep: the upper 32 bits count frames and the
// lower 32 hold the fraction.
constexpr double kFixedOne = 4294967296.0;

uint32_t g_debugLevel = 0;
// Chosen once at start-up, read by every system's init.
std::atomic<FmodOutputOpener> g_outputOpener{nullptr};

// Reads the whole file; false when it cannot be read or is unreasonably large.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    qorv::os::File file;
    if (!file.open(path, qorv::os::File::Mode::Read))
        return false;
    // The size is checked before the buffer is allocated. An empty file passes and yields no
    // bytes, which leaves the verdict to the bank reader.
    const int64_t size = file.sizeAtOpen();
    if (size < 0 || size > kMaxBankFileSize)
        return false;
    bytes.resize(size_t(size));
    size_t done = 0;
    // A read may deliver less than was asked for, so the loop goes on until the buffer is full.
    // Running dry before that counts as a failure, though `bytes` already has its full size by
    // then.
    while (done < bytes.size()) {
        const int64_t read = file.read(bytes.data() + done, bytes.size() - done);
        if (read <= 0)
            return false;
        done += size_t(read);
    }
    return true;
}

} // namespace

// The caller gets a system that still needs init, and gives it up through System::release, which
// deletes it.
FMOD_RESULT FMOD_System_Create(FMOD::System** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = new FMOD::System();
    return FMOD_OK;
}

// Only System::init reads the opener, so a system that is already initialised keeps the output it
// has until it is closed and initialised again.
void FMOD_SetOutputOpener(FmodOutputOpener opener)
{
    g_outputOpener.store(opener);
}

FMOD_RESULT FMOD_Debug_SetLevel(uint32_t level)
{
    g_debugLevel = level;
    return FMOD_OK;
}

// The strings are literals and need no freeing. A code without a case falls through to "unknown
// error".
const char* FMOD_ErrorString(FMOD_RESULT result)
{
    switch (result) {
    case FMOD_OK:
        return "no error";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "every channel is playing";
    case FMOD_ERR_FILE_NOTFOUND:
        return "the file cannot be read";
    case FMOD_ERR_FORMAT:
        return "the file is not a valid sound bank";
    case FMOD_ERR_INVALID_HANDLE:
        return "the channel plays nothing";
    case FMOD_ERR_INVALID_PARAM:
        return "an argument is invalid";
    case FMOD_ERR_UNINITIALIZED:
        return "the sound system is not initialised";
    case FMOD_ERR_INITIALIZED:
        return "the sound system is already initialised";
    case FMOD_ERR_SUBSOUNDS:
        return "the call does not apply to a bank's parent sound";
    }
    return "unknown error";
}

namespace FMOD {

// ---------------------------------------------------------------- Channel

FMOD_RESULT Channel::stop()
{
    // Testing for kFree lets an end callback stop its own channel, which is in kEnding at that
    // moment. update checks the state again afterwards and so does not free it a second time.
    if (m_state == State::kFree)
        return FMOD_ERR_INVALID_HANDLE;
    m_system->FreeChannel(*this);
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    m_paused = paused;
    return FMOD_OK;
}

// Like the other getters here, this writes a neutral value before it tests the channel, so the
// caller's variable is defined even when an error comes back.
FMOD_RESULT Channel::getPaused(bool* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    *paused = false;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *paused = m_paused;
    return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(float volume)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    // std::clamp would hand a NaN through unchanged, and it would then spread into the whole mix.
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_PARAM;
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    *volume = 0.0f;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *volume = m_volume;
    return FMOD_OK;
}

FMOD_RESULT Channel::setFrequency(float frequency)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(frequency >= kMinFrequency && frequency <= kMaxFrequency))
        return FMOD_ERR_INVALID_PARAM;
    m_frequency = frequency;
    return FMOD_OK;
}

FMOD_RESULT Channel::getFrequency(float* frequency)
{
    if (!frequency)
        return FMOD_ERR_INVALID_PARAM;
    *frequency = 0.0f;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *frequency = m_frequency;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPosition(uint32_t position, FMOD_TIMEUNIT unit)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    uint64_t frame = 0;
    switch (unit) {
    case FMOD_TIMEUNIT_MS:
        // The product is taken in 64 bits, since it can pass 32 bits: 1500 ms at 44100 Hz is
        // 66150000 / 1000 = frame 66150.
        frame = uint64_t(position) * m_sound->m_sampleRate / 1000;
        break;
    case FMOD_TIMEUNIT_PCM:
        frame = position;
        break;
    case FMOD_TIMEUNIT_PCMBYTES:
        // A frame takes two bytes for each source channel, and an offset inside a frame rounds
        // down: byte 10 of a stereo sound is frame 10 / 4 = 2.
        frame = position / (2 * m_sound->m_channels);
        break;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
    // The frame goes into the upper half with a zero fraction. It is not compared with the sound's
    // length here; MixChannel wraps a position past the end when the channel loops and ends the
    // channel otherwise.
    m_position = frame << 32;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(uint32_t* position, FMOD_TIMEUNIT unit)
{
    if (!position)
        return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    // Drops the fraction, so a channel halfway between frames 7 and 8 reports frame 7.
    const uint64_t frame = m_position >> 32;
    uint64_t value = 0;
    switch (unit) {
    case FMOD_TIMEUNIT_MS:
        value = frame * 1000 / m_sound->m_sampleRate;
        break;
    case FMOD_TIMEUNIT_PCM:
        value = frame;
        break;
    case FMOD_TIMEUNIT_PCMBYTES:
        value = frame * 2 * m_sound->m_channels;
        break;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
    *position = uint32_t(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return FMOD_OK;
}

// playSound and FreeChannel both clear the callback, so it has to be set again after each
// playSound.
FMOD_RESULT Channel::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    m_callback = callback;
    return FMOD_OK;
}

FMOD_RESULT Channel::setUserData(void* userData)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    m_userData = userData;
    return FMOD_OK;
}

FMOD_RESULT Channel::getUserData(void** userData)
{
    if (!userData)
        return FMOD_ERR_INVALID_PARAM;
    *userData = nullptr;
    // Only a free channel is refused, so an end callback can still fetch its user data while the
    // channel is in kEnding.
    if (m_state == State::kFree)
        return FMOD_ERR_INVALID_HANDLE;
    *userData = m_userData;
    return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* group)
{
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    m_group = group;
    return FMOD_OK;
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *group = m_group;
    return FMOD_OK;
}

// A channel that is not live yields both false and FMOD_ERR_INVALID_HANDLE, so a caller must not
// take that error for a failed query.
FMOD_RESULT Channel::isPlaying(bool* playing)
{
    if (!playing)
        return FMOD_ERR_INVALID_PARAM;
    *playing = IsLive();
    return *playing ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *sound = m_sound;
    return FMOD_OK;
}

// Reports the loop flag that playSound copied from the sound; a later Sound::setMode does not
// change it.
FMOD_RESULT Channel::getMode(FMOD_MODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    *mode = 0;
    if (!IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    *mode = m_loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF;
    return FMOD_OK;
}

// Needs no live channel, because init numbers every slot and the number stays the same whatever is
// played.
FMOD_RESULT Channel::getIndex(int* index)
{
    if (!index)
        return FMOD_ERR_INVALID_PARAM;
    *index = m_index;
    return FMOD_OK;
}

// ---------------------------------------------------------------- Sound

Sound::~Sound()
{
    // A parent owns its sub-sounds, so pointers obtained from getSubSound die with it.
    for (Sound* subSound : m_subSounds)
        delete subSound;
}

FMOD_RESULT Sound::getNumSubSounds(int* count)
{
    if (!count)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(m_subSounds.size());
    return FMOD_OK;
}

FMOD_RESULT Sound::getSubSound(int index, Sound** subSound)
{
    if (!subSound)
        return FMOD_ERR_INVALID_PARAM;
    *subSound = nullptr;
    if (index < 0 || size_t(index) >= m_subSounds.size())
        return FMOD_ERR_INVALID_PARAM;
    *subSound = m_subSounds[size_t(index)];
    return FMOD_OK;
}

FMOD_RESULT Sound::getName(char* name, int length)
{
    if (!name || length <= 0)
        return FMOD_ERR_INVALID_PARAM;
    // One byte is kept for the terminator and longer names are cut: "explosion" with a length of 5
    // becomes "expl".
    const size_t copied = std::min(m_name.size(), size_t(length - 1));
    std::memcpy(name, m_name.data(), copied);
    name[copied] = '\0';
    return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    // Each output is optional. Only the frequency depends on the sound; volume, pan and priority
    // are the same constants for all of them.
    if (frequency)
        *frequency = float(m_sampleRate);
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = 128;
    return FMOD_OK;
}

FMOD_RESULT Sound::getLength(uint32_t* length, FMOD_TIMEUNIT unit)
{
    if (!length)
        return FMOD_ERR_INVALID_PARAM;
    *length = 0;
    // Computed in 64 bits and capped at the end: 3000000000 stereo frames are 12000000000 bytes
    // and are reported as 0xFFFFFFFF instead of a wrapped number. A sample rate of zero gives 0 ms
    // and avoids the division.
    uint64_t value = 0;
    switch (unit) {
    case FMOD_TIMEUNIT_MS:
        value = m_sampleRate ? uint64_t(m_frameCount) * 1000 / m_sampleRate : 0;
        break;
    case FMOD_TIMEUNIT_PCM:
        value = m_frameCount;
        break;
    case FMOD_TIMEUNIT_PCMBYTES:
        value = uint64_t(m_frameCount) * 2 * m_channels;
        break;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
    *length = uint32_t(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return FMOD_OK;
}

// playSound reads the mode when it starts a channel, so a change affects later plays only.
// Sub-sounds hold their own copy, so setting the parent's mode does not reach them.
FMOD_RESULT Sound::setMode(FMOD_MODE mode)
{
    m_mode = mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    *mode = m_mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::release()
{
    // Sub-sounds are refused because the parent's destructor deletes them, and releasing one alone
    // would leave a dangling pointer in its list.
    if (m_parent)
        return FMOD_ERR_SUBSOUNDS;
    // Channels point at their sound, so they are freed while it still exists. Taking it out of the
    // system's list before the delete keeps ~System from deleting it again. No end callbacks run
    // for the channels stopped this way.
    m_system->StopChannelsOf(this);
    std::vector<Sound*>& sounds = m_system->m_sounds;
    sounds.erase(std::remove(sounds.begin(), sounds.end(), this), sounds.end());
    delete this;
    return FMOD_OK;
}

// ---------------------------------------------------------------- System

System::~System()
{
    // Frees the parent sounds that were never released; close leaves them in the list.
    for (Sound* sound : m_sounds)
        delete sound;
}

FMOD_RESULT System::init(int maxChannels, FMOD_INITFLAGS, void*)
{
    if (m_initialised)
        return FMOD_ERR_INITIALIZED;
    if (maxChannels < 1 || maxChannels > kMaxChannels)
        return FMOD_ERR_INVALID_PARAM;
    m_channelCount = maxChannels;
    // All slots get their owner and index, not just the first maxChannels, since close and
    // StopChannelsOf walk the whole array.
    for (int i = 0; i < kMaxChannels; ++i) {
        m_channels[i].m_system = this;
        m_channels[i].m_index = i;
    }
    // The clock and the count of mixed frames must restart together. update subtracts one from the
    // other, and a count left over from an earlier session would make that unsigned difference
    // wrap.
    m_clock = 0.0;
    m_mixedFrames = 0;
    m_mixedFrameCount = 0;
    // Without an opener the system runs with no output, and the mix can still be read through
    // getMixedSamples.
    if (const FmodOutputOpener opener = g_outputOpener.load())
        m_output = opener(m_outputRate);
    m_initialised = true;
    return FMOD_OK;
}

// Frees the channels without running their callbacks and deletes the output, so a pointer from
// getOutput is dead afterwards. The sounds stay and can be played again after another init.
FMOD_RESULT System::close()
{
    for (Channel& channel : m_channels) {
        if (channel.m_state != Channel::State::kFree)
            FreeChannel(channel);
    }
    m_initialised = false;
    m_channelCount = 0;
    delete m_output;
    m_output = nullptr;
    return FMOD_OK;
}

FMOD_RESULT System::release()
{
    // Closing first frees the output, which the destructor does not do. The caller's pointer is
    // invalid once this returns.
    close();
    delete this;
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    if (!m_initialised)
        return FMOD_ERR_UNINITIALIZED;
    m_clock += m_updateStep;
    // The frame count comes from the total time, so rounding does not build up. With 16 ms steps
    // at 44100 Hz the targets are 705 and then 1411, so the first update mixes 705 frames and the
    // second 706.
    const uint64_t target = uint64_t(m_clock * m_outputRate / 1000.0);
    const uint32_t frames = uint32_t(target - m_mixedFrames);
    m_mixedFrames = target;

    // The sum is kept in floats on the 16-bit scale, two for each frame, so that loud channels can
    // exceed the 16-bit range without wrapping before the final clamp.
    m_accumulator.assign(size_t(frames) * 2, 0.0f);
    for (int i = 0; i < m_channelCount; ++i) {
        Channel& channel = m_channels[i];
        if (channel.m_state != Channel::State::kPlaying)
            continue;
        // A forced end is handled before the pause test, so a paused channel ends as well. It adds
        // nothing to this update's mix.
        if (channel.m_endNow)
            channel.m_state = Channel::State::kEnding;
        else if (!channel.m_paused)
            MixChannel(channel, m_accumulator.data(), frames);
    }
    m_mixed.resize(size_t(frames) * 2);
    for (size_t i = 0; i < m_mixed.size(); ++i) {
        // Limits the sum before the conversion: two channels at 30000 and 10000 give 32767, not an
        // overflowed value.
        const float value = std::clamp(m_accumulator[i], -32768.0f, 32767.0f);
        m_mixed[i] = int16_t(std::lrint(value));
    }
    m_mixedFrameCount = frames;
    if (m_output && frames)
        m_output->Write(m_mixed.data(), frames);

    // The callbacks run last, so that a callback that plays or stops sounds
    // sees every channel as this update left it.
    for (int i = 0; i < m_channelCount; ++i) {
        Channel& channel = m_channels[i];
        if (channel.m_state != Channel::State::kEnding)
            continue;
        if (channel.m_callback)
            channel.m_callback(&channel, FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
        // The callback may have stopped this channel, and may even have started another sound in
        // the same slot. Only a channel still in kEnding is freed, so the new sound is not cut
        // off.
        if (channel.m_state == Channel::State::kEnding)
            FreeChannel(channel);
    }
    return FMOD_OK;
}

// Resamples one channel to the output rate and adds it to the accumulator. It never frees the
// channel: at the end of a sound it sets kEnding and leaves the callback and the freeing to
// update.
void System::MixChannel(Channel& channel, float* accumulator, uint32_t frames)
{
    const Sound& sound = *channel.m_sound;
    const uint32_t frameCount = sound.m_frameCount;
    const uint64_t length = uint64_t(frameCount) << 32;
    uint64_t position = channel.m_position;
    // setPosition may have put the position past the end. An empty sound ends even when looping,
    // because the modulo below would divide by zero.
    if (position >= length) {
        if (!channel.m_loop || length == 0) {
            channel.m_state = Channel::State::kEnding;
            return;
        }
        position %= length;
    }
    // How far the source moves for one output frame, rounded to the nearest unit. A 22050 Hz sound
    // into 44100 Hz gives 2147483648, half a frame, so each source frame lasts two output frames.
    const uint64_t step = uint64_t(double(channel.m_frequency) / m_outputRate * kFixedOne + 0.5);
    const int16_t* pcm = sound.m_samples.data();
    const uint32_t stride = sound.m_channels;
    // Offset of the right sample within a frame: 1 for stereo and 0 for mono, where one sample
    // feeds both sides.
    const uint32_t right = stride - 1;
    const float volume = channel.m_volume;
    const bool loop = channel.m_loop;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t index = uint32_t(position >> 32);
        // The last frame has no successor in the data. A loop blends into frame 0 so that the seam
        // is smooth; otherwise the last frame is blended with itself, which keeps the read inside
        // the samples.
        uint32_t next = index + 1;
        if (next >= frameCount)
            next = loop ? 0 : index;
        // Linear interpolation between the frame and the next.
        const float fraction = float(uint32_t(position)) * float(1.0 / kFixedOne);
        const float left0 = pcm[index * stride];
        const float left1 = pcm[next * stride];
        const float right0 = pcm[index * stride + right];
        const float right1 = pcm[next * stride + right];
        // With neighbouring samples 1000 and 2000, a fraction of 0.25 and volume 0.5, this adds
        // 1250 * 0.5 = 625.
        accumulator[2 * i] += (left0 + (left1 - left0) * fraction) * volume;
        accumulator[2 * i + 1] += (right0 + (right1 - right0) * fraction) * volume;
        position += step;
        if (position >= length) {
            // The rest of the accumulator is left as it is, so this channel is silent for the
            // remaining frames and its end callback runs in the same update.
            if (!loop) {
                channel.m_position = position;
                channel.m_state = Channel::State::kEnding;
                return;
            }
            // A step can be longer than the whole sound, so a single subtraction might not be
            // enough. With 2 frames and a step of 3, position 1.5 goes to 4.5 and wraps to 0.5,
            // fraction kept.
            position %= length;
        }
    }
    channel.m_position = position;
}

// Matches the sound itself and, for a parent, any of its sub-sounds. It reads the parent through
// each channel's sound, so it must run before any of them is deleted.
void System::StopChannelsOf(const Sound* sound)
{
    for (Channel& channel : m_channels) {
        if (channel.m_state == Channel::State::kFree)
            continue;
        if (channel.m_sound == sound || channel.m_sound->m_parent == sound)
            FreeChannel(channel);
    }
}

// Drops all pointers to the sound and the caller's data, and calls no callback. The rising stamp
// in m_freeSince lets playSound find the slot that has been free longest. Volume, frequency and
// position keep old values until the slot is played again.
void System::FreeChannel(Channel& channel)
{
    channel.m_state = Channel::State::kFree;
    channel.m_sound = nullptr;
    channel.m_callback = nullptr;
    channel.m_userData = nullptr;
    channel.m_group = nullptr;
    channel.m_endNow = false;
    channel.m_freeSince = ++m_freeCount;
}

FMOD_RESULT System::createSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!nameOrData)
        return FMOD_ERR_INVALID_PARAM;
    if (!m_initialised)
        return FMOD_ERR_UNINITIALIZED;
    std::vector<uint8_t> fileBytes;
    const uint8_t* image = nullptr;
    size_t size = 0;
    // In this mode nameOrData is the bank image itself, not a path, and its size comes from
    // exinfo, whose cbsize must match the structure exactly.
    if (mode & FMOD_OPENMEMORY) {
        if (!exinfo || exinfo->cbsize != int32_t(sizeof(FMOD_CREATESOUNDEXINFO)))
            return FMOD_ERR_INVALID_PARAM;
        image = reinterpret_cast<const uint8_t*>(nameOrData);
        size = exinfo->length;
    } else {
        if (!ReadWholeFile(nameOrData, fileBytes)) {
            m_lastErrorDetail = std::string("cannot read \"") + nameOrData + "\"";
            return FMOD_ERR_FILE_NOTFOUND;
        }
        // The image points into fileBytes, which therefore has to stay unchanged until the bank
        // has been read.
        image = fileBytes.data();
        size = fileBytes.size();
    }
    std::vector<qorv::sound::SoundBankSubSound> subSounds;
    std::string error;
    if (!qorv::sound::ReadSoundBank(image, size, subSounds, error)) {
        m_lastErrorDetail = error;
        return FMOD_ERR_FORMAT;
    }
    Sound* parent = new Sound();
    parent->m_system = this;
    // The remaining mode bits, looping among them, are copied to every sub-sound below.
    parent->m_mode = mode & ~FMOD_OPENMEMORY;
    parent->m_subSounds.reserve(subSounds.size());
    for (qorv::sound::SoundBankSubSound& read : subSounds) {
        Sound* subSound = new Sound();
        subSound->m_system = this;
        subSound->m_parent = parent;
        subSound->m_mode = parent->m_mode;
        subSound->m_name.swap(read.name);
        subSound->m_sampleRate = read.sampleRate;
        subSound->m_channels = read.channels;
        // The frame count is taken while the record still holds its samples, so this has to come
        // before the swap that empties it. The swaps move names and samples without copying them.
        subSound->m_frameCount = read.GetFrameCount();
        subSound->m_samples.swap(read.samples);
        parent->m_subSounds.push_back(subSound);
    }
    // Only the parent is listed, as it deletes its sub-sounds itself.
    m_sounds.push_back(parent);
    *sound = parent;
    return FMOD_OK;
}

// Starts a sub-sound at its own rate and full volume. Starting it paused lets the caller set
// volume, position or callback before the first update mixes it.
FMOD_RESULT System::playSound(int channelIndex, Sound* sound, bool paused, Channel** channel)
{
    if (channel)
        *channel = nullptr;
    if (!m_initialised)
        return FMOD_ERR_UNINITIALIZED;
    if (!sound || sound->m_system != this || channelIndex != FMOD_CHANNEL_FREE)
        return FMOD_ERR_INVALID_PARAM;
    // createSound sets a channel count on sub-sounds only, so zero marks a parent, which has no
    // samples to play.
    if (sound->m_channels == 0)
        return FMOD_ERR_SUBSOUNDS;
    // Takes the slot freed longest ago, the lowest index on a tie, so that a Channel pointer kept
    // from an ended sound is slow to refer to a new one. When none is free the call fails; no
    // playing channel is taken over.
    Channel* chosen = nullptr;
    for (int i = 0; i < m_channelCount; ++i) {
        Channel& candidate = m_channels[i];
        if (candidate.m_state == Channel::State::kFree &&
            (!chosen || candidate.m_freeSince < chosen->m_freeSince))
            chosen = &candidate;
    }
    if (!chosen)
        return FMOD_ERR_CHANNEL_ALLOC;
    chosen->m_state = Channel::State::kPlaying;
    chosen->m_sound = sound;
    chosen->m_position = 0;
    chosen->m_volume = 1.0f;
    chosen->m_frequency = float(sound->m_sampleRate);
    chosen->m_paused = paused;
    chosen->m_loop = (sound->m_mode & FMOD_LOOP_NORMAL) != 0;
    chosen->m_endNow = false;
    chosen->m_callback = nullptr;
    chosen->m_userData = nullptr;
    chosen->m_group = nullptr;
    if (channel)
        *channel = chosen;
    return FMOD_OK;
}

// Hands out any slot opened by init, whether or not it is playing.
FMOD_RESULT System::getChannel(int channelIndex, Channel** channel)
{
    if (!channel)
        return FMOD_ERR_INVALID_PARAM;
    *channel = nullptr;
    if (channelIndex < 0 || channelIndex >= m_channelCount)
        return FMOD_ERR_INVALID_PARAM;
    *channel = &m_channels[channelIndex];
    return FMOD_OK;
}

FMOD_RESULT System::getChannelsPlaying(int* channels)
{
    if (!channels)
        return FMOD_ERR_INVALID_PARAM;
    *channels = 0;
    for (int i = 0; i < m_channelCount; ++i)
        *channels += m_channels[i].IsLive() ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT System::set3DNumListeners(int count)
{
    if (count < 1 || count > kMaxListeners)
        return FMOD_ERR_INVALID_PARAM;
    m_listenerCount = count;
    return FMOD_OK;
}

FMOD_RESULT System::get3DNumListeners(int* count)
{
    if (!count)
        return FMOD_ERR_INVALID_PARAM;
    *count = m_listenerCount;
    return FMOD_OK;
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* position,
                                            const FMOD_VECTOR* velocity, const FMOD_VECTOR* forward,
                                            const FMOD_VECTOR* up)
{
    // Checked against the array's size and not the current listener count, so a listener can be
    // set up before set3DNumListeners includes it. Null arguments leave their fields as they were.
    if (listener < 0 || listener >= kMaxListeners)
        return FMOD_ERR_INVALID_PARAM;
    Listener& record = m_listeners[listener];
    if (position)
        record.position = *position;
    if (velocity)
        record.velocity = *velocity;
    if (forward)
        record.forward = *forward;
    if (up)
        record.up = *up;
    return FMOD_OK;
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* position, FMOD_VECTOR* velocity,
                                            FMOD_VECTOR* forward, FMOD_VECTOR* up)
{
    if (listener < 0 || listener >= kMaxListeners)
        return FMOD_ERR_INVALID_PARAM;
    const Listener& record = m_listeners[listener];
    if (position)
        *position = record.position;
    if (velocity)
        *velocity = record.velocity;
    if (forward)
        *forward = record.forward;
    if (up)
        *up = record.up;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int sampleRate)
{
    // The rate is fixed while the system runs, because the output was opened with it and update
    // derives its running frame count from it.
    if (m_initialised)
        return FMOD_ERR_INITIALIZED;
    if (sampleRate < 8000 || sampleRate > 192000)
        return FMOD_ERR_INVALID_PARAM;
    m_outputRate = sampleRate;
    return FMOD_OK;
}

FMOD_RESULT System::getSoftwareFormat(int* sampleRate)
{
    if (!sampleRate)
        return FMOD_ERR_INVALID_PARAM;
    *sampleRate = m_outputRate;
    return FMOD_OK;
}

FMOD_RESULT System::setUpdateStep(float milliseconds)
{
    // The negated test refuses NaN along with negative steps. Zero is allowed and makes updates
    // that mix no frames; steps above the maximum are cut down to it without an error.
    if (!(milliseconds >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    m_updateStep = std::min(milliseconds, kMaxUpdateStep);
    return FMOD_OK;
}

FMOD_RESULT System::getUpdateStep(float* milliseconds)
{
    if (!milliseconds)
        return FMOD_ERR_INVALID_PARAM;
    *milliseconds = m_updateStep;
    return FMOD_OK;
}

// This is the sum of the steps taken by update since init, not measured time.
FMOD_RESULT System::getClock(double* milliseconds)
{
    if (!milliseconds)
        return FMOD_ERR_INVALID_PARAM;
    *milliseconds = m_clock;
    return FMOD_OK;
}

// `frames` counts stereo pairs, so the buffer holds twice as many values. The next update refills
// it, so the pointer should not be kept beyond that.
FMOD_RESULT System::getMixedSamples(const int16_t** samples, uint32_t* frames)
{
    if (!samples || !frames)
        return FMOD_ERR_INVALID_PARAM;
    *samples = m_mixed.data();
    *frames = m_mixedFrameCount;
    return FMOD_OK;
}

FMOD_RESULT System::forceChannelEnd(Channel* channel)
{
    if (!channel || channel->m_system != this)
        return FMOD_ERR_INVALID_PARAM;
    if (!channel->IsLive())
        return FMOD_ERR_INVALID_HANDLE;
    // Only sets a flag: the next update moves the channel to kEnding and runs its end callback,
    // which stop would not do.
    channel->m_endNow = true;
    return FMOD_OK;
}

// Gives null when no output was opened. The system keeps ownership, so the caller must not delete
// it.
FMOD_RESULT System::getOutput(FmodOutput** output)
{
    if (!output)
        return FMOD_ERR_INVALID_PARAM;
    *output = m_output;
    return FMOD_OK;
}

FMOD_RESULT System::getLastErrorDetail(const char** detail)
{
    // The text is from the last createSound that failed on reading or parsing, and a later success
    // does not clear it. The pointer may go stale when another such failure replaces the string.
    if (!detail)
        return FMOD_ERR_INVALID_PARAM;
    *detail = m_lastErrorDetail.c_str();
    return FMOD_OK;
}

} // namespace FMOD
