#include "framework/core/KdRandom.h"

#include "framework/core/KdBootManager.h"

#include <atomic>
#include <ctime>

namespace {

// A 32-bit linear congruential generator; its bits 16 to 30 are the result,
// the well-mixed high bits of the state.
std::atomic<uint32_t> s_state{1};

uint32_t Step(uint32_t state)
{
    return state * 214013u + 2531011u;
}

} // namespace

uint32_t SeedRandom()
{
    int32_t setting = 0;
    const uint32_t seed =
        KdBootManager::GetInt("RandomSeed", setting) ? static_cast<uint32_t>(setting) : GetTimeSeconds();
    SeedRandom(seed);
    return seed;
}

void SeedRandom(uint32_t seed)
{
    s_state.store(seed, std::memory_order_relaxed);
}

int32_t RandomInt()
{
    uint32_t state = s_state.load(std::memory_order_relaxed);
    uint32_t next = Step(state);
    while (!s_state.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = Step(state);
    return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

uint32_t GetTimeSeconds()
{
    return static_cast<uint32_t>(std::time(nullptr));
}
