// The engine-bound log: each message becomes one line, ended by CR LF, that
// goes to the engine's message printer.
#pragma once

#include "framework/core/KdLog.h"

class KdLogZaviz : public KdLog {
public:
    // Bytes of a finished line, terminator included: a message is cut to
    // 2,045 characters so that CR LF and the terminator still fit.
    static constexpr int kLineSize = 2048;

    void Print(const char* format, va_list args) override;
};
