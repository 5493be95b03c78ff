/*
 * Checks that engine messages and warnings reach the installed callbacks with the right text and
 * are cut at their length limits. Print messages are collected by a fixture that swaps the print
 * callback around each test. Warnings go through a separate function callback that stores the
 * latest one in a global, and their source location stays set until it is changed.
 */
#include "engine/core/diagnostics/PPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CapturingCallback : public Zaviz::PPrintfCallback {
public:
    void print(const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

// Installs a capturing callback for one test and restores the default.
class PPrintTest : public ::testing::Test {
protected:
    void SetUp() override { Zaviz::setPrintCallback(&m_capture); }
    void TearDown() override { Zaviz::resetPrintCallback(); }
    CapturingCallback m_capture;
};

struct WarningRecord {
    std::string message;
    int line = -1;
};
// A global because the warning callback is a plain function with no object to write to.
WarningRecord g_lastWarning;

void recordWarning(const char* message, const char*, int line, const char*)
{
    g_lastWarning = WarningRecord{message, line};
}

} // namespace

TEST_F(PPrintTest, EveryEngineMessageReachesTheCurrentCallback)
{
    Zaviz::printString("one\n");
    Zaviz::printf("%s %d\n", "two", 2);
    Zaviz::reportAssertion("File.cpp", 12);
    EXPECT_EQ(Zaviz::reportAssertionMessage("bad %s", "value"), 1);
    // A null string adds no message, so four entries are expected, not five.
    Zaviz::printString(nullptr);
    EXPECT_EQ(
        m_capture.messages,
        (std::vector<std::string>{"one\n", "two 2\n", "File.cpp(12) : Assertion failed : ", "bad value\n"}));
}

TEST_F(PPrintTest, LongMessagesAreCutTo16383Characters)
{
    const std::string longText(20000, 'x');
    Zaviz::printf("%s", longText.c_str());
    // Exactly at the limit, so nothing may be cut.
    const std::string exact(16383, 'y');
    Zaviz::printf("%s", exact.c_str());
    ASSERT_EQ(m_capture.messages.size(), 2u);
    EXPECT_EQ(m_capture.messages[0], std::string(16383, 'x'));
    EXPECT_EQ(m_capture.messages[1], exact);
}

TEST_F(PPrintTest, ResetRestoresTheDefaultCallback)
{
    Zaviz::resetPrintCallback();
    // Must not reach m_capture, which is no longer installed.
    Zaviz::printString("");
    EXPECT_TRUE(m_capture.messages.empty());
}

TEST(PWarning, PrefixOnlyWithASourceLocation)
{
    Zaviz::setWarningCallback(recordWarning);
    Zaviz::formatWarning("plain %d", 1);
    EXPECT_EQ(g_lastWarning.message, "plain 1");
    EXPECT_EQ(g_lastWarning.line, 0);

    Zaviz::setWarningSourceLocation("Scene.cpp", 40, nullptr);
    Zaviz::formatWarning("located");
    EXPECT_EQ(g_lastWarning.message, "Scene.cpp(40): unknown: located");

    // The location set above still applies, so its prefix counts towards the limit too; one place
    // in the buffer is left for the terminator.
    const std::string longText(3000, 'w');
    Zaviz::formatWarning("%s", longText.c_str());
    EXPECT_EQ(g_lastWarning.message.size(), size_t(Zaviz::kWarningBufferSize - 1));

    // Both settings would otherwise carry over into later tests.
    Zaviz::setWarningSourceLocation(nullptr, 0, nullptr);
    Zaviz::setWarningCallback(nullptr);
}
