/*
 * Checks that a text table is split into rows and cells whatever its byte-order mark, line ends or
 * missing cells, and that keys can be looked up in the result. Each test puts its text into an
 * ExactBuffer, hands the bytes to Parse and reads the table back by row and column. Cells can
 * point into that buffer, so it must stay alive while the parser is read. The last two tests cover
 * the fixed-column table and run the fuzz entry on cut-off input.
 */
#include "framework/core/KdTextParser.h"
#include "framework/core/KdTextTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A heap copy of exactly the text's bytes, with no terminator after them, so
// that the address sanitizer sees any read or write past the end.
class ExactBuffer {
public:
    explicit ExactBuffer(const std::string& text) : m_size(static_cast<uint32_t>(text.size()))
    {
        // The copy below adds no terminator, so the text ends at the last allocated byte; an empty
        // text still gets one byte while Size() stays 0.
        m_bytes.reset(new char[text.empty() ? 1 : text.size()]);
        text.copy(m_bytes.get(), text.size());
    }
    char* Data() { return m_bytes.get(); }
    uint32_t Size() const { return m_size; }

private:
    std::unique_ptr<char[]> m_bytes;
    uint32_t m_size;
};

// Copies the parsed table into strings so that it compares by content. Each row is read to the
// full column count, so a short line shows its missing cells as empty strings and no row shows
// more cells than the table has columns.
std::vector<std::vector<std::string>> Cells(const KdTextParser& parser)
{
    std::vector<std::vector<std::string>> rows;
    for (int32_t row = 0; row < parser.GetRowCount(); ++row) {
        rows.emplace_back();
        for (int32_t column = 0; column < parser.GetColumnCount(); ++column)
            rows.back().push_back(parser.GetCell(row, column));
    }
    return rows;
}

using Table = std::vector<std::vector<std::string>>;

} // namespace

