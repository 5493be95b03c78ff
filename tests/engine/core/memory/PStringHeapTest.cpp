#include "engine/core/memory/PStringHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using Zaviz::PStringHeap;

namespace {

// Starts each test on a fresh heap of 10,240-byte pages.
class PStringHeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PStringHeap::initialise(10240), 0); }
    void TearDown() override { PStringHeap::terminate(); }

    // After a batch gave every block back: the pages are wholly free,
    // `count` blocks made again (of `size(i)` bytes) are all distinct, and
    // the pages go once those are freed.
    static void expectPagesWholeAndReusable(int count, size_t (*size)(int))
    {
        EXPECT_EQ(PStringHeap::getFreeBytes(), size_t(PStringHeap::getPageCount()) * 10240);
        std::vector<char*> again;
        for (int i = 0; i < count; ++i)
            again.push_back(PStringHeap::allocate(size(i)));
        std::sort(again.begin(), again.end());
        EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
        for (char* text : again)
            PStringHeap::free(text);
        PStringHeap::releaseFreePages();
        EXPECT_EQ(PStringHeap::getPageCount(), 0u);
    }
};

} // namespace

TEST_F(PStringHeapTest, BlockSizesByRequest)
{
    const struct {
        size_t request;
        size_t block;
    } cases[] = {
        {0, 32}, {4, 32}, {31, 32}, {32, 40}, {1000, 1008}, {1023, 1024}, {1024, 0}, {5000, 0},
    };
    for (const auto& row : cases) {
        char* text = PStringHeap::allocate(row.request);
        ASSERT_NE(text, nullptr) << row.request;
        EXPECT_EQ(PStringHeap::getBlockSize(text), row.block) << row.request;
        std::memset(text, 'a', row.request);
        PStringHeap::free(text);
    }
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
}

TEST_F(PStringHeapTest, AdjacentFreesMergeInAnyOrder)
{
    std::array<int, 3> order = {0, 1, 2};
    do {
        std::array<char*, 3> texts;
        for (char*& text : texts)
            text = PStringHeap::allocate(40);
        // Blocks are cut from the tail of the page's free block, downwards.
        EXPECT_EQ(texts[1] + 48, texts[0]);
        EXPECT_EQ(texts[2] + 48, texts[1]);
        for (int index : order)
            PStringHeap::free(texts[index]);
        EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
        EXPECT_EQ(PStringHeap::getFreeBytes(), 10240u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(PStringHeapTest, FreedBlocksAreReusedSplitOrWhole)
{
    // Ten 1,024-byte blocks fill a page exactly.
    std::vector<char*> texts;
    for (int i = 0; i < 10; ++i)
        texts.push_back(PStringHeap::allocate(1023));
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 0u);

    PStringHeap::free(texts[5]);
    // Freeing twice is ignored.
    PStringHeap::free(texts[5]);
    EXPECT_EQ(PStringHeap::getFreeBytes(), 1024u);

    // A small string is cut from the tail of the hole.
    char* small = PStringHeap::allocate(100);
    EXPECT_EQ(small, texts[5] + 1024 - 104);
    EXPECT_EQ(PStringHeap::getFreeBytes(), 1024u - 104u);
    // A hole too small to split after the cut is taken whole.
    char* whole = PStringHeap::allocate(900);
    EXPECT_EQ(whole, texts[5]);
    EXPECT_EQ(PStringHeap::getBlockSize(whole), 1024u - 104u);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 0u);
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);

    PStringHeap::free(small);
    PStringHeap::free(whole);
    for (int i = 0; i < 10; ++i) {
        if (i != 5)
            PStringHeap::free(texts[i]);
    }
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
}

