#include "engine/core/io/PStreamReadAhead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PieceStream.h"

// This file's own names, apart from those of the files built with it.
namespace pstreamreadaheadtest {

using namespace Zaviz;
using qorvtest::PieceStream;

namespace {

std::string patternOf(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(i * 131 + i / 4099);
    return data;
}

// Every block in turn, the owner's front room filled before the previous
// block is given back, as a reader that keeps an unread tail does.
std::string drain(PStreamReadAhead* readAhead, uint32_t frontRoom)
{
    std::string seen;
    uint32_t size = 0;
    while (uint8_t* block = readAhead->acquireNext(&size)) {
        std::memset(block - frontRoom, 0x5A, frontRoom);
        seen.append(reinterpret_cast<const char*>(block), size);
        readAhead->releasePrevious();
    }
    return seen;
}

} // namespace

// The blocks carry the stream's bytes in order, the stream's own buffered
// bytes first, up to the limit; what lies past the limit stays in the
// stream for its owner.
TEST(PStreamReadAheadTest, BlocksCarryTheStreamInOrderUpToTheLimit)
{
    const size_t blocks = PStreamReadAhead::kBlockCount * 2 + 1;
    const std::string data = patternOf(blocks * PStreamReadAhead::kBlockSize + 777);
    PieceStream stream(data, 3001, data.size());
    char head[100];
    ASSERT_EQ(stream.read(head, sizeof head), sizeof head);

    const uint64_t limit = data.size() - 100 - 555;
    PStreamReadAhead readAhead;
    ASSERT_TRUE(readAhead.start(&stream, limit, 1000));
    const std::string seen = drain(&readAhead, 1000);
    uint32_t size = 0;
    EXPECT_EQ(readAhead.acquireNext(&size), nullptr);
    readAhead.stop();
    EXPECT_FALSE(readAhead.isRunning());
    ASSERT_EQ(seen.size(), limit);
    EXPECT_TRUE(seen == data.substr(100, limit));

    char rest[600];
    ASSERT_EQ(stream.read(rest, sizeof rest), 555u);
    EXPECT_EQ(std::string(rest, 555), data.substr(data.size() - 555));
}

// A stream that fails part-way ends the blocks with the bytes it gave; a
// read-ahead stopped early or never drained is joined all the same.
TEST(PStreamReadAheadTest, EndsWhereTheStreamFailsAndStopsAtAnyPoint)
{
    const std::string data = patternOf(PStreamReadAhead::kBlockSize * 3);
    struct Case {
        const char* label;
        size_t failAt;
    };
    const Case cases[] = {
        {"before the first byte", 0},
        {"inside the first block", 12345},
        {"on a block's end", PStreamReadAhead::kBlockSize},
        {"inside a later block", 2 * PStreamReadAhead::kBlockSize + 1},
    };
    for (const Case& c : cases) {
        PieceStream stream(data, 65536, c.failAt);
        PStreamReadAhead readAhead;
        ASSERT_TRUE(readAhead.start(&stream, data.size(), 64)) << c.label;
        EXPECT_TRUE(drain(&readAhead, 64) == data.substr(0, c.failAt)) << c.label;
    }

    PieceStream stream(data, 4096, data.size());
    PStreamReadAhead stopped;
    ASSERT_TRUE(stopped.start(&stream, data.size(), 0));
    uint32_t size = 0;
    ASSERT_NE(stopped.acquireNext(&size), nullptr);
    stopped.stop();
    EXPECT_EQ(stopped.acquireNext(&size), nullptr);

    PieceStream untouched(data, 4096, data.size());
    PStreamReadAhead abandoned;
    ASSERT_TRUE(abandoned.start(&untouched, data.size(), 0));
}

} // namespace pstreamreadaheadtest
