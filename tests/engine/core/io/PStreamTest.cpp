/*
 * Tests the buffered stream base over a back end in memory, the file stream on real files in a
 * temporary folder, and the registry that picks a stream class by the prefix of a path. The
 * fixture sets up the string heap and the file schemes before a test body runs and takes the heap
 * down after it. Expected bytes come from a computed pattern, so lost, repeated or shifted data
 * shows up in the comparison. Blocks returned by readAll belong to the caller and are freed with
 * PMemoryBase::operator delete, while blocks from alignedAllocate go to alignedFree.
 */
#include "engine/core/io/PStream.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringHeap.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Zaviz;
using qorvtest::TempDir;

namespace {

// A stream over memory that records how its back end is called.
class MemoryStream : public PStream {
public:
    // The base takes the alignment through a pointer. It points to this constructor's own
    // parameter, so it is valid only while the constructor runs.
    MemoryStream(std::string data, uint32_t bufferSize, uint32_t alignment)
        : PStream("memory", nullptr, bufferSize, &alignment), m_data(std::move(data))
    {
    }
    // Gives at most what is left, and 0 at the end. The position never passes the size of the
    // data, so the subtraction cannot wrap.
    uint32_t readRaw(void* buffer, uint32_t size) override
    {
        ++rawReads;
        const std::size_t left = m_data.size() - m_position;
        const uint32_t count = static_cast<uint32_t>(size < left ? size : left);
        std::memcpy(buffer, m_data.data() + m_position, count);
        m_position += count;
        // Records the size asked for, not the size delivered, so a test can tell a direct read of
        // many buffers from a refill of one.
        largestRawRead = size > largestRawRead ? size : largestRawRead;
        return count;
    }
    // Stops at the end of the data and still returns true, so the caller learns of the end from a
    // later read.
    bool skipRaw(uint32_t count) override
    {
        m_position = std::min(m_data.size(), m_position + count);
        return true;
    }
    // The bytes are recorded even when the call then reports failure, so a test of failing writes
    // has to look at the result and not at the recorded bytes.
    bool writeRaw(const void* buffer, uint32_t size) override
    {
        written.append(static_cast<const char*>(buffer), size);
        ++rawWrites;
        return !failWrites;
    }
    bool closeRaw() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*, const char*, bool) override { return true; }

    std::string written;
    int rawReads = 0;
    int rawWrites = 0;
    uint32_t largestRawRead = 0;
    bool failWrites = false;

private:
    std::string m_data;
    std::size_t m_position = 0;
};

// The bytes repeat every 251 positions, which does not divide 2,048. Byte 2048 is (2048 * 7) % 251
// = 29 where byte 0 is 0, so data displaced by one whole buffer does not compare equal.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

// Engine names live in the string heap; each test gets a fresh one.
class PStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PStringHeap::initialise(10240);
        registerFileStreamSchemes();
    }
    // Locals of the test body are destroyed before this runs, so streams on the stack go while the
    // heap still stands. Streams made with new have to be deleted by the test itself.
    void TearDown() override { PStringHeap::terminate(); }

    // Opens a file of the temporary folder through the "file:" scheme.
    PStream* openFile(const TempDir& dir, const char* name, bool forReading)
    {
        // The path names the folder alone; the file name is passed beside it. This string ends
        // with the call, so the stream cannot rely on it later. The caller deletes the stream.
        const std::string path = "file:" + dir.Path();
        return PStream::openByPrefix(name, path.c_str(), forReading);
    }
};

} // namespace

TEST_F(PStreamTest, ReadsThroughTheBufferAndDirectlyIntoAlignedMemory)
{
    const std::string data = pattern(3 * 2048 + 100);
    for (const bool aligned : {true, false}) {
        MemoryStream stream(data, 2048, 2048);
        uint8_t* block = static_cast<uint8_t*>(alignedAllocate(data.size() + 1, 2048));
        // The block has one spare byte, so the unaligned case can start at block + 1 and still
        // hold all the data.
        uint8_t* destination = aligned ? block : block + 1;
        EXPECT_EQ(stream.read(destination, 10), 10u);
        // The first read leaves 2,038 buffered bytes. Once they are copied, the destination stands
        // at block + 2048 in the aligned case and at block + 2049 in the other, with two whole
        // buffers and 100 bytes to come. Both ways have to give the same result.
        EXPECT_EQ(stream.read(destination + 10, static_cast<uint32_t>(data.size())), data.size() - 10)
            << "a read past the end delivers what is left";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), data.size()), data);
        // Bytes come back as 0 to 255, so -1 can mark the end without being taken for data.
        EXPECT_EQ(stream.readByte(), -1);
        alignedFree(block);
    }

    // From a used-up buffer, an aligned read of whole buffers bypasses it.
    MemoryStream direct(data, 2048, 2048);
    uint8_t* block = static_cast<uint8_t*>(alignedAllocate(3 * 2048, 2048));
    // Nothing is buffered yet and the destination is aligned, so the 6,144 bytes arrive in one
    // back-end call instead of three refills.
    EXPECT_EQ(direct.read(block, 3 * 2048), 3u * 2048);
    EXPECT_EQ(direct.rawReads, 1);
    EXPECT_EQ(direct.largestRawRead, 3u * 2048);
    // The next byte is the one at 6144: a read past the buffer still moves the stream on, and the
    // buffer holds no stale bytes afterwards.
    EXPECT_EQ(direct.readByte(), static_cast<uint8_t>(data[3 * 2048]));
    alignedFree(block);
}

