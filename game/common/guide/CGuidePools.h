// The pools of guide descriptions: 64 groups ("GuideGroupParamPool") and 64
// slots ("GuideSlotParam"), shared by every layout. They live from the boot's
// "CGuidePools" entry to the application's shutdown. Taking an element runs
// its Reset; an empty pool refuses with a log line.
#pragma once

#include <cstdint>

class CGuideGroupParam;
class CGuideSlotParam;

namespace CGuidePools {

constexpr int32_t kGroupCount = 64;
constexpr int32_t kSlotCount = 64;

// A second Create keeps the pools there are.
void Create();
// Groups still held by layouts leave them; slots still held by groups are
// forgotten by them (see GetGeneration).
void Destroy();
bool AreCreated();
// Counts the creations: a description remembers the generation it took its
// elements under and never touches them once it has changed.
uint32_t GetGeneration();

// Null (logged, naming the operation) when the pools are not created or empty.
CGuideGroupParam* TakeGroup(const char* operation);
// A group of the pools in use goes back; anything else is ignored.
void GiveGroup(CGuideGroupParam* group);
// Whether the group is an element of the pools, in use or not.
bool IsPoolGroup(const CGuideGroupParam* group);
bool IsGroupInUse(const CGuideGroupParam* group);
CGuideSlotParam* TakeSlot(const char* operation);
void GiveSlot(CGuideSlotParam* slot);

// Elements in use; 0 without pools.
int32_t GetGroupUsedCount();
int32_t GetSlotUsedCount();

} // namespace CGuidePools
