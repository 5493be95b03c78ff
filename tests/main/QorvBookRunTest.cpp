// The books in the running program: on the demo root the boot binds the
// component manager's notepad and headquarters books with their tab and slot
// pictures, and the exit gives them back; the run ends with status 0 and no
// error line.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(QorvBookRun, TheBootBindsBothBooksAndTheExitReleasesThem)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::string frames;
    for (int frame = 0; frame < 20; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + demo.string(), "BootUseThread=0",
                                                "GlobalUseThreadLoading=0", "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* variant : {"Notepad", "HQ"}) {
        const std::string book = std::string("the book \"") + variant + "\"";
        EXPECT_NE(run.output.find("CHBook::OnInit: " + book +
                                  " has 0 of 4 tabs, 0 of 12 state slots and 6 of 6 "
                                  "pictures"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("CHBook::OnRelease: " + book + " gave its pictures back"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}
