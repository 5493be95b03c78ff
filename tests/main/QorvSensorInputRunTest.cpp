// The program played from an input script that moves a pad's motion
// sensors: a good script is read through a clean run, a damaged sensor line
// is refused with its line named and ends the run, as a bad command file does.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvsensorinputruntest {

namespace {

const std::string kFrames = "Animate(0.1)\nAnimate(0.1)\nAnimate(0.1)\nAnimate(0.1)\nQuit()\n";

// A pad tilted and thrust over four frames, in both sensor forms.
const std::string kSensors = "pads 1\n"
                             "0 pad0 sensor 512 399 512 512\n"
                             "1 pad0 sensor 400 420 530 600\n"
                             "2 pad0 sensor 3 700\n"
                             "3 pad0 sensor -40 2000 625 512\n";

} // namespace

TEST(QorvRun, AnInputScriptOfMotionSensorsIsPlayedOrRefusedByItsLine)
{
    struct Case {
        const char* label;
        std::string script;
        std::string said; // empty: the script was used
    };
    const Case cases[] = {
        {"sensor lines of both forms", kSensors, ""},
        {"three sensor values", kSensors + "4 pad0 sensor 512 512 512\n",
         "the input script \"input.txt\" (InputScript=) cannot be used: line 6: pad takes"},
        {"a sensor value no number",
         "pads 1\n0 pad0 sensor 512 399 512 512\n1 pad0 sensor 400 four 530 600\n",
         "the input script \"input.txt\" (InputScript=) cannot be used: line 3: pad takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qorvtest::TempDir folder;
        folder.Write("frames.cmd", kFrames);
        folder.Write("input.txt", c.script);
        const std::vector<std::string> arguments = {"InputScript=input.txt", "@frames.cmd",
                                                    "SaveRoot=" + folder.File("saves")};
        qorvtest::ChildOptions options;
        options.workingFolder = folder.Path();
        const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
        EXPECT_EQ(run.status, c.said.empty() ? 0 : 1) << run.output;
        if (c.said.empty())
            EXPECT_EQ(run.output.find("cannot be used"), std::string::npos) << run.output;
        else
            EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("App failed"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    }
}

} // namespace qorvsensorinputruntest
