// Fuzz target: the game's save files read back by their own readers. The
// first byte of an input picks the file: even bytes the options
// ("OPTIONS.SAV", read by COption), odd bytes the episode ("EPISODE1.SAV",
// read by CEpisode and the data managers behind it, over small tables of
// their own). The rest is the file, read once as given and once with its
// checksum made right, so that the structure checks behind the checksum and
// the readers themselves are reached; what was read is then written again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/episode/CEpisode.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/options/CDialogOptionServices.h"
#include "app/options/COption.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/QORVSoundManager.h"
#include "platform/os/FileSystem.h"

namespace {

// Swallows the refusal lines.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// A table: cells joined by TAB, lines ended by CR LF.
std::string Table(const std::vector<std::vector<const char*>>& lines)
{
    std::string text;
    for (const std::vector<const char*>& line : lines) {
        for (size_t cell = 0; cell < line.size(); ++cell)
            text += std::string(cell ? "\t" : "") + line[cell];
        text += "\r\n";
    }
    return text;
}

// The dialogue's part of the options as the dialogue component keeps it:
// one flag in a section of its own.
class DialogOptions : public CDialogOptionServices {
public:
    bool SaveOptions(KdSerializer& serializer) override
    {
        KdSerializerSection* section = serializer.BeginSection("ComponentDialogSection", 1);
        KdSerializerObject* object = section ? section->AddObject("Parameters") : nullptr;
        return object && object->WriteBool("AutoNextDialog", m_autoNext);
    }
    void LoadOptions(KdSerializer& serializer) override
    {
        KdSerializerSection* section = serializer.FindSection("ComponentDialogSection");
        KdSerializerObject* object = section ? section->FindObject("Parameters") : nullptr;
        if (object)
            object->ReadBool("AutoNextDialog", m_autoNext);
    }
    void ResetOptions() override { m_autoNext = false; }

private:
    bool m_autoNext = false;
};

// A data root of a few tables in a folder of its own, written once and
// removed at exit.
class TableFolder {
public:
    TableFolder()
    {
        std::error_code ignored;
        m_root = (std::filesystem::temp_directory_path(ignored) /
                  ("qorv-save-files-" + std::to_string(std::random_device{}())))
                     .string();
        WriteTable(
            "Location",
            Table({{"Id", "X", "Y", "Counted"}, {"Harbour", "10", "-20", "1"}, {"Church", "30", "40", "0"}}));
        WriteTable("Objective", Table({{"Id", "Value", "Counted", "Scope"},
                                       {"FindKnife", "10", "1", ""},
                                       {"OpenSafe", "5", "1", ""}}));
        WriteTable("MiniGame",
                   Table({{"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted", "Text"},
                          {"Lock", "1000", "60", "", "1", "MgiNormal", "", "", "1", ""},
                          {"Safe", "500", "30", "", "2", "MgiNormal", "", "", "1", ""}}));
    }
    ~TableFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TableFolder(const TableFolder&) = delete;
    TableFolder& operator=(const TableFolder&) = delete;

    const std::string& GetRoot() const { return m_root; }

private:
    void WriteTable(const char* name, const std::string& text)
    {
        const std::string folder = m_root + "/Common/Dictionary/Feature";
        qorv::os::createFolders(folder.c_str());
        qorv::os::writeFileReplacing((folder + "/" + name + ".txt").c_str(), text.data(), text.size());
    }

