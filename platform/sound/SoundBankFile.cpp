/*
 * Converts between a sound bank image in memory and a list of named 16-bit PCM sub-sounds, without
 * opening files itself. Both directions put names, rates and channel counts through the same
 * check, so the writer refuses what the reader would reject on those points. Each validates before
 * it commits: the reader builds its list aside and hands it over once every entry has passed, and
 * the writer sizes and checks the whole bank before filling the image. Failures return false with
 * a reason in the error string and leave the output empty.
 */
#include "platform/sound/SoundBankFile.h"

#include <cstring>

namespace qorv::sound {

namespace {

constexpr char kMagic[4] = {'Q', 'S', 'B', 'K'};
constexpr uint16_t kBitsPerSample = 16;

// Assembling from single bytes keeps the result independent of the host's byte order and lets the
// address be unaligned.
uint16_t ReadU16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

void WriteU16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void WriteU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Returns false in every case, so a caller can set the reason and fail in one statement.
bool Refuse(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

// The rules a name, rate and channel count obey in a bank.
bool CheckFormat(const char* name, size_t nameLength, uint32_t rate, uint32_t channels, std::string& error)
{
    // The length tests run first, so memchr scans at most 63 bytes. The NUL test matters for the
    // writer, whose std::string may hold one; the reader's length already stops at the first NUL.
    if (nameLength == 0 || nameLength >= kSoundBankNameSize || std::memchr(name, 0, nameLength))
        return Refuse(error, "sub-sound name is empty, too long or holds a NUL");
    if (rate < kSoundBankMinRate || rate > kSoundBankMaxRate)
        return Refuse(error, "sub-sound sample rate " + std::to_string(rate) + " is out of range");
    if (channels != 1 && channels != 2)
        return Refuse(error, "sub-sound has " + std::to_string(channels) + " channels");
    return true;
}

} // namespace

bool ReadSoundBank(const uint8_t* data, size_t size, std::vector<SoundBankSubSound>& subSounds,
                   std::string& error)
{
    subSounds.clear();
    if (!data || size < kSoundBankHeaderSize)
        return Refuse(error, "file is shorter than the bank header");
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return Refuse(error, "file is not a sound bank");
    const uint32_t version = ReadU32(data + 4);
    if (version != kSoundBankVersion)
        return Refuse(error, "bank version " + std::to_string(version) + " is not known");
    const uint32_t count = ReadU32(data + 8);
    const uint32_t tableOffset = ReadU32(data + 12);
    if (count == 0 || count > kSoundBankMaxSubSounds)
        return Refuse(error, "bank sub-sound count " + std::to_string(count) + " is out of range");
    // Summed in 64 bits because the offset comes from the file: 0xFFFFFFF0 plus one 80-byte entry
    // would wrap to 64 in 32 bits and pass the size test.
    const uint64_t tableEnd = uint64_t(tableOffset) + uint64_t(count) * kSoundBankEntrySize;
    if (tableOffset < kSoundBankHeaderSize || tableEnd > size)
        return Refuse(error, "bank sub-sound table lies outside the file");

    // Filled aside so that a refusal at a later entry leaves the caller's list empty rather than
    // half read.
    std::vector<SoundBankSubSound> read(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + tableOffset + uint64_t(i) * kSoundBankEntrySize;
        const char* name = reinterpret_cast<const char*>(entry);
        // The search stays within the 64-byte field, so an unterminated name cannot run on into
        // the numbers after it.
        const void* terminator = std::memchr(name, 0, kSoundBankNameSize);
        if (!terminator)
            return Refuse(error, "sub-sound " + std::to_string(i) + " name is not terminated");
        const size_t nameLength = size_t(static_cast<const char*>(terminator) - name);
        const uint32_t rate = ReadU32(entry + 64);
        const uint16_t channels = ReadU16(entry + 68);
        const uint16_t bits = ReadU16(entry + 70);
        const uint32_t frames = ReadU32(entry + 72);
        const uint32_t dataOffset = ReadU32(entry + 76);
        if (!CheckFormat(name, nameLength, rate, channels, error)) {
            // Puts the entry's index before the reason CheckFormat left, for example "sub-sound 3:
            // sub-sound has 5 channels".
            error = "sub-sound " + std::to_string(i) + ": " + error;
            return false;
        }
        if (bits != kBitsPerSample)
            return Refuse(error, "sub-sound " + std::to_string(i) + " is not 16-bit PCM");
        // Must stay 64-bit: 0x80000000 stereo frames make 2^32 samples, which would be 0 in 32
        // bits. The bounds test has to precede the resize, so a false frame count cannot ask for
        // more samples than the file has room for.
        const uint64_t sampleCount = uint64_t(frames) * channels;
        if (uint64_t(dataOffset) + sampleCount * 2 > size)
            return Refuse(error, "sub-sound " + std::to_string(i) + " data lies outside the file");
        SoundBankSubSound& subSound = read[i];
        subSound.name.assign(name, nameLength);
        subSound.sampleRate = rate;
        subSound.channels = channels;
        subSound.samples.resize(size_t(sampleCount));
        const uint8_t* pcm = data + dataOffset;
        for (uint64_t s = 0; s < sampleCount; ++s)
            subSound.samples[size_t(s)] = int16_t(ReadU16(pcm + 2 * s));
    }
    subSounds.swap(read);
    return true;
}

bool WriteSoundBank(const std::vector<SoundBankSubSound>& subSounds, std::vector<uint8_t>& image,
                    std::string& error)
{
    image.clear();
    if (subSounds.empty() || subSounds.size() > kSoundBankMaxSubSounds)
        return Refuse(error, "a bank holds 1 to 4096 sub-sounds");
    uint64_t size = kSoundBankHeaderSize + uint64_t(subSounds.size()) * kSoundBankEntrySize;
    for (const SoundBankSubSound& subSound : subSounds) {
        if (!CheckFormat(subSound.name.c_str(), subSound.name.size(), subSound.sampleRate, subSound.channels,
                         error))
            return false;
        // CheckFormat has already limited channels to 1 or 2, so this never divides by zero.
        if (subSound.samples.size() % subSound.channels != 0)
            return Refuse(error, "sub-sound \"" + subSound.name + "\" does not hold whole frames");
        size += uint64_t(subSound.samples.size()) * 2;
    }
    // Data offsets are stored as uint32, so this limit is what keeps the narrowing casts below
    // from losing bits.
    if (size > 0xFFFFFFFFull)
        return Refuse(error, "bank would be larger than 4 GB");

    // The zero fill also supplies the NUL terminator and padding of each name, since only the
    // name's own bytes are copied in.
    image.assign(size_t(size), 0);
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    WriteU32(&image[4], kSoundBankVersion);
    WriteU32(&image[8], uint32_t(subSounds.size()));
    WriteU32(&image[12], kSoundBankHeaderSize);
    // PCM starts right after the table and is packed in list order. With two sub-sounds the first
    // begins at 16 + 2 * 80 = 176; if it holds 100 samples, the second begins at 376.
    uint32_t dataOffset = kSoundBankHeaderSize + uint32_t(subSounds.size()) * kSoundBankEntrySize;
    for (size_t i = 0; i < subSounds.size(); ++i) {
        const SoundBankSubSound& subSound = subSounds[i];
        uint8_t* entry = &image[kSoundBankHeaderSize + i * kSoundBankEntrySize];
        std::memcpy(entry, subSound.name.data(), subSound.name.size());
        WriteU32(entry + 64, subSound.sampleRate);
        WriteU16(entry + 68, subSound.channels);
        WriteU16(entry + 70, kBitsPerSample);
        WriteU32(entry + 72, subSound.GetFrameCount());
        WriteU32(entry + 76, dataOffset);
        // The cast keeps the two's complement bits, so -2 is stored as FE FF and the reader's cast
        // back to int16_t restores it.
        for (size_t s = 0; s < subSound.samples.size(); ++s)
            WriteU16(&image[dataOffset + 2 * s], uint16_t(subSound.samples[s]));
        dataOffset += uint32_t(subSound.samples.size() * 2);
    }
    return true;
}

} // namespace qorv::sound
