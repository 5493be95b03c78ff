// The framework's printf-style log sink. One log object is current at a time
// (set by the application at start-up); KdLog::Printf and the level entries
// print through it. Every message has a level (error, warning, info); the
// shown level ("LogLevel=") drops the messages below it before they are
// formatted.
#pragma once

#include <cstdarg>
#include <cstddef>

class KdLog {
public:
    // Most severe first: a shown level keeps itself and everything above.
    enum class Level : int { Error = 0, Warning = 1, Info = 2 };
    // Room of a message, terminator included: longer messages are cut.
    static constexpr size_t kMessageSize = 2048;

    virtual ~KdLog() = default;

    virtual void Open() {}
    virtual void Close() {}
    // Prints the formatted message to standard output, as given.
    virtual void Print(const char* format, va_list args);
    // A finished message at its level. subsystem is null when the text names
    // its own ("Class::Method: ..."). The base prints "subsystem: text"
    // through Print, without the level.
    virtual void PrintMessage(Level level, const char* subsystem, const char* text);

    // The current log, or null before the application makes one.
    static KdLog* GetCurrent();
    // Makes log the current one (null clears it); the caller keeps ownership.
    static void SetCurrent(KdLog* log);

    // Prints an info message through the current log. With no current log
    // (tools, tests, the first steps of start-up) the message goes to the
    // engine's printer (standard error) as one formatted line, so that it is
    // never lost.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The same at a level, for a subsystem named apart from the text.
    static void Error(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Warning(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Info(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Message(Level level, const char* subsystem, const char* format, va_list args);

    // The least severe level shown (Info, everything, by default).
    static void SetShownLevel(Level level);
    static Level GetShownLevel();
    static bool IsShown(Level level);
    // "error", "warning" or "info", in any case; false for any other text.
    static bool ParseLevel(const char* text, Level& level);
    static const char* LevelName(Level level);

    // The log line of a message: "<level>: [<subsystem>: ]<text>" and one
    // line feed. The text's own line ends at either end are dropped and the
    // CR LF or lone CR inside it become line feeds, so that a message never
    // leaves an empty line or a carriage return. Cut to fit capacity (which
    // must hold at least two bytes); answers the length written.
    static size_t FormatLine(Level level, const char* subsystem, const char* text, char* out,
                             size_t capacity);
};
