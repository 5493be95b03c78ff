/*
 * Checks how configuration values are found and read. Text tables written below a temporary data
 * root pass through the file manager's search lists and the dictionary manager, and the
 * configuration manager's typed getters answer from them. The files must be written before the
 * tables are loaded, and the search lists must be set before that too. The fixture shares one set
 * of managers per test, while the line-end test builds and destroys its own set for each
 * combination. Output variables usually start with a value that differs from the expected one, so
 * that a getter which writes nothing is noticed.
 */
#include "app/config/CConfigManager.h"
#include "app/config/CConfigKeys.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "platform/os/FileSystem.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A data root with two content folders searched in order ("Episode1" before
// "Common"), the file and dictionary managers, and the configuration manager.
class CConfigManagerTest : public ::testing::Test {
protected:
    // The configuration manager comes last because it works on the other two, and the destructor
    // goes the opposite way.
    CConfigManagerTest()
    {
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_dictionaries = KdCreateSingleton<KdDictionaryManager>();
        m_config = KdCreateSingleton<CConfigManager>();
    }
    // The members are destroyed after this body, so the temporary folder outlives the managers
    // that read from it.
    ~CConfigManagerTest() override
    {
        KdDestroySingleton<CConfigManager>();
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    // Call this after the test has written its files. The hyphen separates the two folders of the
    // search list, and the one named first has priority.
    void Load()
    {
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists("", "Episode1-Common", "");
        m_config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
    }

    // Starts without files, so a test that writes none gets no table.
    qorvtest::TempDir m_root;
    KdFileManagerZaviz* m_files;
    KdDictionaryManager* m_dictionaries;
    // A test may replace the manager by one of a derived class. It must then set this pointer
    // again, because Load goes through it.
    CConfigManager* m_config;
};

// Counts the calls of the hook the getters without default make.
class CountingConfigManager : public CConfigManager {
public:
    std::vector<std::string> missing;

protected:
    // Stores the key as a string of its own, so the list does not depend on how long the caller's
    // text lives.
    void OnKeyMissing(const char* key) override { missing.push_back(key); }
};

} // namespace

TEST_F(CConfigManagerTest, TheFirstSearchFolderWinsAndOnlyTheExactFileNameLoads)
{
    // This table wins. It has no CarouselUIList row, which lets the test show that rows of the
    // shadowed table are not merged in.
    m_root.Write("Episode1/Dictionary/Feature/Config.txt",
                 "Key\tValue\r\nApplicationMaxLoadTime\t4.5\r\nComponentNotepadList_SizeOffset\t7\r\n");
    // Both values would give a loading mistake away: 99 differs from the winning 4.5, and "C,L"
    // differs from the default "C,H,L,R".
    m_root.Write("Common/Dictionary/Feature/Config.txt",
                 "Key\tValue\r\nApplicationMaxLoadTime\t99\r\nCarouselUIList\tC,L\r\n");
    // The name differs from the wanted one in case alone. If it were loaded, the delay below would
    // be 3 and not 0.
    m_root.Write("Common/Dictionary/Feature/config.txt", "Key\tValue\r\nTalkComponent_DefaultDelay\t3\r\n");
    m_root.Write("Common/Dictionary/Feature/Other.txt", "Key\tValue\r\nProfilerUIList\tX\r\n");
    Load();

    // Each file name is listed once, from the first search folder that has
    // it, so the table of "Common" is never loaded.
    EXPECT_EQ(m_config->GetTableCount(), 1u);
    float seconds = 0.0f;
    m_config->GetFloat(CConfigKeys::ApplicationMaxLoadTime, seconds,
                       CConfigKeys::ApplicationMaxLoadTimeDefault);
    EXPECT_FLOAT_EQ(seconds, 4.5f);
    const char* carousel = nullptr;
    m_config->GetStringDefault(CConfigKeys::CarouselUIList, carousel, CConfigKeys::CarouselUIListDefault);
    EXPECT_STREQ(carousel, "C,H,L,R") << "a key only the shadowed table has";
    // Starts at -1 because the expected default is 0, so the zero must have been written by the
    // getter.
    float delay = -1.0f;
    m_config->GetFloat(CConfigKeys::TalkComponentDefaultDelay, delay,
                       CConfigKeys::TalkComponentDefaultDelayDefault);
    EXPECT_FLOAT_EQ(delay, 0.0f) << "config.txt is another file name";
    const char* profiler = nullptr;
    m_config->GetStringDefault(CConfigKeys::ProfilerUIList, profiler, CConfigKeys::ProfilerUIListDefault);
    EXPECT_STREQ(profiler, "C,L,R");
    int32_t offset = 0;
    m_config->GetIntDefault(CConfigKeys::ComponentNotepadListSizeOffset, offset,
                            CConfigKeys::ComponentNotepadListSizeOffsetDefault);
    EXPECT_EQ(offset, 7);

    // Unloading also has to empty the dictionary manager, and a key that was found before must no
    // longer be found.
    m_config->UnloadTables();
    EXPECT_EQ(m_config->GetTableCount(), 0u);
    EXPECT_EQ(m_dictionaries->GetCount(), 0u);
    EXPECT_EQ(m_config->Find(CConfigKeys::ApplicationMaxLoadTime), nullptr);
}

