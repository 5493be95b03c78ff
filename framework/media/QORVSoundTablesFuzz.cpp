// libFuzzer target: the game sound manager's outside data, the feature
// tables "SoundBalance" and "AmbienceSFX" and the saved volumes of the
// options, read as the game reads them. Whatever they hold, balances and
// curves stay finite and non-negative, volumes stay within 0..1, the
// ambience records never outnumber their pool, and a stop-all gives every
// record back.
//
// Input: four parts separated by form feeds (0x0C): the balance table, the
// ambience table, the saved section as lines "object<TAB>field<TAB>value"
// (written into "SoundManagerSection", then loaded), and the raw bytes of an
// options buffer.
#include "framework/core/KdClock.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayer.h"
#include "framework/media/QORVSoundManager.h"
#include "platform/os/FileSystem.h"
#include "platform/sound/SoundBankFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The entry, also called by the tests over damaged tables and sections.
int QORVSoundTablesFuzzOne(const uint8_t* data, size_t size);

namespace {

// Rows of each table whose own names are tried, at most.
constexpr int32_t kRowsTried = 16;

// Both time hooks are empty and the step is fixed at 25, so real time does not enter a run and the
// same input steps through the same frames.
class FuzzClock : public KdClock {
public:
    FuzzClock() { SetFixedStep(true, 25.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

// An abort also works in builds where assert is compiled out, and libFuzzer reports it as a crash
// together with the input.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Writes a small mono bank of one constant tone level: 800 samples at 8000 Hz last 0.1 s. If the
// image can't be built, no file appears and the run goes on without that sound.
void WriteBank(const std::string& root, const std::string& path, const char* name)
{
    qorv::sound::SoundBankSubSound subSound;
    subSound.name = name;
    subSound.sampleRate = 8000;
    subSound.channels = 1;
    subSound.samples.assign(800, 500); // 100 ms
    std::vector<uint8_t> image;
    std::string error;
    if (!qorv::sound::WriteSoundBank({subSound}, image, error))
        return;
    // An ofstream does not create missing folders, so the path's parents are made first.
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    std::ofstream file(root + "/" + path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

std::vector<std::string> SplitParts(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Only the first three form feeds separate. With \f for 0x0C, "A\fB\fC\fD\fE" gives "A",
        // "B", "C" and "D\fE", so the raw options may hold that byte themselves.
        if (data[i] == 0x0C && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    // Short input is padded with empty parts, so the caller can index 0 to 3 even when the input
    // is empty.
    parts.resize(4);
    return parts;
}

// Tests both the stored setting and the value GetVolume derives from it. A NaN fails too, since
// its comparisons are false.
void CheckVolumes(const QORVSoundManager& sound)
{
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot) {
        const float volume = sound.GetPlayer(slot)->GetVolumeSetting();
        Check(volume >= 0.0f && volume <= 1.0f);
        const float shaped = sound.GetPlayer(slot)->GetVolume();
        Check(shaped >= 0.0f && shaped <= 1.0f);
    }
}

void Frames(QORVSoundManager& sound, int count)
{
    for (int i = 0; i < count; ++i) {
        sound.Update();
        // Checked after each update, so an overrun that lasts a single frame is still caught.
        Check(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount() <= CSoundPlayerAmbienceSFX::kAmbiencePoolSize);
    }
}

void RunBalance(QORVSoundManager& sound, KdDictionary& table)
{
    // The manager only borrows the table, and it stays set after this function returns, so the
    // later steps run under the same balances. Setting it recomputes the curves, which is why they
    // are checked next.
    sound.SetBalanceTable(&table);
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot) {
        const float curve = sound.GetPlayer(slot)->GetCurve();
        Check(std::isfinite(curve) && curve >= 0.0f);
    }
    for (int32_t row = 0; row < table.GetRowCount() && row < kRowsTried; ++row) {
        // Asking with the row's own player and sound names makes the lookup reach the table's
        // values; fixed names would mostly miss them.
        const float balance = sound.GetBalance(table.GetCell(row, 0), table.GetCell(row, 1));
        Check(std::isfinite(balance) && balance >= 0.0f);
    }
    sound.LoadCommonSFX();
    sound.PlaySFX("Menu_Change", false, true);
    Frames(sound, 2);
    CheckVolumes(sound);
}

void RunAmbience(QORVSoundManager& sound, KdDictionary& table)
{
    CSoundPlayerAmbienceSFX* player = sound.GetAmbienceSFXPlayer();
    player->SetTable(&table);
    // "Manor" has a bank on disk and comes first, so an empty table still gets one full pass.
    std::vector<std::string> sets{"Manor"};
    for (int32_t row = 0; row < table.GetRowCount() && row < kRowsTried; ++row)
        sets.emplace_back(table.GetCell(row, 0));
    // At most three sets run: "Manor" and the sets named by the first two rows.
    for (size_t i = 0; i < sets.size() && i < 3; ++i) {
        player->LoadAmbience(sets[i].c_str());
        player->PlayPart("Hall");
        Frames(sound, 3);
        player->CrossFadeTo(table.GetCell(int32_t(i), 1), 80.0f);
        Frames(sound, 4);
        for (int32_t row = 0; row < table.GetRowCount() && row < kRowsTried; ++row) {
            // Joins set and part as the effect's name: cells "Manor" and "Birds" give
            // "Manor_Birds". Even rows play once, odd rows loop.
            const std::string name = std::string(table.GetCell(row, 0)) + "_" + table.GetCell(row, 1);
            sound.PlayAmbienceSFX(name.c_str(), row % 2 == 1);
        }
        Frames(sound, 3);
        player->PauseAll(true);
        // The part is asked for while the player is paused, so that path is tried as well as the
        // direct PlayPart above.
        player->SetWantedPart("Hall");
        player->PlayWantedPart();
        Frames(sound, 2);
        player->StopAll();
        // No frame runs in between, so StopAll itself must return the records, and a leak shows at
        // the set that caused it.
        Check(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount() == 0);
    }
    player->SetTable(nullptr);
}

void RunSavedSection(QORVSoundManager& sound, const std::string& lines)
{
    struct Field {
        std::string object, field;
        float value;
    };
    std::vector<Field> fields;
    std::istringstream input(lines);
    std::string line;
    // Lines after the eighth are ignored.
    while (std::getline(input, line) && fields.size() < 8) {
        Field field;
        std::istringstream cells(line);
        std::string value;
        std::getline(cells, field.object, '\t');
        std::getline(cells, field.field, '\t');
        std::getline(cells, value, '\t');
        // Text that is no number gives 0, while negative, huge, "inf" and "nan" values pass
        // through. A value of 2 is thus written as it stands, and loading has to keep the current
        // volume instead.
        field.value = std::strtof(value.c_str(), nullptr);
        fields.push_back(field);
    }
    std::vector<uint8_t> buffer(1024, 0);
    KdSerializer writer(32, 1024, 0, 256);
    // A refusal by the writer is a valid outcome for odd names or counts, so the run skips the
    // load instead of failing.
    if (!writer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 256))
        return;
    if (KdSerializerSection* section = writer.BeginSection("SoundManagerSection", uint32_t(fields.size()))) {
        for (const Field& field : fields) {
            if (KdSerializerObject* object = section->AddObject(field.object.c_str()))
                object->WriteFloat(field.field.c_str(), field.value);
        }
    }
    if (!writer.EndWrite())
        return;
    KdSerializer reader(32, 1024, 0, 256);
    if (reader.BeginRead(buffer.data(), uint32_t(buffer.size())) >= 0)
        sound.LoadVolumes(reader);
    CheckVolumes(sound);
}

void RunRawOptions(QORVSoundManager& sound, const std::string& bytes)
{
    std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
    KdSerializer reader(32, 1024, 0, 256);
    // The result is deliberately unused: LoadVolumes must leave the volumes in range even on a
    // reader that refused the buffer.
    reader.BeginRead(buffer.data(), uint32_t(buffer.size()));
    sound.LoadVolumes(reader);
    CheckVolumes(sound);
}

} // namespace

int QORVSoundTablesFuzzOne(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts = SplitParts(data, size);
    std::string folder = (std::filesystem::temp_directory_path() / "qorv-sound-tables-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, giving each run its own folder.
    if (!mkdtemp(folder.data()))
        return 0;
    WriteBank(folder, "Sound/SFX/Menu/Change.fsb", "Change");
    WriteBank(folder, "Sound/Ambience/Manor/Birds.fsb", "Birds");
    WriteBank(folder, "Sound/Ambience/Manor/Hall_Clock.fsb", "Hall_Clock");
    WriteBank(folder, "Sound/Ambience/Manor/Cellar_Drip.fsb", "Cellar_Drip");
    // Seeding from the input's size makes random choices repeat when the same input is replayed.
    SeedRandom(uint32_t(size));
    {
        KdFileManagerZaviz files;
        files.Init(folder.c_str());
        FuzzClock clock;
        std::unique_ptr<KdDictionary> balance(
            KdDictionary::CopyOf(parts[0].data(), uint32_t(parts[0].size()), "SoundBalance"));
        std::unique_ptr<KdDictionary> ambience(
            KdDictionary::CopyOf(parts[1].data(), uint32_t(parts[1].size()), "AmbienceSFX"));
        {
            // The inner scope destroys the manager before the tables, clock and file manager it
            // was run with.
            QORVSoundManager sound;
            sound.Start();
            RunBalance(sound, *balance);
            RunAmbience(sound, *ambience);
            RunSavedSection(sound, parts[2]);
            RunRawOptions(sound, parts[3]);
            // The table belongs to the unique_ptr above, so it is taken out before Release unloads
            // the balance.
            sound.SetBalanceTable(nullptr);
            sound.Release();
        }
    }
    qorv::os::setDataRoot("");
    std::error_code ignored;
    // With the error code, a failed cleanup is ignored instead of throwing and looking like a
    // finding.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// libFuzzer finds this entry by its unmangled C name; a replay build leaves it out and calls the
// function above directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QORVSoundTablesFuzzOne(data, size);
}
#endif
