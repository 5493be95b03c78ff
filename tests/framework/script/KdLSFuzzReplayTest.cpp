// The pack-loader and interpreter fuzz targets run on every test run: their
// seed folders (tests/data/fuzz/<target>, which `make fuzz` starts from),
// packs made by the assembler with single bytes changed or cut short, and
// code tables from a fixed-seed generator. None may fault.
#include "tests/framework/script/PackFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int KdLSImageFuzzOne(const uint8_t* data, size_t size);
int KdLSInterpreterFuzzOne(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Every file of a target's seed folder through its entry; the count replayed.
size_t ReplayFolder(const std::string& folder, int (*entry)(const uint8_t*, size_t))
{
    size_t replayed = 0;
    if (!std::filesystem::is_directory(folder))
        return 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = qorvtest::TempDir::Read(file.path().string());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << file.path();
        ++replayed;
    }
    return replayed;
}

} // namespace

TEST(KdLSFuzzReplay, ThePackLoaderTakesItsSeedsAndEveryDamagedFormOfAnAssembledPack)
{
    // The seed is the worked example as the assembler makes it; it must stay
    // what the assembler writes today. QORV_UPDATE_FUZZ_SEEDS=1 rewrites it.
    const Bytes pack =
        qorvtest::AssemblePack(qorvtest::TempDir::Read(qorvtest::DataPath("script/sceDemo.lsa")));
    ASSERT_FALSE(pack.empty());
    const std::string folder = qorvtest::DataPath("fuzz/KdLSImageFuzz");
    const std::string seed = folder + "/sceDemo";
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS")) {
        std::filesystem::create_directories(folder);
        std::ofstream(seed, std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    }
    const std::string stored = qorvtest::TempDir::Read(seed);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), pack);
    EXPECT_GE(ReplayFolder(folder, KdLSImageFuzzOne), 1u);

    for (size_t i = 0; i < pack.size(); ++i) {
        Bytes damaged = pack;
        damaged[i] = static_cast<uint8_t>(damaged[i] + 0x7F);
        EXPECT_EQ(KdLSImageFuzzOne(damaged.data(), damaged.size()), 0) << "byte " << i;
        EXPECT_EQ(KdLSImageFuzzOne(pack.data(), i), 0) << "cut at " << i;
    }
}

TEST(KdLSFuzzReplay, TheInterpreterRunsGeneratedCodeTablesWithinItsBudget)
{
    ReplayFolder(qorvtest::DataPath("fuzz/KdLSInterpreterFuzz"), KdLSInterpreterFuzzOne);
    // Instructions are 6 bytes: kind, code, 32-bit value. The generator
    // makes instructions the loader accepts, so that the code runs: mostly
    // operations, and operands of the value types, string constants naming
    // the target's own texts.
    const uint32_t kTexts[] = {0, 5, 8, 13, 21, 25, 27, 34, 36, 48, 59, 67};
    uint32_t state = 20261214u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int input = 0; input < 300; ++input) {
        Bytes code(6 * (1 + next() % 40));
        for (size_t at = 0; at < code.size(); at += 6) {
            const bool operand = next() % 10 < 3;
            const uint8_t type = static_cast<uint8_t>(next() % 4);
            uint32_t value = next() % 4 == 0 ? next() : next() % 48;
            if (operand && type == 0)
                value = kTexts[next() % std::size(kTexts)];
            code[at] = operand ? 1 : 0;
            code[at + 1] = operand ? type : static_cast<uint8_t>(next() % 64);
            for (int byte = 0; byte < 4; ++byte)
                code[at + 2 + byte] = static_cast<uint8_t>(value >> (8 * byte));
        }
        EXPECT_EQ(KdLSInterpreterFuzzOne(code.data(), code.size()), 0) << "input " << input;
    }
    const Bytes zeros(60, 0);
    const Bytes ones(60, 0xFF);
    EXPECT_EQ(KdLSInterpreterFuzzOne(zeros.data(), zeros.size()), 0);
    EXPECT_EQ(KdLSInterpreterFuzzOne(ones.data(), ones.size()), 0);
}
