// Interlocked operations on plain 32-bit words, for records whose layout keeps
// a word that several threads update. New code holds std::atomic members.
#pragma once

#include <atomic>
#include <cstdint>

namespace qorv::os {

// Stores `exchange` when *target equals `comparand`; returns the value found.
inline int32_t compareExchange(int32_t* target, int32_t exchange, int32_t comparand)
{
    std::atomic_ref<int32_t> word(*target);
    word.compare_exchange_strong(comparand, exchange);
    return comparand;
}

// Returns the value after the change.
inline int32_t atomicIncrement(int32_t* target)
{
    return std::atomic_ref<int32_t>(*target).fetch_add(1) + 1;
}

inline int32_t atomicDecrement(int32_t* target)
{
    return std::atomic_ref<int32_t>(*target).fetch_sub(1) - 1;
}

// Returns the value before the change.
inline int32_t atomicExchange(int32_t* target, int32_t value)
{
    return std::atomic_ref<int32_t>(*target).exchange(value);
}

inline int32_t atomicLoad(int32_t* target)
{
    return std::atomic_ref<int32_t>(*target).load();
}

} // namespace qorv::os
