#include "framework/core/KdLog.h"

#include <cstdio>
#include <cstring>

namespace {
KdLog* s_currentLog = nullptr;
} // namespace

void KdLog::Print(const char* format, va_list args)
{
    std::vprintf(format, args);
}

KdLog* KdLog::GetCurrent()
{
    return s_currentLog;
}

void KdLog::SetCurrent(KdLog* log)
{
    s_currentLog = log;
}

void KdLog::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (s_currentLog) {
        s_currentLog->Print(format, args);
    } else {
        std::vfprintf(stderr, format, args);
        // Messages usually carry their own line end; end the line for those that do not.
        const size_t length = std::strlen(format);
        if (length == 0 || format[length - 1] != '\n')
            std::fputc('\n', stderr);
    }
    va_end(args);
}
