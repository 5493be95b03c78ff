/*
 * Takes the sound volumes and the dialogue flag through the options file and back, using the same
 * save-load context jobs as the game: an existence check, a load and a save asked for by script.
 * OptionsFile builds the expected bytes independently, so a written file can be compared whole and
 * damaged copies can be made from a good one. Tests call Scramble before a job so that the values
 * seen afterwards must have come from that job. A job's Start and RunOperation only tell that it
 * ran; whether it succeeded is read from the save manager's GetResult.
 */
#include "app/options/COption.h"
#include "app/saveload/CContextSaveLoadNatives.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/saveload/SaveLoadTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using qorvtest::CallNative;

namespace {

using Volumes = std::vector<float>;

// Lists the volumes in slot order, so an index in an expected list is the slot number.
Volumes AllVolumes(const QORVSoundManager& sound)
{
    Volumes volumes;
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
        volumes.push_back(sound.GetPlayer(slot)->GetVolumeSetting());
    return volumes;
}

// An options file as the format lays it out, written with the serializer's
// own calls: voice, BGM, SFX and ambience volumes, then the dialogue flag.
std::string OptionsFile(float voice, float bgm, float sfx, float ambience, bool autoNext)
{
    // Zeroed first, because the whole buffer becomes the file and the part the serializer leaves
    // alone is compared too.
    uint8_t buffer[COption::kBufferSize] = {};
    KdSerializer serializer(32, 1024, 0, 256);
    // The 2 is the number of sections begun below; the save test reads it back at offset 8 and the
    // 256 at offset 10.
    EXPECT_TRUE(serializer.BeginWrite(buffer, sizeof buffer, 2, 256));
    // The order of sections and objects counts, since the save test compares this result byte for
    // byte with the game's file. The 4 matches the four objects added to the section.
    KdSerializerSection* sound = serializer.BeginSection("SoundManagerSection", 4);
    sound->AddObject("VoicePlayer")->WriteFloat("VoicePlayerVolume", voice);
    sound->AddObject("BGMPlayer")->WriteFloat("BGMPlayerVolume", bgm);
    sound->AddObject("SFXPlayer")->WriteFloat("SFXPlayerVolume", sfx);
    sound->AddObject("AmbiencePlayer")->WriteFloat("AmbiencePlayerVolume", ambience);
    serializer.BeginSection("ComponentDialogSection", 1)
        ->AddObject("Parameters")
        ->WriteBool("AutoNextDialog", autoNext);
    EXPECT_TRUE(serializer.EndWrite());
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(buffer), sizeof buffer);
}

// Copies the bytes instead of casting the pointer, because an offset such as 10 is not aligned for
// a 32-bit read.
uint32_t U32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

class COptionTest : public SaveLoadTest {
protected:
    COptionTest() { bindings = CContextSaveLoadNatives::GetBindings(bindingCount); }

    // Sets one slot of each kind only. The other three of the seven slots keep their volume, which
    // lets a later load show that it reaches them as well.
    void SetVolumes(float voice, float bgm, float sfx, float ambience)
    {
        sound.GetPlayer(QORVSoundManager::kSlotVoice)->SetVolume(voice);
        sound.GetPlayer(QORVSoundManager::kSlotBgm)->SetVolume(bgm);
        sound.GetPlayer(QORVSoundManager::kSlotSfx)->SetVolume(sfx);
        sound.GetPlayer(QORVSoundManager::kSlotAmbience)->SetVolume(ambience);
    }
    // Uses 0.125, which differs from the default of 0.5, and turns the flag to the opposite of its
    // default.
    void Scramble()
    {
        for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
            sound.GetPlayer(slot)->SetVolume(0.125f);
        dialog.autoNext = !dialog.defaultAutoNext;
    }
    // The user-state steps' two jobs on the options file.
    bool RunExistence()
    {
        return saveLoad->Start(CContextSaveLoad::kCategoryOptions, CContextSaveLoad::kKindIsExist,
                               &COption::ExistBegin, &COption::ExistEnd, CContextSaveLoad::kStatisticsNone,
                               false) &&
               RunOperation();
    }
    bool RunLoad()
    {
        return saveLoad->Start(CContextSaveLoad::kCategoryOptions, CContextSaveLoad::kKindLoad,
                               &COption::LoadBegin, &COption::LoadEnd, CContextSaveLoad::kStatisticsNone,
                               false) &&
               RunOperation();
    }
    bool SaveWithNative()
    {
        CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::SaveOption");
        // The native gives no result to test here, so a busy context is the sign that it started a
        // save.
        return saveLoad->IsBusy() && RunOperation();
    }

    const KdLSNativeBinding* bindings = nullptr;
    int32_t bindingCount = 0;
};

} // namespace

TEST_F(COptionTest, AFirstRunFindsNoFileAndAppliesTheDefaults)
{
    Scramble();
    // The job itself runs through; the missing file shows only in the result on the next line.
    ASSERT_TRUE(RunExistence());
    EXPECT_FALSE(saves->GetResult());
    EXPECT_EQ(AllVolumes(sound), Volumes(7, 0.5f));
    EXPECT_EQ(dialog.autoNext, dialog.defaultAutoNext);
    // A missing options file is no question for the player.
    EXPECT_TRUE(popup.plays.empty());
}

