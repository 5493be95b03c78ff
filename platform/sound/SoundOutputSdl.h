// The sound system's output on an SDL2 audio device: 16-bit stereo at the
// system's rate (48 kHz by default), pulled by the device's callback from a
// queue that the updates fill. The queue holds a quarter of a second: when
// the updates run ahead of the device the oldest frames go, and when the
// device runs ahead of them it plays silence until more comes.
//
// With no audio device (or none that opens) Open says so in one line on the
// standard error and gives nothing: the system mixes into memory and the
// game runs on silent.
#pragma once

#include "platform/sound/Fmod.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class SoundOutputSdl : public FmodOutput {
public:
    static constexpr int32_t kQueueMilliseconds = 250;

    // The opener to hand to FMOD_SetOutputOpener.
    static FmodOutput* Open(int sampleRate);
    ~SoundOutputSdl() override;
    SoundOutputSdl(const SoundOutputSdl&) = delete;
    SoundOutputSdl& operator=(const SoundOutputSdl&) = delete;

    void Write(const int16_t* samples, uint32_t frames) override;

    // Keeps the device's callback out while held, so that a stretch of
    // updates reaches the device whole.
    void Hold();
    void Release();
    // Frames waiting for the device.
    uint32_t GetQueuedFrames() const;
    // Waits until the device has taken every queued frame; false when it has
    // not after the given time.
    bool WaitUntilPlayed(int32_t milliseconds);
    // Frames the device played from the queue, and silent frames it played
    // for want of them.
    uint64_t GetPlayedFrames() const;
    uint64_t GetSilentFrames() const;

private:
    SoundOutputSdl() = default;
    static void Callback(void* self, uint8_t* stream, int length);
    void Fill(int16_t* samples, uint32_t frames);

    uint32_t m_device = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_played;
    std::vector<int16_t> m_ring; // frames of two samples
    uint32_t m_capacity = 0;     // in frames
    uint32_t m_head = 0;         // the oldest frame
    uint32_t m_count = 0;
    uint64_t m_playedFrames = 0;
    uint64_t m_silentFrames = 0;
};
