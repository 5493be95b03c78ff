/*
 * Checks how boot settings reach the static getters of KdBootManager: from setting text, from
 * command-line arguments, or with no manager alive at all. A BootSettings object creates the
 * singleton, feeds it the text and then the arguments, and destroys it when the test's scope ends.
 * Between those points the getters answer from that one manager. The first test depends on this
 * teardown, since it asserts that no instance exists.
 */
#include "framework/core/KdBootManager.h"
#include "framework/core/KdBootSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// A live boot manager for one test, filled from setting text and arguments.
class BootSettings {
public:
    // The argument pointers are copied into a member before LoadFile gets them, so the array lasts
    // as long as the manager does; the initializer list's own storage ends with the declaration
    // that makes the object. The strings themselves are not copied here.
    BootSettings(const char* settingText, std::initializer_list<const char*> arguments)
    {
        m_arguments.assign(arguments.begin(), arguments.end());
        KdCreateSingleton<KdBootManager>();
        KdBootManager::GetInstance()->ReadSettingText(settingText,
                                                      static_cast<uint32_t>(std::strlen(settingText)));
        KdBootManager::GetInstance()->LoadFile("BootDev.cfg", "", m_arguments.data(),
                                               static_cast<int32_t>(m_arguments.size()));
    }
    ~BootSettings() { KdDestroySingleton<KdBootManager>(); }

private:
    std::vector<const char*> m_arguments;
};
} // namespace

TEST(KdBootManager, WithoutAManagerEveryLookupGivesItsDefault)
{
    // The outputs below start with values other than their defaults, so a getter that stored
    // nothing would show.
    ASSERT_EQ(KdBootManager::GetInstance(), nullptr);
    bool threadLoading = false;
    EXPECT_TRUE(KdBootManager::GetBool("GlobalUseThreadLoading", threadLoading, true));
    EXPECT_TRUE(threadLoading);
    int32_t bufferSize = 0;
    KdBootManager::GetInt("ProcessBufferSize", bufferSize, 4096);
    EXPECT_EQ(bufferSize, 4096);
    const char* groups = nullptr;
    KdBootManager::GetString("BaseAssetGroups", groups, "Standard");
    EXPECT_STREQ(groups, "Standard");
    int32_t untouched = 17;
    // Without a default argument a failed lookup returns false and leaves the output as it was.
    EXPECT_FALSE(KdBootManager::GetInt("Shortcut_AreaGame_Context", untouched));
    EXPECT_EQ(untouched, 17);
}

TEST(KdBootManager, LookupsFollowTheListsAndTheValueRules)
{
    // ProcessBufferSize stands in both sources. The argument has to win over the 2048 of the text,
    // just as Profiler=0 wins over Profiler=1.
    BootSettings settings("# developer settings\r\n"
                          "Profiler=1\r\n"
                          "ProcessBufferSize 2048 trailing words\r\n"
                          "MessageText\t=\tHello\r\n"
                          "Scenario_Active = 0\r\n"
                          "\r\n"
                          "DebugText\r\n"
                          "UserRegion=GB",
                          {"/usr/bin/qorv", "Profiler=0", "UserLanguage=fr=CA", "=ignored", "DemoEnabled=no",
                           "AutoSaveLock=false", "FixedAnimationUpdateTime=", "ProcessBufferSize=99999999999",
                           "Volume=0.25"});

    struct BoolCase {
        const char* label;
        const char* key;
        bool defaultValue;
        bool expected;
    };
    const BoolCase boolCases[] = {
        {"missing key takes the default", "GlobalUseThreadLoading", true, true},
        {"missing key takes a false default", "Shortcut", false, false},
        {"command line wins over the first list", "Profiler", true, false},
        {"\"0\" is false", "Scenario_Active", true, false},
        {"\"no\" is true", "DemoEnabled", false, true},
        {"\"false\" is true", "AutoSaveLock", false, true},
        {"an empty value is true", "FixedAnimationUpdateTime", false, true},
        {"a key alone on its line is true", "DebugText", false, true},
        {"keys differ by letter case", "profiler", false, false},
        {"a comment line holds no key", "# developer settings", false, false},
    };
    for (const BoolCase& c : boolCases) {
        // Starting from the opposite value shows that GetBool stores its result as well as
        // returning it.
        bool out = !c.expected;
        EXPECT_EQ(KdBootManager::GetBool(c.key, out, c.defaultValue), c.expected) << c.label;
        EXPECT_EQ(out, c.expected) << c.label;
    }

    const char* text = nullptr;
    KdBootManager::GetString("UserLanguage", text, "");
    EXPECT_STREQ(text, "fr=CA") << "split at the first '='";
    KdBootManager::GetString("MessageText", text, "WorkInProgress");
    EXPECT_STREQ(text, "Hello") << "blanks, tabs and '=' around the separator are skipped";
    KdBootManager::GetString("UserRegion", text, "");
    EXPECT_STREQ(text, "GB") << "last line without CR LF";

    int32_t bufferSize = 0;
    KdBootManager::GetInt("ProcessBufferSize", bufferSize, 4096);
    // 99999999999 does not fit in an int32_t, so a plain narrowing would give some unrelated
    // number instead of the maximum.
    EXPECT_EQ(bufferSize, KdBootSettings::Find("ProcessBufferSize")->maximum)
        << "an out-of-range size is held to its bounds";
    float volume = 0.0f;
    KdBootManager::GetFloat("Volume", volume, 1.0f);
    EXPECT_FLOAT_EQ(volume, 0.25f);

    const char* untouched = "kept";
    EXPECT_FALSE(KdBootManager::GetString("Shortcut_WorldInteraction_SceneId", untouched));
    EXPECT_STREQ(untouched, "kept");
    // The same two-argument call replaces the pointer once the key is found.
    EXPECT_TRUE(KdBootManager::GetString("UserRegion", untouched));
    EXPECT_STREQ(untouched, "GB");
}

TEST(KdBootManager, UnloadForgetsEverySetting)
{
    // One setting comes from each source, so Unload has to clear both lists.
    BootSettings settings("Profiler=1\r\n", {"DebugText=1"});
    KdBootManager::GetInstance()->Unload();
    EXPECT_EQ(KdBootManager::GetInstance()->Find("Profiler"), nullptr);
    EXPECT_EQ(KdBootManager::GetInstance()->Find("DebugText"), nullptr);
    bool shown = true;
    // The manager is still alive but holds nothing, so the default false replaces the initial
    // true.
    EXPECT_FALSE(KdBootManager::GetBool("Profiler", shown, false));
}
