// The sound system the framework's sound layer calls: a system object with a
// fixed number of channels, sounds read from bank files (platform/sound/
// SoundBankFile.h) with their sub-sounds, and the channels that play them.
//
// Channels are mixed in software, 16-bit stereo at the output rate (48 kHz
// unless set before init), into memory, and handed to an output device when
// the program chose one (FMOD_SetOutputOpener). Time is a
// virtual clock: each System::update advances it by the update step (set by
// the caller, normally the frame's step) and mixes exactly the frames that
// step covers. A channel whose sound ends without looping ends in that update,
// and its end callback is called at the end of the same update, on the
// calling thread; stopping a channel calls no callback. Everything runs on
// one thread.
//
// Every call returns a result; a failed call leaves its outputs null or zero.
// Channel handles are the system's own channel records: a handle stays valid
// for the system's life and answers FMOD_ERR_INVALID_HANDLE while its channel
// plays nothing, so stopping a channel that has already ended is harmless. A
// free channel is given to a new play only after every channel that has been
// free longer, so a stale handle rarely meets a new sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum FMOD_RESULT : int32_t {
    FMOD_OK = 0,
    FMOD_ERR_CHANNEL_ALLOC,  // every channel is playing
    FMOD_ERR_FILE_NOTFOUND,  // the bank file cannot be opened
    FMOD_ERR_FORMAT,         // the bank breaks its layout
    FMOD_ERR_INVALID_HANDLE, // the channel plays nothing
    FMOD_ERR_INVALID_PARAM,  // an argument is null or out of range
    FMOD_ERR_UNINITIALIZED,  // the system is not initialised
    FMOD_ERR_INITIALIZED,    // the call is only allowed before init
    FMOD_ERR_SUBSOUNDS,      // the call does not apply to a bank's parent sound
};

using FMOD_MODE = uint32_t;
constexpr FMOD_MODE FMOD_DEFAULT = 0x0;
constexpr FMOD_MODE FMOD_LOOP_OFF = 0x1;
constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x2;
constexpr FMOD_MODE FMOD_2D = 0x8;
constexpr FMOD_MODE FMOD_3D = 0x10;
constexpr FMOD_MODE FMOD_SOFTWARE = 0x40;
// Streamed banks are read whole like the others; the flags are kept.
constexpr FMOD_MODE FMOD_CREATESTREAM = 0x80;
constexpr FMOD_MODE FMOD_CREATECOMPRESSEDSAMPLE = 0x200;
// createSound's first argument is the bank image, of exinfo->length bytes.
constexpr FMOD_MODE FMOD_OPENMEMORY = 0x800;

using FMOD_INITFLAGS = uint32_t;
constexpr FMOD_INITFLAGS FMOD_INIT_NORMAL = 0x0;
constexpr FMOD_INITFLAGS FMOD_INIT_3D_RIGHTHANDED = 0x2;

using FMOD_TIMEUNIT = uint32_t;
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_MS = 0x1;
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_PCM = 0x2;      // frames of the sound
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_PCMBYTES = 0x4; // bytes of the sound's PCM data

// playSound's channel index: any free channel.
constexpr int FMOD_CHANNEL_FREE = -1;

enum FMOD_CHANNEL_CALLBACKTYPE : int32_t {
    FMOD_CHANNEL_CALLBACKTYPE_END = 0, // the channel's sound ended
};

struct FMOD_VECTOR {
    float x;
    float y;
    float z;
};

struct FMOD_CREATESOUNDEXINFO {
    int32_t cbsize;  // sizeof(FMOD_CREATESOUNDEXINFO)
    uint32_t length; // bytes of the image with FMOD_OPENMEMORY
};

namespace FMOD {
class System;
class Sound;
class Channel;
class ChannelGroup;
} // namespace FMOD

using FMOD_CHANNEL_CALLBACK = FMOD_RESULT (*)(FMOD::Channel* channel, FMOD_CHANNEL_CALLBACKTYPE type,
                                              void* commandData1, void* commandData2);