// Opening a pipe for reading can block until somebody writes to it, so the load runs under a
// helper that reports whether it came back.
TEST_F(CConfigManagerTest, ASpecialFileAsTheTableLoadsNothingAndNeverWaits)
{
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        qorvtest::TempDir root;
        const std::string path = root.File("Common/Dictionary/Feature/Config.txt");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        // In the Fifo case the table itself is the pipe to watch. The other kinds pass a
        // neighbouring name, the table's path with ".fifo" added.
        const std::string fifo = special.kind == qorvtest::Special::Fifo ? path : path + ".fifo";
        m_files->Init(root.Path().c_str());
        m_files->SetSearchLists("", "Common", "");
        EXPECT_TRUE(qorvtest::ReturnsWithoutWaitingOnFifo(
            fifo, [&] { m_config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName); }));
        float seconds = 0.0f;
        m_config->GetFloat(CConfigKeys::ApplicationMaxLoadTime, seconds,
                           CConfigKeys::ApplicationMaxLoadTimeDefault);
        // The default is not the 0 that the variable started with, so it shows that the getter
        // answered and that no table did.
        EXPECT_FLOAT_EQ(seconds, CConfigKeys::ApplicationMaxLoadTimeDefault);
        // Leaves the managers empty for the next kind of file, which gets a root of its own.
        m_config->UnloadTables();
    }
}

