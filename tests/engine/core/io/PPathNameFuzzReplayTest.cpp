// The path-name fuzz target on every test run: texts with whole and cut
// multi-byte sequences, at every output size the target picks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

int PPathNameFuzzOne(const uint8_t* data, size_t size);

TEST(PPathNameFuzzReplay, EveryOutputSizeOfWholeAndCutSequences)
{
    const std::string texts[] = {
        "plain/path.zavz",
        "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80", // two-, three- and four-byte sequences
        "\xc3",                                                  // cut after its lead byte
        "\xe6\x97",
        "\xf0\x9f\x98",
        "\x80\xbf\xff\xfe", // continuation bytes without a lead, bytes never used
    };
    for (const std::string& text : texts)
        for (int outputSize = 0; outputSize < 16; ++outputSize) {
            const std::string input = std::string(1, static_cast<char>(outputSize)) + text;
            EXPECT_EQ(PPathNameFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
        }
    EXPECT_EQ(PPathNameFuzzOne(nullptr, 0), 0);
}