// A device that plays what the updates mix: each update hands it its frames
// (two samples each, left first), in order.
class FmodOutput {
public:
    virtual ~FmodOutput() = default;
    virtual void Write(const int16_t* samples, uint32_t frames) = 0;
};
// Opens the output of a system at its output rate; null leaves it silent.
using FmodOutputOpener = FmodOutput* (*)(int sampleRate);
// The opener systems use from their next init on (null: memory only). A
// system owns its output and drops it at close.
void FMOD_SetOutputOpener(FmodOutputOpener opener);

FMOD_RESULT FMOD_System_Create(FMOD::System** system);
// The diagnostic level; nothing is printed by the stand-in.
FMOD_RESULT FMOD_Debug_SetLevel(uint32_t level);
// A short text for a result, for log lines.
const char* FMOD_ErrorString(FMOD_RESULT result);

namespace FMOD {

class Channel {
public:
    // Ends the play at once; no callback is called.
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    // Clamped to 0 .. 1.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // Playback rate in Hz (the sound's default frequency plays at its pitch),
    // 1 .. 1,000,000.
    FMOD_RESULT setFrequency(float frequency);
    FMOD_RESULT getFrequency(float* frequency);
    // Position within the sound. A position at or past the end ends a sound
    // that does not loop at the next update, and wraps one that loops.
    FMOD_RESULT setPosition(uint32_t position, FMOD_TIMEUNIT unit);
    FMOD_RESULT getPosition(uint32_t* position, FMOD_TIMEUNIT unit);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
    // User data is readable during the end callback as well.
    FMOD_RESULT setUserData(void* userData);
    FMOD_RESULT getUserData(void** userData);
    FMOD_RESULT setChannelGroup(ChannelGroup* group);
    FMOD_RESULT getChannelGroup(ChannelGroup** group);
    FMOD_RESULT isPlaying(bool* playing);
    FMOD_RESULT getCurrentSound(Sound** sound);
    // The loop bits the play took from its sound's mode.
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT getIndex(int* index);

private:
    friend class System;
    enum class State { kFree, kPlaying, kEnding };

    bool IsLive() const { return m_state == State::kPlaying; }

    System* m_system = nullptr;
    int m_index = 0;
    State m_state = State::kFree;
    Sound* m_sound = nullptr;
    // Source frame position, 32.32 fixed point.
    uint64_t m_position = 0;
    float m_volume = 1.0f;
    float m_frequency = 0.0f;
    bool m_paused = false;
    bool m_loop = false;
    bool m_endNow = false;
    FMOD_CHANNEL_CALLBACK m_callback = nullptr;
    void* m_userData = nullptr;
    ChannelGroup* m_group = nullptr;
    // When the channel became free (the system's free count then).
    uint64_t m_freeSince = 0;
};

class Sound {
public:
    // A bank's parent sound has the sub-sounds; a bank of one sub-sound has one.
    FMOD_RESULT getNumSubSounds(int* count);
    FMOD_RESULT getSubSound(int index, Sound** subSound);
    // The sub-sound's name (the parent's is empty), cut to fit the buffer.
    FMOD_RESULT getName(char* name, int length);
    // Each output may be null. Frequency: the sample rate; volume 1, pan 0,
    // priority 128.
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    FMOD_RESULT getLength(uint32_t* length, FMOD_TIMEUNIT unit);
    // The loop bits take effect at the next play.
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    // Frees a bank's parent sound with its sub-sounds; the channels playing
    // any of them stop first (no callback). Sub-sounds cannot be released
    // alone.
    FMOD_RESULT release();

private:
    friend class System;
    friend class Channel;
    Sound() = default;
    ~Sound();

    System* m_system = nullptr;
    Sound* m_parent = nullptr;
    std::vector<Sound*> m_subSounds;
    std::string m_name;
    FMOD_MODE m_mode = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_frameCount = 0;
    std::vector<int16_t> m_samples;
};

class System {
public:
    static constexpr int kMaxChannels = 256;
    static constexpr int kDefaultOutputRate = 48000;
    // The longest stretch one update mixes; a longer step is cut to it.
    static constexpr float kMaxUpdateStep = 1000.0f;

