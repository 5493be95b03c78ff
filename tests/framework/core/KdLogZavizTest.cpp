/*
 * Checks the lines that the engine-bound log hands to the engine's printer, with a capturing
 * callback standing in for the real output. A message is first held against the shown level, then
 * given its level prefix, cut to length and ended by one line feed. Opening the log also turns the
 * flow round, so that the engine's own messages pass through it.
 */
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
    // The tests declare this before their log, so the log is gone by the time the printer is
    // reset.
    CapturePrint() { Zaviz::setPrintCallback(this); }
    ~CapturePrint() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { printed.push_back(message); }
    std::vector<std::string> printed;
};

} // namespace

TEST(KdLogZaviz, EachMessageIsOneLineWithItsLevelEndedByOneLineFeedAndPrintedAsItIs)
{
    CapturePrint capture;
    KdLogZaviz log;
    ScopedCurrentLog current(&log);

    KdLog::Printf("%s", "progress 100%");
    KdLog::Printf("%s", std::string(3000, 'a').c_str());
    KdAssert::Report("Area.cpp", 7, "Save");
    KdLog::Warning("KdThing", "ends in its own newline\r\n");
    // CR LF counts as one line break and so does a lone CR, so three lines come out, with the
    // level on the first only.
    KdLog::Printf("CThing::Load: first\r\nsecond\rthird\n");

    ASSERT_EQ(capture.printed.size(), 5u);
    EXPECT_EQ(capture.printed[0], "info: progress 100%\n") << "'%' is not formatted a second time";
    // The limit counts the message alone; the level prefix and the line feed come on top of it.
    EXPECT_EQ(capture.printed[1], "info: " + std::string(2045, 'a') + "\n") << "the message is cut to 2,045";
    EXPECT_EQ(capture.printed[2], "error: KdAssert: *** Assertion Failure *** Area.cpp (7) in Save()\n");
    EXPECT_EQ(capture.printed[3], "warning: KdThing: ends in its own newline\n") << "no empty line, no CR";
    EXPECT_EQ(capture.printed[4], "info: CThing::Load: first\nsecond\nthird\n");
}

TEST(KdLogZaviz, TheShownLevelDropsTheMessagesBelowIt)
{
    CapturePrint capture;
    KdLogZaviz log;
    ScopedCurrentLog current(&log);
    // The shown level is static and outlives this log, so it is saved here and put back before the
    // checks.
    const KdLog::Level before = KdLog::GetShownLevel();

    KdLog::SetShownLevel(KdLog::Level::Warning);
    KdLog::Info("A", "hidden");
    KdLog::Printf("hidden too");
    KdLog::Warning("A", "shown");
    KdLog::Error("A", "shown");
    KdLog::SetShownLevel(KdLog::Level::Error);
    KdLog::Warning("A", "hidden");
    KdLog::Error("A", "last");
    KdLog::SetShownLevel(before);

    EXPECT_EQ(capture.printed,
              (std::vector<std::string>{"warning: A: shown\n", "error: A: shown\n", "error: A: last\n"}));
}

TEST(KdLog, LevelsAreReadByNameInAnyCase)
{
    const struct {
        const char* text;
        bool read;
        KdLog::Level level;
    } cases[] = {
        {"error", true, KdLog::Level::Error}, {"Warning", true, KdLog::Level::Warning},
        {"INFO", true, KdLog::Level::Info},   {"", false, KdLog::Level::Info},
        {"warn", false, KdLog::Level::Info},  {"2", false, KdLog::Level::Info},
        {"infos", false, KdLog::Level::Info},
    };
    for (const auto& c : cases) {
        KdLog::Level level = KdLog::Level::Info;
        EXPECT_EQ(KdLog::ParseLevel(c.text, level), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(level, c.level) << c.text;
        }
    }
    KdLog::Level level = KdLog::Level::Error;
    EXPECT_FALSE(KdLog::ParseLevel(nullptr, level));
}

TEST(KdLog, AFormattedLineIsCutToItsRoomAndStillEnds)
{
    char line[16];
    const size_t length =
        KdLog::FormatLine(KdLog::Level::Warning, "Sub", "a long message", line, sizeof line);
    // The prefix "warning: Sub: " takes 14 characters, the line feed one and the terminator one,
    // which fills the 16 bytes and leaves no room for the message. The returned length leaves out
    // the terminator.
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(std::string(line), "warning: Sub: \n");
    char tiny[2];
    EXPECT_EQ(KdLog::FormatLine(KdLog::Level::Info, nullptr, "x", tiny, sizeof tiny), 1u);
    EXPECT_EQ(std::string(tiny), "\n");
}

// While open the log stands in front of the engine's printer: the engine's
// own messages become warning lines, the log's lines pass as they are, and
// Close gives the printer back.
TEST(KdLogZaviz, WhileOpenTheEnginesMessagesBecomeWarningLines)
{
    CapturePrint capture;
    {
        KdLogZaviz log;
        ScopedCurrentLog current(&log);
        log.Open();
        // A second Open must not take the log itself for the printer to give back, or Close could
        // not restore the capture.
        log.Open();
        Zaviz::printf("Render index source has unrecognized index data type\n");
        // A bare line feed carries no text, so no warning line comes of it.
        Zaviz::printf("\n");
        KdLog::Info("A", "own line");
        log.Close();
        log.Close();
        Zaviz::printf("raw again\n");
    }
    EXPECT_EQ(capture.printed, (std::vector<std::string>{
                                   "warning: engine: Render index source has unrecognized index data type\n",
                                   "info: A: own line\n", "raw again\n"}));
    EXPECT_EQ(Zaviz::getPrintCallback(), &capture);
}
