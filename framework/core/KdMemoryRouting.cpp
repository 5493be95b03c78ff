// The program's global allocation operators: every allocation goes to the
// memory manager singleton. When none is registered, the engine-bound manager
// is made (once) and registered. That manager is never destroyed, so blocks
// freed by exit-time destructors still go back to the heap.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/core/KdMemoryManager.h"

namespace {

// Asks for the singleton at each allocation, so the manager in use can change during a run. Blocks
// carry no mark of their maker: a replacement manager must be able to free what the one before it
// handed out.
KdMemoryManager* CurrentManager()
{
    KdMemoryManager* manager = KdMemoryManager::GetInstance();
    if (manager)
        return manager;
    // Constructing the manager (again, after a replacement manager went
    // away) registers it as the singleton.
    alignas(KdMemoryManagerZaviz) static unsigned char storage[sizeof(KdMemoryManagerZaviz)];
    // Placement new into static storage takes no heap memory. An ordinary new would call the
    // operator below and come back here with still no manager registered.
    KdMemoryManagerZaviz* engineManager = ::new (static_cast<void*>(storage)) KdMemoryManagerZaviz();
    return engineManager;
}

[[noreturn]] void OutOfMemory(std::size_t size)
{
    // Formats straight to stderr; building a std::string here could call operator new again and
    // return to this function.
    std::fprintf(stderr, "KdMemoryManager::Alloc: out of memory allocating %zu bytes\n", size);
    std::abort();
}

// Never returns null: a failed allocation ends the program instead of throwing std::bad_alloc.
void* Allocate(std::size_t size)
{
    void* block = CurrentManager()->Alloc(size);
    if (!block)
        OutOfMemory(size);
    return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    // The final 0 fills the spare word of AllocAligned.
    void* block = CurrentManager()->AllocAligned(size, static_cast<uint32_t>(alignment), 0);
    if (!block)
        OutOfMemory(size);
    return block;
}

void Release(void* block)
{
    // Uses GetInstance, not CurrentManager, so a release never creates a manager. With none
    // registered the block is left alone, and a null block is ignored as delete requires.
    KdMemoryManager* manager = KdMemoryManager::GetInstance();
    if (manager && block)
        manager->Free(block);
}

void ReleaseAligned(void* block, std::align_val_t alignment)
{
    KdMemoryManager* manager = KdMemoryManager::GetInstance();
    if (manager && block)
        manager->FreeAligned(block, static_cast<uint32_t>(alignment), 0);
}

} // namespace

// The new and delete forms must be replaced together: a block from the manager that reached the
// library's own delete would go to the wrong heap.
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}

void operator delete(void* block) noexcept
{
    Release(block);
}
void operator delete[](void* block) noexcept
{
    Release(block);
}
// The size the compiler supplies is dropped, since Free takes the block alone.
void operator delete(void* block, std::size_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    Release(block);
}
// The nothrow deletes are called by the language when a constructor throws inside a nothrow new
// expression.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
// The compiler picks the aligned forms for types aligned beyond the default of operator new, so
// these blocks came from AllocateAligned.
void operator delete(void* block, std::align_val_t alignment) noexcept
{
    ReleaseAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    ReleaseAligned(block, alignment);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept
{
    ReleaseAligned(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept
{
    ReleaseAligned(block, alignment);
}