    // Makes the channels; at most kMaxChannels.
    FMOD_RESULT init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData);
    // Stops every channel and leaves the system uninitialised; the sounds
    // stay. Harmless when not initialised.
    FMOD_RESULT close();
    // Closes, frees every sound still open and the system itself.
    FMOD_RESULT release();
    // Advances the clock by the update step: mixes the channels over it and
    // calls the end callbacks of the channels that ended.
    FMOD_RESULT update();

    // Opens a bank file (or, with FMOD_OPENMEMORY, an image) as a parent sound
    // with its sub-sounds, every one taking the mode.
    FMOD_RESULT createSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            Sound** sound);
    // Plays a sub-sound (or any sound holding PCM) from its start at volume 1
    // and its default frequency, looping when its mode has FMOD_LOOP_NORMAL.
    // Only FMOD_CHANNEL_FREE is accepted as the index; when every channel
    // plays, the play is refused (FMOD_ERR_CHANNEL_ALLOC).
    FMOD_RESULT playSound(int channelIndex, Sound* sound, bool paused, Channel** channel);
    FMOD_RESULT getChannel(int channelIndex, Channel** channel);
    FMOD_RESULT getChannelsPlaying(int* channels);

    FMOD_RESULT set3DNumListeners(int count);
    FMOD_RESULT get3DNumListeners(int* count);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* position,
                                        const FMOD_VECTOR* velocity, const FMOD_VECTOR* forward,
                                        const FMOD_VECTOR* up);
    FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* position, FMOD_VECTOR* velocity,
                                        FMOD_VECTOR* forward, FMOD_VECTOR* up);

    // Output rate (8000 .. 192000 Hz), only before init.
    FMOD_RESULT setSoftwareFormat(int sampleRate);
    FMOD_RESULT getSoftwareFormat(int* sampleRate);
    // Milliseconds each update advances the clock by (0 .. kMaxUpdateStep);
    // 1000 / 60 until set.
    FMOD_RESULT setUpdateStep(float milliseconds);
    FMOD_RESULT getUpdateStep(float* milliseconds);
    // Milliseconds the clock has advanced since init.
    FMOD_RESULT getClock(double* milliseconds);

    // Test hooks. The output the last update mixed: frames of two samples,
    // left first, valid until the next update.
    FMOD_RESULT getMixedSamples(const int16_t** samples, uint32_t* frames);
    // Ends a playing channel at the next update as if its sound had run out,
    // looping or not: its end callback is called there.
    FMOD_RESULT forceChannelEnd(Channel* channel);
    // The output device the system plays to (null when it mixes into
    // memory only).
    FMOD_RESULT getOutput(FmodOutput** output);
    // Why the last createSound failed (the file or the rule of the layout it
    // broke), for log lines.
    FMOD_RESULT getLastErrorDetail(const char** detail);

private:
    friend FMOD_RESULT(::FMOD_System_Create)(System** system);
    friend class Sound;
    friend class Channel;
    System() = default;
    ~System();

    // Mixes frames output frames of one channel into the accumulator.
    void MixChannel(Channel& channel, float* accumulator, uint32_t frames);
    void StopChannelsOf(const Sound* sound);
    void FreeChannel(Channel& channel);
    bool OwnsSound(const Sound* sound) const;

    bool m_initialised = false;
    int m_outputRate = kDefaultOutputRate;
    float m_updateStep = 1000.0f / 60.0f;
    double m_clock = 0.0;
    uint64_t m_mixedFrames = 0;
    // Channels freed so far: the order in which free channels are given out.
    uint64_t m_freeCount = 0;
    // Every record lives as long as the system, so handles never dangle.
    Channel m_channels[kMaxChannels];
    int m_channelCount = 0;
    std::vector<Sound*> m_sounds;
    std::vector<float> m_accumulator;
    std::vector<int16_t> m_mixed;
    uint32_t m_mixedFrameCount = 0;
    std::string m_lastErrorDetail;
    FmodOutput* m_output = nullptr;
    int m_listenerCount = 1;
    struct Listener {
        FMOD_VECTOR position{0, 0, 0};
        FMOD_VECTOR velocity{0, 0, 0};
        FMOD_VECTOR forward{0, 0, 1};
        FMOD_VECTOR up{0, 1, 0};
    };
    static constexpr int kMaxListeners = 4;
    Listener m_listeners[kMaxListeners];
};

} // namespace FMOD