    std::string m_root;
};

// The managers over the tables and the records that read the files, for one
// input: every input starts from the same state.
class World {
public:
    World()
    {
        static const TableFolder tables;
        KdCreateSingleton<KdTimerManager>();
        KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
        files->Init(tables.GetRoot().c_str());
        files->SetSearchLists("", "Common", "");
        KdCreateSingleton<KdDictionaryManagerZaviz>();
        KdCreateSingleton<CInfoManager>()->LoadTables();
        KdCreateSingleton<CMiniGameManager>()->LoadTables();
        KdCreateSingleton<COption>();
        m_previousDialog = CDialogOptionServices::Get();
        CDialogOptionServices::Install(&m_dialog);
        m_episode = new CEpisode(nullptr);
    }
    ~World()
    {
        delete m_episode;
        CDialogOptionServices::Install(m_previousDialog);
        KdDestroySingleton<COption>();
        KdDestroySingleton<CMiniGameManager>();
        KdDestroySingleton<CInfoManager>();
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        KdDestroySingleton<KdTimerManager>();
        qorv::os::setDataRoot("");
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    CEpisode& GetEpisode() { return *m_episode; }

private:
    // The volumes the options hold.
    QORVSoundManager m_sound;
    DialogOptions m_dialog;
    CDialogOptionServices* m_previousDialog = nullptr;
    CEpisode* m_episode = nullptr;
};

void ReadOptions(const uint8_t* file, uint32_t size, bool repair)
{
    COption* options = COption::GetInstance();
    uint8_t* buffer = options->GetBuffer();
    // The record reads its whole buffer: a shorter file leaves zeros after it.
    const uint32_t length = size < options->GetBufferSize() ? size : options->GetBufferSize();
    std::memset(buffer, 0, options->GetBufferSize());
    if (length > 0)
        std::memcpy(buffer, file, length);
    if (repair)
        KdSerializer::StoreChecksum(buffer, options->GetBufferSize());
    if (options->Read())
        options->Build();
}

void ReadEpisode(CEpisode& episode, const uint8_t* file, uint32_t size)
{
    if (episode.Load(file, size))
        episode.Save();
}

} // namespace

// The entry, also called by the tests over their seed files.
int CSaveFilesFuzzOne(const uint8_t* data, size_t size);
// A seed: the selector byte, then the file as the writers make it of a
// state with something in every part (cut to its used size, its checksum
// stored for that size). which: 0 the options, 1 the episode.
std::vector<uint8_t> CSaveFilesFuzzSeed(int which);

int CSaveFilesFuzzOne(const uint8_t* data, size_t size)
{
    if (size < 1 || size > CEpisode::kSaveBufferSize + 1)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    World world;
    const bool episode = (data[0] & 1) != 0;
    // A copy of exactly the file's size, so that reads past it are caught.
    std::vector<uint8_t> file(data + 1, data + size);
    const uint32_t length = uint32_t(file.size());
    for (bool repair : {false, true}) {
        if (repair && length >= KdSerializer::kHeaderSize)
            KdSerializer::StoreChecksum(file.data(), length);
        if (episode)
            ReadEpisode(world.GetEpisode(), file.data(), length);
        else
            ReadOptions(file.data(), length, repair);
    }
    KdLog::SetCurrent(previous);
    return 0;
}

std::vector<uint8_t> CSaveFilesFuzzSeed(int which)
{
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    World world;
    const uint8_t* written = nullptr;
    uint32_t size = 0;
    if (which == 0) {
        if (COption::GetInstance()->Build()) {
            written = COption::GetInstance()->GetBuffer();
            size = COption::GetInstance()->GetBufferSize();
        }
    } else {
        CEpisode& episode = world.GetEpisode();
        episode.Reset();
        episode.SetSpawnPoint("WHarbour", "VDock");
        CInfoManager::GetInstance()->SetLocationVisited("Harbour", true);
        CInfoManager::GetInstance()->SetObjectiveStatus("FindKnife", "Done");
        CMiniGameManager* games = CMiniGameManager::GetInstance();
        games->SetWin(games->FindRow("Lock"), true);
        if (episode.Save()) {
            written = episode.GetSaveBuffer();
            size = episode.GetSaveBufferSize();
        }
    }
    KdLog::SetCurrent(previous);
    if (!written || size < KdSerializer::kHeaderSize)
        return {};
    // The used size is the header's second word.
    uint32_t used = 0;
    for (int byte = 3; byte >= 0; --byte)
        used = used << 8 | written[4 + byte];
    if (used < KdSerializer::kHeaderSize || used > size)
        used = size;
    std::vector<uint8_t> seed(1, uint8_t(which));
    seed.insert(seed.end(), written, written + used);
    KdSerializer::StoreChecksum(seed.data() + 1, used);
    return seed;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CSaveFilesFuzzOne(data, size);
}
#endif
