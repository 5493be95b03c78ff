// The sound system's software mixer at the game's load: 40 channels live,
// 48 kHz stereo sounds played at shifted pitches into 48 kHz stereo output,
// one second of sound per iteration in 60 updates. The counter
// mix_cpu_per_channel_vs_realtime is the CPU time one channel costs per second
// of sound, over that second (the aim is 0.002 or less).
#include "platform/sound/Fmod.h"
#include "platform/sound/SoundBankFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace {

constexpr int kChannels = 40;
constexpr int kRate = 48000;
constexpr int kUpdatesPerSecond = 60;

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void MixFortyChannels(benchmark::State& state)
{
    qorv::sound::SoundBankSubSound tone;
    tone.name = "Tone";
    tone.sampleRate = kRate;
    tone.channels = 2;
    tone.samples.resize(size_t(kRate) * 2);
    for (size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = int16_t(8000.0 * std::sin(double(i / 2) * 0.05));
    std::vector<uint8_t> image;
    std::string error;
    qorv::sound::WriteSoundBank({tone}, image, error);

    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    system->setSoftwareFormat(kRate);
    system->init(kChannels, FMOD_INIT_3D_RIGHTHANDED, nullptr);
    system->setUpdateStep(1000.0f / kUpdatesPerSecond);
    FMOD_CREATESOUNDEXINFO info{sizeof(FMOD_CREATESOUNDEXINFO), uint32_t(image.size())};
    FMOD::Sound* bank = nullptr;
    system->createSound(reinterpret_cast<const char*>(image.data()), FMOD_OPENMEMORY, &info, &bank);
    FMOD::Sound* sound = nullptr;
    bank->getSubSound(0, &sound);
    sound->setMode(FMOD_LOOP_NORMAL);
    for (int i = 0; i < kChannels; ++i) {
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
        channel->setVolume(0.02f);
        channel->setFrequency(float(kRate) * (0.75f + 0.0125f * float(i)));
    }

    double cpu = 0.0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (int update = 0; update < kUpdatesPerSecond; ++update)
            system->update();
        cpu += CpuSeconds() - start;
        const int16_t* samples = nullptr;
        uint32_t frames = 0;
        system->getMixedSamples(&samples, &frames);
        benchmark::DoNotOptimize(samples);
    }
    // One iteration is one second of sound for every channel.
    state.counters["mix_cpu_per_channel_vs_realtime"] = cpu / double(state.iterations()) / kChannels;
    system->release();
}

} // namespace

BENCHMARK(MixFortyChannels)->Unit(benchmark::kMillisecond);
