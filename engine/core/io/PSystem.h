// The engine's small OS services: user and computer names, a time stamp text,
// sleeping, the current folder, environment variables, the calling thread's
// ID, and the high-resolution clock that frame timing reads.
#pragma once

#include "engine/core/diagnostics/PResult.h"

#include <cstdint>

namespace Zaviz {

// Copy the user's login name / this computer's fully qualified name into
// buffer. *size gives the buffer's capacity and receives the text's length
// (without the terminator); when the buffer is too small it receives the
// capacity needed and the result is 17. 1 for null arguments, 9 when the
// system cannot tell.
PResult getUserName(char* buffer, uint32_t* size);
PResult getComputerName(char* buffer, uint32_t* size);

// The current local time as "hh:mm:ss on dd/mm/yyyy" (cut to size).
void formatTimeStamp(char* buffer, uint32_t size);

// Sleeps; 0 gives up the rest of the time slice.
void sleep(uint32_t milliseconds);

// 0, 9 when the system cannot give it, 17 when the buffer is too small.
PResult getCurrentDirectory(char* buffer, uint32_t size);

// 0, 5 when the variable is not set, 17 when the buffer is too small.
PResult getEnvironmentVariable(const char* name, char* buffer, uint32_t size);

uint32_t getCurrentThreadId();

// Remembers the current time as the clock's start; 0.
PResult initialiseTime();
void terminateTime();
// Seconds since initialiseTime (since an arbitrary fixed point before it).
double getTimeInSeconds();
uint64_t getRawTime();
uint64_t getRawTimeFrequency();

} // namespace Zaviz
