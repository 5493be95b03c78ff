// Helpers of the application tests: a counter the test moves by hand, and
// a capture of the engine's printed messages.
#pragma once

#include "app/window/FWWindow.h"
#include "engine/core/diagnostics/PPrint.h"
#include "tests/framework/core/RecordingLog.h"

#include <cstdint>
#include <string>
#include <vector>

// A counter of 1000 ticks a second that only moves when told.
class FakeCounter {
public:
    FakeCounter()
    {
        Ticks() = 0;
        FWWindow::SetCounter(&FakeCounter::Read, 1000);
    }
    ~FakeCounter() { FWWindow::SetCounter(nullptr, 0); }
    void Advance(double seconds) { Ticks() += static_cast<uint64_t>(seconds * 1000.0 + 0.5); }

private:
    static uint64_t& Ticks()
    {
        static uint64_t ticks = 0;
        return ticks;
    }
    static uint64_t Read() { return Ticks(); }
};

// Keeps every engine message while alive.
class RecordingPrint : public Zaviz::PPrintfCallback {
public:
    RecordingPrint() { Zaviz::setPrintCallback(this); }
    ~RecordingPrint() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { lines.push_back(message); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// True when a line of the log holds the text.
inline bool Logged(const RecordingLog& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
