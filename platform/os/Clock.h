// The high-resolution counter: monotonic, never set back, in counter ticks.
#pragma once

#include <cstdint>

namespace qorv::os {

uint64_t counter();
// Ticks per second of counter().
uint64_t counterFrequency();

} // namespace qorv::os
