// Runs on the program's own global allocation operators.
#include "framework/core/KdMemoryManager.h"
#include "framework/core/KdString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Counts what goes through it; its blocks come from the C library.
class CountingManager : public KdMemoryManager {
public:
    void* Alloc(std::size_t size) override
    {
        ++allocations;
        lastSize = size;
        void* block = nullptr;
        return posix_memalign(&block, 16, size ? size : 1) == 0 ? block : nullptr;
    }
    void Free(void* block) override
    {
        ++frees;
        ++s_freesByAny;
        std::free(block);
    }
    int allocations = 0;
    int frees = 0;
    std::size_t lastSize = 0;
    // Frees by every counting manager, readable once the manager is gone.
    static inline int s_freesByAny = 0;
};

// Out of line, so that the compiler does not treat the block as freed here.
__attribute__((noinline)) void DeleteThroughOperator(void* block)
{
    ::operator delete(block);
}

} // namespace

TEST(KdMemoryRouting, EveryBlockIsSixteenByteAligned)
{
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t size : {1u, 3u, 8u, 17u, 100u, 4097u})
        blocks.emplace_back(new char[size]);
    for (const auto& block : blocks)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 16, 0u);
    ASSERT_NE(KdMemoryManager::GetInstance(), nullptr);
}

TEST(KdMemoryRouting, OverAlignedTypesGetTheirAlignment)
{
    struct alignas(64) Wide {
        char bytes[64];
    };
    std::unique_ptr<Wide> wide(new Wide);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
}

TEST(KdMemoryRouting, AllocationsGoToTheRegisteredManager)
{
    KdMemoryManager* engineManager = KdMemoryManager::GetInstance();
    ASSERT_NE(engineManager, nullptr);
    // Installing a manager by hand overwrites the singleton; nothing in this
    // scope may allocate through the library behind our back, so only
    // operations on KdString run while it is registered.
    auto* counting = static_cast<CountingManager*>(std::malloc(sizeof(CountingManager)));
    new (counting) CountingManager();
    EXPECT_EQ(KdMemoryManager::GetInstance(), counting);

    int literalAllocations = -1;
    int appendAllocations = -1;
    std::size_t appendSize = 0;
    int freesAfterScope = -1;
    {
        KdString literal("abc");
        literalAllocations = counting->allocations;
        literal.Append("def");
        appendAllocations = counting->allocations;
        appendSize = counting->lastSize;
    }
    freesAfterScope = counting->frees;

    // With no manager registered, a delete does nothing.
    void* block = counting->Alloc(32);
    const int freesBefore = CountingManager::s_freesByAny;
    counting->~CountingManager();
    EXPECT_EQ(KdMemoryManager::GetInstance(), nullptr);
    DeleteThroughOperator(block);
    DeleteThroughOperator(nullptr);
    EXPECT_EQ(CountingManager::s_freesByAny, freesBefore);
    std::free(block);

    EXPECT_EQ(literalAllocations, 0);
    EXPECT_EQ(appendAllocations, 1);
    EXPECT_EQ(appendSize, 16u);
    EXPECT_EQ(freesAfterScope, 1);
    std::free(counting);

    // The next allocation brings the engine-bound manager back.
    std::unique_ptr<int> again(new int(5));
    EXPECT_EQ(KdMemoryManager::GetInstance(), engineManager);
}
