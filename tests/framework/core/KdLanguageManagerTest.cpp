/*
 * Checks how a language key and a region key become asset groups, a clock format and a language
 * mode, and how times are then formatted. The fixture writes small tables into a temporary folder
 * and starts the file and dictionary singletons before a manager loads. Keys come from boot
 * arguments or the system locale, which the tests set for one scope at a time. KdLanguageMode is
 * global, so the fixture puts it back at the end.
 */
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLanguageManagerWin32.h"
#include "platform/os/FileSystem.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qorvtest::ScopedVariable;

class KdLanguageManagerTest : public ::testing::Test {
protected:
    void WriteTables()
    {
        // In these tables the first row names the columns and the first cell of a row is its key.
        // Region gives the asset group, which picks the column in Language; the cell found there
        // is the key into LanguageParameter.
        m_root.Write("Common/Dictionary/Feature/Region.txt",
                     "Region\tAssetGroup\r\nDefault\tEurope\r\nJapan\tAsia\r\n");
        m_root.Write("Common/Dictionary/Feature/Language.txt",
                     "Language\tEurope\tAsia\r\nFrench\tFrench\tFrench\r\nEnglish\tEnglish\tEnglish\r\n"
                     "Japanese\tEnglish\tJapanese\r\n");
        // The last row has no line break after it and must still be read, as the Japanese in Asia
        // case needs it.
        m_root.Write("Common/Dictionary/Feature/LanguageParameter.txt",
                     "Language\tAssetGroup\tTimeFormat\tLanguageMode\r\nFrench\tFR\t24\tOccidental\r\n"
                     "English\tEN\t12\tOccidental\r\nJapanese\tJP\t24\tJapanese");
    }
    void StartServices()
    {
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists("", "Common", "");
        KdCreateSingleton<KdDictionaryManager>();
    }
    ~KdLanguageManagerTest() override
    {
        // The services go in the reverse of their starting order, and m_root is destroyed only
        // after this body, so the folder outlives the file manager.
        KdDestroySingleton<KdLanguageManager>();
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
        KdLanguageMode = KdLanguageManager::kOccidental;
    }

    qorvtest::TempDir m_root;
    KdFileManagerZaviz* m_files = nullptr;
};

} // namespace

