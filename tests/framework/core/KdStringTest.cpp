/*
 * Checks KdString, which borrows the text it is built from until the first change and then works
 * on a buffer of its own, and KdStringStatic, which keeps its text in a fixed inline buffer and
 * cuts what does not fit. The tests follow ownership, buffer growth, clamped edits, and sources
 * that point into the string being changed.
 */
#include "framework/core/KdString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(KdString, LiteralIsBorrowedUntilFirstChange)
{
    static const char literal[] = "abc";
    KdString text(literal);
    EXPECT_EQ(text.GetText(), literal);
    EXPECT_FALSE(text.IsOwned());

    text.Append("def");
    EXPECT_STREQ(text.GetText(), "abcdef");
    EXPECT_NE(text.GetText(), literal);
    // Six characters and the terminator need 7 bytes, rounded up to one step of 16.
    EXPECT_EQ(text.GetCapacity(), 16);
    EXPECT_STREQ(literal, "abc");
}

TEST(KdString, DefaultStringReadsAsEmpty)
{
    KdString text;
    EXPECT_STREQ(text.GetText(), "");
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(text.IsEqual(""));
    // A null pointer compares as the empty text.
    EXPECT_TRUE(text.IsEqual(nullptr));
    int32_t position = -1;
    EXPECT_FALSE(text.Find("x", position));
    EXPECT_EQ(position, -1);
}

TEST(KdString, BufferGrowsInSixteenByteSteps)
{
    KdString text;
    // Reserve counts characters without the terminator: 15 needs 16 bytes and fits one step, while
    // 16 needs 17 and takes two.
    text.Reserve(15);
    EXPECT_EQ(text.GetCapacity(), 16);
    text.Reserve(16);
    EXPECT_EQ(text.GetCapacity(), 32);
    text.Reserve(20);
    EXPECT_EQ(text.GetCapacity(), 32);
    text.Reserve(32);
    EXPECT_EQ(text.GetCapacity(), 48);
}

TEST(KdString, AppendsAtLeastDoubleTheBuffer)
{
    // Built one character at a time, a text changes buffers a number of
    // times that grows with the logarithm of its length, not the length.
    KdString text;
    const char* buffer = text.GetText();
    int changes = 0;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        const char piece[2] = {char('a' + i % 26), '\0'};
        if (i % 2)
            text.Append(piece);
        else
            text.AppendChar(piece[0]);
        expected += piece[0];
        // A new address is how a change of buffer shows from outside.
        if (text.GetText() != buffer) {
            buffer = text.GetText();
            ++changes;
        }
    }
    EXPECT_EQ(std::string(text.GetText()), expected);
    // Doubling from 16 bytes reaches 131072, the first size to hold 100001, in 14 buffers.
    EXPECT_LE(changes, 14);
    EXPECT_LE(text.GetCapacity(), 2 * (text.GetLength() + 1));
    // An explicit reservation still grows in 16-byte steps.
    KdString reserved;
    reserved.Reserve(40);
    reserved.Reserve(50);
    // 51 bytes round up to 64; doubling the 48 bytes of the first reservation would give 96.
    EXPECT_EQ(reserved.GetCapacity(), 64);
}

TEST(KdString, CopiesAlwaysOwn)
{
    KdString borrowed("name");
    KdString copy(borrowed);
    EXPECT_TRUE(copy.IsOwned());
    EXPECT_STREQ(copy.GetText(), "name");

    KdStringCopy always("table cell");
    EXPECT_TRUE(always.IsOwned());
    EXPECT_STREQ(always.GetText(), "table cell");

    // The sources are temporaries that are gone after this line, so the joined text must be a
    // copy.
    KdString joined(KdString("ab"), KdString("cd"));
    EXPECT_STREQ(joined.GetText(), "abcd");
    // The numbers are a start and a count, not an end: four characters from index 3.
    KdString range("0123456789", 3, 4);
    EXPECT_STREQ(range.GetText(), "3456");
}