TEST_F(PStreamTest, PeekLooksWithoutConsumingAndSkipMovesOn)
{
    const std::string data = pattern(5000);
    MemoryStream stream(data, 2048, 16);
    char head[8];
    uint32_t count = 0;
    // The peek comes first on a fresh stream, so it has to fill the buffer itself.
    EXPECT_EQ(stream.peek(head, 8, &count), P_OK);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::string(head, 8), data.substr(0, 8));
    EXPECT_EQ(stream.readByte(), static_cast<uint8_t>(data[0])) << "peek consumed nothing";

    std::vector<char> big(4096);
    // One of the 2,048 buffered bytes is consumed, so 2,047 are left. A peek cannot reach beyond
    // the buffer: it copies what is there, sets the count and reports the shortage.
    EXPECT_EQ(stream.peek(big.data(), 4096, &count), P_INSUFFICIENT_DATA);
    EXPECT_EQ(count, 2047u) << "only what is buffered";
    // A null destination is refused when bytes are asked for, but accepted with a size of 0, where
    // nothing is copied.
    EXPECT_EQ(stream.peek(nullptr, 4, &count), P_NULL_POINTER);
    EXPECT_EQ(stream.peek(nullptr, 0, &count), P_OK);

    // With the byte read before, 4,101 bytes are consumed, so the next one is data[4101].
    EXPECT_TRUE(stream.skip(2047 + 2048 + 5)) << "rest of the buffer, a whole buffer, then 5";
    EXPECT_EQ(stream.readByte(), static_cast<uint8_t>(data[1 + 2047 + 2048 + 5]));
    // Of the 5,000 bytes 898 are left. A skip that finds some bytes succeeds even if it asked for
    // more; one that starts at the end returns false.
    EXPECT_TRUE(stream.skip(100000)) << "a short last buffer ends the skip";
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_FALSE(stream.skip(1)) << "nothing left to skip";
    EXPECT_EQ(stream.peek(head, 1, &count), P_INSUFFICIENT_DATA);
    EXPECT_EQ(count, 0u);
}

TEST_F(PStreamTest, TakeBufferedHandsOverBufferedBytesOnlyWhenAllAreThere)
{
    const std::string data = pattern(3000);
    MemoryStream stream(data, 2048, 16);
    EXPECT_EQ(stream.takeBuffered(4), nullptr) << "nothing is buffered before the first read";
    EXPECT_EQ(stream.readByte(), static_cast<uint8_t>(data[0]));
    const int readsBefore = stream.rawReads;
    // The refused request consumes nothing, which is why the next one starts at data[1].
    EXPECT_EQ(stream.takeBuffered(2048), nullptr) << "2,047 bytes are buffered";
    // The bytes are handed over as a pointer that the caller does not free. They are compared
    // before the stream reads on.
    const uint8_t* taken = stream.takeBuffered(1000);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken), 1000), data.substr(1, 1000));
    EXPECT_EQ(stream.rawReads, readsBefore) << "nothing is read for them";
    EXPECT_EQ(stream.readByte(), static_cast<uint8_t>(data[1001])) << "they are consumed";
    // 1 + 1,000 + 1 + 1,046 = 2,048 empties the buffer exactly, so the next byte has to come from
    // a refill.
    ASSERT_NE(stream.takeBuffered(1046), nullptr) << "the rest of the buffer";
    EXPECT_EQ(stream.readByte(), static_cast<uint8_t>(data[2048])) << "then the stream reads on";
}

TEST_F(PStreamTest, ASmallFileComesInOneReadAndAGrowingFileIsReadOn)
{
    TempDir dir;
    const std::string folder = "file:" + dir.Path();
    dir.Write("small.bin", pattern(10000));
    PFileStream small("small.bin", folder.c_str(), true);
    ASSERT_TRUE(small.isOpen());
    uint8_t head[8];
    uint32_t count = 0;
    // Only 8 bytes are asked for, yet takeBuffered can hand over all 10,000 afterwards only if the
    // peek left the whole file in the buffer.
    ASSERT_EQ(small.peek(head, sizeof head, &count), P_OK);
    const uint8_t* whole = small.takeBuffered(10000);
    ASSERT_NE(whole, nullptr) << "the peek brought the whole file";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole), 10000), pattern(10000));
    small.close();

    // Bytes added after the open are read as well.
    const std::string grown = pattern(12000);
    dir.Write("growing.bin", grown.substr(0, 6000));
    PFileStream growing("growing.bin", folder.c_str(), true);
    ASSERT_TRUE(growing.isOpen());
    // The stream was opened on 6,000 bytes. The second half is appended through a handle of its
    // own, so the size seen at the open may not be taken as the end of the file.
    FILE* appender = std::fopen(dir.File("growing.bin").c_str(), "ab");
    ASSERT_NE(appender, nullptr);
    std::fwrite(grown.data() + 6000, 1, 6000, appender);
    std::fclose(appender);
    std::vector<char> all(13000);
    // The request is larger than the grown file, so the count shows that reading ended at the real
    // end, 12,000, and not at 6,000.
    EXPECT_EQ(growing.read(all.data(), 13000), 12000u);
    EXPECT_EQ(std::string(all.data(), 12000), grown);
    growing.close();

    // A file smaller than the smallest buffer, grown after the open, and
    // grown again after its first read: every byte comes, in order.
    dir.Write("tiny.bin", grown.substr(0, 300));
    PFileStream tiny("tiny.bin", folder.c_str(), true);
    ASSERT_TRUE(tiny.isOpen());
    appender = std::fopen(dir.File("tiny.bin").c_str(), "ab");
    ASSERT_NE(appender, nullptr);
    std::fwrite(grown.data() + 300, 1, 300, appender);
    // The flush puts these 300 bytes into the file while the handle stays open for the second
    // append. The file then holds 600 bytes, of which the next read takes 500.
    std::fflush(appender);
    // Both arguments are evaluated before the string copies anything, so the bytes are in place
    // whichever of them comes first.
    std::string read(all.data(), tiny.read(all.data(), 500));
    EXPECT_EQ(read, grown.substr(0, 500)) << "what the file holds when it is read";
    std::fwrite(grown.data() + 600, 1, 300, appender);
    std::fclose(appender);
    // The last 100 of the first 600 bytes and the 300 appended later are still to come. A result
    // of 0 ends the loop.
    for (uint32_t got = 0; (got = tiny.read(all.data(), 4096)) != 0;)
        read.append(all.data(), got);
    EXPECT_EQ(read, grown.substr(0, 900));
    tiny.close();
}