TEST_F(PStringHeapTest, ReleaseFreePagesKeepsPagesWithLiveStrings)
{
    std::vector<char*> texts;
    while (PStringHeap::getPageCount() < 3)
        texts.push_back(PStringHeap::allocate(1000));
    char* survivor = texts.back();
    std::strcpy(survivor, "survivor");
    texts.pop_back();
    for (char* text : texts)
        PStringHeap::free(text);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
    EXPECT_STREQ(survivor, "survivor");
    PStringHeap::free(survivor);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

// Among many pages, those wholly free go and those holding a string stay,
// whether few pages go beside many free blocks that stay (these blocks are
// then taken out one by one) or nearly all go (the free blocks that stay are
// ordered anew): every byte not held by a kept string is free once again and
// handed out once, and the kept strings are untouched.
TEST_F(PStringHeapTest, ReleaseFreePagesAmongManyPagesKeepsWhatStays)
{
    struct Case {
        const char* name;
        int keptPages;
        int keepEvery;
    };
    for (const Case& c : {Case{"few go", 30, 2}, Case{"most go", 1, 10}, Case{"none go", 40, 5}}) {
        SCOPED_TRACE(c.name);
        // 1,000-byte strings fill a page ten at a time, in the order made;
        // each page kept begins with a free block.
        std::vector<char*> texts;
        while (PStringHeap::getPageCount() < 40 || texts.size() % 10 != 0)
            texts.push_back(PStringHeap::allocate(1000));
        ASSERT_EQ(texts.size(), 400u);
        std::vector<char*> kept;
        size_t keptBytes = 0;
        int freed = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (int(i / 10) < c.keptPages && i % size_t(c.keepEvery) == size_t(c.keepEvery) - 1) {
                std::snprintf(texts[i], 1000, "kept%03zu", i);
                kept.push_back(texts[i]);
                keptBytes += PStringHeap::getBlockSize(texts[i]);
            } else {
                PStringHeap::free(texts[i]);
                ++freed;
            }
        }
        PStringHeap::releaseFreePages();
        EXPECT_EQ(PStringHeap::getPageCount(), uint32_t(c.keptPages));
        EXPECT_EQ(PStringHeap::getFreeBytes(), size_t(c.keptPages) * 10240 - keptBytes);
        for (const char* text : kept) {
            char expected[16];
            std::snprintf(expected, sizeof(expected), "kept%03td",
                          std::find(texts.begin(), texts.end(), text) - texts.begin());
            EXPECT_STREQ(text, expected);
        }
        // Nothing else is wholly free: a second release leaves every page.
        PStringHeap::releaseFreePages();
        EXPECT_EQ(PStringHeap::getPageCount(), uint32_t(c.keptPages));

        std::vector<char*> again;
        for (int i = 0; i < freed; ++i)
            again.push_back(PStringHeap::allocate(1000));
        std::vector<char*> all = again;
        all.insert(all.end(), kept.begin(), kept.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
        for (char* text : all)
            PStringHeap::free(text);
        PStringHeap::releaseFreePages();
        EXPECT_EQ(PStringHeap::getPageCount(), 0u);
        EXPECT_EQ(PStringHeap::getFreeBlockCount(), 0u);
    }
}

TEST_F(PStringHeapTest, BatchFreeAndInactiveHeap)
{
    const char* texts[] = {PStringHeap::allocate(10), nullptr, PStringHeap::allocate(2000),
                           PStringHeap::allocate(300)};
    PStringHeap::freeBatch(texts, 4);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);

    PStringHeap::terminate();
    EXPECT_EQ(PStringHeap::allocate(10), nullptr);
    PStringHeap::free(nullptr);
}

