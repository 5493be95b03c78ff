/*
 * Checks the CRC-32 helpers, the search for a path separator and the UTF-8 to UTF-16 conversion
 * against fixed results. The tests share no state, so they run in any order. The converter reports
 * through its count: the size is the number of units written with the terminator, and a negative
 * sign means that it stopped before the end of the text.
 */
#include "engine/core/io/PCrc32.h"
#include "engine/core/io/PPathName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Zaviz;

TEST(PCrc32, MatchesTheStandardCrcAndLowerCasesOnRequest)
{
    EXPECT_EQ(crc32("abc", -1, false, 0), 0x352441C2u);
    EXPECT_EQ(crc32LowerCase("abc", -1), 0x352441C2u);
    EXPECT_EQ(crc32LowerCase("ABC", -1), 0x352441C2u);
    EXPECT_EQ(crc32LowerCase("Texture", -1), 0x82660d72u) << "the key of the shader parameter \"texture\"";
    EXPECT_EQ(crc32LowerCase("", -1), 0u);
    EXPECT_NE(crc32("ABC", -1, false, 0), 0x352441C2u);
    EXPECT_EQ(crc32("123456789", 9, false, 0), 0xCBF43926u);
    EXPECT_EQ(crc32("abcdef", 3, false, 0), 0x352441C2u) << "length limits the bytes";
    EXPECT_EQ(crc32("c", -1, false, crc32("ab", -1, false, 0)), 0x352441C2u)
        << "a start value continues an earlier CRC";
    // No text, a length of 0 and a negative length other than -1 hash nothing, so the start value
    // comes back as it was.
    EXPECT_EQ(crc32(nullptr, -1, true, 77), 77u);
    EXPECT_EQ(crc32("abc", 0, true, 77), 77u);
    EXPECT_EQ(crc32("abc", -5, true, 77), 77u);

    char text[16];
    crc32Text("ABC", text, sizeof text);
    EXPECT_STREQ(text, "0x352441c2");
    // Five bytes hold four characters and the terminator.
    crc32Text("ABC", text, 5);
    EXPECT_STREQ(text, "0x35") << "cut to the buffer";

    char hashed[64];
    // The folder and the extension are kept. The name between them is hashed in lower case, so
    // "ABC" gives the value of "abc".
    hashedFileName("Textures/ABC.dds", hashed, sizeof hashed);
    EXPECT_STREQ(hashed, "Textures/0x352441c2.dds");
    hashedFileName("abc", hashed, sizeof hashed);
    EXPECT_STREQ(hashed, "0x352441c2");
}

TEST(PPathName, FindsTheLastSeparatorOfEitherKind)
{
    const char* mixed = "a/b\\c/d";
    EXPECT_EQ(findLastPathSeparator(mixed), mixed + 5);
    const char* back = "a/b\\c";
    EXPECT_EQ(findLastPathSeparator(back), back + 3);
    EXPECT_EQ(findLastPathSeparator("name"), nullptr);
    EXPECT_EQ(findLastPathSeparator(nullptr), nullptr);
    EXPECT_EQ(getPathSeparator(), '/');
}

TEST(PPathName, Utf8ToUtf16ConvertsValidAndStopsAtInvalidSequences)
{
    const struct {
        const char* label;
        std::string bytes;
        std::vector<uint16_t> units; // written, terminator included
        bool valid;
    } cases[] = {
        {"ascii", "Az", {'A', 'z', 0}, true},
        {"euro sign", "\xE2\x82\xAC", {0x20AC, 0}, true},
        {"two-byte", "\xC3\xA9", {0xE9, 0}, true},
        {"surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}, true},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}, true},
        {"empty", "", {0}, true},
        {"cut after lead", "a\xE2", {'a', 0}, false},
        {"cut after one continuation", "\xE2\x82", {0}, false},
        {"cut four-byte", "\xF0\x9F\x98", {0}, false},
        {"bad continuation", "\xE2\x41\xAC", {0}, false},
        {"stray continuation",
         "a\x80"
         "b",
         {'a', 0},
         false},
        {"overlong two-byte", "\xC0\x80", {0}, false},
        {"overlong three-byte", "\xE0\x80\x80", {0}, false},
        {"overlong four-byte", "\xF0\x80\x80\x80", {0}, false},
        {"surrogate encoded", "\xED\xA0\x80", {0}, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0}, false},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {0}, false},
        {"six-byte form", "\xFC\x84\x80\x80\x80\x80", {0}, false},
    };
    for (const auto& c : cases) {
        // The input sits in a heap block of exactly its size, so a read past
        // the terminator is caught by the address sanitizer.
        std::vector<char> input(c.bytes.begin(), c.bytes.end());
        // No length is passed to the converter, so this terminator is its one mark of the end.
        input.push_back('\0');
        // The filler is not zero, so a 0 found after the call was written by the converter.
        std::vector<uint16_t> output(8, 0xFFFF);
        const int32_t count = utf8ToUtf16(input.data(), output.data(), output.data() + output.size());
        const int32_t expected = static_cast<int32_t>(c.units.size());
        // "a\xE2" leaves 'a' and the terminator, two units, and returns -2 because the sequence is
        // cut.
        EXPECT_EQ(count, c.valid ? expected : -expected) << c.label;
        output.resize(c.units.size());
        EXPECT_EQ(output, c.units) << c.label;
    }
}

TEST(PPathName, Utf8ToUtf16StopsWhenTheOutputIsFull)
{
    uint16_t output[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    // Three letters and a terminator need four units. Here 'a', 'b' and the terminator are
    // written, hence -3.
    EXPECT_EQ(utf8ToUtf16("abc", output, output + 3), -3) << "no room for the terminator";
    EXPECT_EQ(utf8ToUtf16("ab", output, output + 3), 3);
    EXPECT_EQ(output[2], 0);
    uint16_t pair[2] = {0xFFFF, 0xFFFF};
    // After 'a' one unit is left. Half a surrogate pair is not written there; the terminator takes
    // the place.
    EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80", pair, pair + 2), -2) << "a pair needs two units";
    EXPECT_EQ(pair[0], 'a');
    EXPECT_EQ(pair[1], 0);
    // An empty output range takes not even a terminator, so the count is 0.
    EXPECT_EQ(utf8ToUtf16("a", pair, pair), 0);
    EXPECT_EQ(utf8ToUtf16(nullptr, pair, pair + 2), -1);
    EXPECT_EQ(pair[0], 0);
}