TEST_F(CConfigManagerTest, ValuesAreReadByTheirTypeRules)
{
    // The row "Empty" has its tab but no text after it: the key exists, and its value is the empty
    // text.
    m_root.Write("Common/Dictionary/Feature/Config.txt",
                 "Key\tValue\r\n"
                 "Zero\t0\r\nFalseWord\tfalse\r\nEmpty\t\r\nOne\t1\r\n"
                 "Number\t42\r\nNotANumber\tabc\r\nLeadingDigits\t12abc\r\nFloat\t2.25\r\n");
    Load();

    struct BoolCase {
        const char* key;
        bool value;
    };
    // Only the text "0" is false.
    const BoolCase bools[] = {{"Zero", false}, {"FalseWord", true}, {"Empty", true}, {"One", true}};
    for (const BoolCase& test : bools) {
        SCOPED_TRACE(test.key);
        // Starts as the opposite of the expected value, so a getter that returns true without
        // writing fails.
        bool value = !test.value;
        EXPECT_TRUE(m_config->GetBool(test.key, value));
        EXPECT_EQ(value, test.value);
        bool withDefault = !test.value;
        // The default is the wrong answer on purpose. For "FalseWord" it is false while true is
        // expected, so falling back to it would show.
        EXPECT_EQ(m_config->GetBoolDefault(test.key, withDefault, !test.value), test.value);
        EXPECT_EQ(withDefault, test.value);
    }

    struct IntCase {
        const char* key;
        int32_t value;
    };
    // Reading stops at the first character that does not belong to an integer: "12abc" gives 12
    // and "2.25" gives 2. Text without leading digits gives 0, and the getter still returns true
    // because the key exists.
    const IntCase ints[] = {{"Number", 42}, {"NotANumber", 0}, {"LeadingDigits", 12}, {"Float", 2}};
    for (const IntCase& test : ints) {
        SCOPED_TRACE(test.key);
        int32_t value = -1;
        EXPECT_TRUE(m_config->GetInt(test.key, value));
        EXPECT_EQ(value, test.value);
    }
    float value = -1.0f;
    m_config->GetFloat("Float", value, 9.0f);
    EXPECT_FLOAT_EQ(value, 2.25f);
    // The key exists, so its unreadable text counts as 0 and the default of 9 is not used.
    m_config->GetFloat("NotANumber", value, 9.0f);
    EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST_F(CConfigManagerTest, WithoutATableDefaultsAnswerAndOutputsStayUntouched)
{
    // The fixture's manager has to go before the counting one takes its place. The fixture's
    // destructor later destroys the replacement as a CConfigManager.
    KdDestroySingleton<CConfigManager>();
    CountingConfigManager* counting = KdCreateSingleton<CountingConfigManager>();
    m_config = counting;
    Load();
    EXPECT_EQ(m_config->GetTableCount(), 0u);

    float seconds = 0.0f;
    m_config->GetFloat(CConfigKeys::ApplicationMaxLoadTime, seconds,
                       CConfigKeys::ApplicationMaxLoadTimeDefault);
    // Written as a number and not as the constant, so a changed default is noticed here.
    EXPECT_FLOAT_EQ(seconds, 10.0f);
    float appear = 0.0f;
    m_config->GetFloat(CConfigKeys::ScreenLoadInfoAppearDuration, appear,
                       CConfigKeys::ScreenLoadInfoAppearDurationDefault);
    EXPECT_FLOAT_EQ(appear, 500.0f);
    bool buyable = true;
    EXPECT_FALSE(m_config->GetBoolDefault(CConfigKeys::IndicationAllBuyableByDefault, buyable,
                                          CConfigKeys::IndicationAllBuyableByDefaultDefault));
    EXPECT_FALSE(buyable);

    bool voice = false;
    EXPECT_FALSE(m_config->GetBool(CConfigKeys::QORVCutscenePlayerDialogVoiceEnabled, voice));
    EXPECT_FALSE(voice);
    // A getter without a default reports a missing key by returning false and must leave the
    // caller's 17 alone.
    int32_t count = 17;
    EXPECT_FALSE(m_config->GetInt("Missing", count));
    EXPECT_EQ(count, 17);
    const char* text = "kept";
    EXPECT_FALSE(m_config->GetString("Missing", text));
    EXPECT_STREQ(text, "kept");
    // The getters with a default, called earlier, add nothing to this list. A key that is asked
    // for twice is reported twice.
    EXPECT_EQ(counting->missing,
              (std::vector<std::string>{"QORVCutscenePlayer_DialogVoiceEnabled", "Missing", "Missing"}));
}

// A Config.txt saved with LF line ends (what Linux editors write), CR LF or
// CR gives the same values, with or without a byte-order mark.
TEST(CConfigManagerLineEnds, EveryLineEndAndAByteOrderMarkGiveTheSameValues)
{
    // Two beginnings and three line ends make six runs.
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(testing::Message() << "end "
                                            << (end[0] == '\n' ? "LF"
                                                : end[1]       ? "CR LF"
                                                               : "CR")
                                            << (*mark ? " after a mark" : ""));
            qorvtest::TempDir root;
            // The mark stands directly before the header row, so a reader that kept it would take
            // it for part of the first column's name.
            root.Write("Common/Dictionary/Feature/Config.txt",
                       std::string(mark) + "Key\tValue" + end + "ApplicationMaxLoadTime\t4.5" + end +
                           "ComponentNotepadList_SizeOffset\t7" + end);
            KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
            KdCreateSingleton<KdDictionaryManager>();
            CConfigManager* config = KdCreateSingleton<CConfigManager>();
            files->Init(root.Path().c_str());
            files->SetSearchLists("", "Common", "");
            config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
            float seconds = 0.0f;
            config->GetFloat(CConfigKeys::ApplicationMaxLoadTime, seconds,
                             CConfigKeys::ApplicationMaxLoadTimeDefault);
            EXPECT_FLOAT_EQ(seconds, 4.5f);
            int32_t offset = 0;
            config->GetIntDefault(CConfigKeys::ComponentNotepadListSizeOffset, offset,
                                  CConfigKeys::ComponentNotepadListSizeOffsetDefault);
            EXPECT_EQ(offset, 7);
            // There is no fixture here, so each run takes its managers down itself. The checks
            // above are EXPECTs, which do not leave the function, so this part is reached after a
            // failed check as well.
            config->UnloadTables();
            KdDestroySingleton<CConfigManager>();
            KdDestroySingleton<KdDictionaryManager>();
            KdDestroySingleton<KdFileManager>();
            qorv::os::setDataRoot("");
        }
    }
}
