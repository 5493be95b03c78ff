/*
 * Feeds the sound bank fuzz target every shortened form of a small bank with two sub-sounds, then
 * of its name table, and expects each run to return 0. Each input joins the bank's length, the
 * bank and the table, so the length marks where the bank ends and the table begins.
 */
#include "framework/core/KdFileManager.h"
#include "framework/media/KdSoundManager.h"
#include "platform/sound/SoundBankFile.h"

#include <gtest/gtest.h>

#include <string>

int KdSoundBankFuzzOne(const uint8_t* data, size_t size);

namespace {

std::string FuzzInput(const std::string& bank, const std::string& table)
{
    // The length goes in front as four bytes, low byte first: a bank of 300 bytes (0x12C) gives 2C
    // 01 00 00.
    std::string input(4, '\0');
    for (int i = 0; i < 4; ++i)
        input[size_t(i)] = char(bank.size() >> (8 * i));
    return input + bank + table;
}

} // namespace

// The fuzz target makes its own file and sound managers, so it runs with no
// other in place.
TEST(KdSoundBankDamage, EveryCutOfABankOrOfItsNameTableOpensOrIsRefused)
{
    ASSERT_EQ(KdFileManager::GetInstance(), nullptr);
    ASSERT_EQ(KdSoundManager::GetInstance(), nullptr);
    qorv::sound::SoundBankSubSound a;
    a.name = "Menu_Change";
    a.sampleRate = 8000;
    a.samples.assign(40, 100);
    qorv::sound::SoundBankSubSound b = a;
    b.name = "Menu_Validate";
    b.channels = 2;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(qorv::sound::WriteSoundBank({a, b}, image, error)) << error;
    const std::string bank(image.begin(), image.end());
    // MENU_PAST has index 2, one past the bank's two sub-sounds, so even the uncut input holds a
    // row that leads nowhere.
    const std::string table = "Name\tIndex\r\nMENU_CHANGE\t0\r\nMENU_VALIDATE\t1\r\nMENU_PAST\t2\r\n";

    for (size_t length = 0; length <= bank.size(); ++length) {
        const std::string input = FuzzInput(bank.substr(0, length), table);
        EXPECT_EQ(KdSoundBankFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0)
            << length;
    }
    for (size_t length = 0; length <= table.size(); ++length) {
        const std::string input = FuzzInput(bank, table.substr(0, length));
        EXPECT_EQ(KdSoundBankFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0)
            << length;
    }
    EXPECT_EQ(KdFileManager::GetInstance(), nullptr);
    EXPECT_EQ(KdSoundManager::GetInstance(), nullptr);
}
