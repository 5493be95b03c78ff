#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/script/KdLSImage.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/TempDir.h"

namespace {

std::string Sources()
{
    return qorvtest::DataPath("../../tools/run");
}

} // namespace

TEST(KdDemoDataRoot, TwoBuildsWriteTheSameBytesAndThePacksLoad)
{
    qorvtest::TempDir first;
    qorvtest::TempDir second;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(Sources(), first.Path())) << builder.GetError();
    ASSERT_TRUE(builder.Build(Sources(), second.Path())) << builder.GetError();
    ASSERT_TRUE(builder.Build(Sources(), second.Path())) << "a build over a built root";
    const std::vector<std::string> files = builder.GetWrittenFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        const std::string bytes = qorvtest::TempDir::Read(first.File(file));
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(bytes, qorvtest::TempDir::Read(second.File(file))) << file;
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".sccb") == 0) {
            KdLSImage image;
            EXPECT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size())) << file;
        }
    }
}

TEST(KdDemoDataRoot, AMissingSourceIsNamed)
{
    qorvtest::TempDir root;
    KdDemoDataRoot builder;
    EXPECT_FALSE(builder.Build(root.File("no-sources"), root.Path()));
    EXPECT_NE(builder.GetError().find("no-sources/Menu.lsa"), std::string::npos) << builder.GetError();
}

// The root's files are seeds of their readers' fuzz targets, so that
// `make fuzz` starts from them and `make test` replays them: each seed is
// the file as the builder writes it today (QORV_UPDATE_FUZZ_SEEDS=1 writes
// them again after a change of the root).
TEST(KdDemoDataRoot, ItsFilesAreTheSeedsOfTheirReaders)
{
    qorvtest::TempDir root;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(Sources(), root.Path())) << builder.GetError();
    struct Seed {
        const char* file;
        const char* target;
        const char* name;
    };
    const Seed seeds[] = {
        {"CrossPlatform/Common/Standard/UI/IBack/IBack.ZAVZ", "KdLLEParserFuzz", "demo-IBack.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/UI/Menu.txt", "KdDictionaryFuzz", "demo-Menu.txt"},
        {"CrossPlatform/Common/Standard/Sound/BGM/Title.fsb", "SoundBankFileFuzz", "demo-Title.fsb"},
        {"CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", "KdLSImageFuzz", "demo-MenuR.sccb"},
    };
    for (const Seed& seed : seeds) {
        const std::string built = qorvtest::TempDir::Read(root.File(seed.file));
        ASSERT_FALSE(built.empty()) << seed.file;
        EXPECT_EQ(qorvtest::readFuzzSeed(seed.target, seed.name, [&] { return built; }), built)
            << seed.target << "/" << seed.name << " is not the root's " << seed.file;
    }
}
