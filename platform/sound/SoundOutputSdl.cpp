/*
 * Bridges two threads through a ring of stereo frames: Write puts mixed frames in at the tail, and
 * SDL's audio thread takes them from the head through Callback and Fill. One mutex guards the
 * ring, its positions and the two counters, so each getter sees a settled value. Open builds the
 * object and starts the device last; the destructor closes the device before the ring goes away.
 * Fill signals an empty queue, which WaitUntilPlayed sleeps on.
 */
#include "platform/sound/SoundOutputSdl.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

FmodOutput* SoundOutputSdl::Open(int sampleRate)
{
    // SDL reads this when it starts, so it comes before the init call; otherwise SDL would catch
    // SIGINT and SIGTERM and turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without sound hardware only a sound server can play: ALSA would fill
    // the log with its own complaints before failing.
    if (!SDL_GetHint(SDL_HINT_AUDIODRIVER) && access("/dev/snd", F_OK) != 0)
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "sound: no audio device (%s); the game runs silent\n", SDL_GetError());
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
        return nullptr;
    }
    SoundOutputSdl* output = new SoundOutputSdl();
    // At 48000 Hz this is 48000 * 250 / 1000 = 12000 frames, or 24000 samples in the ring.
    output->m_capacity = uint32_t(std::max(sampleRate, 1)) * kQueueMilliseconds / 1000u;
    output->m_ring.assign(size_t(output->m_capacity) * 2, 0);
    SDL_AudioSpec want = {};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    want.userdata = output;
    // SDL converts when the device wants another format.
    output->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (output->m_device == 0) {
        std::fprintf(stderr, "sound: the audio device did not open (%s); the game runs silent\n",
                     SDL_GetError());
        // The destructor also gives back the audio subsystem started above; with m_device still 0
        // it has no device to close.
        delete output;
        return nullptr;
    }
    // SDL opens a device paused, so no callback can run until this line, when the ring and
    // m_device are set.
    SDL_PauseAudioDevice(output->m_device, 0);
    return output;
}

SoundOutputSdl::~SoundOutputSdl()
{
    // Closing the device ends its thread: no callback runs afterwards.
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The last part of SDL to stop frees what SDL keeps for the process.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

void SoundOutputSdl::Callback(void* self, uint8_t* stream, int length)
{
    // A frame is two 16-bit samples, four bytes: a 4096-byte request is 1024 frames.
    static_cast<SoundOutputSdl*>(self)->Fill(reinterpret_cast<int16_t*>(stream),
                                             uint32_t(std::max(length, 0)) / 4u);
}

void SoundOutputSdl::Fill(int16_t* samples, uint32_t frames)
{
    bool drained = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t done = 0;
        while (done < frames && m_count > 0) {
            // A copy stops at the ring's end and the loop goes round for the rest. With 12000
            // frames of capacity, the head at 11500 and 1000 queued, a request for 1024 copies
            // 500, then 500 from the start, and leaves 24 silent.
            const uint32_t run = std::min({frames - done, m_count, m_capacity - m_head});
            std::memcpy(samples + size_t(done) * 2, m_ring.data() + size_t(m_head) * 2, size_t(run) * 4);
            m_head = (m_head + run) % m_capacity;
            m_count -= run;
            done += run;
        }
        std::memset(samples + size_t(done) * 2, 0, size_t(frames - done) * 4);
        m_playedFrames += done;
        m_silentFrames += frames - done;
        drained = m_count == 0;
    }
    // Notifies after the lock is dropped, so that a woken waiter need not block on it again.
    if (drained)
        m_played.notify_all();
}

void SoundOutputSdl::Write(const int16_t* samples, uint32_t frames)
{
    if (!samples || m_capacity == 0)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the newest capacity's worth can be kept.
    if (frames > m_capacity) {
        samples += size_t(frames - m_capacity) * 2;
        frames = m_capacity;
    }
    // Room is made by moving the head past the oldest frames. With 11000 of 12000 queued and 3000
    // arriving, 2000 are dropped, and the count goes to 9000 and then to 12000.
    const uint32_t overflow = m_count + frames > m_capacity ? m_count + frames - m_capacity : 0;
    m_head = (m_head + overflow) % m_capacity;
    m_count -= overflow;
    uint32_t tail = (m_head + m_count) % m_capacity;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t run = std::min(frames - done, m_capacity - tail);
        std::memcpy(m_ring.data() + size_t(tail) * 2, samples + size_t(done) * 2, size_t(run) * 4);
        tail = (tail + run) % m_capacity;
        done += run;
    }
    m_count += frames;
}

void SoundOutputSdl::Hold()
{
    // This is SDL's device lock, not m_mutex, so Write still works while it is held. The queue
    // can't drain until a matching Release.
    SDL_LockAudioDevice(m_device);
}

void SoundOutputSdl::Release()
{
    SDL_UnlockAudioDevice(m_device);
}

uint32_t SoundOutputSdl::GetQueuedFrames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool SoundOutputSdl::WaitUntilPlayed(int32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is tested again on each wake and at the timeout; a negative time becomes 0 and
    // just tests it once.
    return m_played.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                             [this] { return m_count == 0; });
}

uint64_t SoundOutputSdl::GetPlayedFrames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_playedFrames;
}

uint64_t SoundOutputSdl::GetSilentFrames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_silentFrames;
}
