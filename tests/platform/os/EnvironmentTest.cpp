/*
 * Checks what the program learns about its surroundings: data folder, language, variables, paths,
 * user, time and host name. Tests that depend on environment variables set them through
 * ScopedVariable for one block, so each case starts from known values. The remaining checks run
 * against the real machine and therefore test the form of an answer more than its exact text.
 */
#include "platform/os/Environment.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace qorv::os;

using qorvtest::ScopedVariable;

TEST(Environment, UserDataFolderPrefersXdgDataHome)
{
    {
        ScopedVariable xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(userDataFolder(), "/data/home");
    }
    {
        // A relative XDG path is passed over and HOME is used. HOME's trailing slash must not end
        // up doubled in the result.
        ScopedVariable xdg("XDG_DATA_HOME", "relative/is/ignored");
        ScopedVariable home("HOME", "/home/player/");
        EXPECT_EQ(userDataFolder(), "/home/player/.local/share");
    }
    {
        ScopedVariable xdg("XDG_DATA_HOME", nullptr);
        ScopedVariable home("HOME", nullptr);
        // With both variables gone the answer depends on the machine, so an empty result and a
        // folder found some other way both pass.
        const std::string folder = userDataFolder();
        EXPECT_TRUE(folder.empty() || folder.find("/.local/share") != std::string::npos) << folder;
    }
}

TEST(Environment, UserLanguageComesFromTheLocaleVariables)
{
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides. Its language part is
    // lowered, so PT_br gives pt; C and POSIX give en, and no value at all gives an empty string.
    const struct {
        const char* label;
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
    } cases[] = {
        {"LANG alone", nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {"LC_ALL wins", "de_DE.UTF-8", "it_IT", "fr_FR", "de"},
        {"LC_MESSAGES before LANG", nullptr, "ja_JP.eucJP", "en_GB", "ja"},
        {"empty LC_ALL is skipped", "", nullptr, "nn_NO", "nn"},
        {"C locale is English", "C", nullptr, nullptr, "en"},
        {"POSIX locale is English", nullptr, nullptr, "POSIX", "en"},
        {"C.UTF-8 is English", nullptr, nullptr, "C.UTF-8", "en"},
        {"upper case code", nullptr, nullptr, "PT_br", "pt"},
        {"nothing set", nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // All three are set or cleared in every case, so the locale of the machine running the
        // test cannot leak in.
        ScopedVariable all("LC_ALL", c.all);
        ScopedVariable messages("LC_MESSAGES", c.messages);
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(userLanguage(), c.language) << c.label;
    }
}

TEST(Environment, ProcessFacts)
{
    std::string value;
    {
        ScopedVariable variable("QORV_TEST_VARIABLE", "value");
        ASSERT_TRUE(getEnvironmentVariable("QORV_TEST_VARIABLE", value));
        EXPECT_EQ(value, "value");
    }
    EXPECT_FALSE(getEnvironmentVariable("QORV_TEST_VARIABLE", value));

    std::string cwd;
    ASSERT_TRUE(getCurrentDirectory(cwd));
    EXPECT_EQ(cwd.front(), '/');

    const std::string program = programPath();
    // Ties the test to its executable's name; renaming the build target means changing it here
    // too.
    EXPECT_NE(program.find("test_platform_os"), std::string::npos) << program;
    EXPECT_EQ(programFolder() + "/test_platform_os", program);

    std::string user;
    EXPECT_TRUE(getUserName(user));
    EXPECT_FALSE(user.empty());

    const LocalTime now = localTimeNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

TEST(Environment, TheComputerNameIsTheHostNameOrItsFullForm)
{
    char host[256] = {};
    // One byte is held back so that the zeroed array stays terminated even if the name is cut off.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string name;
    ASSERT_TRUE(qorv::os::getComputerName(name));
    const std::string hostName(host);
    // rfind from position 0 is a prefix test. The added dot lets "box.lan" pass for host "box" but
    // not "boxer".
    EXPECT_TRUE(name == hostName || name.rfind(hostName + ".", 0) == 0) << name << " for host " << hostName;
}