// A read open brings the file's first bytes with it, up to the largest
// buffer that is a file's own: files of sizes around that and around the
// smallest buffer come whole and in order, read at once, in pieces or past
// a skip, each with its size and the buffer its size asks for.
TEST_F(PStreamTest, FilesAroundTheBytesReadAtTheOpenComeWholeWithTheirSizes)
{
    TempDir dir;
    const std::string folder = "file:" + dir.Path();
    constexpr uint32_t kWhole = uint32_t(PFileStream::kWholeFileBufferLimit);
    // The sizes sit just below, on and above both limits, with the empty file and one far past
    // them.
    for (const uint32_t size : {0u, 1u, 2047u, 2048u, 2049u, 4096u, kWhole - 1, kWhole, kWhole + 1, 70001u}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        dir.Write(name, pattern(size));
        PFileStream whole(name.c_str(), folder.c_str(), true);
        ASSERT_TRUE(whole.isOpen());
        EXPECT_EQ(whole.getFileSize(), size);
        // Within the two limits the buffer is exactly as large as the file, and the reported
        // alignment equals it, so that number need not be a power of two.
        if (size >= PStream::MinimumBufferSize && size <= kWhole) {
            EXPECT_EQ(whole.getBufferSize(), size);
            EXPECT_EQ(whole.getAlignment(), size);
        } else {
            // Outside the limits just the lower bound is checked: an empty or one-byte file still
            // gets a buffer of the minimum size.
            EXPECT_GE(whole.getBufferSize(), PStream::MinimumBufferSize);
        }
        uint32_t got = 0;
        // An empty file also gives a block, with a count of 0, so null can be treated as a failure
        // here.
        char* all = static_cast<char*>(whole.readAll(&got, false));
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(std::string(all, got), pattern(size));
        PMemoryBase::operator delete(all);
        whole.close();

        PFileStream pieces(name.c_str(), folder.c_str(), true);
        std::string read;
        std::vector<char> piece(1000);
        // Pieces of 1,000 bytes do not divide the buffer: with 2,048 bytes the third piece gets
        // the last 48. Reads therefore cross the buffer's edge in the larger files.
        for (uint32_t n = 0; (n = pieces.read(piece.data(), 1000)) != 0;)
            read.append(piece.data(), n);
        EXPECT_EQ(read, pattern(size));
        pieces.close();

        PFileStream skipped(name.c_str(), folder.c_str(), true);
        // The skip is the first call after the open, so it has to count the bytes that the open
        // already read. For sizes 0 and 1 it is a skip of 0, which must succeed even on an empty
        // file.
        const uint32_t skip = size / 3;
        ASSERT_TRUE(skipped.skip(skip));
        read.clear();
        for (uint32_t n = 0; (n = skipped.read(piece.data(), 1000)) != 0;)
            read.append(piece.data(), n);
        EXPECT_EQ(read, pattern(size).substr(skip));
        skipped.close();
    }

    // A file cut after the open: what the open read stands, and the rest
    // of a longer file ends where the file now ends.
    for (const uint32_t size : {3000u, 50000u}) {
        SCOPED_TRACE(size);
        dir.Write("cut.bin", pattern(size));
        PFileStream cut("cut.bin", folder.c_str(), true);
        ASSERT_TRUE(cut.isOpen());
        // The file shrinks to 100 bytes behind the stream's back. The 3,000-byte file still comes
        // whole because the open had read it; of the 50,000-byte file just the first buffer is
        // left to deliver.
        ASSERT_EQ(truncate(dir.File("cut.bin").c_str(), 100), 0);
        uint32_t got = 0;
        char* all = static_cast<char*>(cut.readAll(&got, false));
        ASSERT_NE(all, nullptr);
        // A longer file's buffer is what its open read.
        const uint32_t kept = size < kWhole ? size : cut.getBufferSize();
        EXPECT_EQ(std::string(all, got), pattern(size).substr(0, kept));
        PMemoryBase::operator delete(all);
        cut.close();
    }
}

