// The program's one random-number generator: every caller that expects the
// C library's rand() range (0 to 32767) draws from it, so that one seed makes
// a whole run repeatable.
#pragma once

#include <cstdint>

// Seeds from the boot setting "RandomSeed" when it is given, else from the
// current time; returns the seed, so that a run can be told how to repeat it.
uint32_t SeedRandom();
void SeedRandom(uint32_t seed);
// 0 to 32767.
int32_t RandomInt();
// The current time in seconds, as 32 bits.
uint32_t GetTimeSeconds();
