/*
 * Formats each message into a fixed buffer, cutting it at 1023 characters, and adds the newline.
 */
#include "framework/script/KdLSLog.h"

#include <cstdarg>
#include <cstdio>

#include "framework/core/KdLog.h"

void KdLSLog(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    KdLog::Printf("%s\n", line);
}