// A thread reuses the buffer of a stream it is done with: files of every
// size class, opened one after another and two at once, each read their
// own bytes whole into a buffer of the alignment their size asks for.
TEST_F(PStreamTest, StreamsOneAfterAnotherReadTheirOwnBytesInAlignedBuffers)
{
    TempDir dir;
    const std::string folder = "file:" + dir.Path();
    // Size, and the alignment of its buffer: the size itself when it is a
    // power of two, else 16.
    const struct {
        const char* label;
        uint32_t size;
        // This is checked against the address of the buffer, not against what getAlignment
        // reports.
        uint32_t alignment;
    } files[] = {
        {"a first small file", 10000, 16},    {"a smaller one after it", 3000, 16},
        {"a power-of-two size", 4096, 4096},  {"a larger one", 20000, 16},
        {"another power of two", 8192, 8192}, {"the smallest buffer", 2048, 2048},
        {"a small file again", 9999, 16},
    };
    // The seed shifts the start of the pattern: seed 1 begins with 13 and seed 2 with 26. Bytes
    // left in a reused buffer by an earlier file therefore do not pass for the new ones.
    const auto contents = [](uint32_t size, uint32_t seed) {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + seed * 13) % 251);
        return bytes;
    };
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
            SCOPED_TRACE(files[i].label);
            const std::string name = "file" + std::to_string(i) + ".bin";
            // There are seven files, so the first round uses seeds 0 to 6 and the second 7 to 13.
            // The second round writes new contents under the same names, and no seed comes twice.
            const std::string expected = contents(files[i].size, i + round * 7);
            dir.Write(name.c_str(), expected);
            PFileStream stream(name.c_str(), folder.c_str(), true);
            ASSERT_TRUE(stream.isOpen());
            uint8_t head[8];
            uint32_t count = 0;
            ASSERT_EQ(stream.peek(head, sizeof head, &count), P_OK);
            const uint8_t* whole = stream.takeBuffered(files[i].size);
            ASSERT_NE(whole, nullptr) << "the peek brought the whole file";
            // Nothing was consumed since the open, as a peek does not move the stream, so this
            // pointer is the start of the buffer and its address shows the buffer's alignment.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(whole) % files[i].alignment, 0u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole), files[i].size), expected);
            stream.close();
        }
    }

    // Two streams open at once, read in turns, then gone in either order.
    for (const bool firstGoesFirst : {true, false}) {
        dir.Write("one.bin", contents(6000, 1));
        dir.Write("two.bin", contents(7000, 2));
        // Both streams are made with new so that the test can choose which one goes first.
        auto* one = new PFileStream("one.bin", folder.c_str(), true);
        auto* two = new PFileStream("two.bin", folder.c_str(), true);
        std::vector<char> fromOne(6000), fromTwo(7000);
        // The first stream stops half-way while the second reads its whole file. If the two shared
        // a buffer, the second half of the first file would come out wrong.
        ASSERT_EQ(one->read(fromOne.data(), 3000), 3000u);
        ASSERT_EQ(two->read(fromTwo.data(), 7000), 7000u);
        ASSERT_EQ(one->read(fromOne.data() + 3000, 3000), 3000u);
        EXPECT_EQ(std::string(fromOne.data(), 6000), contents(6000, 1));
        EXPECT_EQ(std::string(fromTwo.data(), 7000), contents(7000, 2));
        // Neither stream is closed before, so the destructor alone has to give up the file and the
        // buffer.
        delete (firstGoesFirst ? one : two);
        delete (firstGoesFirst ? two : one);
        // A stream opened after both are gone may get the buffer of either one, and has to read
        // its own file right in both orders.
        PFileStream after("two.bin", folder.c_str(), true);
        std::vector<char> again(7000);
        EXPECT_EQ(after.read(again.data(), 7000), 7000u);
        EXPECT_EQ(std::string(again.data(), 7000), contents(7000, 2));
    }
}

TEST_F(PStreamTest, WritesKeepOrderThroughBufferAndDirectPaths)
{
    const std::string data = pattern(3 * 2048 + 17);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
        MemoryStream stream("", 2048, 2048);
        uint8_t* block = static_cast<uint8_t*>(alignedAllocate(data.size() + 2048, 2048));
        // 100 bytes fit into the 2,048-byte buffer, so the back end sees nothing until more
        // arrives or the stream closes.
        EXPECT_TRUE(stream.write(data.data(), 100));
        EXPECT_TRUE(stream.written.empty()) << "pending until the buffer fills";
        // The next write first tops the buffer up with 1,948 bytes; what
        // follows in the source is then 2,048-aligned (offset 0) or not.
        uint8_t* source = block + 100 + offset;
        std::memcpy(source, data.data() + 100, data.size() - 100);
        EXPECT_TRUE(stream.write(source, static_cast<uint32_t>(data.size() - 100)));
        // After the first full buffer 4,113 bytes remain: two whole buffers and 17 bytes. The
        // close has to bring out those last 17, behind everything written before them.
        EXPECT_TRUE(stream.close());
        EXPECT_EQ(stream.written, data) << "offset " << offset;
        alignedFree(block);
    }
    MemoryStream failing("", 2048, 16);
    failing.failWrites = true;
    // The write succeeds because the bytes merely enter the buffer. The back end's failure shows
    // at the close, so a writer has to check the result of close as well.
    EXPECT_TRUE(failing.write("abc", 3));
    EXPECT_FALSE(failing.close()) << "a failed flush is reported";
}