TEST(KdTextParser, ParsesEveryLineShape)
{
    struct Case {
        const char* label;
        std::string text;
        bool header;
        int32_t encoding;
        Table names; // one row: the header names
        Table cells;
    };
    // Encoding is 0 without a mark, 1 for EF BB BF and 2 for FF FE; only the mark is dropped, the
    // rest is read as single bytes. The first line sets the column count: under the header K, the
    // line A TAB 1 keeps only A. The letter after a hex escape must not be a hex digit, or the
    // compiler would read it as part of the escape.
    const Case cases[] = {
        {"utf-8 mark is skipped",
         "\xEF\xBB\xBFKey\tValue\r\nA\t1\r\n",
         true,
         1,
         {{"Key", "Value"}},
         {{"A", "1"}}},
        {"utf-16 mark is skipped",
         "\xFF\xFEKey\tValue\r\nA\t1\r\n",
         true,
         2,
         {{"Key", "Value"}},
         {{"A", "1"}}},
        {"empty line is no row with two columns",
         "K\tV\r\nA\t1\r\n\r\nB\t2\r\n",
         true,
         0,
         {{"K", "V"}},
         {{"A", "1"}, {"B", "2"}}},
        {"empty line is a row with one column",
         "K\r\nA\r\n\r\nB\r\n",
         true,
         0,
         {{"K"}},
         {{"A"}, {""}, {"B"}}},
        {"short line gives empty cells, extra cells are ignored",
         "K\tV\tW\r\nA\r\nB\t2\t3\t4\r\n",
         true,
         0,
         {{"K", "V", "W"}},
         {{"A", "", ""}, {"B", "2", "3"}}},
        {"leading TAB gives an empty first cell",
         "K\tV\r\n\tonly\r\n",
         true,
         0,
         {{"K", "V"}},
         {{"", "only"}}},
        {"last line without CR LF", "K\tV\r\nA\t1\r\nB\t2", true, 0, {{"K", "V"}}, {{"A", "1"}, {"B", "2"}}},
        {"trailing lone CR", "K\tV\r\nA\t1\r", true, 0, {{"K", "V"}}, {{"A", "1"}}},
        {"no CR at all", "K\tV", false, 0, {}, {{"K", "V"}}},
        {"no CR, header only", "K\tV", true, 0, {{"K", "V"}}, {}},
        {"CR without LF keeps the next byte",
         "K\tV\rA\t1\rB\t2",
         true,
         0,
         {{"K", "V"}},
         {{"A", "1"}, {"B", "2"}}},
        {"short header gives empty names", "K\r\nA\t1\r\n", true, 0, {{"K"}}, {{"A"}}},
        {"empty buffer", "", true, 0, {{""}}, {}},
        {"mark alone", "\xEF\xBB\xBF", true, 1, {{""}}, {}},
        {"truncated mark is text", "\xEF\xBB", false, 0, {}, {{"\xEF\xBB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExactBuffer buffer(c.text);
        KdTextParser parser;
        ASSERT_TRUE(parser.Parse(buffer.Data(), buffer.Size(), c.header));
        EXPECT_EQ(parser.GetEncoding(), c.encoding);
        EXPECT_EQ(Cells(parser), c.cells);
        // Without a header there are no names to compare: such cases leave names empty, while the
        // code below would build a table of one row.
        if (c.header) {
            Table names(1);
            for (int32_t column = 0; column < parser.GetColumnCount(); ++column)
                names[0].push_back(parser.GetColumnName(column));
            EXPECT_EQ(names, c.names);
        }
    }
}

// A table saved by a Linux editor (LF), by a Windows one (CR LF) or with
// old Mac line ends (CR) reads the same, a byte-order mark or not.
TEST(KdTextParser, EveryLineEndGivesTheSameRows)
{
    const std::string lines[] = {"Key\tValue\tNote", "A\t1\tfirst", "", "B\t2", "C\t3\tlast"};
    // The empty line gives no row because the table has three columns, and the missing note of B
    // reads as empty.
    const Table expected = {{"A", "1", "first"}, {"B", "2", ""}, {"C", "3", "last"}};
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            for (bool finalEnd : {true, false}) {
                std::string text = mark;
                for (size_t i = 0; i < std::size(lines); ++i)
                    text += lines[i] + (i + 1 < std::size(lines) || finalEnd ? end : "");
                // For a lone CR, end[1] is the string's terminator, which is how it is told from
                // CR LF.
                SCOPED_TRACE(testing::Message() << "mark " << (*mark ? "yes" : "no") << ", end "
                                                << (end[0] == '\n' ? "LF"
                                                    : end[1]       ? "CR LF"
                                                                   : "CR")
                                                << (finalEnd ? "" : ", none after the last line"));
                ExactBuffer buffer(text);
                KdTextParser parser;
                ASSERT_TRUE(parser.Parse(buffer.Data(), buffer.Size(), true));
                EXPECT_EQ(parser.GetColumnCount(), 3);
                EXPECT_STREQ(parser.GetColumnName(2), "Note");
                EXPECT_EQ(Cells(parser), expected);
            }
        }
    }
}

TEST(KdTextParser, CellsPointIntoTheBufferAndOutsideIsEmpty)
{
    ExactBuffer buffer("Key\tValue\r\nA\t1\r\n");
    KdTextParser parser;
    ASSERT_TRUE(parser.Parse(buffer.Data(), buffer.Size(), true));
    // Key TAB Value CR LF takes 3 + 1 + 5 + 2 = 11 bytes, so row 0, the first line after the
    // header, starts at offset 11.
    EXPECT_EQ(parser.GetCell(0, 0), buffer.Data() + 11);
    // Only row 0 and columns 0 and 1 exist; outside them the answer is an empty string, not null.
    EXPECT_STREQ(parser.GetCell(-1, 0), "");
    EXPECT_STREQ(parser.GetCell(1, 0), "");
    EXPECT_STREQ(parser.GetCell(0, 2), "");
    EXPECT_STREQ(parser.GetColumnName(5), "");
}

TEST(KdTextParser, FindsAndLooksUpKeys)
{
    ExactBuffer buffer(
        "Key\tText\tCount\r\nTitle\tHello\t3\r\nTitleBar\tBar\tx\r\nBig\t\t99999999999\r\nPi\t3.5\t-2");
    KdTextParser parser;
    ASSERT_TRUE(parser.Parse(buffer.Data(), buffer.Size(), true));

    EXPECT_EQ(parser.FindColumn("Count"), 2);
    EXPECT_EQ(parser.FindColumn("Missing"), -1);
    EXPECT_EQ(parser.FindRow("TitleBar", 0), 1);
    EXPECT_EQ(parser.FindRow("Title", 7), -1);
    // The middle number steps through the matches: 0 gives Title, 1 gives TitleBar, and at 2 none
    // is left.
    EXPECT_EQ(parser.FindRowByPrefix("Title", 0, 0), 0);
    EXPECT_EQ(parser.FindRowByPrefix("Title", 1, 0), 1);
    EXPECT_EQ(parser.FindRowByPrefix("Title", 2, 0), -1);

    const char* text = nullptr;
    EXPECT_TRUE(parser.LookupString("Title", text));
    EXPECT_STREQ(text, "Hello");
    // The key is held in a variable because the check below compares addresses, and two equal
    // literals need not share one.
    const char* key = "Nowhere";
    EXPECT_FALSE(parser.LookupString(key, text));
    EXPECT_EQ(text, key) << "a missing key answers the key pointer itself";
    EXPECT_FALSE(parser.LookupString("Title", text, 1, 9));
    EXPECT_STREQ(text, "Title");

    int32_t count = -1;
    EXPECT_TRUE(parser.LookupInt("Title", count, 2));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(parser.LookupInt("Big", count, 2));
    EXPECT_EQ(count, INT32_MAX) << "an out-of-range number is clamped";
    // A value set beforehand shows that a failed lookup leaves the output alone.
    count = 17;
    EXPECT_FALSE(parser.LookupInt("Nowhere", count, 2));
    EXPECT_EQ(count, 17);
    double value = 0.0;
    EXPECT_TRUE(parser.LookupFloat("Pi", value));
    EXPECT_DOUBLE_EQ(value, 3.5);
    value = 8.0;
    EXPECT_FALSE(parser.LookupFloat("Nowhere", value));
    EXPECT_DOUBLE_EQ(value, 8.0);
}

TEST(KdTextParser, RefusesATableTooLargeForItsBytes)
{
    // A first line of many TABs followed by many lines would need rows x
    // columns cells: far more than the bytes justify.
    std::string text(5000, '\t');
    // The first line has 5001 columns and the text 5001 lines, so the table would need 25,010,001
    // cells for 20,000 bytes.
    for (int i = 0; i < 5000; ++i)
        text += "\r\nx";
    ExactBuffer buffer(text);
    KdTextParser parser;
    EXPECT_FALSE(parser.Parse(buffer.Data(), buffer.Size(), false));
    EXPECT_EQ(parser.GetRowCount(), 0);
    EXPECT_STREQ(parser.GetCell(0, 0), "");
}

TEST(KdTextTable, FixedColumnsCountEveryLineAndKeepRowsAligned)
{
    ExactBuffer buffer("\xEF\xBB\xBFName\tId\r\nA\t1\r\nshort\r\n\r\nB\t2\textra\r\nC\t3");
    KdTextTable table(2);
    ASSERT_TRUE(table.Parse(buffer.Data(), buffer.Size()));
    EXPECT_EQ(table.GetEncoding(), 1);
    // The first line is not counted, while the empty line is a row although there are two columns,
    // unlike in KdTextParser.
    ASSERT_EQ(table.GetRowCount(), 5);
    const Table expected = {{"A", "1"}, {"short", ""}, {"", ""}, {"B", "2"}, {"C", "3"}};
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_STREQ(table.GetCell(row, 0), expected[row][0].c_str()) << row;
        EXPECT_STREQ(table.GetCell(row, 1), expected[row][1].c_str()) << row;
    }
    EXPECT_STREQ(table.GetCell(5, 0), "");
}

int KdTextParserFuzzOne(const uint8_t* data, size_t size);

TEST(KdTextParser, FuzzEntryReadsEveryPrefixOfAGoodTable)
{
    const std::string good = "\xEF\xBB\xBFKey\tText\tMore\r\nA\t1\r\n\r\n\tB\r\nC\t2\t3\t4\rD";
    // Cuts at every byte, so also inside the mark (lengths 1 and 2) and between a CR and its LF
    // (length 17).
    for (size_t length = 0; length <= good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(KdTextParserFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), length), 0);
    }
    EXPECT_EQ(KdTextParserFuzzOne(nullptr, 0), 0);
}
