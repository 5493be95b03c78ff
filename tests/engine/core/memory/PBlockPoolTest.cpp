#include "engine/core/memory/PBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

using Zaviz::PBlockPool;

TEST(PBlockPool, HandsOutAChunkInAddressOrderAndGrowsWhenEmpty)
{
    PBlockPool pool(12, 4, "TestPool");
    const uint32_t stride = pool.getElementSize();
    EXPECT_GE(stride, 12u);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(static_cast<uint8_t*>(pool.allocate()));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(blocks[i], blocks[0] + i * stride);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0]) % 16, 0u);
    EXPECT_EQ(pool.getChunkCount(), 1u);
    blocks.push_back(static_cast<uint8_t*>(pool.allocate()));
    EXPECT_EQ(pool.getChunkCount(), 2u);

    // A freed block is the next one handed out.
    pool.free(blocks[2]);
    EXPECT_EQ(pool.allocate(), blocks[2]);
}

TEST(PBlockPool, CompactFreesOnlyWhollyFreeChunks)
{
    PBlockPool pool(32, 4, "TestPool");
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i)
        blocks.push_back(pool.allocate());
    ASSERT_EQ(pool.getChunkCount(), 3u);

    // Keep one block of the second chunk.
    void* kept = blocks[5];
    for (void* block : blocks) {
        if (block != kept)
            pool.free(block);
    }
    pool.compact();
    EXPECT_EQ(pool.getChunkCount(), 1u);
    // The kept chunk's three free blocks are handed out before it grows.
    std::set<void*> reused;
    for (int i = 0; i < 3; ++i)
        reused.insert(pool.allocate());
    EXPECT_EQ(pool.getChunkCount(), 1u);
    EXPECT_EQ(reused, (std::set<void*>{blocks[4], blocks[6], blocks[7]}));

    for (void* block : reused)
        pool.free(block);
    pool.free(kept);
    pool.compact();
    EXPECT_EQ(pool.getChunkCount(), 0u);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.getChunkCount(), 1u);
}

TEST(PBlockPool, AReservedChunkComesBeforeWaitingBlocksAndCompactsWhenUnused)
{
    PBlockPool pool(32, 4, "TestPool");
    const uint32_t stride = pool.getElementSize();
    // Two blocks of the first chunk handed out, one given back: the pool
    // holds a freed block and two never handed out.
    uint8_t* first = static_cast<uint8_t*>(pool.allocate());
    uint8_t* second = static_cast<uint8_t*>(pool.allocate());
    EXPECT_EQ(second, first + stride);
    pool.free(first);

    // A chunk reserved now is handed out first, in address order, then the
    // freed block, then the rest of the first chunk.
    ASSERT_TRUE(pool.grow(2));
    uint8_t* reserved = static_cast<uint8_t*>(pool.allocate());
    EXPECT_EQ(pool.allocate(), reserved + stride);
    EXPECT_EQ(pool.allocate(), first);
    EXPECT_EQ(pool.allocate(), first + 2 * stride);
    EXPECT_EQ(pool.allocate(), first + 3 * stride);
    EXPECT_EQ(pool.getChunkCount(), 2u);

    // A large reservation that was never used is wholly free.
    PBlockPool reserving(32, 4, "TestPool");
    ASSERT_TRUE(reserving.grow(100000));
    void* used = reserving.allocate();
    ASSERT_NE(used, nullptr);
    reserving.compact();
    EXPECT_EQ(reserving.getChunkCount(), 1u) << "one block is in use";
    reserving.free(used);
    reserving.compact();
    EXPECT_EQ(reserving.getChunkCount(), 0u);
}

