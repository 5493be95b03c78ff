// Whole-file reads for the framework's data files. A read either gives every
// byte of the file or nothing: a missing, unreadable or short-read file gives
// null, and the caller carries on without it.
#pragma once

#include <cstdint>

// The bytes of the file, followed by one zero byte that size does not count
// (so that a text can be read as a C string); null on any failure. Paths
// accept '\' and '/'. Free the buffer with KdFreeWholeFile.
char* KdReadWholeFile(const char* path, uint32_t& size);
void KdFreeWholeFile(char* buffer);
