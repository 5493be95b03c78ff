/*
 * Watches the string heap's free byte count to see when a batch gives its strings back: while it
 * holds them, once its scope has ended, and straight after an add when it was given no array.
 */
#include "engine/core/memory/PStringFreeBatch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/memory/PStringHeap.h"

using namespace Zaviz;

namespace {

class PStringFreeBatchTest : public ::testing::Test {
protected:
    // A first string makes the heap's page, so that free bytes can be compared.
    void SetUp() override
    {
        ASSERT_EQ(PStringHeap::initialise(10240), 0);
        m_keeper = make("keeper");
    }
    void TearDown() override
    {
        PStringHeap::free(m_keeper);
        PStringHeap::terminate();
    }

    static const char* make(const char* text)
    {
        char* copy = PStringHeap::allocate(std::strlen(text) + 1);
        std::strcpy(copy, text);
        return copy;
    }

    const char* m_keeper = nullptr;
};

} // namespace

TEST_F(PStringFreeBatchTest, FullBatchIsFreedBeforeTheNextString)
{
    const size_t freeAtStart = PStringHeap::getFreeBytes();
    // Declared outside the inner scope so that the storage outlives the batch using it.
    const char* array[2];
    {
        PStringFreeBatch batch(array, 2);
        batch.add(make("first string"));
        batch.add(make("second string"));
        const size_t whileHeld = PStringHeap::getFreeBytes();
        EXPECT_LT(whileHeld, freeAtStart);
        batch.add(make("third string"));
        EXPECT_GT(PStringHeap::getFreeBytes(), whileHeld - 40) << "the first two went when the third came";
        batch.add(nullptr);
    }
    // The batch is gone by now, so equal counts mean all three strings went back and the null
    // added nothing.
    EXPECT_EQ(PStringHeap::getFreeBytes(), freeAtStart);
}

TEST_F(PStringFreeBatchTest, BatchWithoutArrayFreesAtOnce)
{
    const size_t freeAtStart = PStringHeap::getFreeBytes();
    PStringFreeBatch batch(nullptr, 16);
    batch.add(make("at once"));
    // Read while the batch is still alive, so its destructor cannot be what gave the string back.
    EXPECT_EQ(PStringHeap::getFreeBytes(), freeAtStart);
}
