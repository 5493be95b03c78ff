// The framework's printf-style log sink. One log object is current at a time
// (set by the application at start-up); KdLog::Printf prints through it.
#pragma once

#include <cstdarg>

class KdLog {
public:
    virtual ~KdLog() = default;

    virtual void Open() {}
    virtual void Close() {}
    // Prints the formatted message to standard output, as given.
    virtual void Print(const char* format, va_list args);

    // The current log, or null before the application makes one.
    static KdLog* GetCurrent();
    // Makes log the current one (null clears it); the caller keeps ownership.
    static void SetCurrent(KdLog* log);

    // Prints through the current log. With no current log (tools, tests, the
    // first steps of start-up) the message goes to standard error as one line,
    // so that it is never lost.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
