// Fuzz target: the archive file and the HQ map filled from damaged tables.
// The input is read as bytes that choose, for up to 40 archive entries, 20
// people and 40 paths, ids and texts from a list of empty, long,
// format-like, path-like and ordinary texts, bad times and colours, and
// which rows are enabled. The archive file writes every entry's fields and
// pictures on a card without a scene; the map fills its pages, lists each
// person's paths with their time ranges and selects every path on a map
// without a scene. Whatever the tables hold, the map keeps at most 16 pages
// and 32 paths a person, every time range is terminated within its buffer,
// no step stays taken, and the run ends without a crash or an out-of-bounds
// access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/managers/CInfoManager.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "game/components/core/CComponentPools.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/hq/CComponentArchiveFile.h"
#include "game/tools/hq/CComponentHQMap.h"
#include "game/tools/hq/CHQToolKinds.h"

namespace {

// Both overrides throw their text away, so the messages that damaged tables provoke produce no
// output during a run.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Traps rather than asserts, so a broken rule also stops the run in builds that define NDEBUG.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Past the end every read gives 0, so an input of any length is complete. An empty one writes
    // tables with only their header lines, apart from the Dock row of the locations.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Wraps the byte over the 14 texts: 19 gives index 5, the empty text. Names that differ only by
// case or a trailing space test how ids are compared.
const char* Text(uint8_t byte)
{
    // Declared before the table, which keeps a pointer into this buffer; both last for the rest of
    // the process.
    static const std::string kLong(300, 'L');
    static const char* const kTexts[] = {"Ada",  "Bo",  "Cy",   "Dock", "Mill", "",        "%s%n%x",
                                         "../x", "a/b", "Ada ", "ada",  "Inn",  "Harbour", kLong.c_str()};
    return kTexts[byte % (sizeof(kTexts) / sizeof(kTexts[0]))];
}

// Indexes 0 to 3 are well-formed times and the other seven are not, so byte 16 gives index 5,
// "25:99".
const char* Time(uint8_t byte)
{
    static const std::string kLong(100, '9');
    static const char* const kTimes[] = {"9:00", "23:59", "0:05", "12:30", "",           "25:99",
                                         "12",   "::",    "9:5x", "-1:00", kLong.c_str()};
    return kTimes[byte % (sizeof(kTimes) / sizeof(kTimes[0]))];
}

// The last text holds numbers beyond the range of a float, a NaN and an infinity; "1,2" has too
// few parts.
const char* Colour(uint8_t byte)
{
    static const char* const kColours[] = {"1,0,0,1", "0,0,1,0.5", "1,2", "x", "", "1e40,-1e40,nan,inf"};
    return kColours[byte % (sizeof(kColours) / sizeof(kColours[0]))];
}

struct FuzzRoot {
    FuzzRoot()
    {
        // The process id keeps fuzzers running side by side out of each other's tables.
        path = (std::filesystem::temp_directory_path() / ("qorv-hq-tables-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/Dictionary/Feature");
        std::filesystem::create_directories(path + "/Common/Dictionary/UI");
    }
    ~FuzzRoot()
    {
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps the \r\n line ends as built, and truncation removes the table of the
        // previous run.
        std::ofstream(path + "/Common/Dictionary/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    std::string path;
};

FuzzRoot& Root()
{
    // Made on the first call and shared by every run in the process; its destructor removes the
    // folder at exit.
    static FuzzRoot root;
    return root;
}

// Spends the bytes table by table, so a read added or removed here changes what the rest of a
// saved seed means.
void WriteTables(Reader& in)
{
    static const char* const kFields[] = {"Name", "Spouse", "Phone", "Age"};
    std::string archive = "Id\r\n";
    std::string archiveTexts = "Key\tText\r\n";
    const int entries = in.Byte() % 41;
    for (int entry = 0; entry < entries; ++entry) {
        // Ids come from only 14 texts, so more than 14 entries must contain duplicates, and an id
        // can be empty.
        const std::string id = Text(in.Byte());
        archive += id + "\r\n";
        // The low four bits choose the fields: 5 writes Name and Phone, and each chosen field
        // takes one more byte.
        const uint8_t fields = in.Byte();
        for (int field = 0; field < 4; ++field)
            if (fields & (1 << field))
                archiveTexts += id + "_" + kFields[field] + "\t" + Text(in.Byte()) + "\r\n";
    }
    Root().Write("Feature/ArchiveFile.txt", archive);
    Root().Write("UI/TArchiveFile.txt", archiveTexts);

    std::string people = "Id\tSuspect\tCounted\r\n";
    std::string titles = "Key\tText\r\n";
    const int persons = in.Byte() % 21;
    for (int person = 0; person < persons; ++person) {
        // The first 14 people take each text once, so paths, whose person comes from the same
        // list, can match them. Later ones become P14 to P19, which no path row can name; they
        // push the number of people past the map's page limit.
        const std::string id = person < 14 ? Text(uint8_t(person)) : "P" + std::to_string(person);
        people += id + "\t1\t1\r\n";
        if (in.Byte() & 1)
            titles += id + "_Title\t" + Text(in.Byte()) + "\r\n";
    }
    Root().Write("Feature/People.txt", people);
    Root().Write("UI/TPeople.txt", titles);

    std::string paths = "Id\tPerson\tFrom\tTo\tStart\tEnd\tSelected\tNormal\r\n";
    std::string pathTexts = "Key\tText\r\n";
    std::string locations = "Key\tText\r\n";
    // Up to 40 rows, and all may name the same person, which exceeds the paths the map keeps for
    // one.
    const int count = in.Byte() % 41;
    for (int path = 0; path < count; ++path) {
        const std::string id = "W" + std::to_string(path);
        paths += id + "\t" + Text(in.Byte()) + "\t" + Text(in.Byte()) + "\t" + Text(in.Byte()) + "\t" +
                 Time(in.Byte()) + "\t" + Time(in.Byte()) + "\t" + Colour(in.Byte()) + "\t" +
                 Colour(in.Byte()) + "\r\n";
        if (in.Byte() & 1)
            pathTexts += id + "\t" + Text(in.Byte()) + "\r\n";
    }
    // Dock is the only key in the location table, so paths from or to other places have no text
    // there.
    locations += std::string("Dock\t") + Text(in.Byte()) + "\r\n";
    Root().Write("Feature/Path.txt", paths);
    Root().Write("UI/TPath.txt", pathTexts);
    Root().Write("UI/TLocation.txt", locations);
}

void Run(const uint8_t* data, size_t size)
{
    // Only the first run in a process initialises the engine; it is left up for the runs that
    // follow.
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    // Stays null when the caller already has a file manager, so the delete at the end touches only
    // what this run made. The dictionaries follow the same rule.
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(Root().path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    Reader in(data, size);
    WriteTables(in);
    {
        // The inner scope ends the component and info managers before the file and dictionary
        // managers below are deleted.
        CComponentManager components;
        CInfoManager info;
        info.LoadTables();
        const uint8_t enabled = in.Byte();
        // Switches off every fifth path: with a byte of 2, rows 3, 8 and 13 are disabled.
        for (int32_t row = 0; row < info.GetRowCount(CInfoManager::kPath); ++row)
            info.SetEnabled(CInfoManager::kPath, row, ((row + enabled) % 5) != 0);
        for (int32_t row = 0; row < info.GetRowCount(CInfoManager::kArchiveFile); ++row)
            info.SetEnabled(CInfoManager::kArchiveFile, row, true);
        {
            CComponentArchiveFile archive;
            archive.Open();
            CStepComponent* step = archive.CreateStep();
            Check(step != nullptr);
            CollectArchiveFiles(*step->GetParamIn());
            archive.SetStep(step);
            // Runs one index past each end: with three elements it shows -1, 0, 1, 2 and 3.
            for (int32_t entry = -1; entry <= step->GetParamIn()->GetElementCount(); ++entry)
                archive.ShowEntry(entry);
            // The card lets go of the step before it is destroyed, so it is not left holding a
            // dead pointer.
            archive.SetStep(nullptr);
            archive.DestroyStep(step);
            archive.Close();
        }
        {
            CComponentHQMap map;
            map.Open();
            map.FillPages();
            Check(map.GetPageCount() <= CComponentHQMap::kMaxPages);
            for (int32_t page = 0; page < map.GetPageCount(); ++page) {
                int32_t rows[CComponentHQMap::kMaxPaths];
                const int32_t count = CComponentHQMap::CollectPaths(map.GetPagePerson(page), rows);
                // Checked before the loop, which trusts the count as its bound when reading rows.
                Check(count >= 0 && count <= CComponentHQMap::kMaxPaths);
                for (int32_t index = 0; index < count; ++index) {
                    const char* id = info.GetCell(CInfoManager::kPath, rows[index], 0);
                    // A room of 1 has space for the terminator alone, and 128 is the whole buffer.
                    for (int32_t room : {1, 8, 128}) {
                        char time[128];
                        // Filled with a non-zero byte, so a terminator found afterwards must have
                        // been written by the call.
                        std::memset(time, 'x', sizeof time);
                        CComponentHQMap::FormatPathTime(id, time, room);
                        Check(std::memchr(time, '\0', size_t(room)) != nullptr);
                    }
                    map.SelectPath(id);
                }
                // Clears the selection, then tries an id that cannot exist, as path ids are W and
                // a number. This happens on pages without paths too.
                map.SelectPath(nullptr);
                map.SelectPath("Unknown");
            }
            map.Close();
        }
        // Asked after the card and the map are closed but while the component manager, which owns
        // the pools, still lives.
        CComponentPools& pools = components.GetPools();
        Check(!pools.GetStepsInUse());
        info.UnloadTables();
    }
    delete ownDictionaries;
    delete ownFiles;
}

} // namespace

// The entry, also called by the tests over their seeds.
int HQTablesFuzzOne(const uint8_t* data, size_t size);

int HQTablesFuzzOne(const uint8_t* data, size_t size)
{
    // Exactly 65536 bytes are still accepted. A run reads at most 645: 241 for the archive, 41 for
    // people, 361 for paths, one for Dock and one for the enabled rows.
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    // The quiet log is a local, so the earlier log must be put back before returning; the print
    // callback is reset for the same reason.
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Run(data, size);
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// libFuzzer looks for this unmangled name. Defining QORV_FUZZ_REPLAY leaves it out, so a replay
// build can call HQTablesFuzzOne without it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return HQTablesFuzzOne(data, size);
}
#endif
