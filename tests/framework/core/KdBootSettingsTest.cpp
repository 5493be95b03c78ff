/*
 * Checks the table of known boot settings: that keys are unique and can be found, that a value is
 * judged by its setting's kind, that sizes stay within bounds, and that the printed usage names
 * the entries. Two tests go through a live KdBootManager, whose CheckCommandLine turns the table's
 * verdicts into log lines and returns how many arguments it complained about. RecordingLog
 * collects those lines, so it is set up before the manager is used.
 */
#include "framework/core/KdBootSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/core/KdBootManager.h"
#include "tests/framework/core/RecordingLog.h"

TEST(KdBootSettings, EveryKeyIsListedOnceAndValuesAreCheckedByKind)
{
    std::set<std::string> keys;
    for (const KdBootSetting* setting = KdBootSettings::Begin(); setting != KdBootSettings::End();
         ++setting) {
        // insert reports false for a key already in the set, which is how a duplicate entry is
        // caught. Find must then return the address of this very entry.
        EXPECT_TRUE(keys.insert(setting->key).second) << setting->key;
        EXPECT_EQ(KdBootSettings::Find(setting->key), setting);
        EXPECT_TRUE(setting->meaning && *setting->meaning) << setting->key;
    }
    EXPECT_EQ(KdBootSettings::Find("profiler"), nullptr) << "keys match exactly";
    EXPECT_EQ(KdBootSettings::Find(nullptr), nullptr);

    // The whole text has to be a number: "12abc" is refused although it starts with one.
    // ProcessBufferSize refuses 2147483647, which an int32_t can hold, because the entry's own
    // bounds are tighter.
    const struct {
        const char* key;
        const char* value;
        bool clean;
    } cases[] = {
        {"Profiler", "1", true},
        {"Profiler", "0", true},
        {"Profiler", "yes", false},
        {"Profiler", "", false},
        {"RandomSeed", "-12", true},
        {"RandomSeed", "abc", false},
        {"RandomSeed", "12abc", false},
        {"RandomSeed", "", false},
        {"RandomSeed", "99999999999", false},
        {"ProcessBufferSize", "4096", true},
        {"ProcessBufferSize", "2147483647", false},
        {"ProcessBufferSize", "-1", false},
        {"LogLevel", "Warning", true},
        {"LogLevel", "loud", false},
        {"DataRoot", "any text at all", true},
    };
    for (const auto& c : cases) {
        const KdBootSetting* setting = KdBootSettings::Find(c.key);
        ASSERT_NE(setting, nullptr) << c.key;
        const char* why = nullptr;
        EXPECT_EQ(KdBootSettings::IsClean(*setting, c.value, why), c.clean) << c.key << "=" << c.value;
        // An explanation is given exactly when the value is refused; a clean value leaves it null
        // or empty.
        EXPECT_EQ(why && *why, !c.clean) << c.key << "=" << c.value;
    }
}

TEST(KdBootSettings, TheCommandLineIsCheckedAgainstTheTableWithOneWarningEach)
{
    RecordingLog log;
    // Three of these arguments are wrong: an unknown key, a number that does not parse and a
    // switch that is neither 0 nor 1. The program path, the "@" argument and the two well-formed
    // settings must pass in silence.
    std::vector<const char*> arguments = {"/usr/bin/qorv", "Shortkut=1", "RandomSeed=abc", "Profiler=yes",
                                          "DebugText=1",   "@demo.cmd",  "LogLevel=info"};
    KdCreateSingleton<KdBootManager>();
    KdBootManager::GetInstance()->LoadFile(nullptr, nullptr, arguments.data(),
                                           static_cast<int32_t>(arguments.size()));
    EXPECT_EQ(KdBootManager::GetInstance()->CheckCommandLine(), 3);
    // This has to stop the test on a mismatch, because the lines are indexed directly below.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].find("\"Shortkut=1\": the program reads no setting \"Shortkut\""),
              std::string::npos)
        << log.lines[0];
    EXPECT_NE(log.lines[1].find("\"RandomSeed=abc\": the value is not a decimal whole number; it reads as 0"),
              std::string::npos)
        << log.lines[1];
    EXPECT_NE(log.lines[2].find("\"Profiler=yes\""), std::string::npos) << log.lines[2];
    // A key read by the program but missing from the table is reported once.
    log.lines.clear();
    int32_t value = 0;
    KdBootManager::GetInt("NotInTheTable", value);
    KdBootManager::GetInt("NotInTheTable", value);
    EXPECT_EQ(log.lines.size(), 1u);
    // Scripts name keys of their own: no report.
    EXPECT_FALSE(KdBootManager::GetScriptInt("ScriptOwnKey", value));
    EXPECT_EQ(log.lines.size(), 1u);
    KdDestroySingleton<KdBootManager>();
}

TEST(KdBootSettings, TheUsageTableNamesEverySetting)
{
    // open_memstream sets the pointer and size reliably once the stream is flushed or closed, so
    // they are read after fclose. The buffer belongs to the caller, and it is copied into a string
    // before being freed.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    KdBootSettings::PrintTable(out);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    // The two leading blanks and the "=<" after the key keep a short key from being matched inside
    // a longer one.
    for (const KdBootSetting* setting = KdBootSettings::Begin(); setting != KdBootSettings::End(); ++setting)
        EXPECT_NE(printed.find(std::string("  ") + setting->key + "=<"), std::string::npos) << setting->key;
}

// A size that asks for any amount of memory is held to its documented
// bounds, with a warning that says what it reads as.
TEST(KdBootSettings, SizesAreHeldToTheirBoundsWithAWarning)
{
    RecordingLog log;
    const KdBootSetting* size = KdBootSettings::Find("ProcessBufferSize");
    ASSERT_NE(size, nullptr);
    ASSERT_LT(size->minimum, size->maximum);
    const struct {
        const char* argument;
        int32_t reads;
        bool warned;
    } cases[] = {
        {"ProcessBufferSize=2147483647", size->maximum, true},
        {"ProcessBufferSize=99999999999", size->maximum, true},
        {"ProcessBufferSize=-5", size->minimum, true},
        {"ProcessBufferSize=8192", 8192, false},
    };
    for (const auto& c : cases) {
        // One log serves all the cases, so lines of the previous case are dropped first.
        log.lines.clear();
        const char* arguments[] = {c.argument};
        // A new manager for each case keeps the previous argument from answering the lookup.
        KdCreateSingleton<KdBootManager>();
        KdBootManager::GetInstance()->LoadFile(nullptr, nullptr, arguments, 1);
        EXPECT_EQ(KdBootManager::GetInstance()->CheckCommandLine(), c.warned ? 1 : 0) << c.argument;
        int32_t value = 0;
        KdBootManager::GetInt("ProcessBufferSize", value, 4096);
        EXPECT_EQ(value, c.reads) << c.argument;
        if (c.warned) {
            // The count is taken after both CheckCommandLine and GetInt, so reading the value must
            // not warn a second time. For -5 the line has to name the minimum, for the two large
            // sizes the maximum.
            ASSERT_EQ(log.lines.size(), 1u) << c.argument;
            EXPECT_NE(log.lines[0].find("it reads as " + std::to_string(c.reads)), std::string::npos)
                << log.lines[0];
        }
        KdDestroySingleton<KdBootManager>();
    }
}
