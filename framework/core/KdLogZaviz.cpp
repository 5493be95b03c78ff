#include "framework/core/KdLogZaviz.h"

#include <cstdio>

#include "engine/core/diagnostics/PPrint.h"

void KdLogZaviz::Print(const char* format, va_list args)
{
    char text[kLineSize];
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    PrintMessage(Level::Info, nullptr, text);
}

void KdLogZaviz::PrintMessage(Level level, const char* subsystem, const char* text)
{
    char cut[kLineSize];
    std::snprintf(cut, sizeof cut, "%s", text ? text : "");
    char line[kLineSize + 128];
    FormatLine(level, subsystem, cut, line, sizeof line);
    // The finished line is printed as it is, never used as a format again.
    Zaviz::printString(line);
}