TEST(PBlockPool, ReservationsOverWaitingBlocksKeepTheOrderOfEveryBlock)
{
    PBlockPool pool(32, 4, "TestPool");
    const uint32_t stride = pool.getElementSize();
    uint8_t* first = static_cast<uint8_t*>(pool.allocate());
    pool.free(first);
    // Waiting: the freed block, then the three uncarved ones.
    ASSERT_TRUE(pool.grow(3));
    uint8_t* reserved = static_cast<uint8_t*>(pool.allocate());
    // A block freed while the reservation is being used comes back first.
    pool.free(reserved);
    EXPECT_EQ(pool.allocate(), reserved);
    EXPECT_EQ(pool.allocate(), reserved + stride);
    uint8_t* freed = static_cast<uint8_t*>(pool.allocate());
    EXPECT_EQ(freed, reserved + 2 * stride);
    pool.free(freed);
    // A second reservation goes in front of all of them: the block just
    // freed, then the first chunk's blocks in their order.
    ASSERT_TRUE(pool.grow(1));
    uint8_t* second = static_cast<uint8_t*>(pool.allocate());
    EXPECT_NE(second, nullptr);
    const std::vector<uint8_t*> expected{freed, first, first + stride, first + 2 * stride,
                                         first + 3 * stride};
    std::vector<uint8_t*> handedOut;
    for (size_t i = 0; i < expected.size(); ++i)
        handedOut.push_back(static_cast<uint8_t*>(pool.allocate()));
    EXPECT_EQ(handedOut, expected);
    EXPECT_EQ(pool.getChunkCount(), 3u);
    // Only now does it grow again.
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.getChunkCount(), 4u);

    // Compaction sees the waiting and uncarved blocks as free.
    PBlockPool compacting(32, 4, "TestPool");
    void* kept = compacting.allocate();
    void* dropped = compacting.allocate();
    compacting.free(dropped);
    ASSERT_TRUE(compacting.grow(8));
    void* fromReserve = compacting.allocate();
    compacting.compact();
    EXPECT_EQ(compacting.getChunkCount(), 2u);
    compacting.free(fromReserve);
    compacting.compact();
    EXPECT_EQ(compacting.getChunkCount(), 1u) << "the reservation is wholly free";
    std::set<void*> reused;
    for (int i = 0; i < 3; ++i)
        reused.insert(compacting.allocate());
    EXPECT_EQ(reused.count(kept), 0u);
    EXPECT_EQ(reused.count(dropped), 1u);
    EXPECT_EQ(compacting.getChunkCount(), 1u);
}

TEST(PBlockPool, PoolAllocateKeepsThePoolInTheHeader)
{
    PBlockPool pool(64 + Zaviz::kPoolHeaderSize, 8, "Objects");
    void* object = Zaviz::poolAllocate(64, &pool);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    void* blockStart = static_cast<uint8_t*>(object) - Zaviz::kPoolHeaderSize;
    EXPECT_EQ(*static_cast<PBlockPool**>(blockStart), &pool);
    Zaviz::poolFreeObject(object);
    EXPECT_EQ(pool.allocate(), blockStart);

    void* heapObject = Zaviz::poolAllocate(100, nullptr);
    ASSERT_NE(heapObject, nullptr);
    EXPECT_EQ(*reinterpret_cast<PBlockPool**>(static_cast<uint8_t*>(heapObject) - Zaviz::kPoolHeaderSize),
              nullptr);
    Zaviz::poolFreeObject(heapObject);
    Zaviz::poolFreeObject(nullptr);
}

TEST(PBlockPool, DestroyAndFreeDeletesThePoolOnRequest)
{
    PBlockPool* pool = new PBlockPool(16, 4, "Heap");
    pool->allocate();
    pool->destroyAndFree(0);
    EXPECT_EQ(pool->getChunkCount(), 0u);
    pool->destroyAndFree(1);
}

