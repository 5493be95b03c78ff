// Test helpers for the framework log: a log made current for the length of a
// test, and one that keeps every message it is given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/KdLog.h"

// Makes a log current while alive and clears it afterwards.
class ScopedCurrentLog {
public:
    explicit ScopedCurrentLog(KdLog* log) { KdLog::SetCurrent(log); }
    ~ScopedCurrentLog() { KdLog::SetCurrent(nullptr); }
    ScopedCurrentLog(const ScopedCurrentLog&) = delete;
    ScopedCurrentLog& operator=(const ScopedCurrentLog&) = delete;
};

// The current log while alive; keeps each message as one entry.
class RecordingLog : public KdLog {
public:
    RecordingLog() : m_current(this) {}
    void Print(const char* format, va_list args) override
    {
        char line[1024];
        std::vsnprintf(line, sizeof(line), format, args);
        lines.push_back(line);
    }
    std::vector<std::string> lines;

private:
    ScopedCurrentLog m_current;
};
