#include "framework/script/KdLSRandom.h"

#include <atomic>

namespace KdLSRandom {

namespace {

// A 32-bit linear congruential generator; bits 16 to 30 of the state, its
// well-mixed high bits, are the result.
std::atomic<uint32_t> s_state{1};

uint32_t Advance(uint32_t state)
{
    return state * 214013u + 2531011u;
}

} // namespace

void Seed(uint32_t seed)
{
    s_state.store(seed, std::memory_order_relaxed);
}

int32_t Next()
{
    uint32_t state = s_state.load(std::memory_order_relaxed);
    uint32_t next = Advance(state);
    while (!s_state.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = Advance(state);
    return int32_t((next >> 16) & 0x7FFF);
}

} // namespace KdLSRandom
