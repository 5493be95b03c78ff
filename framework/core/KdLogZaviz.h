// The engine-bound log: each message becomes one line,
// "<level>: [<subsystem>: ]<text>" ended by a line feed, that goes to the
// engine's message printer.
#pragma once

#include "framework/core/KdLog.h"

class KdLogZaviz : public KdLog {
public:
    // Bytes of a message's text, terminator included: a message is cut to
    // 2,045 characters.
    static constexpr int kLineSize = 2046;

    void Print(const char* format, va_list args) override;
    void PrintMessage(Level level, const char* subsystem, const char* text) override;
};