TEST(KdString, EditTable)
{
    struct Case {
        const char* label;
        const char* start;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*edit)(KdString&);
        const char* expected;
    };
    // Replace takes a start, a count and the new text, and clamps both numbers: start 9 in "abc"
    // becomes 3 with nothing to remove, so the text is appended. Truncate takes the number of
    // characters to drop, not the length to keep.
    const Case cases[] = {
        {"replace first three by one", "abcdef", [](KdString& s) { s.Replace(0, 3, "X"); }, "Xdef"},
        {"replace at end appends", "abc", [](KdString& s) { s.Replace(3, 0, "de"); }, "abcde"},
        {"replace grows tail", "abcdef", [](KdString& s) { s.Replace(1, 1, "XYZ"); }, "aXYZcdef"},
        {"replace past end is clamped", "abc", [](KdString& s) { s.Replace(9, 5, "!"); }, "abc!"},
        {"truncate two", "abcdef", [](KdString& s) { s.Truncate(2); }, "abcd"},
        {"truncate past length empties", "abc", [](KdString& s) { s.Truncate(10); }, ""},
        {"upper only ascii letters", "az09_\xe9\xff", [](KdString& s) { s.ToUpper(); }, "AZ09_\xe9\xff"},
        {"assign left clamps", "", [](KdString& s) { s.AssignLeft(KdString("abc"), 10); }, "abc"},
        {"assign from clamps", "", [](KdString& s) { s.AssignFrom(KdString("abc"), 10); }, ""},
        {"assign from middle", "", [](KdString& s) { s.AssignFrom(KdString("abcdef"), 2); }, "cdef"},
        {"append chars", "ab", [](KdString& s) { s.AppendChar('-', 3); }, "ab---"},
        {"append range", "ab", [](KdString& s) { s.Append("0123", 1, 2); }, "ab12"},
    };
    for (const Case& c : cases) {
        KdString text(c.start);
        c.edit(text);
        EXPECT_STREQ(text.GetText(), c.expected) << c.label;
        // The length is checked apart from the text, since an edit could leave the two out of
        // step.
        EXPECT_EQ(text.GetLength(), static_cast<int32_t>(std::strlen(c.expected))) << c.label;
    }
}

TEST(KdString, EditingBorrowedTextNeverWritesThroughIt)
{
    // A writable array, so a write through the borrowed pointer would show up in the last check
    // instead of faulting.
    char source[] = "abcdef";
    KdString text(source);
    text.Truncate(2);
    text.ToUpper();
    EXPECT_STREQ(text.GetText(), "ABCD");
    EXPECT_STREQ(source, "abcdef");
}

TEST(KdString, SourcesInsideTheOwnBufferWork)
{
    KdString text;
    text.Assign("abcdefghijklmno"); // 15 characters: the buffer is full
    // Needs a larger buffer while the source is still the old one, so the old text must stay alive
    // until it has been copied.
    text.AppendString(text);
    EXPECT_STREQ(text.GetText(), "abcdefghijklmnoabcdefghijklmno");

    text.Append(text.GetText() + 3);
    EXPECT_STREQ(text.GetText(), "abcdefghijklmnoabcdefghijklmnodefghijklmnoabcdefghijklmno");

    KdString other("0123456789");
    // Gives the string its own buffer first, so the source of the next Assign overlaps the
    // destination.
    other.Reserve(10);
    other.Assign(other.GetText() + 4);
    EXPECT_STREQ(other.GetText(), "456789");

    // The source "6789" lies in the part that the edit itself moves: "4" is replaced by it and
    // "56789" follows.
    other.Replace(0, 1, other.GetText() + 2);
    EXPECT_STREQ(other.GetText(), "678956789");

    other.Format("<%s>", other.GetText());
    EXPECT_STREQ(other.GetText(), "<678956789>");
}