TEST_F(PStreamTest, ReadAllReturnsTheRestWithAnOptionalTerminator)
{
    const std::string data = pattern(5000);
    MemoryStream stream(data, 2048, 16);
    uint32_t size = 0;
    char* all = static_cast<char*>(stream.readAll(&size, true));
    ASSERT_NE(all, nullptr);
    // The reported size includes the terminator when one is asked for: 5,000 bytes of data give
    // 5,001.
    EXPECT_EQ(size, 5001u);
    EXPECT_EQ(std::string(all, 5000), data);
    EXPECT_EQ(all[5000], '\0');
    PMemoryBase::operator delete(all);

    // A back end that cannot tell its size: the block grows as bytes come,
    // after what an earlier read left in the buffer.
    const std::string large = pattern(200000);
    MemoryStream unsized(large, 2048, 16);
    char first[10];
    ASSERT_EQ(unsized.read(first, 10), 10u);
    // The first read took 10 bytes and left 2,038 in the buffer. These have to come first in the
    // block, followed by what the back end still holds, 199,990 bytes together.
    all = static_cast<char*>(unsized.readAll(&size, false));
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(size, 199990u);
    EXPECT_EQ(std::string(all, size), large.substr(10));
    PMemoryBase::operator delete(all);
    EXPECT_EQ(unsized.read(first, 1), 0u) << "readAll leaves the stream at its end";

    MemoryStream empty("", 2048, 16);
    // An empty stream gives a block of size 0 rather than null, and the caller still has to free
    // it.
    void* nothing = empty.readAll(&size, false);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(size, 0u);
    PMemoryBase::operator delete(nothing);
}

TEST_F(PStreamTest, FileWriterFlushesOnCloseAndCutsTheOldTail)
{
    TempDir dir;
    // The old file is longer than the new contents, so a writer that failed to cut it would leave
    // 4,900 old bytes at its end.
    const std::string path = dir.Write("scene.ZAVZ", pattern(5000));

    PStream* writer = openFile(dir, "scene.ZAVZ", false);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->isOpen());
    EXPECT_EQ(writer->getResult(), P_OK);
    const std::string fresh(100, 'n');
    EXPECT_TRUE(writer->write(fresh.data(), 100));
    // Opening for writing does not empty the file: until the flush it holds its old contents in
    // full.
    EXPECT_EQ(TempDir::Read(path), pattern(5000)) << "the 100 bytes are still pending";
    EXPECT_TRUE(writer->close());
    delete writer;
    EXPECT_EQ(TempDir::Read(path), fresh) << "flushed, and no old bytes after the new end";

    PStream* reader = openFile(dir, "scene.ZAVZ", true);
    ASSERT_NE(reader, nullptr);
    char some[10];
    // The reader stops at 10 of 100 bytes. Were the cut at the close applied to readers too, the
    // file would end there.
    EXPECT_EQ(reader->read(some, 10), 10u);
    EXPECT_TRUE(reader->close());
    delete reader;
    EXPECT_EQ(TempDir::Read(path), fresh) << "closing a reader never cuts the file";
}

TEST_F(PStreamTest, FileWritersLeaveSpecialFilesAloneAndWriteThroughLinks)
{
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        TempDir dir;
        const std::string path = dir.File("shot.bmp");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        // The type is taken before the stream touches the path, so a special file replaced by a
        // plain one is noticed afterwards.
        const unsigned type = qorvtest::FileTypeAt(path);
        const std::string fifo = special.kind == qorvtest::Special::Fifo ? path : path + ".fifo";
        for (bool forReading : {true, false}) {
            SCOPED_TRACE(forReading ? "read" : "write");
            PStream* stream = nullptr;
            // The lambda stores the stream in the outer variable, so the open can be watched for
            // waiting on the fifo and its result still examined here.
            EXPECT_TRUE(qorvtest::ReturnsWithoutWaitingOnFifo(
                fifo, [&] { stream = openFile(dir, "shot.bmp", forReading); }));
            // An open that fails still returns a stream object. The caller has to ask isOpen and
            // delete the stream in either case.
            ASSERT_NE(stream, nullptr);
            EXPECT_FALSE(stream->isOpen());
            if (!forReading) {
                EXPECT_EQ(stream->getResult(), P_WRITE_PROTECTED);
            }
            delete stream;
            EXPECT_EQ(qorvtest::FileTypeAt(path), type) << "not replaced by a plain file";
        }
    }

    TempDir dir;
    const std::string real = dir.Write("pictures/shot.bmp", "old");
    // The writer is given the path of the link, and the bytes have to end up in the file it points
    // to.
    ASSERT_EQ(symlink(real.c_str(), dir.File("shot.bmp").c_str()), 0);
    PStream* writer = openFile(dir, "shot.bmp", false);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->isOpen());
    EXPECT_TRUE(writer->write("new", 3));
    EXPECT_TRUE(writer->close());
    delete writer;
    EXPECT_EQ(qorvtest::FileTypeAt(dir.File("shot.bmp")), unsigned(S_IFLNK)) << "the link stays a link";
    EXPECT_EQ(TempDir::Read(real), "new");
}

