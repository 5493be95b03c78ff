/*
 * Owns both pools behind one pointer and keeps, beside each element, a flag that tells whether it
 * is handed out. Taking sets the flag and resets the element; giving back accepts only an address
 * inside the pool whose flag is set, so a null, an adopted group or a second return is ignored.
 * The generation rises with each creation and destruction, which lets a group that outlives the
 * pools know that its slot pointers are stale.
 */
#include "game/common/guide/CGuidePools.h"

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdLog.h"
#include "game/common/guide/CGuideGroup.h"

namespace CGuidePools {
namespace {

struct Pools {
    KdAllocationPool<CGuideGroupParam> groups{kGroupCount, "GuideGroupParamPool"};
    KdAllocationPool<CGuideSlotParam> slots{kSlotCount, "GuideSlotParam"};
    bool groupInUse[kGroupCount] = {};
    bool slotInUse[kSlotCount] = {};
};

Pools* g_pools = nullptr;
uint32_t g_generation = 0;

// The element's index in its pool, -1 when it is none of them.
template <class T> int32_t IndexIn(KdAllocationPool<T>& pool, const T* element)
{
    // The test is on addresses, so the pool's elements have to lie in one contiguous array. With a
    // capacity of 64, first + 3 gives 3 and first + 64 gives -1.
    const T* first = pool.GetElement(0);
    if (!element || !first || element < first || element >= first + pool.GetCapacity())
        return -1;
    return int32_t(element - first);
}

} // namespace

void Create()
{
    if (g_pools)
        return;
    g_pools = new Pools();
    ++g_generation;
}

void Destroy()
{
    Pools* pools = g_pools;
    // Cleared first: the groups' destructors then leave their layouts and
    // forget their slots without giving anything back.
    g_pools = nullptr;
    // From the start, Create makes it 1, this 2 and the next Create 3, so slots taken under 1 stay
    // stale even if new pools land at the same address. It rises before the delete because the
    // group destructors run inside it.
    ++g_generation;
    delete pools;
}

bool AreCreated()
{
    return g_pools != nullptr;
}

uint32_t GetGeneration()
{
    return g_generation;
}

CGuideGroupParam* TakeGroup(const char* operation)
{
    if (!g_pools) {
        KdLog::Printf("%s: the guide pools are not created", operation);
        return nullptr;
    }
    CGuideGroupParam* group = g_pools->groups.IsExhausted() ? nullptr : g_pools->groups.Allocate();
    if (!group) {
        KdLog::Printf("%s: all %d guide groups are in use", operation, kGroupCount);
        return nullptr;
    }
    g_pools->groupInUse[IndexIn(g_pools->groups, group)] = true;
    group->Reset();
    return group;
}

void GiveGroup(CGuideGroupParam* group)
{
    if (!g_pools)
        return;
    const int32_t index = IndexIn(g_pools->groups, group);
    if (index < 0 || !g_pools->groupInUse[index])
        return;
    // Gives the group's slots back, so it runs while the element is still taken; after Free it is
    // the pool's to hand out again.
    group->Reset();
    g_pools->groupInUse[index] = false;
    g_pools->groups.Free(group);
}

bool IsPoolGroup(const CGuideGroupParam* group)
{
    return g_pools && IndexIn(g_pools->groups, group) >= 0;
}

bool IsGroupInUse(const CGuideGroupParam* group)
{
    if (!g_pools)
        return false;
    const int32_t index = IndexIn(g_pools->groups, group);
    return index >= 0 && g_pools->groupInUse[index];
}

CGuideSlotParam* TakeSlot(const char* operation)
{
    if (!g_pools) {
        KdLog::Printf("%s: the guide pools are not created", operation);
        return nullptr;
    }
    CGuideSlotParam* slot = g_pools->slots.IsExhausted() ? nullptr : g_pools->slots.Allocate();
    if (!slot) {
        KdLog::Printf("%s: all %d guide slots are in use", operation, kSlotCount);
        return nullptr;
    }
    g_pools->slotInUse[IndexIn(g_pools->slots, slot)] = true;
    slot->Reset();
    return slot;
}

void GiveSlot(CGuideSlotParam* slot)
{
    if (!g_pools)
        return;
    const int32_t index = IndexIn(g_pools->slots, slot);
    if (index < 0 || !g_pools->slotInUse[index])
        return;
    // A slot holds no other pool element, so it goes back without a Reset; TakeSlot clears what is
    // left in it.
    g_pools->slotInUse[index] = false;
    g_pools->slots.Free(slot);
}

int32_t GetGroupUsedCount()
{
    int32_t count = 0;
    if (g_pools)
        for (bool used : g_pools->groupInUse)
            count += used;
    return count;
}

int32_t GetSlotUsedCount()
{
    int32_t count = 0;
    if (g_pools)
        for (bool used : g_pools->slotInUse)
            count += used;
    return count;
}

} // namespace CGuidePools
