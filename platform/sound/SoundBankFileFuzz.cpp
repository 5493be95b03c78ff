// libFuzzer target: any image either reads as a bank or is refused; a bank
// that reads writes back to an image that reads the same, and every one of
// its sub-sounds mixes without reading outside its samples.
#include "platform/sound/Fmod.h"
#include "platform/sound/SoundBankFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The entry, also called by the tests over damaged banks.
int SoundBankFileFuzzOne(const uint8_t* data, size_t size);

int SoundBankFileFuzzOne(const uint8_t* data, size_t size)
{
    std::vector<qorv::sound::SoundBankSubSound> subSounds;
    std::string error;
    if (!qorv::sound::ReadSoundBank(data, size, subSounds, error))
        return 0;
    std::vector<uint8_t> image;
    std::vector<qorv::sound::SoundBankSubSound> again;
    if (!qorv::sound::WriteSoundBank(subSounds, image, error) ||
        !qorv::sound::ReadSoundBank(image.data(), image.size(), again, error) ||
        again.size() != subSounds.size())
        std::abort();
    for (size_t i = 0; i < again.size(); ++i) {
        if (again[i].name != subSounds[i].name || again[i].samples != subSounds[i].samples)
            std::abort();
    }

    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    system->setSoftwareFormat(8000);
    system->init(8, FMOD_INIT_NORMAL, nullptr);
    system->setUpdateStep(10.0f);
    FMOD_CREATESOUNDEXINFO info{sizeof(FMOD_CREATESOUNDEXINFO), uint32_t(size)};
    FMOD::Sound* bank = nullptr;
    system->createSound(reinterpret_cast<const char*>(data), FMOD_OPENMEMORY, &info, &bank);
    int count = 0;
    if (bank)
        bank->getNumSubSounds(&count);
    for (int i = 0; i < count && i < 8; ++i) {
        FMOD::Sound* subSound = nullptr;
        bank->getSubSound(i, &subSound);
        subSound->setMode(i % 2 ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, subSound, false, &channel);
        if (channel)
            channel->setFrequency(float(1 + data[size_t(i) % size] * 997));
    }
    for (int update = 0; update < 4; ++update)
        system->update();
    system->release();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return SoundBankFileFuzzOne(data, size);
}
#endif