TEST_F(PStreamTest, FileStreamsOpenByPathAndReportWhyNot)
{
    TempDir dir;
    dir.Write("data/scene.ZAVZ", pattern(5000));
    const std::string folder = "file:" + dir.File("data");

    PFileStream stream("scene.ZAVZ", folder.c_str(), true);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_STREQ(stream.getName(), "scene.ZAVZ");
    EXPECT_STREQ(stream.getPath(), folder.c_str());
    EXPECT_EQ(stream.getFileSize(), 5000u);
    EXPECT_GE(stream.getBufferSize(), 2048u);
    // 5,000 bytes lie within the range where the buffer takes the size of the file, and the
    // alignment is reported as the same number.
    EXPECT_EQ(stream.getAlignment(), stream.getBufferSize());
    uint32_t size = 0;
    char* all = static_cast<char*>(stream.readAll(&size, true));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(size, 5001u);
    EXPECT_EQ(std::string(all, 5000), pattern(5000));
    EXPECT_EQ(all[5000], '\0');
    PMemoryBase::operator delete(all);
    stream.close();

    // After a read, the rest: what the buffer holds, then the file.
    PFileStream partly("scene.ZAVZ", folder.c_str(), true);
    char head[3000];
    ASSERT_EQ(partly.read(head, sizeof(head)), 3000u);
    all = static_cast<char*>(partly.readAll(&size, false));
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(size, 2000u);
    EXPECT_EQ(std::string(all, size), pattern(5000).substr(3000));
    PMemoryBase::operator delete(all);
    partly.close();

    PFileStream missing("nothing.ZAVZ", folder.c_str(), true);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.getResult(), P_FILE_NOT_FOUND);
    // Writing does not create missing folders: the open fails with the same result as a missing
    // file.
    PFileStream noFolder("x", ("file:" + dir.File("none")).c_str(), false);
    EXPECT_EQ(noFolder.getResult(), P_FILE_NOT_FOUND);

    // Without a name the constructor opens nothing: the result keeps its starting value and the
    // buffer has the minimum size.
    PFileStream unopened(nullptr, nullptr, true);
    EXPECT_EQ(unopened.getResult(), P_ACCESS_DENIED) << "11 until an open succeeds";
    EXPECT_EQ(unopened.getBufferSize(), 2048u);
    // A failed open replaces the earlier result, so getResult tells of the latest attempt.
    EXPECT_FALSE(unopened.open(nullptr, folder.c_str(), true));
    EXPECT_EQ(unopened.getResult(), P_NULL_POINTER);

    // A file that exists but cannot be written. Root writes anything it
    // owns, so there a read-only system file stands in.
    std::string readOnlyFolder = dir.File("data");
    std::string readOnlyName = "locked.bin";
    // Mode bits do not stop root from writing, so a file made read-only with chmod would open and
    // the case would prove nothing.
    if (geteuid() == 0) {
        readOnlyFolder = "/sys/devices/system/cpu";
        readOnlyName = "possible";
    } else {
        dir.Write("data/locked.bin", "keep");
        chmod(dir.File("data/locked.bin").c_str(), 0444);
    }
    PFileStream locked(readOnlyName.c_str(), ("file:" + readOnlyFolder).c_str(), false);
    EXPECT_FALSE(locked.isOpen());
    EXPECT_EQ(locked.getResult(), P_WRITE_PROTECTED);
}

// A file is found whether its folders stand in the path or in the name,
// written with '/' or '\\', and whichever folder was opened in before (a
// thread keeps what it learnt of the last folder); folders of one length
// are told apart by their bytes.
TEST_F(PStreamTest, FileStreamsFindTheirFileWhereverItsFoldersAreWritten)
{
    TempDir dir;
    dir.Write("a/b/scene.ZAVZ", pattern(3000));
    dir.Write("a/c/scene.ZAVZ", pattern(100));
    const std::string a = dir.File("a");
    std::string backslashed = dir.File("a/b");
    // Only the last separator is changed, so the path mixes both kinds: the folders above "a" keep
    // '/', and "b" follows a '\\'.
    backslashed[backslashed.rfind('/')] = '\\';
    // The order matters: the cases switch between a/b and a/c, whose paths have the same length,
    // so a remembered folder that was not compared byte by byte would open the wrong file. The
    // sizes 3000 and 100 tell which file was read.
    const struct {
        const char* name;
        std::string path;
        size_t size;
    } cases[] = {
        {"scene.ZAVZ", "file:" + dir.File("a/b"), 3000},
        {"scene.ZAVZ", "file:" + dir.File("a/c"), 100},
        {"b/scene.ZAVZ", "file:" + a, 3000},
        {"c\\scene.ZAVZ", "file:" + a, 100},
        {"scene.ZAVZ", "file:" + backslashed, 3000},
        {"scene.ZAVZ", "file:" + dir.File("a/c"), 100},
        {"scene.ZAVZ", "file:" + backslashed, 3000},
        {"c/scene.ZAVZ", a, 100},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + " in " + c.path;
        PFileStream stream(c.name, c.path.c_str(), true);
        ASSERT_TRUE(stream.isOpen()) << label;
        // Name and path are reported as the caller wrote them, with folders and backslashes,
        // whatever was done to find the file.
        EXPECT_STREQ(stream.getName(), c.name) << label;
        EXPECT_STREQ(stream.getPath(), c.path.c_str()) << label;
        uint32_t size = 0;
        char* all = static_cast<char*>(stream.readAll(&size, false));
        ASSERT_NE(all, nullptr) << label;
        EXPECT_EQ(std::string(all, size), pattern(c.size)) << label;
        PMemoryBase::operator delete(all);
        stream.close();
    }
}

