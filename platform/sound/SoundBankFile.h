// The sound bank file: the project's own small layout, kept under the ".fsb"
// name that the game's data paths use. A bank holds one or more named
// sub-sounds of 16-bit PCM. Every number is little-endian.
//
//   Header, 16 bytes
//     0  char[4]  magic "QSBK"
//     4  uint32   version, 1
//     8  uint32   sub-sound count, 1 .. 4096
//    12  uint32   offset of the sub-sound table from the start of the file
//                 (16 in the banks the writer makes)
//   Sub-sound table: count entries of 80 bytes
//     0  char[64] name, not empty, NUL-terminated and NUL-padded (so at most
//                 63 bytes)
//    64  uint32   sample rate in Hz, 1000 .. 192000
//    68  uint16   channels, 1 (mono) or 2 (stereo, left first)
//    70  uint16   bits per sample, 16
//    72  uint32   frame count (a frame is one sample of every channel)
//    76  uint32   offset of the PCM data from the start of the file
//   PCM data: frame count x channels signed 16-bit samples, interleaved.
//
// The reader checks every count, size and offset against the file: the table
// and every sub-sound's data lie wholly inside it, or the bank is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorv::sound {

constexpr uint32_t kSoundBankVersion = 1;
constexpr uint32_t kSoundBankHeaderSize = 16;
constexpr uint32_t kSoundBankEntrySize = 80;
constexpr uint32_t kSoundBankNameSize = 64;
constexpr uint32_t kSoundBankMaxSubSounds = 4096;
constexpr uint32_t kSoundBankMinRate = 1000;
constexpr uint32_t kSoundBankMaxRate = 192000;

struct SoundBankSubSound {
    std::string name;
    uint32_t sampleRate = 48000;
    uint16_t channels = 1;
    // frame count x channels samples, interleaved.
    std::vector<int16_t> samples;

    uint32_t GetFrameCount() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

// Reads a whole bank image. False with a one-line reason when the image
// breaks any rule above; subSounds is then empty.
bool ReadSoundBank(const uint8_t* data, size_t size, std::vector<SoundBankSubSound>& subSounds,
                   std::string& error);

// Writes the bank image of the sub-sounds. False with a reason when they
// cannot be stored (no sub-sound, a bad name, rate or channel count, a
// sample count that is not a whole number of frames, a bank over 4 GB).
bool WriteSoundBank(const std::vector<SoundBankSubSound>& subSounds, std::vector<uint8_t>& image,
                    std::string& error);

} // namespace qorv::sound
