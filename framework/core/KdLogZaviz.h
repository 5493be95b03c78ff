// The engine-bound log: each message becomes one line,
// "<level>: [<subsystem>: ]<text>" ended by a line feed, that goes to the
// engine's message printer. While open it also stands in front of that
// printer, so that the engine's own messages become lines of the same form
// ("warning: engine: ..."): every line of a run carries a level.
#pragma once

#include <atomic>

#include "engine/core/diagnostics/PPrint.h"
#include "framework/core/KdLog.h"

class KdLogZaviz : public KdLog {
public:
    // Bytes of a message's text, terminator included: a message is cut to
    // 2,045 characters.
    static constexpr int kLineSize = 2046;

    KdLogZaviz() = default;
    ~KdLogZaviz() override;
    KdLogZaviz(const KdLogZaviz&) = delete;
    KdLogZaviz& operator=(const KdLogZaviz&) = delete;

    // Takes the engine's printer, whose callback then receives the finished
    // lines; Close gives it back. Both may be called more than once.
    void Open() override;
    void Close() override;
    void Print(const char* format, va_list args) override;
    void PrintMessage(Level level, const char* subsystem, const char* text) override;

private:
    // The engine's messages, each turned into a warning line.
    class EngineMessages : public Zaviz::PPrintfCallback {
    public:
        explicit EngineMessages(KdLogZaviz& log) : m_log(log) {}
        void print(const char* message) override;

    private:
        KdLogZaviz& m_log;
    };

    // Hands a finished line to the printer the log stands in front of.
    void Emit(const char* line);

    EngineMessages m_engineMessages{*this};
    std::atomic<Zaviz::PPrintfCallback*> m_next{nullptr};
};
