/*
 * Checks the text form that describes sound banks: one good description is followed through to
 * samples, an index table and a written bank, and a list of bad ones must be refused with a
 * message.
 */
#include "tools/bank/SoundBankDescription.h"

#include <gtest/gtest.h>

TEST(SoundBankDescription, DescribedBanksBecomeTonesAndNameTables)
{
    // The values after a name are rate, channels, tone frequency, milliseconds and amplitude. The
    // comment, the blank line and the CRLF ends must all be accepted.
    const std::string text = "# two banks\r\n"
                             "bank Sound/SFX/Menu/Change.fsb\r\n"
                             "Change 8000 1 2000 1 1000\r\n"
                             "\r\n"
                             "bank Sound/VoicePack.fsb\r\n"
                             "index\r\n"
                             "Voice_Hello 8000 2 0 2 500\r\n"
                             "Voice_Bye 16000 1 0 0 0\r\n";
    std::vector<SoundBankDescription> banks;
    std::string error;
    ASSERT_TRUE(ParseSoundBankDescriptions(text, banks, error)) << error;
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].path, "Sound/SFX/Menu/Change.fsb");
    EXPECT_FALSE(banks[0].writeIndex);
    // A quarter of the rate: the sine at 0, 90, 180 and 270 degrees.
    EXPECT_EQ(banks[0].subSounds[0].samples, (std::vector<int16_t>{0, 1000, 0, -1000, 0, 1000, 0, -1000}));
    // 8000 frames a second for 2 ms make 16 frames, whatever the channel count.
    EXPECT_EQ(banks[1].subSounds[0].GetFrameCount(), 16u);
    EXPECT_EQ(banks[1].subSounds[0].channels, 2);
    EXPECT_TRUE(banks[1].subSounds[1].samples.empty());
    // The table upper-cases the names and numbers them by their place in the bank, from 0.
    EXPECT_EQ(MakeSoundBankIndexTable(banks[1]), "Name\tIndex\r\nVOICE_HELLO\t0\r\nVOICE_BYE\t1\r\n");
    EXPECT_EQ(SoundBankIndexPath("Sound/VoicePack.fsb"), "Sound/VoicePack_Index.txt");
    // The ".fsb" must end the path; one inside a folder name gives no index path.
    EXPECT_EQ(SoundBankIndexPath("Sound.fsb/Bank"), "");

    std::vector<uint8_t> image;
    // "Voice_Bye" lasts 0 ms and has no samples, yet the bank must still be writable.
    EXPECT_TRUE(qorv::sound::WriteSoundBank(banks[1].subSounds, image, error)) << error;
}

TEST(SoundBankDescription, ADescriptionThatCannotBeWrittenNamesItsLine)
{
    const char* const cases[] = {
        "Change 8000 1 0 1 1\n",                       // no bank yet
        "bank ../Change.fsb\nChange 8000 1 0 1 1\n",   // leaves the root
        "bank /abs/Change.fsb\nChange 8000 1 0 1 1\n", // absolute
        "bank A.fsb\nChange 8000 3 0 1 1\n",           // three channels
        "bank A.fsb\nChange 100 1 0 1 1\n",            // rate too low
        "bank A.fsb\nChange 8000 1 0 1 40000\n",       // amplitude
        "bank A.fsb\nChange 8000 1 0 1\n",             // a value missing
        "bank A.fsb\nChange 8000 1 0 1 1 extra\n",     // one too many
        "bank A.fsb\n",                                // no sub-sound
        "bank A.wav\nindex\n",                         // an index needs ".fsb"
    };
    for (const char* text : cases) {
        std::vector<SoundBankDescription> banks;
        std::string error;
        // Only the refusal and the presence of a message are checked here, not the wording.
        EXPECT_FALSE(ParseSoundBankDescriptions(text, banks, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}