// A stream's name and path are its own copies, whether they are short
// enough to be kept together inside the stream or longer: they outlive the
// caller's texts and go with the stream. The sizes stand around the room
// kept inside (128 bytes for both texts with their terminators).
TEST_F(PStreamTest, KeepsItsOwnCopiesOfNameAndPathOfEveryLength)
{
    // 63 + 63 letters and two terminators make exactly 128 bytes; 63 + 64 and 1 + 126 make 129,
    // one too many. A name alone fits with 127 letters and not with 128. The flags tell null from
    // empty: without them null is passed and null expected, while {0, 0, true, true} passes two
    // empty texts that must come back as empty texts.
    const struct {
        size_t name;
        size_t path;
        bool hasName;
        bool hasPath;
    } cases[] = {
        {10, 20, true, true},  {63, 63, true, true},  {63, 64, true, true},  {1, 126, true, true},
        {127, 0, true, false}, {128, 0, true, false}, {0, 127, false, true}, {0, 128, false, true},
        {0, 0, false, false},  {0, 0, true, true},    {300, 5, true, true},  {5, 4000, true, true},
    };
    for (const auto& c : cases) {
        std::string name(c.name, 'n');
        std::string path(c.path, 'p');
        // The name uses small letters and the path capitals, so texts swapped or run together in
        // shared storage do not compare equal.
        for (size_t i = 0; i < name.size(); ++i)
            name[i] = char('a' + i % 26);
        for (size_t i = 0; i < path.size(); ++i)
            path[i] = char('A' + i % 26);
        const std::string keptName = name;
        const std::string keptPath = path;
        // A stream named as the case says, the caller's texts then changed.
        struct Named : PStream {
            // The stream is never opened. The overrides below exist because the base needs them,
            // and only the texts are looked at.
            Named(const char* n, const char* p) : PStream(n, p, 2048, nullptr) {}
            uint32_t readRaw(void*, uint32_t) override { return 0; }
            bool skipRaw(uint32_t) override { return false; }
            bool writeRaw(const void*, uint32_t) override { return false; }
            bool closeRaw() override { return true; }
            bool isOpen() const override { return false; }
            bool open(const char*, const char*, bool) override { return false; }
        };
        auto* named = new Named(c.hasName ? name.c_str() : nullptr, c.hasPath ? path.c_str() : nullptr);
        // Overwriting the caller's texts in place shows up a stream that kept their pointers: it
        // would return 'x' letters instead of the saved copies.
        std::fill(name.begin(), name.end(), 'x');
        std::fill(path.begin(), path.end(), 'x');
        const std::string label = std::to_string(c.name) + "+" + std::to_string(c.path);
        if (c.hasName)
            EXPECT_STREQ(named->getName(), keptName.c_str()) << label;
        else
            EXPECT_EQ(named->getName(), nullptr) << label;
        if (c.hasPath)
            EXPECT_STREQ(named->getPath(), keptPath.c_str()) << label;
        else
            EXPECT_EQ(named->getPath(), nullptr) << label;
        delete named;
    }
}

TEST_F(PStreamTest, BuildsFilePathsFromSchemeAndFolder)
{
    // The prefix is dropped and the name joined with '/', even when the folder is written with
    // '\\'. The three slashes after "file:" shrink to one. Without a path the name stands alone,
    // and a path without a prefix is used as it is.
    const struct {
        const char* name;
        const char* path;
        const char* full;
    } cases[] = {
        {"scene.ZAVZ", "file:/data", "/data/scene.ZAVZ"},
        {"scene.ZAVZ", "filn:relative\\data", "relative\\data/scene.ZAVZ"},
        {"scene.ZAVZ", "file:///data", "/data/scene.ZAVZ"},
        {"scene.ZAVZ", nullptr, "scene.ZAVZ"},
        {"scene.ZAVZ", "/plain", "/plain/scene.ZAVZ"},
    };
    for (const auto& c : cases) {
        char full[256];
        buildFileStreamPath(c.name, c.path, full, sizeof full);
        EXPECT_STREQ(full, c.full) << (c.path ? c.path : "(no path)");
    }
    // A path longer than the room is cut and still terminated.
    char cut[8];
    // Eight bytes hold seven characters and the terminator, so "/data/scene.ZAVZ" ends after the
    // 's'.
    buildFileStreamPath("scene.ZAVZ", "file:/data", cut, sizeof cut);
    EXPECT_STREQ(cut, "/data/s");
    // Here the folder alone fills the room, and nothing of the name follows.
    buildFileStreamPath("x", "file:/a/long/folder", cut, sizeof cut);
    EXPECT_STREQ(cut, "/a/long");
    buildFileStreamPath("scene.ZAVZ", nullptr, cut, sizeof cut);
    EXPECT_STREQ(cut, "scene.Z");
}

namespace {

// This outlives the single test steps, so it is set to 0 before each call whose deletions are
// counted.
int s_deletedWrappers = 0;

// A stream that wraps another and counts its deletion.
class WrapperStream : public MemoryStream {
public:
    WrapperStream() : MemoryStream("wrapped", 2048, 16) {}
    ~WrapperStream() override { ++s_deletedWrappers; }
};

// Ignores its arguments and returns a new stream that the receiver has to delete.
PStream* openMemory(const char*, const char*, bool)
{
    return new WrapperStream();
}

// Replaces the opened stream once; the replacement passes unchanged.
PStream* wrapOnce(PStream* stream)
{
    // The check makes the filter settle: its own result is no WrapperStream, so passing it in
    // again changes nothing.
    if (!dynamic_cast<WrapperStream*>(stream))
        return stream;
    // A filter that returns another stream takes over the one it was given and has to delete it.
    delete stream;
    return new MemoryStream("filtered", 2048, 16);
}

// Unlike wrapOnce, this returns null and leaves the stream alone; deleting it is then the
// registry's task.
PStream* refuse(PStream*)
{
    return nullptr;
}

} // namespace

