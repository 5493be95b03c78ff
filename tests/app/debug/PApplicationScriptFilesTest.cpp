// Command files and pictures met as special files: a FIFO, a folder or a
// link in their place ends the run with status 1 at once, and is left as it
// was; a link to a picture is written through.
#include "app/application/PApplication.h"
#include "app/window/FWMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class SmallApplication : public PApplication {
public:
    SmallApplication()
    {
        m_windowParameters.displayType = 0;
        m_windowParameters.width = 8;
        m_windowParameters.height = 4;
        m_windowParameters.verticalSync = false;
    }
};

int RunWithArgument(std::string argument)
{
    char* arguments[] = {argument.data()};
    SmallApplication application;
    return FWMain(application, 1, arguments);
}

} // namespace

TEST(PApplicationScriptFiles, SpecialFilesAsCommandFileOrPictureEndTheRunWithStatusOne)
{
    FakeCounter counter;
    RecordingLog log;
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        qorvtest::TempDir folder;
        const std::string specialPath = folder.File("special");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, specialPath));
        const unsigned type = qorvtest::FileTypeAt(specialPath);
        const std::string fifo =
            special.kind == qorvtest::Special::Fifo ? specialPath : specialPath + ".fifo";

        log.lines.clear();
        int status = 0;
        EXPECT_TRUE(qorvtest::ReturnsWithoutWaitingOnFifo(
            fifo, [&] { status = RunWithArgument("@" + specialPath); }));
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(Logged(log, "cannot read the command file \"" + specialPath + "\""));

        const std::string commands = folder.Write("shot.cmd", "RenderFrame(" + specialPath + ")\nQuit()\n");
        EXPECT_TRUE(
            qorvtest::ReturnsWithoutWaitingOnFifo(fifo, [&] { status = RunWithArgument("@" + commands); }));
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(Logged(log, "cannot write \"" + specialPath + "\""));
        EXPECT_EQ(qorvtest::FileTypeAt(specialPath), type) << "not replaced by a picture";
    }

    // A link to a picture stays a link; the picture it leads to is new.
    qorvtest::TempDir folder;
    const std::string real = folder.Write("pictures/shot.bmp", "old");
    const std::string link = folder.File("shot.bmp");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const std::string commands = folder.Write("shot.cmd", "RenderFrame(" + link + ")\nQuit()\n");
    EXPECT_EQ(RunWithArgument("@" + commands), 0);
    EXPECT_EQ(qorvtest::FileTypeAt(link), unsigned(S_IFLNK));
    EXPECT_EQ(qorvtest::TempDir::Read(real).substr(0, 2), "BM");
}
