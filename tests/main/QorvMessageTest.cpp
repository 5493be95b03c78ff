// The work-in-progress message as a user sees it: the picture of a run with
// "MessageEnabled=1" differs from the same run without it exactly where the
// message's glyphs stand, under the status line.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvmessagetest {

namespace {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::string bytes;
    // Blue, green and red of the pixel, rows counted from the top.
    std::string At(int32_t x, int32_t y) const
    {
        const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
        return bytes.substr(54 + size_t(height - 1 - y) * rowBytes + size_t(x) * 3, 3);
    }
};

Picture Shoot(const std::vector<std::string>& settings)
{
    qorvtest::TempDir folder;
    folder.Write("shot.cmd", "Animate(0.5)\nRenderFrame(shot.bmp)\nQuit()\n");
    std::vector<std::string> arguments = {"@shot.cmd", "DebugText=1", "GlobalUseThreadLoading=0",
                                          "BootUseThread=0", "SaveRoot=" + folder.File("saves")};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.exited && run.status == 0) << run.output;
    Picture picture;
    picture.bytes = qorvtest::TempDir::Read(folder.File("shot.bmp"));
    if (picture.bytes.size() >= 54) {
        std::memcpy(&picture.width, picture.bytes.data() + 18, 4);
        std::memcpy(&picture.height, picture.bytes.data() + 22, 4);
    }
    return picture;
}

} // namespace

TEST(QorvMessage, TheWorkInProgressTextIsDrawnUnderTheStatusLine)
{
    const Picture plain = Shoot({});
    const Picture message = Shoot({"MessageEnabled=1", "MessageText=Hello"});
    ASSERT_EQ(plain.bytes.size(), message.bytes.size());
    ASSERT_GT(plain.width, 0);
    int32_t changed = 0;
    int32_t left = plain.width, right = -1, top = plain.height, bottom = -1;
    for (int32_t y = 0; y < plain.height; ++y) {
        for (int32_t x = 0; x < plain.width; ++x) {
            if (plain.At(x, y) == message.At(x, y))
                continue;
            ++changed;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Five glyphs of the 8 x 9 debug font: many pixels, in one row of text
    // at most five glyphs wide, below the status line's row.
    EXPECT_GE(changed, 50);
    EXPECT_LE(right - left + 1, 5 * 8);
    EXPECT_LE(bottom - top + 1, 9);
    EXPECT_GE(top, 2 * 9);
}

} // namespace qorvmessagetest