TEST_F(PStreamTest, SchemeRegistryOpensByPrefixAndAppliesFilters)
{
    // The fixture has already registered the schemes, so this is the second time, and the count
    // below must not double.
    registerFileStreamSchemes();
    int fileSchemes = 0;
    for (PStreamScheme* scheme = PStreamScheme::listHead(); scheme; scheme = scheme->getNext())
        if (scheme->getName() && std::strncmp(scheme->getName(), "fil", 3) == 0)
            ++fileSchemes;
    EXPECT_EQ(fileSchemes, 3) << "registering twice lists each scheme once";

    const char* path = "fils:/somewhere";
    // On a match the pointer is moved past the prefix, so the same variable then holds the rest of
    // the path. Without a match it stays where it was.
    PStreamScheme* scheme = stripSchemePrefix(&path);
    ASSERT_NE(scheme, nullptr);
    EXPECT_STREQ(scheme->getName(), "fils");
    EXPECT_STREQ(scheme->getPrefix(), "fils:");
    EXPECT_STREQ(path, "/somewhere");
    const char* unknown = "http:/x";
    EXPECT_EQ(stripSchemePrefix(&unknown), nullptr);
    EXPECT_STREQ(unknown, "http:/x");
    EXPECT_EQ(stripSchemePrefix(nullptr), nullptr);
    EXPECT_EQ(PStream::openByPrefix("a", "http:/x", true), nullptr);

    PStreamScheme memory("mem", &openMemory, nullptr);
    // A scheme without a name or an open function takes part as a filter alone.
    PStreamScheme wrapping(nullptr, nullptr, &wrapOnce);
    PStream::registerScheme(&memory);
    PStream::registerScheme(&wrapping);

    s_deletedWrappers = 0;
    PStream* filtered = PStream::applyFilters("x", "mem:thing", true);
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(dynamic_cast<WrapperStream*>(filtered), nullptr)
        << "the filter's stream replaced the opened one";
    EXPECT_EQ(s_deletedWrappers, 1);
    delete filtered;

    // The same path is opened for writing, so the wrapper comes back as openMemory made it.
    PStream* unfiltered = PStream::applyFilters("x", "mem:thing", false);
    ASSERT_NE(unfiltered, nullptr);
    EXPECT_NE(dynamic_cast<WrapperStream*>(unfiltered), nullptr) << "writers pass no filter";
    delete unfiltered;

    PStreamScheme refusing(nullptr, nullptr, &refuse);
    PStream::registerScheme(&refusing);
    s_deletedWrappers = 0;
    // The open itself succeeds here, but a refusing filter turns the whole call into a failure,
    // and no stream reaches the caller.
    EXPECT_EQ(PStream::applyFilters("x", "mem:thing", true), nullptr);
    EXPECT_EQ(s_deletedWrappers, 1) << "a failing filter deletes the stream";

    // The registry lists these objects themselves, and they live on this test's stack, so they
    // have to leave the list before the test returns.
    PStream::unregisterScheme(&refusing);
    PStream::unregisterScheme(&wrapping);
    PStream::unregisterScheme(&memory);
    for (PStreamScheme* listed = PStreamScheme::listHead(); listed; listed = listed->getNext())
        EXPECT_NE(listed, &memory);
}

// A prefix is found wherever its ':' stands within the longest prefix a
// name gives (a name cut to MaxNameLength letters, then ':'); a path whose
// first ':' stands later, or that has none, names no scheme and is left
// as it is.
TEST_F(PStreamTest, SchemePrefixIsFoundUpToTheLongestName)
{
    // This name has 15 letters, the longest that is kept whole. The next one has 19 and is cut to
    // "pqrstuvwxyzabcd".
    PStreamScheme longest("abcdefghijklmno", &openMemory, nullptr);
    PStreamScheme cut("pqrstuvwxyzabcdefgh", &openMemory, nullptr);
    // The first ':' in "a:b:z" would end the name "a", which no scheme has, so the search has to
    // go on to the second.
    PStreamScheme colonInName("a:b", &openMemory, nullptr);
    PStream::registerScheme(&longest);
    PStream::registerScheme(&cut);
    PStream::registerScheme(&colonInName);
    // A cut scheme is found by its 15 letters and not by the longer name it was made with. Sixteen
    // letters before the ':' match nothing, even if the first 15 are a registered name.
    const struct {
        const char* path;
        const PStreamScheme* scheme;
        const char* rest;
    } kCases[] = {
        {"abcdefghijklmno:/x", &longest, "/x"},
        {"pqrstuvwxyzabcd:y", &cut, "y"},
        {"pqrstuvwxyzabcdefgh:y", nullptr, "pqrstuvwxyzabcdefgh:y"},
        {"a:b:z", &colonInName, "z"},
        {"a:c", nullptr, "a:c"},
        {"abcdefghijklmnop:/x", nullptr, "abcdefghijklmnop:/x"},
        {"/tmp/folder/scene.zavz", nullptr, "/tmp/folder/scene.zavz"},
        {"/a/much/longer/folder/abcdefghijklmno:/x", nullptr, "/a/much/longer/folder/abcdefghijklmno:/x"},
        {":", nullptr, ":"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.path);
        // The call may move this pointer, so it works on a copy and the table keeps the full path.
        const char* path = test.path;
        EXPECT_EQ(stripSchemePrefix(&path), test.scheme);
        EXPECT_STREQ(path, test.rest);
    }
    PStream::unregisterScheme(&colonInName);
    PStream::unregisterScheme(&cut);
    PStream::unregisterScheme(&longest);
}