TEST_F(PStringHeapTest, BatchOfNeighboursInAnyOrderFreesEachBlockOnce)
{
    // Names made one after the other, freed in a shuffled batch larger than
    // one sorted round, one of them twice and one kept.
    std::vector<char*> texts;
    for (int i = 0; i < 700; ++i) {
        texts.push_back(PStringHeap::allocate(20));
        std::snprintf(texts.back(), 20, "name%03d", i);
    }
    char* survivor = texts[350];
    std::vector<const char*> batch(texts.begin(), texts.end());
    batch.erase(batch.begin() + 350);
    batch.push_back(texts[351]);
    std::reverse(batch.begin(), batch.begin() + 300);
    std::rotate(batch.begin(), batch.begin() + 123, batch.end());
    PStringHeap::freeBatch(batch.data(), uint32_t(batch.size()));

    EXPECT_STREQ(survivor, "name350");
    const size_t pageBytes = size_t(PStringHeap::getPageCount()) * 10240;
    EXPECT_EQ(PStringHeap::getFreeBytes(), pageBytes - PStringHeap::getBlockSize(survivor));
    // Every block freed is handed out once again, and none of them is the
    // one kept.
    std::vector<char*> again;
    for (int i = 0; i < 700; ++i)
        again.push_back(PStringHeap::allocate(20));
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
    EXPECT_EQ(std::find(again.begin(), again.end(), survivor), again.end());
    for (char* text : again)
        PStringHeap::free(text);
    PStringHeap::free(survivor);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

// A batch already in address order, or in reverse order (names taken from
// objects newest first), is kept or turned rather than sorted: every order,
// with a block given twice at either end, frees the same blocks once.
TEST_F(PStringHeapTest, BatchesInOrderReversedOrMixedFreeEachBlockOnce)
{
    enum Order { kRising, kFalling, kFallingTwiceAtEnd, kRisingTwiceAtStart, kMixed };
    for (const Order order : {kRising, kFalling, kFallingTwiceAtEnd, kRisingTwiceAtStart, kMixed}) {
        SCOPED_TRACE(int(order));
        std::vector<char*> texts;
        for (int i = 0; i < 600; ++i)
            texts.push_back(PStringHeap::allocate(12 + i % 30));
        std::vector<const char*> batch(texts.begin(), texts.end());
        std::sort(batch.begin(), batch.end());
        if (order == kFalling || order == kFallingTwiceAtEnd)
            std::reverse(batch.begin(), batch.end());
        if (order == kFallingTwiceAtEnd)
            batch.push_back(batch.back());
        if (order == kRisingTwiceAtStart)
            batch.insert(batch.begin(), batch.front());
        if (order == kMixed)
            std::swap(batch[10], batch[500]);
        PStringHeap::freeBatch(batch.data(), uint32_t(batch.size()));
        expectPagesWholeAndReusable(600, [](int i) { return size_t(12 + i % 30); });
    }
}

// Threads giving back batches at once (a destruction's): each batch holds
// short runs of neighbouring blocks, the blocks between them in the other
// threads' batches, more runs than one lock takes; every block goes back
// once and the pages come out whole.
TEST_F(PStringHeapTest, BatchesFreedOnSeveralThreadsAtOnceGiveEveryBlockBack)
{
    constexpr int kThreads = 4;
    constexpr int kRun = 7;
    std::vector<char*> texts;
    for (int i = 0; i < 6000; ++i) {
        texts.push_back(PStringHeap::allocate(12 + i % 3 * 8));
        ASSERT_NE(texts.back(), nullptr);
    }
    std::vector<std::vector<const char*>> batches(kThreads);
    for (int i = 0; i < int(texts.size()); ++i)
        batches[(i / kRun) % kThreads].push_back(texts[i]);
    std::reverse(batches[1].begin(), batches[1].end());
    std::rotate(batches[2].begin(), batches[2].begin() + 500, batches[2].end());
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            PStringHeap::freeBatch(batches[t].data(), uint32_t(batches[t].size()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    expectPagesWholeAndReusable(6000, [](int i) { return size_t(12 + i % 3 * 8); });
}

// A batch that holds, among blocks still held, a row of blocks given back
// before (given twice by mistake), in every order: the held ones go back,
// the others are not counted again, and the pages come out whole.
TEST_F(PStringHeapTest, BatchWithBlocksFreedBeforeAmongHeldOnesFreesTheHeldOnes)
{
    enum Order { kMade, kReversed, kShuffled };
    for (const Order order : {kMade, kReversed, kShuffled}) {
        SCOPED_TRACE(int(order));
        std::vector<char*> texts;
        for (int i = 0; i < 300; ++i)
            texts.push_back(PStringHeap::allocate(20));
        std::vector<const char*> early(texts.begin() + 100, texts.begin() + 140);
        PStringHeap::freeBatch(early.data(), uint32_t(early.size()));
        // Nulls in the batch are passed over, also where a run is given back
        // block by block.
        std::vector<const char*> batch(texts.begin(), texts.end());
        batch.insert(batch.begin() + 130, nullptr);
        batch.insert(batch.begin(), nullptr);
        if (order == kReversed)
            std::reverse(batch.begin(), batch.end());
        if (order == kShuffled)
            std::rotate(batch.begin(), batch.begin() + 120, batch.end());
        PStringHeap::freeBatch(batch.data(), uint32_t(batch.size()));
        expectPagesWholeAndReusable(300, [](int) { return size_t(20); });
    }
}

TEST_F(PStringHeapTest, ThreadsKeepTheirOwnStrings)
{
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> corrupted(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            std::vector<std::pair<char*, std::string>> mine;
            for (int round = 0; round < 1500; ++round) {
                std::string text = std::to_string(t) + ":" + std::string(size_t(round % 90), char('a' + t));
                char* copy = PStringHeap::allocate(text.size() + 1);
                std::memcpy(copy, text.c_str(), text.size() + 1);
                mine.emplace_back(copy, text);
                if (mine.size() == 16) {
                    for (auto& [stored, original] : mine) {
                        if (original != stored)
                            ++corrupted[t];
                        PStringHeap::free(stored);
                    }
                    mine.clear();
                }
            }
            for (auto& entry : mine)
                PStringHeap::free(entry.first);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(corrupted[t], 0) << "thread " << t;
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

TEST_F(PStringHeapTest, FreedBlockIsHandedOutOnceAfterASecondFree)
{
    char* text = PStringHeap::allocate(40);
    PStringHeap::free(text);
    PStringHeap::free(text);
    char* again = PStringHeap::allocate(40);
    char* other = PStringHeap::allocate(40);
    EXPECT_EQ(again, text);
    EXPECT_NE(other, text);
    // A batch free of a block freed already changes nothing either.
    PStringHeap::free(other);
    const char* batch[] = {other};
    PStringHeap::freeBatch(batch, 1);
    EXPECT_EQ(PStringHeap::allocate(40), other);
    EXPECT_NE(PStringHeap::allocate(40), other);
}

TEST_F(PStringHeapTest, BlocksFreedBeforeARestartAreNotHandedOutAgain)
{
    std::vector<char*> texts;
    for (int i = 0; i < 8; ++i)
        texts.push_back(PStringHeap::allocate(24));
    for (char* text : texts)
        PStringHeap::free(text);
    // The pages of the first heap are gone; its freed blocks must be too.
    PStringHeap::terminate();
    ASSERT_EQ(PStringHeap::initialise(10240), 0);
    for (int i = 0; i < 8; ++i) {
        char* text = PStringHeap::allocate(24);
        ASSERT_NE(text, nullptr);
        std::strcpy(text, "after the restart");
        PStringHeap::free(text);
    }
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
    EXPECT_EQ(PStringHeap::getFreeBytes(), 10240u);
}

namespace {

// Frees its string when the thread's objects are destroyed; made before the
// thread's first string, so destroyed after the heap's state of the thread.
struct FreedAtThreadEnd {
    char* text = nullptr;
    ~FreedAtThreadEnd() { PStringHeap::free(text); }
};

} // namespace

TEST_F(PStringHeapTest, StringsFreedAsAThreadEndsGoBackToThePages)
{
    std::thread thread([] {
        thread_local FreedAtThreadEnd late;
        late.text = PStringHeap::allocate(60);
        char* early = PStringHeap::allocate(60);
        PStringHeap::free(early);
    });
    thread.join();
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

TEST_F(PStringHeapTest, ARunOfShortStringsComesFromOneHoleAndGoesBackInAnyOrder)
{
    // A full page with one 1,024-byte hole: the next 32 strings of 32 bytes
    // fill the hole exactly, cut from its tail downwards; the 33rd needs a
    // new page.
    std::vector<char*> large;
    for (int i = 0; i < 10; ++i)
        large.push_back(PStringHeap::allocate(1023));
    char* hole = large[3];
    large.erase(large.begin() + 3);
    PStringHeap::free(hole);
    // The thread keeps the freed block for its next string of that size
    // until the heap counts its free blocks.
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
    std::vector<char*> texts;
    std::vector<std::string> expected;
    for (int i = 0; i < 32; ++i) {
        char* text = PStringHeap::allocate(20);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, hole + 1024 - 32 * (i + 1)) << i;
        EXPECT_EQ(PStringHeap::getBlockSize(text), 32u) << i;
        expected.push_back("name" + std::to_string(i));
        std::strcpy(text, expected.back().c_str());
        texts.push_back(text);
    }
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
    char* next = PStringHeap::allocate(20);
    EXPECT_EQ(PStringHeap::getPageCount(), 2u);
    PStringHeap::free(next);

    // Freed in a scrambled order, renamed (freed and made again in another
    // size) on the way: the others stay intact and the hole closes again.
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (i * 13 + 5) % order.size();
    for (size_t step = 0; step < order.size(); ++step) {
        const size_t index = order[step];
        PStringHeap::free(texts[index]);
        texts[index] = nullptr;
        if (step % 4 == 0) {
            expected[index] = "renamed" + std::to_string(index);
            texts[index] = PStringHeap::allocate(60);
            std::strcpy(texts[index], expected[index].c_str());
        }
        for (size_t k = 0; k < texts.size(); ++k) {
            if (texts[k]) {
                ASSERT_EQ(std::string(texts[k]), expected[k]) << "after freeing " << index;
            }
        }
    }
    for (char* text : texts)
        PStringHeap::free(text);
    for (char* text : large)
        PStringHeap::free(text);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 2u);
    EXPECT_EQ(PStringHeap::getFreeBytes(), 2u * 10240u);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

// A thread that keeps making short strings of one size soon takes whole
// pages of its own, handing their blocks out side by side in address order;
// every string stays intact, and the pages go back once all are freed.
TEST_F(PStringHeapTest, AThreadMakingManyShortStringsTakesPagesOfItsOwn)
{
    std::vector<char*> texts;
    for (int i = 0; i < 3000; ++i) {
        char* text = PStringHeap::allocate(20);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(PStringHeap::getBlockSize(text), 32u);
        std::snprintf(text, 21, "s%019d", i);
        texts.push_back(text);
    }
    size_t sideBySide = 0;
    for (size_t i = 1; i < texts.size(); ++i)
        sideBySide += texts[i] == texts[i - 1] + 32 ? 1 : 0;
    EXPECT_GT(sideBySide, texts.size() * 9 / 10);
    for (size_t i = 0; i < texts.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "s%019d", int(i));
        ASSERT_STREQ(texts[i], expected) << i;
    }
    EXPECT_GE(PStringHeap::getPageCount(), 10u);
    // The blocks of the thread's pages not handed out yet count as free
    // once the heap counts (and no byte counts twice); strings made after
    // that never share a block with a live one.
    size_t live = 0;
    for (const char* text : texts)
        live += PStringHeap::getBlockSize(text);
    EXPECT_EQ(live + PStringHeap::getFreeBytes(), size_t(PStringHeap::getPageCount()) * 10240);
    for (int i = 0; i < 1000; ++i) {
        char* text = PStringHeap::allocate(20);
        ASSERT_NE(text, nullptr);
        std::snprintf(text, 21, "t%019d", i);
        texts.push_back(text);
    }
    std::vector<char*> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(sorted[i], sorted[i - 1] + PStringHeap::getBlockSize(sorted[i - 1])) << i;
    for (size_t i = 0; i < texts.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), i < 3000 ? "s%019d" : "t%019d",
                      int(i < 3000 ? i : i - 3000));
        ASSERT_STREQ(texts[i], expected) << i;
    }
    for (char* text : texts)
        PStringHeap::free(text);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);

    // A thread that ends with blocks of its pages not handed out gives them
    // back: the pages go once its strings are freed here.
    std::vector<char*> made;
    std::thread maker([&made] {
        for (int i = 0; i < 3000; ++i)
            made.push_back(PStringHeap::allocate(20));
    });
    maker.join();
    EXPECT_GE(PStringHeap::getPageCount(), 10u);
    for (char* text : made)
        PStringHeap::free(text);
    PStringHeap::releaseFreePages();
    EXPECT_EQ(PStringHeap::getPageCount(), 0u);
}

// Strings given back twice in batches, after their blocks merged into one
// free block: the block inside it (its header byte untouched) and the one
// that starts it (its header byte now the free block's own data) are both
// ignored, and the pages stay whole.
TEST_F(PStringHeapTest, BatchFreeTwiceAfterTheBlocksMergedIsIgnored)
{
    std::array<const char*, 3> texts;
    for (const char*& text : texts)
        text = PStringHeap::allocate(40);
    PStringHeap::freeBatch(texts.data(), 3);
    ASSERT_EQ(PStringHeap::getFreeBytes(), 10240u);
    for (const char* text : texts)
        PStringHeap::freeBatch(&text, 1);
    PStringHeap::freeBatch(texts.data(), 3);
    EXPECT_EQ(PStringHeap::getFreeBlockCount(), 1u);
    EXPECT_EQ(PStringHeap::getFreeBytes(), 10240u);
    EXPECT_EQ(PStringHeap::getPageCount(), 1u);
}
