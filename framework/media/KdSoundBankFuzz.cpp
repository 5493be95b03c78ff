// libFuzzer target: a bank file and its name table, both outside data, open
// through KdSoundBank as the game opens them. Any pair either opens or is
// refused; every sub-sound the table or the names reach plays and mixes
// without reading outside the bank.
//
// Input: a 4-byte little-endian bank size, the bank, then the name table.
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdTextTable.h"
#include "framework/media/KdSoundBank.h"
#include "framework/media/KdSoundManager.h"
#include "platform/os/FileSystem.h"
#include "platform/sound/Fmod.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The entry, also called by the tests over damaged banks and tables.
int KdSoundBankFuzzOne(const uint8_t* data, size_t size);

namespace {

class FuzzSoundManager : public KdSoundManager {
public:
    void StopAll() override {}
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

int KdSoundBankFuzzOne(const uint8_t* data, size_t size)
{
    size_t bankStart = 0;
    size_t bankSize = size;
    if (size >= 4) {
        const uint32_t declared = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                                  (uint32_t(data[3]) << 24);
        bankStart = 4;
        bankSize = declared < size - 4 ? declared : size - 4;
    }
    const std::string bankBytes(reinterpret_cast<const char*>(data) + bankStart, bankSize);
    const std::string tableText(reinterpret_cast<const char*>(data) + bankStart + bankSize,
                                size - bankStart - bankSize);

    std::string folder = (std::filesystem::temp_directory_path() / "qorv-bank-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 0;
    const std::string bankPath = folder + "/Bank.fsb";
    WriteFile(bankPath, bankBytes);
    if (!tableText.empty())
        WriteFile(folder + "/Bank_Index.txt", tableText);
    {
        KdFileManagerZaviz files;
        files.Init(folder.c_str());
        FuzzSoundManager manager;
        manager.Init(4);
        KdSoundBank bank;
        bank.Open(("file:" + bankPath).c_str(), false, size % 2 == 1);

        // The table's own names, as queries, reach its indices.
        std::vector<FMOD::Sound*> reached{bank.GetFirstSubSound(), bank.GetSubSound(""),
                                          bank.GetSubSound("menu_change")};
        std::string tableCopy = tableText;
        KdTextTable table(2);
        table.Parse(tableCopy.data(), uint32_t(tableCopy.size()));
        for (int32_t row = 0; row < table.GetRowCount() && row < 64; ++row)
            reached.push_back(bank.GetSubSound(table.GetCell(row, 0)));

        FMOD::System* system = manager.GetSystem();
        for (FMOD::Sound* sound : reached) {
            if (!sound)
                continue;
            sound->setMode(bank.GetMode() | FMOD_LOOP_NORMAL);
            system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr);
        }
        system->setUpdateStep(5.0f);
        for (int update = 0; update < 3; ++update)
            system->update();
        bank.Close();
        manager.Release();
    }
    qorv::os::setDataRoot("");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdSoundBankFuzzOne(data, size);
}
#endif
