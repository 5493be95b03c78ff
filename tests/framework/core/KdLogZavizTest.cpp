#include "framework/core/KdLogZaviz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/diagnostics/PPrint.h"
#include "framework/core/KdAssert.h"
#include "tests/framework/core/RecordingLog.h"

namespace {
// Catches what reaches the engine's printer.
class CapturePrint : public Zaviz::PPrintfCallback {
public:
    CapturePrint() { Zaviz::setPrintCallback(this); }
    ~CapturePrint() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { printed.push_back(message); }
    std::vector<std::string> printed;
};

} // namespace

TEST(KdLogZaviz, EachMessageIsOneLineEndedByCrLfAndPrintedAsItIs)
{
    CapturePrint capture;
    KdLogZaviz log;
    ScopedCurrentLog current(&log);

    KdLog::Printf("%s", "progress 100%");
    KdLog::Printf("%s", std::string(3000, 'a').c_str());
    KdAssert::Report("Area.cpp", 7, "Save");

    ASSERT_EQ(capture.printed.size(), 3u);
    EXPECT_EQ(capture.printed[0], "progress 100%\r\n") << "'%' is not formatted a second time";
    EXPECT_EQ(capture.printed[1], std::string(2045, 'a') + "\r\n") << "cut so the line fits 2,048 bytes";
    EXPECT_EQ(capture.printed[2], "\n*** Assertion Failure ***\nArea.cpp (7) in Save():\n\r\n");
}
