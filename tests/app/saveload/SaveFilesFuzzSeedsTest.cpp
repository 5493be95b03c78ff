// The seeds of the save-file fuzz target (tests/data/fuzz/CSaveFilesFuzz,
// given to the fuzzer by `make fuzz` and replayed by `make test`): the
// options and the episode as their writers make them. They must stay what
// is written today; QORV_UPDATE_FUZZ_SEEDS=1 rewrites them after a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"

int CSaveFilesFuzzOne(const uint8_t* data, size_t size);
std::vector<uint8_t> CSaveFilesFuzzSeed(int which);

namespace {

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(SaveFilesFuzzSeeds, TheSeedsAreTheWritersFilesAndReplayCleanly)
{
    RecordingLog log;
    const std::string folder = qorvtest::DataPath("fuzz/CSaveFilesFuzz");
    const struct {
        const char* file;
        Bytes bytes;
        uint32_t sections;
    } seeds[] = {
        {"options", CSaveFilesFuzzSeed(0), 2},
        {"episode", CSaveFilesFuzzSeed(1), 17},
    };
    const bool update = std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.file);
        ASSERT_GT(seed.bytes.size(), 1u + KdSerializer::kHeaderSize);
        const std::string path = folder + "/" + seed.file;
        if (update) {
            std::filesystem::create_directories(folder);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        }
        const std::string stored = qorvtest::TempDir::Read(path);
        EXPECT_EQ(Bytes(stored.begin(), stored.end()), seed.bytes);
        // Whole and intact, with every section its writer made.
        KdSerializer reader(64, 2048, 0, 1024);
        EXPECT_GE(reader.BeginRead(seed.bytes.data() + 1, uint32_t(seed.bytes.size() - 1)),
                  int32_t(seed.sections));
    }

    // Every input of the folder, the seeds and any kept finding, replays
    // through the fuzz entry without a fault.
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = qorvtest::TempDir::Read(entry.path().string());
        EXPECT_EQ(CSaveFilesFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << entry.path();
        ++replayed;
    }
    EXPECT_GE(replayed, std::size(seeds));
}