TEST(PBlockPoolLocked, ThreadsNeverShareABlock)
{
    Zaviz::PBlockPoolLocked pool(16, 32, "Shared");
    // Reached through a plain pool pointer, as poolAllocate does.
    PBlockPool* shared = &pool;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([shared, t, &failures] {
            std::vector<uint64_t*> mine;
            for (int round = 0; round < kRounds; ++round) {
                uint64_t* block = static_cast<uint64_t*>(shared->allocate());
                block[1] = uint64_t(t) << 32 | uint64_t(round);
                mine.push_back(block);
                if (mine.size() == 8) {
                    for (size_t i = 0; i < mine.size(); ++i) {
                        if (mine[i][1] >> 32 != uint64_t(t))
                            ++failures[t];
                        shared->free(mine[i]);
                    }
                    mine.clear();
                }
            }
            for (uint64_t* block : mine)
                shared->free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    pool.compact();
    EXPECT_EQ(pool.getChunkCount(), 0u);
}

// Room lent from a reservation is handed out by the borrower first and never
// by the lender, which goes on after it; neither frees the other's memory.
TEST(PBlockPool, LentRoomIsHandedOutByTheBorrowerOnly)
{
    PBlockPool lender(48, 4, "Lender");
    const uint32_t stride = lender.getElementSize();
    EXPECT_EQ(lender.lendRun(1), nullptr) << "nothing reserved yet";
    ASSERT_TRUE(lender.grow(10, false));
    uint8_t* lent = lender.lendRun(6);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lender.lendRun(5), nullptr) << "only four are left";
    EXPECT_EQ(lender.allocate(), lent + 6 * stride);

    PBlockPool borrower(48, 4, "Borrower");
    ASSERT_TRUE(borrower.borrowRun(lent, 6));
    EXPECT_FALSE(borrower.borrowRun(lent, 6)) << "a pool borrows before it hands out";
    std::vector<uint8_t*> handedOut;
    for (int i = 0; i < 7; ++i)
        handedOut.push_back(static_cast<uint8_t*>(borrower.allocate()));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(handedOut[i], lent + i * stride);
    EXPECT_EQ(borrower.getChunkCount(), 1u) << "the seventh came from a chunk of its own";
    borrower.free(handedOut[3]);
    EXPECT_EQ(borrower.allocate(), handedOut[3]);
    borrower.compact();
    EXPECT_EQ(borrower.getChunkCount(), 1u);
}

// A pool of one chunk keeps that chunk's record in itself; the records move
// to the heap with the second chunk and back to the pool once every chunk
// is gone. Pools of one and of several chunks adopted by pools of none, one
// and several keep every block, hand out none twice and free each chunk
// once (the memory checks of the test build see any record freed wrongly).
TEST(PBlockPool, ChunkRecordsOfOneAndOfManyChunksGrowAdoptAndRelease)
{
    const struct {
        uint32_t adopterChunks;
        uint32_t adoptedChunks;
    } kCases[] = {{0, 1}, {1, 1}, {1, 5}, {5, 1}, {3, 3}, {0, 6}};
    for (const auto& test : kCases) {
        SCOPED_TRACE(testing::Message() << test.adopterChunks << " adopt " << test.adoptedChunks);
        PBlockPool adopter(24, 2, "Adopter");
        PBlockPool adopted(24, 2, "Adopted");
        std::set<void*> taken;
        const auto fill = [&taken](PBlockPool& pool, uint32_t chunks) {
            for (uint32_t i = 0; i < chunks * 2; ++i)
                EXPECT_TRUE(taken.insert(pool.allocate()).second);
            EXPECT_EQ(pool.getChunkCount(), chunks);
        };
        fill(adopter, test.adopterChunks);
        fill(adopted, test.adoptedChunks);
        ASSERT_TRUE(adopter.prepareToAdopt(adopted));
        adopter.adoptChunks(adopted);
        EXPECT_EQ(adopter.getChunkCount(), test.adopterChunks + test.adoptedChunks);
        EXPECT_EQ(adopted.getChunkCount(), 0u);
        // Both pools go on handing out blocks of their own.
        EXPECT_TRUE(taken.insert(adopter.allocate()).second);
        void* own = adopted.allocate();
        EXPECT_TRUE(taken.insert(own).second);
        EXPECT_EQ(adopted.getChunkCount(), 1u);
        taken.erase(own);
        // Every block of the adopter back: compaction frees every chunk, and
        // the pool grows again from its own record.
        for (void* block : taken)
            adopter.free(block);
        adopter.compact();
        EXPECT_EQ(adopter.getChunkCount(), 0u);
        taken.clear();
        fill(adopter, 3);
        adopted.free(own);
        adopted.compact();
        EXPECT_EQ(adopted.getChunkCount(), 0u);
    }
}

// Pools made and dropped one after another, of shapes that share a chunk's
// bytes or not, some made on one thread and dropped on another: every live
// block is whole and apart from every other live block (asan sees a chunk
// handed out smaller than asked), and chunks kept by an ended thread are
// freed with it (the leak check sees them).
TEST(PBlockPool, ChunksOfDroppedPoolsServeLaterPoolsWhole)
{
    struct Shape {
        uint32_t elementSize;
        uint32_t perChunk;
    };
    // Chunks of 64, 384, 768, 1024, 1536, 16384 and 65536 bytes.
    const Shape shapes[] = {{24, 2}, {48, 8}, {48, 16}, {16, 64}, {32, 48}, {1024, 16}, {4096, 16}};
    const size_t shapeCount = std::size(shapes);
    struct Live {
        PBlockPool* pool;
        std::vector<uint8_t*> blocks;
        uint8_t mark;
    };
    const auto fill = [](PBlockPool* pool, uint32_t count, uint8_t mark) {
        Live live{pool, {}, mark};
        for (uint32_t i = 0; i < count; ++i) {
            auto* block = static_cast<uint8_t*>(pool->allocate());
            if (!block)
                break;
            std::memset(block, mark, pool->getElementSize());
            live.blocks.push_back(block);
        }
        return live;
    };
    const auto whole = [](const Live& live) {
        for (uint8_t* block : live.blocks) {
            for (uint32_t i = 0; i < live.pool->getElementSize(); ++i) {
                if (block[i] != live.mark)
                    return false;
            }
        }
        return true;
    };
    // Dropped on another thread, which then makes pools of every shape
    // twice over and ends.
    std::vector<PBlockPool*> handed;
    for (const Shape& shape : shapes)
        handed.push_back(new PBlockPool(shape.elementSize, shape.perChunk, "Handed"));
    for (size_t i = 0; i < handed.size(); ++i)
        fill(handed[i], 2 * shapes[i].perChunk, 0x11);
    std::vector<bool> intact;
    std::thread worker([&] {
        for (PBlockPool* pool : handed)
            delete pool;
        // Made smallest first then biggest first, dropped the other way
        // round: the chunks kept last are now the smallest, now the biggest.
        for (int round = 0; round < 4; ++round) {
            std::vector<Live> lives;
            uint8_t mark = uint8_t(0x20 + round * 16);
            for (size_t s = 0; s < shapeCount; ++s) {
                const Shape& shape = shapes[round % 2 ? shapeCount - 1 - s : s];
                for (int twin = 0; twin < 2; ++twin) {
                    auto* pool = new PBlockPool(shape.elementSize, shape.perChunk, "Worker");
                    lives.push_back(fill(pool, shape.perChunk * 2 + 1, mark++));
                }
            }
            std::set<uint8_t*> seen;
            bool apart = true;
            for (const Live& live : lives) {
                intact.push_back(whole(live));
                for (uint8_t* block : live.blocks)
                    apart = apart && seen.insert(block).second;
            }
            intact.push_back(apart);
            for (size_t i = lives.size(); i-- > 0;)
                delete lives[i].pool;
        }
    });
    worker.join();
    ASSERT_EQ(intact.size(), 4 * (2 * shapeCount + 1));
    for (size_t i = 0; i < intact.size(); ++i)
        EXPECT_TRUE(intact[i]) << "check " << i;
}
