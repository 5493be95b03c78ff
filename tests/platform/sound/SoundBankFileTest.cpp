/*
 * Tests a sound bank's writer and reader against each other and against damaged input. Two small
 * sub-sounds, one mono and one stereo, are written to an image in memory; the tests read it back,
 * break it one field at a time, or cut it at each length. The writer gets the same treatment with
 * sub-sounds that the layout has no room for. Refusals must return false and leave the output
 * vector empty.
 */
#include "platform/sound/SoundBankFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace qorv::sound;

namespace {

std::vector<SoundBankSubSound> TwoSubSounds()
{
    SoundBankSubSound mono;
    mono.name = "Menu_Change";
    mono.sampleRate = 22050;
    mono.channels = 1;
    mono.samples = {0, 1000, -1000, 32767, -32768};
    SoundBankSubSound stereo;
    stereo.name = "Stereo";
    stereo.sampleRate = 48000;
    stereo.channels = 2;
    stereo.samples = {1, -1, 2, -2};
    return {mono, stereo};
}

std::vector<uint8_t> GoodImage()
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteSoundBank(TwoSubSounds(), image, error)) << error;
    return image;
}

// Overwrites four bytes in place, low byte first, as the bank stores its numbers. The image must
// already reach at + 4 bytes, since nothing here grows it.
void Put32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    // For 4097 (0x1001) the bytes written are 01 10 00 00.
    for (int i = 0; i < 4; ++i)
        image[at + i] = uint8_t(value >> (8 * i));
}

} // namespace

TEST(SoundBankFile, WhatTheWriterStoresTheReaderGivesBack)
{
    const std::vector<uint8_t> image = GoodImage();
    std::vector<SoundBankSubSound> read;
    std::string error;
    ASSERT_TRUE(ReadSoundBank(image.data(), image.size(), read, error)) << error;
    const std::vector<SoundBankSubSound> written = TwoSubSounds();
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, written[i].name);
        EXPECT_EQ(read[i].sampleRate, written[i].sampleRate);
        EXPECT_EQ(read[i].channels, written[i].channels);
        EXPECT_EQ(read[i].samples, written[i].samples);
    }
    // Four interleaved samples over two channels make two frames.
    EXPECT_EQ(read[1].GetFrameCount(), 2u);
    // The layout's fixed places: magic, version, count, table offset.
    EXPECT_EQ(std::memcmp(image.data(), "QSBK", 4), 0);
    // Only the low byte of each little-endian field is compared, which is enough for values this
    // small.
    EXPECT_EQ(image[4], 1);
    EXPECT_EQ(image[8], 2);
    EXPECT_EQ(image[12], 16);
}

