#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/script/KdLSImage.h"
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
    const std::vector<std::string> files = KdDemoDataRoot::ListFiles();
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
