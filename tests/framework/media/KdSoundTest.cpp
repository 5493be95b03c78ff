/*
 * Tests how one sound gets from its name to a playing channel, and what happens when a step fails.
 * The name gives a folder and a file, the bank opened from that file gives a sub-sound, by name
 * table or by the sub-sounds' own names, and playing it takes a channel that moves on with each
 * update of the manager. The sounds come from a pool of fixed size, and a bank that fails to open
 * still yields a sound, only a silent one.
 */
#include "framework/media/KdSound.h"
#include "framework/core/KdTextTable.h"
#include "framework/media/KdSoundBank.h"
#include "tests/framework/media/SoundTestSupport.h"

#include <cstring>

using namespace soundtest;

namespace {

using KdSoundTest = SoundTest;

// Gives an empty string for a null sound, so a table of cases can write "" for a sub-sound that
// must not be found.
std::string SubSoundName(FMOD::Sound* sound)
{
    char name[256] = "";
    if (sound)
        sound->getName(name, sizeof name);
    return name;
}

} // namespace

TEST_F(KdSoundTest, SoundNamesBecomeBankPathsByPathMode)
{
    struct Case {
        const char* folder;
        const char* name;
        // Sub-folder mode splits the name at its first underscore and keeps later ones in the file
        // name. Player mode leaves the name whole. Folder mode takes the folder as it is given,
        // without putting "Sound/" in front.
        int32_t mode;
        const char* folderPath; // null: refused
        const char* fileName;
    };
    // Refused are an empty name, a name or folder part of "..", a slash or backslash in the name,
    // and, in sub-folder mode, a name without an underscore.
    const Case cases[] = {
        {"SFX", "Menu_Change", KdSound::kPathSubFolder, "Sound/SFX/Menu", "Change.fsb"},
        {"SFX", "MiniGameInteraction_Default_Change", KdSound::kPathSubFolder,
         "Sound/SFX/MiniGameInteraction", "Default_Change.fsb"},
        {"SFX", "Menu_Change", KdSound::kPathPlayer, "Sound/SFX", "Menu_Change.fsb"},
        {"Sound/BGM", "Theme", KdSound::kPathFolder, "Sound/BGM", "Theme.fsb"},
        {"SFX", "Click", KdSound::kPathSubFolder, nullptr, nullptr},
        {"SFX", ".._Change", KdSound::kPathSubFolder, nullptr, nullptr},
        {"SFX", "Menu_a/b", KdSound::kPathSubFolder, nullptr, nullptr},
        {"SFX", "..", KdSound::kPathPlayer, nullptr, nullptr},
        {"SFX", "a\\b", KdSound::kPathPlayer, nullptr, nullptr},
        {"SFX", "", KdSound::kPathPlayer, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        KdStringCopy folderPath;
        KdStringCopy fileName;
        const bool built = KdSound::BuildPath(c.folder, c.name, c.mode, folderPath, fileName);
        EXPECT_EQ(built, c.folderPath != nullptr) << c.name;
        // A failed EXPECT does not end the test, so the expected path is checked as well before
        // null could be compared as a string.
        if (built && c.folderPath) {
            EXPECT_STREQ(folderPath.GetText(), c.folderPath) << c.name;
            EXPECT_STREQ(fileName.GetText(), c.fileName) << c.name;
        }
    }
}

TEST_F(KdSoundTest, TheSubFolderFlagChoosesTheFileAndANameWithoutUnderscoreStaysInThePlayerFolder)
{
    WriteBank("Sound/SFX/Menu/Change.fsb", {Tone("InFolder", 100)});
    WriteBank("Sound/SFX/Menu_Change.fsb", {Tone("Flat", 100)});
    WriteBank("Sound/SFX/Click.fsb", {Tone("Click", 100)});

    KdSound* inFolder = KdSound::Create("SFX", "Menu_Change", false, false, true, nullptr);
    KdSound* flat = KdSound::Create("SFX", "Menu_Change", false, false, false, nullptr);
    // BuildPath refuses "Click" in sub-folder mode, yet Create finds it: a name with no underscore
    // is looked for straight in the player's folder, even with the flag set.
    KdSound* click = KdSound::Create("SFX", "Click", false, false, true, nullptr);
    ASSERT_TRUE(inFolder && flat && click);
    EXPECT_EQ(SubSoundName(inFolder->GetFmodSound()), "InFolder");
    EXPECT_EQ(SubSoundName(flat->GetFmodSound()), "Flat");
    EXPECT_EQ(SubSoundName(click->GetFmodSound()), "Click");
    EXPECT_STREQ(inFolder->GetName().GetText(), "Menu_Change");
    EXPECT_EQ(inFolder->GetDefaultFrequency(), 8000.0f);

    EXPECT_TRUE(KdSound::Exists("SFX", "Click", true, nullptr));
    EXPECT_TRUE(KdSound::Exists("SFX", "Menu_Change", false, nullptr));
    EXPECT_FALSE(KdSound::Exists("SFX", "Menu_Back", true, nullptr));
    // A name that climbs out of the player's folder is reported as not existing.
    EXPECT_FALSE(KdSound::Exists("SFX", "../SFX_Click", false, nullptr));
    for (KdSound* sound : {inFolder, flat, click})
        KdSound::Release(sound);
}

TEST_F(KdSoundTest, ABankOfOneSubSoundNeverReadsItsNameTable)
{
    WriteBank("Sound/Voice/One.fsb", {Tone("Only", 100)});
    // The row would lead OTHER to sub-sound 0 if the table were read, so finding nothing under
    // that name shows that it was not.
    m_root.Write("Sound/Voice/One_Index.txt", "Name\tIndex\r\nOTHER\t0\r\n");
    KdSoundBank bank;
    ASSERT_TRUE(bank.Open(("file:" + m_root.File("Sound/Voice/One.fsb")).c_str(), false, true));
    EXPECT_FALSE(bank.HasIndexMap());
    EXPECT_EQ(bank.GetSubSound("OTHER"), nullptr);
    EXPECT_EQ(SubSoundName(bank.GetSubSound("Only")), "Only");
    EXPECT_EQ(bank.GetMode(), FMOD_CREATESTREAM | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D);
    // The name of an open bank is its path without the "file:" prefix it was opened with.
    EXPECT_STREQ(bank.GetName(), m_root.File("Sound/Voice/One.fsb").c_str());

    // A sound of its own plays sub-sound 0.
    WriteBank("Sound/Voice/Hello.fsb", {Tone("First", 100), Tone("Second", 100)});
    // This bank has two sub-sounds and no table. A sound with a bank to itself does not search by
    // name but takes the first.
    KdSound* sound = KdSound::Create("Voice", "Hello", false, false, false, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(SubSoundName(sound->GetFmodSound()), "First");
    KdSound::Release(sound);
}

TEST_F(KdSoundTest, ANameTableMatchesUpperCaseKeysWhileSubSoundNamesMatchExactly)
{
    const std::vector<qorv::sound::SoundBankSubSound> subSounds = {Tone("Menu_Change", 10),
                                                                   Tone("Menu_Validate", 10)};
    WriteBank("Sound/Tabled.fsb", subSounds);
    WriteBank("Sound/Plain.fsb", subSounds);
    // The table is found by its name, the bank's own with _Index.txt in place of .fsb, so
    // Plain.fsb goes without one.
    m_root.Write("Sound/Tabled_Index.txt", "Name\tIndex\r\n"
                                           "MENU_CHANGE\t0\r\n"
                                           "menu_validate\t1\r\n"
                                           "MENU_BACK\t7\r\n"
                                           "MENU_LATER\t0\r\n"
                                           "MENU_LATER\t1\r\n"
                                           "MENU_BAD\tx\r\n"
                                           "MENU_HUGE\t99999999999\r\n");
    KdSoundBank tabled;
    KdSoundBank plain;
    ASSERT_TRUE(tabled.Open(("file:" + m_root.File("Sound/Tabled.fsb")).c_str(), false, false));
    ASSERT_TRUE(plain.Open(("file:" + m_root.File("Sound/Plain.fsb")).c_str(), false, false));
    ASSERT_TRUE(tabled.HasIndexMap());
    EXPECT_FALSE(plain.HasIndexMap());

    struct Case {
        // With a table, the query is turned to upper case and compared with the keys as they were
        // written, so a key in lower case can never match. Without one, the query must equal a
        // sub-sound's name letter for letter.
        const char* query;
        // There is no way back from the table to the sub-sounds' names: Menu_Validate is in the
        // bank but stays unfound. Nor does an index that is no number count as 0, or menu_bad
        // would find Menu_Change.
        const char* tabled; // sub-sound found through the table ("" none)
        const char* plain;  // through the sub-sounds' own names
    };
    const Case cases[] = {
        {"menu_change", "Menu_Change", ""},
        {"Menu_Change", "Menu_Change", "Menu_Change"},
        {"Menu_Validate", "", "Menu_Validate"}, // the table's key is not upper case
        {"menu_back", "", ""},                  // index 7 is past the bank
        {"menu_later", "Menu_Validate", ""},    // the later row wins
        {"menu_bad", "", ""},
        {"menu_huge", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubSoundName(tabled.GetSubSound(c.query)), c.tabled) << c.query;
        EXPECT_EQ(SubSoundName(plain.GetSubSound(c.query)), c.plain) << c.query;
    }
}

TEST_F(KdSoundTest, ABankThatCannotBeOpenedLeavesASilentSound)
{
    m_root.Write("Sound/SFX/Broken.fsb", "QSBK this is not a bank");
    std::string bytes = BankBytes({Tone("Cut", 100)});
    // One missing byte at the end is enough for the bank to be refused.
    m_root.Write("Sound/SFX/Cut.fsb", bytes.substr(0, bytes.size() - 1));
    for (const char* name : {"Broken", "Cut"}) {
        KdSound* sound = KdSound::Create("SFX", name, false, false, false, nullptr);
        // Create still returns a sound, with no FMOD sound behind it, so callers get a valid
        // pointer whose Play does nothing and whose progress is 0.
        ASSERT_NE(sound, nullptr) << name;
        EXPECT_EQ(sound->GetFmodSound(), nullptr) << name;
        sound->Play(false);
        EXPECT_TRUE(sound->IsStopped()) << name;
        EXPECT_EQ(sound->GetProgress(), 0.0f) << name;
        KdSound::Release(sound);
    }
    // A file the search did not find is not opened at all.
    KdSoundBank bank;
    EXPECT_FALSE(bank.Open("", false, false));
    EXPECT_FALSE(bank.Open(nullptr, false, false));
    EXPECT_FALSE(bank.IsOpen());
    // Closing is allowed on a bank that never opened, and more than once.
    bank.Close();
    bank.Close();
}

TEST_F(KdSoundTest, ALongBankPathIsKeptWhole)
{
    std::string folder = "Sound";
    // Each step adds 15 characters to the first 5, so the folder ends at 305 before the test root
    // and the file name are added.
    while (folder.size() < 300)
        folder += "/LongFolderName";
    WriteBank(folder + "/Deep.fsb", {Tone("Deep", 10), Tone("Deeper", 10)});
    m_root.Write(folder + "/Deep_Index.txt", "Name\tIndex\r\nDEEPER\t1\r\n");
    KdSoundBank bank;
    const std::string path = m_root.File(folder + "/Deep.fsb");
    ASSERT_TRUE(bank.Open(("file:" + path).c_str(), false, false));
    EXPECT_EQ(std::string(bank.GetName()), path);
    // The sub-sound is called "Deeper", so the lower-case query can only succeed through the
    // table. That shows the table's path was kept whole too.
    EXPECT_EQ(SubSoundName(bank.GetSubSound("deeper")), "Deeper");
}

TEST_F(KdSoundTest, PlayStopPauseAndVolumeFollowTheChannel)
{
    WriteBank("Sound/SFX/Beep.fsb", {Tone("Beep", 400)});
    KdSound* sound = KdSound::Create("SFX", "Beep", false, false, false, nullptr);
    ASSERT_NE(sound, nullptr);

    // Stopped: the volume is stored, pausing changes nothing.
    sound->SetVolume(0.25f);
    EXPECT_EQ(sound->GetVolume(), 0.25f);
    // Without a channel there is nothing to pause, and the request is not kept for the next play.
    sound->SetPaused(true);
    EXPECT_FALSE(sound->IsPaused());
    EXPECT_EQ(PlayingChannels(), 0);

    // A first play keeps the channel's default volume; a play over a play
    // sets the stored one.
    sound->Play(false);
    EXPECT_FALSE(sound->IsStopped());
    EXPECT_EQ(ChannelVolume(sound->GetChannel()), 1.0f);
    // The second play takes the place of the first, so one channel is left, now with the 0.25 that
    // was stored while the sound was stopped.
    sound->Play(false);
    EXPECT_EQ(PlayingChannels(), 1);
    EXPECT_EQ(ChannelVolume(sound->GetChannel()), 0.25f);
    sound->SetVolume(0.5f);
    EXPECT_EQ(ChannelVolume(sound->GetChannel()), 0.5f);

    Frames(5); // 200 of 400 ms
    EXPECT_FLOAT_EQ(sound->GetProgress(), 0.5f);
    sound->SetPaused(true);
    EXPECT_TRUE(sound->IsPaused());
    Frames(5);
    EXPECT_FLOAT_EQ(sound->GetProgress(), 0.5f);
    sound->SetPaused(false);
    // The factor applies to the sound's default frequency: 8000 x 2 = 16000.
    sound->SetFrequencyFactor(2.0f);
    float frequency = 0.0f;
    sound->GetChannel()->getFrequency(&frequency);
    EXPECT_EQ(frequency, 16000.0f);
    Frames(1);
    // At double speed one 40 ms frame covers 80 of the 400 ms, which takes the progress from 0.5
    // to 0.7.
    EXPECT_FLOAT_EQ(sound->GetProgress(), 0.7f);

    sound->Stop();
    EXPECT_TRUE(sound->IsStopped());
    // Stop drops the channel as well as ending it, so callers of GetChannel have to expect null.
    EXPECT_EQ(sound->GetChannel(), nullptr);
    EXPECT_EQ(PlayingChannels(), 0);
    KdSound::Release(sound);
}

TEST_F(KdSoundTest, TheEndOfALoopingChannelKeepsTheSoundPlayingAndTheEndOfAOnceChannelStopsIt)
{
    WriteBank("Sound/SFX/Beep.fsb", {Tone("Beep", 100)});
    KdSound* once = KdSound::Create("SFX", "Beep", false, false, false, nullptr);
    KdSound* loop = KdSound::Create("SFX", "Beep", false, false, false, nullptr);
    ASSERT_TRUE(once && loop);
    once->Play(false);
    loop->Play(true);
    Frames(2); // 80 ms
    EXPECT_FALSE(once->IsStopped());
    Frames(1); // the 100 ms sound ran out in this update
    EXPECT_TRUE(once->IsStopped());
    EXPECT_FALSE(loop->IsStopped());
    FMOD::Channel* channel = loop->GetChannel();
    // Even when its channel is made to end, a sound started as a loop does not count as stopped;
    // only Stop changes that.
    System()->forceChannelEnd(channel);
    Frames(1);
    EXPECT_FALSE(loop->IsStopped());
    // Stopping after the channel ended is harmless.
    loop->Stop();
    once->Stop();
    EXPECT_EQ(PlayingChannels(), 0);
    KdSound::Release(once);
    KdSound::Release(loop);
}

TEST_F(KdSoundTest, ReleasingAPlayingSoundStopsItsChannelAndThePoolRefusesWhenFull)
{
    WriteBank("Sound/SFX/Beep.fsb", {Tone("Beep", 100)});
    std::vector<KdSound*> sounds;
    for (int i = 0; i < 64; ++i) {
        sounds.push_back(KdSound::Create("SFX", "Beep", false, false, false, nullptr));
        ASSERT_NE(sounds.back(), nullptr);
    }
    // All 64 sounds of the pool are taken, so the next Create returns null and callers have to
    // check for it.
    EXPECT_EQ(KdSound::Create("SFX", "Beep", false, false, false, nullptr), nullptr);
    sounds[3]->Play(true);
    EXPECT_EQ(PlayingChannels(), 1);
    // Release ends the channel itself, so a playing sound need not be stopped first. The update
    // that follows runs with the sound already back in the pool.
    KdSound::Release(sounds[3]);
    EXPECT_EQ(PlayingChannels(), 0);
    Frames(1);
    KdSound* again = KdSound::Create("SFX", "Beep", false, false, false, nullptr);
    // The released sound is the only free one, so it must be the one handed out, and it must come
    // back stopped and not as the loop it was.
    EXPECT_EQ(again, sounds[3]);
    EXPECT_TRUE(again->IsStopped());
    KdSound::Release(nullptr);
}

TEST_F(KdSoundTest, TheManagerPlacesListenersAndClosesTheSystemOnce)
{
    Zaviz::PNode* node = nullptr; // a listener without a node is skipped
    KdSoundListener* first = m_manager.AddListener(node);
    KdSoundListener* second = m_manager.AddListener(node);
    ASSERT_TRUE(first && second);
    // Listeners are numbered from 0 in the order they were added, and FMOD is told of the new
    // count.
    EXPECT_EQ(second->m_index, 1);
    int count = 0;
    System()->get3DNumListeners(&count);
    EXPECT_EQ(count, 2);
    m_manager.RemoveListener(second);
    EXPECT_EQ(m_manager.GetListenerCount(), 1);
    // The listener that is left has no node to take a position from, and the update has to pass
    // over it.
    Frames(1);
    EXPECT_EQ(m_manager.GetBalance("SFX", "Menu_Change"), 1.0f);
    // The balance is a factor of the channel volume: 1 for a named sound, 0.5 for an empty name.
    EXPECT_EQ(m_manager.GetBalance("SFX", ""), 0.5f);

    m_manager.Release();
    EXPECT_EQ(m_manager.GetSystem(), nullptr);
    // After Release the system pointer is null, and closing again or updating has to cope with
    // that.
    m_manager.CloseSystem();
    m_manager.Update();
    EXPECT_EQ(KdSound::Create("SFX", "Beep", false, false, false, nullptr), nullptr);
    // The manager can be started again once released, but a second Init on a running system
    // returns false.
    EXPECT_TRUE(m_manager.Init(4));
    EXPECT_FALSE(m_manager.Init(4)); // already running
}