TEST(SoundBankFile, ADamagedBankIsRefusedWithAReason)
{
    // Each row breaks one thing of a good two-sub-sound bank (table at 16,
    // entries of 80 bytes, the second entry at 96).
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Within an entry the name takes bytes 0-63, the rate starts at 64, the channels at 68, the
    // sample bits at 70, the frame count at 72 and the data offset at 76. The values near 2^32
    // catch sums that wrap: a table at 0xFFFFFFF0 plus two entries of 80 bytes would come to 144
    // in 32 bits and seem to fit.
    const Case cases[] = {
        {"shorter than the header", [](auto& image) { image.resize(15); }},
        {"empty", [](auto& image) { image.clear(); }},
        {"wrong magic", [](auto& image) { image[0] = 'X'; }},
        {"unknown version", [](auto& image) { Put32(image, 4, 2); }},
        {"no sub-sound", [](auto& image) { Put32(image, 8, 0); }},
        {"count past the limit", [](auto& image) { Put32(image, 8, 4097); }},
        {"count past the file", [](auto& image) { Put32(image, 8, 3); }},
        {"count near 2^32", [](auto& image) { Put32(image, 8, 0xFFFFFFFFu); }},
        {"table inside the header", [](auto& image) { Put32(image, 12, 8); }},
        {"table past the file", [](auto& image) { Put32(image, 12, 0xFFFFFFF0u); }},
        {"name not terminated", [](auto& image) { std::memset(&image[16], 'A', 64); }},
        {"empty name", [](auto& image) { image[16] = 0; }},
        {"rate too low", [](auto& image) { Put32(image, 16 + 64, 999); }},
        {"rate too high", [](auto& image) { Put32(image, 16 + 64, 192001); }},
        {"three channels", [](auto& image) { image[16 + 68] = 3; }},
        {"no channel", [](auto& image) { image[16 + 68] = 0; }},
        {"8-bit samples", [](auto& image) { image[16 + 70] = 8; }},
        {"frames past the file", [](auto& image) { Put32(image, 96 + 72, 1000); }},
        {"frame count near 2^32", [](auto& image) { Put32(image, 96 + 72, 0xFFFFFFFFu); }},
        {"data offset past the file", [](auto& image) { Put32(image, 96 + 76, 0xFFFFFFFEu); }},
        {"last byte cut", [](auto& image) { image.pop_back(); }},
    };
    for (const Case& c : cases) {
        // A new image for each row keeps the damage of one from reaching the next.
        std::vector<uint8_t> image = GoodImage();
        c.damage(image);
        // Starts with one element, so that the empty check below proves that a refusal clears old
        // results.
        std::vector<SoundBankSubSound> read(1);
        std::string error;
        EXPECT_FALSE(ReadSoundBank(image.data(), image.size(), read, error)) << c.label;
        EXPECT_TRUE(read.empty()) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
    }
}

TEST(SoundBankFile, TheWriterRefusesWhatTheLayoutCannotHold)
{
    struct Case {
        const char* label;
        std::function<void(std::vector<SoundBankSubSound>&)> change;
    };
    // A 64-byte name leaves no room for its terminator. The NUL case passes the length 3 because a
    // plain literal would end at "a". The last row gives the stereo sound five samples, which is
    // two and a half frames.
    const Case cases[] = {
        {"no sub-sound", [](auto& subSounds) { subSounds.clear(); }},
        {"empty name", [](auto& subSounds) { subSounds[0].name.clear(); }},
        {"64-byte name", [](auto& subSounds) { subSounds[0].name.assign(64, 'a'); }},
        {"NUL in the name", [](auto& subSounds) { subSounds[0].name = std::string("a\0b", 3); }},
        {"rate 0", [](auto& subSounds) { subSounds[0].sampleRate = 0; }},
        {"three channels", [](auto& subSounds) { subSounds[0].channels = 3; }},
        {"half a stereo frame", [](auto& subSounds) { subSounds[1].samples.push_back(7); }},
    };
    for (const Case& c : cases) {
        std::vector<SoundBankSubSound> subSounds = TwoSubSounds();
        c.change(subSounds);
        std::vector<uint8_t> image(3);
        std::string error;
        EXPECT_FALSE(WriteSoundBank(subSounds, image, error)) << c.label;
        EXPECT_TRUE(image.empty()) << c.label;
    }
    // A 63-byte name is the longest that fits.
    std::vector<SoundBankSubSound> subSounds = TwoSubSounds();
    // With its terminator this name fills the 64 bytes exactly.
    subSounds[0].name.assign(63, 'a');
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteSoundBank(subSounds, image, error)) << error;
}

// Defined in another source file. It has to stay outside the unnamed namespace, which would give
// it internal linkage and break the link.
int SoundBankFileFuzzOne(const uint8_t* data, size_t size);

TEST(SoundBankFile, EveryCutOfABankIsReadOrRefusedAndMixesInBounds)
{
    const std::vector<uint8_t> image = GoodImage();
    // Runs from the empty file up to and including the whole image.
    for (size_t length = 0; length <= image.size(); ++length) {
        // Each cut gets a vector of its own length, so a read past its end leaves the vector
        // instead of landing in the rest of the good image.
        std::vector<uint8_t> cut(image.begin(), image.begin() + std::ptrdiff_t(length));
        EXPECT_EQ(SoundBankFileFuzzOne(cut.data(), cut.size()), 0) << length;
    }
}
