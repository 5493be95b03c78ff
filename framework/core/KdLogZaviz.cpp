#include "framework/core/KdLogZaviz.h"

#include <cstdio>

#include "engine/core/diagnostics/PPrint.h"

void KdLogZaviz::Print(const char* format, va_list args)
{
    char line[kLineSize];
    // Leave room for CR LF after the text.
    const int written = std::vsnprintf(line, kLineSize - 2, format, args);
    int length = written < 0 ? 0 : written;
    if (length > kLineSize - 3)
        length = kLineSize - 3;
    line[length] = '\r';
    line[length + 1] = '\n';
    line[length + 2] = '\0';
    // The finished line is printed as it is, never used as a format again.
    Zaviz::printString(line);
}