TEST_F(COptionTest, SaveOptionWritesTheFileThatTheNextRunLoads)
{
    // Four different values, so that two volumes swapped on the way would be noticed.
    SetVolumes(0.25f, 0.75f, 1.0f, 0.0f);
    dialog.autoNext = true;
    ASSERT_TRUE(SaveWithNative());
    EXPECT_TRUE(saves->GetResult());
    EXPECT_STREQ(saves->GetSubtitle(), "HSaveLoad_OptionsSubtitle");
    EXPECT_TRUE(saveLoad->GetOptionAutoSaveEnabled());

    // The file is the whole buffer: the header says 2 sections and a
    // 256-byte name area, and the bytes are those of the format.
    const std::string written = qorvtest::TempDir::Read(OptionsPath());
    ASSERT_EQ(written.size(), size_t(COption::kBufferSize));
    // Low byte first. The casts to uint8_t keep a byte of 0x80 or more from being sign-extended
    // where char is signed.
    EXPECT_EQ(uint16_t(uint8_t(written[8]) | uint8_t(written[9]) << 8), 2);
    EXPECT_EQ(U32At(written, 10), 256u);
    EXPECT_TRUE(KdSerializer::CheckChecksum(reinterpret_cast<const uint8_t*>(written.data()),
                                            uint32_t(written.size())));
    EXPECT_EQ(written, OptionsFile(0.25f, 0.75f, 1.0f, 0.0f, true));

    // The next run: the file exists, and its load restores every player,
    // BGM on both music players, voice on the global one, ambience on both.
    Scramble();
    ASSERT_TRUE(RunExistence());
    EXPECT_TRUE(saves->GetResult());
    EXPECT_EQ(sound.GetPlayer(0)->GetVolumeSetting(), 0.125f)
        << "an existing file keeps the options until loaded";
    ASSERT_TRUE(RunLoad());
    EXPECT_TRUE(saves->GetResult());
    // Slots 0 and 4 take the voice volume 0.25, slots 1 and 5 the BGM 0.75, slots 2 and 3 the
    // ambience 0.0, and slot 6 the SFX 1.0.
    EXPECT_EQ(AllVolumes(sound), (Volumes{0.25f, 0.75f, 0.0f, 0.0f, 0.25f, 0.75f, 1.0f}));
    EXPECT_TRUE(dialog.autoNext);
}

TEST_F(COptionTest, DamagedOrForeignFilesGiveTheDefaults)
{
    const std::string good = OptionsFile(0.25f, 0.75f, 1.0f, 0.125f, false);
    std::string flipped = good;
    // Changes one bit, which moves the byte sum by 64 while the stored checksum stays as it was.
    flipped[200] = char(flipped[200] ^ 0x40);
    std::string badHeader = good;
    // A section count beyond the buffer, with the checksum made right again.
    badHeader[8] = char(0x7f);
    uint32_t sum = 0;
    // The sum starts at byte 4 because the first four bytes hold the sum itself.
    for (size_t i = 4; i < badHeader.size(); ++i)
        sum += uint8_t(badHeader[i]);
    std::memcpy(badHeader.data(), &sum, 4);

    // Another file of the same serializer: right checksum, other sections.
    uint8_t foreign[COption::kBufferSize] = {};
    {
        KdSerializer serializer(32, 1024, 0, 256);
        ASSERT_TRUE(serializer.BeginWrite(foreign, sizeof foreign, 1, 256));
        serializer.BeginSection("Episode", 1)->AddObject("Progress")->WriteInt("Percent", 40);
        ASSERT_TRUE(serializer.EndWrite());
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* label;
        std::string file;
        Volumes volumes;
        bool autoNext;
    };
    // Volumes are judged one by one: 2.0, -1.0 and NaN each fall back to 0.5, while the valid
    // ambience of 0.25 still reaches slots 2 and 3. A file refused as a whole gives 0.5 in all
    // seven slots.
    const Case cases[] = {
        {"a flipped byte", flipped, Volumes(7, 0.5f), true},
        {"a header that lies", badHeader, Volumes(7, 0.5f), true},
        {"all zero bytes", std::string(COption::kBufferSize, '\0'), Volumes(7, 0.5f), true},
        {"another kind of save", std::string(reinterpret_cast<const char*>(foreign), sizeof foreign),
         Volumes(7, 0.5f), true},
        {"volumes out of range", OptionsFile(2.0f, -1.0f, nan, 0.25f, false),
         (Volumes{0.5f, 0.5f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f}), false},
        {"a short file", good.substr(0, 600), Volumes(7, 0.5f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        root.Write("OPTIONS/OPTIONS.SAV", c.file);
        // Repeated for each case, so the defaults applied by the case before cannot pass for this
        // one's.
        Scramble();
        // A short file fails the read: the player is asked, and goes on.
        popup.answersToGive = {"SaveX360_AnsContinueWithoutLoading"};
        ASSERT_TRUE(RunLoad());
        EXPECT_EQ(AllVolumes(sound), c.volumes);
        EXPECT_EQ(dialog.autoNext, c.autoNext);
    }
}

TEST_F(COptionTest, ASaveThatFailsLeavesThePreviousFile)
{
    SetVolumes(0.25f, 0.25f, 0.25f, 0.25f);
    ASSERT_TRUE(SaveWithNative());
    const std::string first = qorvtest::TempDir::Read(OptionsPath());
    SetVolumes(1.0f, 1.0f, 1.0f, 1.0f);
    // Set up only after the first save, which has to succeed to leave a file worth keeping.
    saves->FailWrites({qorv::os::error::AccessDenied});
    // Still true although the write fails: the job runs to its end and reports the failure through
    // GetResult.
    ASSERT_TRUE(SaveWithNative());
    EXPECT_FALSE(saves->GetResult());
    EXPECT_EQ(qorvtest::TempDir::Read(OptionsPath()), first);
    // A failed options save takes no automatic save away and asks nothing.
    EXPECT_TRUE(saveLoad->GetOptionAutoSaveEnabled());
    EXPECT_TRUE(popup.plays.empty());
}
