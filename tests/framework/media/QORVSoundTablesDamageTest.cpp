/*
 * Feeds the sound tables' fuzz target a fixed set of sound and damaged inputs, so that they run
 * with the ordinary tests. Each input is one string of four parts: balance table, ambience table,
 * section text and options buffer. A case passes when the target returns 0 and leaves no sound
 * manager behind.
 */
#include "framework/core/KdFileManager.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdSoundManager.h"

#include <gtest/gtest.h>

#include <string>

// Declared by hand, with no header to keep it in step: if the parameters of the definition change,
// this shows only as a link error.
int QORVSoundTablesFuzzOne(const uint8_t* data, size_t size);

namespace {

// The order of the parts is fixed and a form feed divides them, so the three texts must not
// contain one, or the parts after it would shift.
std::string Input(const std::string& balance, const std::string& ambience, const std::string& section,
                  const std::string& options)
{
    return balance + '\f' + ambience + '\f' + section + '\f' + options;
}

// An options buffer as the options write it.
std::string OptionsBuffer()
{
    uint8_t buffer[1024] = {};
    KdSerializer serializer(32, 1024, 0, 256);
    EXPECT_TRUE(serializer.BeginWrite(buffer, sizeof buffer, 1, 256));
    // The count of 4 matches the four objects added below; their values include both ends of the
    // volume range, 0 and 1.
    KdSerializerSection* section = serializer.BeginSection("SoundManagerSection", 4);
    section->AddObject("VoicePlayer")->WriteFloat("VoicePlayerVolume", 0.25f);
    section->AddObject("BGMPlayer")->WriteFloat("BGMPlayerVolume", 0.75f);
    section->AddObject("SFXPlayer")->WriteFloat("SFXPlayerVolume", 1.0f);
    section->AddObject("AmbiencePlayer")->WriteFloat("AmbiencePlayerVolume", 0.0f);
    EXPECT_TRUE(serializer.EndWrite());
    // The length is given because the buffer holds zero bytes, at which a plain C string would
    // end. The whole 1024 bytes go out, used or not.
    return std::string(reinterpret_cast<const char*>(buffer), sizeof buffer);
}

} // namespace

// The fuzz target makes its own file and sound managers, so it runs with no
// other in place; each damaged input is read without a fault and keeps the
// target's checks (finite balances, volumes in 0..1, a bounded pool).
TEST(QORVSoundTablesDamage, DamagedTablesAndSavedSectionsAreReadSafely)
{
    // A manager left over from an earlier test stops this one here, before the target makes its
    // own.
    ASSERT_EQ(KdFileManager::GetInstance(), nullptr);
    ASSERT_EQ(KdSoundManager::GetInstance(), nullptr);
    const std::string balance = "Player\tSound\tValue\r\nAmbience\t\t0.3\r\nSFX\tMenu_Change\t0.8\r\n";
    const std::string ambience = "Set\tEffect\tPeriod\tChance\r\nManor\tBirds\t0\t100\r\n"
                                 "Manor\tHall_Clock\t0.04\t100\r\nManor\tDoor\t-1\t100\r\n";
    const std::string section = "VoicePlayer\tVoicePlayerVolume\t0.1\nBGMPlayer\tBGMPlayerVolume\t0.2\n";
    const std::string options = OptionsBuffer();
    std::string flipped = options;
    // The mask is not zero, so the byte is sure to change, while the length stays the same.
    flipped[40] = char(flipped[40] ^ 0x5a);

    struct Case {
        const char* label;
        std::string input;
    };
    // The inputs go from valid to empty. 1e38 still fits a float but overflows when multiplied by
    // 10, so it tests the arithmetic after the parsing. The last case has not even the dividers.
    const Case cases[] = {
        {"sound data", Input(balance, ambience, section, options)},
        {"an options buffer cut short", Input(balance, ambience, section, options.substr(0, 60))},
        {"an options buffer with a flipped byte", Input(balance, ambience, section, flipped)},
        {"cells that are no numbers",
         Input("P\tS\tV\r\nSFX\t\tnan\r\nBGM\t\tinf\r\nVoice\t\t-3\r\nGlobal\t\t1e38\r\n",
               "S\tE\tP\tC\r\nManor\tBirds\tnan\tnan\r\nManor\tHall\tinf\t1e38\r\n",
               "VoicePlayer\tVoicePlayerVolume\tnan\n", "")},
        {"rows short of cells",
         Input("P\tS\tV\r\nSFX\r\n\r\n", "S\tE\tP\tC\r\nManor\r\nManor\tBirds\r\n", "\t\t\n", "")},
        {"names that leave their folder",
         Input("", "S\tE\tP\tC\r\n..\tBirds\t0\t100\r\nManor\t../../Birds\t0\t100\r\n/tmp\tx\t0\t100\r\n", "",
               "")},
        {"names longer than a sound's",
         Input("",
               "S\tE\tP\tC\r\nManor\t" + std::string(200, 'x') + "_Hall\t0\t100\r\n" + std::string(300, 'M') +
                   "\tBirds\t0\t100\r\n",
               std::string(300, 'o') + "\tVoicePlayerVolume\t0.5\n", "")},
        {"more effects than records", Input(
                                          "",
                                          [] {
                                              std::string rows = "S\tE\tP\tC\r\n";
                                              // Forty rows of one set, to ask for more effects
                                              // than the pool has records.
                                              for (int i = 0; i < 40; ++i)
                                                  rows += "Manor\tBirds\t0\t100\r\n";
                                              return rows;
                                          }(),
                                          "", "")},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QORVSoundTablesFuzzOne(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()),
                  0);
        // Checked after every case, since a manager left behind would be in place when the next
        // input runs.
        EXPECT_EQ(KdSoundManager::GetInstance(), nullptr);
    }
}