TEST_F(KdLanguageManagerTest, LoadsLanguageAndRegionFromTheTables)
{
    WriteTables();
    StartServices();
    struct Case {
        const char* label;
        const char* language;
        const char* region;
        const char* groups;
        bool use24Hour;
        int32_t mode;
        // What Load returns: false when a key has no row and a default is used, true even when the
        // tables themselves lead to another language.
        bool exact;
    };
    // For Japanese with Default, the region gives Europe, the Europe cell of the Japanese row is
    // English, and the English row gives EN, 12 and Occidental: hence EN-Europe, no 24-hour clock
    // and mode 0.
    const Case cases[] = {
        {"French in Europe", "UserLanguage=French", "UserRegion=Default", "FR-Europe", true, 0, true},
        {"Japanese in Asia", "UserLanguage=Japanese", "UserRegion=Japan", "JP-Asia", true, 1, true},
        {"Japanese in Europe reads English", "UserLanguage=Japanese", "UserRegion=Default", "EN-Europe",
         false, 0, true},
        {"unknown language falls back to English", "UserLanguage=Klingon", "UserRegion=Default", "EN-Europe",
         false, 0, false},
        {"unknown region falls back to Default", "UserLanguage=French", "UserRegion=Mars", "FR-Europe", true,
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BootArguments boot({"UseSystemLanguage=0", "UseSystemRegion=0", c.language, c.region});
        // A Japanese load leaves 1 here and the value outlives the manager, so each case is given
        // the same starting mode.
        KdLanguageMode = KdLanguageManager::kOccidental;
        KdLanguageManagerWin32 languages;
        EXPECT_EQ(languages.Load(), c.exact);
        EXPECT_STREQ(languages.GetAssetGroups(), c.groups);
        EXPECT_EQ(languages.Is24Hour(), c.use24Hour);
        EXPECT_EQ(KdLanguageMode.load(), c.mode);
        languages.Unload();
        EXPECT_EQ(KdDictionaryManager::GetInstance()->GetCount(), 0u);
    }
}

TEST_F(KdLanguageManagerTest, MissingTablesFallBackWithoutFailing)
{
    StartServices();
    BootArguments boot({"UseSystemLanguage=0", "UserLanguage=French"});
    KdLanguageManagerWin32 languages;
    EXPECT_FALSE(languages.Load());
    // Without tables both group names are empty, and just the dash that joins them is left.
    EXPECT_STREQ(languages.GetAssetGroups(), "-");
    EXPECT_STREQ(languages.GetLanguage(), "English");
    EXPECT_TRUE(languages.Is24Hour());
    EXPECT_EQ(KdLanguageMode.load(), KdLanguageManager::kOccidental);
}

TEST_F(KdLanguageManagerTest, KeysComeFromTheSystemOrTheBootSettings)
{
    ScopedVariable all("LC_ALL", "fr_FR.UTF-8");
    KdLanguageManagerWin32 languages;
    EXPECT_STREQ(languages.GetLanguageKey(), "French");
    EXPECT_STREQ(languages.GetRegionKey(), "Default");
    {
        BootArguments boot(
            {"UseSystemLanguage=0", "UserLanguage=German", "UseSystemRegion=0", "UserRegion=Japan"});
        // The same manager now gives another answer, so the key is looked up on the call and not
        // kept from construction.
        EXPECT_STREQ(languages.GetLanguageKey(), "German");
        EXPECT_STREQ(languages.GetRegionKey(), "Japan");
    }
    {
        BootArguments boot({"UseSystemLanguage=0"});
        EXPECT_STREQ(languages.GetLanguageKey(), "");
    }
}

TEST(KdLanguageManagerWin32, MapsLocaleCodesToLanguages)
{
    struct Case {
        const char* code;
        const char* language;
    };
    // Codes match in lower case only, so FR gets the English default just as the unknown xx does;
    // no and nn share one language.
    const Case cases[] = {
        {"ja", "Japanese"},
        {"en", "English"},
        {"fr", "French"},
        {"es", "Spanish"},
        {"de", "German"},
        {"it", "Italian"},
        {"nl", "Dutch"},
        {"no", "Norwegian"},
        {"nn", "Norwegian"},
        {"pt", "Portuguese"},
        {"ru", "Russian"},
        {"ko", "Korean"},
        {"zh", "ChineseTraditional"},
        {"fi", "Finnish"},
        {"sv", "Swedish"},
        {"da", "Danish"},
        {"pl", "Polish"},
        {"xx", "English"},
        {"", "English"},
        {"FR", "English"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KdLanguageManagerWin32::LanguageFromCode(c.code), c.language) << c.code;
    EXPECT_STREQ(KdLanguageManagerWin32::LanguageFromCode(nullptr), "English");

    struct Locale {
        const char* value;
        const char* language;
    };
    // Only the leading language code counts, so de_DE@euro answers as de does. C and POSIX match
    // no code and give English.
    const Locale locales[] = {
        {"fr_FR.UTF-8", "French"}, {"nn_NO", "Norwegian"}, {"C", "English"},
        {"POSIX", "English"},      {"xx", "English"},      {"de_DE@euro", "German"},
    };
    KdLanguageManagerWin32 languages;
    for (const Locale& locale : locales) {
        ScopedVariable all("LC_ALL", locale.value);
        EXPECT_STREQ(languages.GetSystemLanguage(), locale.language) << locale.value;
    }
}

TEST_F(KdLanguageManagerTest, FormatsTimesOnBothSidesOfNoonAndMidnight)
{
    WriteTables();
    StartServices();
    struct Case {
        const char* time;
        const char* shown;
    };
    // Hour 0 shows as 12am, 12 stays 12pm, and 13 to 23 lose 12, so 18:45 becomes 06:45pm; hours
    // are padded to two digits. Text that is not a valid time, such as 24:00 or 10:61, is copied
    // unchanged.
    const Case twelveHour[] = {
        {"0:05", "12:05am"},  {"00:00", "12:00am"}, {"9:05", "09:05am"},
        {"11:59", "11:59am"}, {"12:00", "12:00pm"}, {"12:30", "12:30pm"},
        {"13:00", "01:00pm"}, {"18:45", "06:45pm"}, {"23:59", "11:59pm"},
        {"24:00", "24:00"},   {"abc", "abc"},       {"7", "7"},
        {"10:61", "10:61"},   {"-1:00", "-1:00"},   {"", ""},
    };
    {
        BootArguments boot(
            {"UseSystemLanguage=0", "UserLanguage=English", "UseSystemRegion=0", "UserRegion=Default"});
        KdLanguageManagerWin32 languages;
        ASSERT_TRUE(languages.Load());
        ASSERT_FALSE(languages.Is24Hour());
        for (const Case& c : twelveHour) {
            char out[16];
            languages.FormatTime(c.time, out, sizeof(out));
            EXPECT_STREQ(out, c.shown) << c.time;
        }
        char small[4];
        languages.FormatTime("18:45", small, sizeof(small));
        // Four bytes hold three characters and the terminator, so 06:45pm is cut after the colon.
        EXPECT_STREQ(small, "06:");
    }
    BootArguments boot(
        {"UseSystemLanguage=0", "UserLanguage=French", "UseSystemRegion=0", "UserRegion=Default"});
    KdLanguageManagerWin32 languages;
    ASSERT_TRUE(languages.Load());
    char out[16];
    languages.FormatTime("18:45", out, sizeof(out));
    EXPECT_STREQ(out, "18:45");
    languages.FormatTime("0:05", out, sizeof(out));
    EXPECT_STREQ(out, "0:05");
}