TEST(KdString, FormatAndScan)
{
    KdString text;
    EXPECT_EQ(text.Format("%s_%03d", "Slot", 7), 8);
    EXPECT_STREQ(text.GetText(), "Slot_007");
    int value = 0;
    char word[8] = {};
    // The width 4 stops the word before the underscore and keeps it within the 8 bytes of its
    // array.
    EXPECT_EQ(text.Scan("%4s_%d", word, &value), 2);
    EXPECT_STREQ(word, "Slot");
    EXPECT_EQ(value, 7);
    EXPECT_EQ(text.Format1("%s.PNG", "Map"), 7);
    EXPECT_STREQ(text.GetText(), "Map.PNG");
    EXPECT_EQ(text.Format2("%s/%s", "Dictionary", "Menu"), 15);
    EXPECT_STREQ(text.GetText(), "Dictionary/Menu");
    float number = 0;
    EXPECT_EQ(KdString::ScanText("1.5", "%f", &number), 1);
    EXPECT_FLOAT_EQ(number, 1.5f);
}

TEST(KdString, FindFamily)
{
    KdString text("a/b/c.png");
    int32_t position = -1;
    EXPECT_TRUE(text.Find("/", position));
    EXPECT_EQ(position, 1);
    EXPECT_TRUE(text.Find("/", position, 2));
    EXPECT_EQ(position, 3);
    position = -1;
    // A start past the end finds nothing, and the position keeps its value.
    EXPECT_FALSE(text.Find("/", position, 100));
    EXPECT_EQ(position, -1);
    EXPECT_TRUE(text.FindChar('.', position));
    EXPECT_EQ(position, 5);
    EXPECT_TRUE(text.FindLastChar('/', position));
    EXPECT_EQ(position, 3);
    EXPECT_FALSE(text.FindChar('?', position));
    EXPECT_TRUE(text.IsEqual("a/b/c.png"));
    EXPECT_FALSE(text.IsEqual("A/b/c.png"));
}

TEST(KdStringStatic, FormattingFillsTheBufferExactly)
{
    // 13 bytes hold 12 characters and the terminator, exactly "ABCDEFGH.PNG".
    KdStringStatic<13> name;
    name.Format("%s.PNG", "ABCDEFGH");
    EXPECT_STREQ(name.GetText(), "ABCDEFGH.PNG");
    EXPECT_EQ(name.GetLength(), 12);
}

TEST(KdStringStatic, FormattingItsOwnTextWorks)
{
    KdStringStatic<13> name("Map");
    name.Format("<%s>.%s", name.GetText(), name.GetText());
    EXPECT_STREQ(name.GetText(), "<Map>.Map");
    // The text is source and target at once. Two copies make 18 characters; the first 12 are kept,
    // so the second copy ends after "<Ma".
    name.Format("%s%s", name.GetText(), name.GetText());
    EXPECT_STREQ(name.GetText(), "<Map>.Map<Ma") << "cut to 12 characters";
    EXPECT_EQ(name.GetLength(), 12);
}

TEST(KdStringStatic, OverlongWritesAreCut)
{
    // The guard bytes sit right behind the inline buffer; ASan also watches.
    struct Guarded {
        KdStringStatic<13> text;
        char guard[16];
    } guarded;
    std::memset(guarded.guard, 0x5A, sizeof(guarded.guard));
    const std::string longText(100, 'x');

    guarded.text.Format("%s", longText.c_str());
    EXPECT_EQ(guarded.text.GetLength(), 12);
    guarded.text.Assign(longText.c_str());
    EXPECT_EQ(guarded.text.GetLength(), 12);
    // The buffer is full by now, so these two add nothing, and the insertion at the front is cut
    // to the same 12 characters.
    guarded.text.Append("more");
    guarded.text.AppendChar('y', 50);
    guarded.text.Replace(0, 0, longText.c_str());
    EXPECT_EQ(guarded.text.GetLength(), 12);
    EXPECT_EQ(std::string(guarded.text.GetText()), std::string(12, 'x'));
    for (char c : guarded.guard)
        EXPECT_EQ(c, 0x5A);
}

TEST(KdStringStatic, NeverAllocates)
{
    KdStringStatic<32> text("abc");
    const char* buffer = text.GetText();
    text.Append("def");
    // The inline buffer cannot grow: the request is ignored, and address, capacity and text stay
    // as they were.
    text.Reserve(1000);
    EXPECT_EQ(text.GetText(), buffer);
    EXPECT_EQ(text.GetCapacity(), 32);
    EXPECT_STREQ(text.GetText(), "abcdef");
}
