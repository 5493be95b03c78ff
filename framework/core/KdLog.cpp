/*
 * Drops messages below the shown level, formats the rest into a stack buffer and hands the text to
 * the current log object, or to the engine's printer when none is set. Printf, Error, Warning and
 * Info collect their arguments and leave the filtering and formatting to Message. The shown level
 * is atomic and may change while other threads log; the current log is a plain pointer, so it has
 * to be set or cleared while no other thread is logging.
 */
#include "framework/core/KdLog.h"

#include "engine/core/diagnostics/PPrint.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
KdLog* s_currentLog = nullptr;
std::atomic<int> s_shownLevel{static_cast<int>(KdLog::Level::Info)};

// Indexed by the value of Level, so the order must follow the enum. ParseLevel and LevelName both
// use the bound 3, which has to grow with this table.
constexpr const char* kLevelNames[] = {"error", "warning", "info"};

// Calls the sink's Print with a ready text, never used as a format.
void PrintText(KdLog& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log.Print(format, args);
    va_end(args);
}

} // namespace

void KdLog::Print(const char* format, va_list args)
{
    std::vprintf(format, args);
}

void KdLog::PrintMessage(Level, const char* subsystem, const char* text)
{
    if (subsystem && *subsystem)
        PrintText(*this, "%s: %s", subsystem, text);
    else
        PrintText(*this, "%s", text);
}

KdLog* KdLog::GetCurrent()
{
    return s_currentLog;
}

void KdLog::SetCurrent(KdLog* log)
{
    s_currentLog = log;
}

void KdLog::Message(Level level, const char* subsystem, const char* format, va_list args)
{
    // Tested before formatting, so a dropped message costs one atomic load and its arguments are
    // never read.
    if (!IsShown(level))
        return;
    char text[kMessageSize];
    // A text too long is cut to 2,047 characters and still terminated. A negative result means
    // that formatting failed, and the buffer's content can't be relied on, so it becomes empty.
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    if (s_currentLog) {
        s_currentLog->PrintMessage(level, subsystem, text);
        return;
    }
    // The engine's printer writes the line in one call (standard error by
    // default), so that lines of several threads do not interleave.
    char line[kMessageSize + 64];
    // The 64 extra bytes hold the level and subsystem: a prefix of up to 63 characters fits beside
    // a full text, a longer one costs the text its end.
    FormatLine(level, subsystem, text, line, sizeof line);
    Zaviz::printString(line);
}

void KdLog::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message(Level::Info, nullptr, format, args);
    va_end(args);
}

void KdLog::Error(const char* subsystem, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message(Level::Error, subsystem, format, args);
    va_end(args);
}

void KdLog::Warning(const char* subsystem, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message(Level::Warning, subsystem, format, args);
    va_end(args);
}

void KdLog::Info(const char* subsystem, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message(Level::Info, subsystem, format, args);
    va_end(args);
}

void KdLog::SetShownLevel(Level level)
{
    s_shownLevel.store(static_cast<int>(level));
}

KdLog::Level KdLog::GetShownLevel()
{
    return static_cast<Level>(s_shownLevel.load());
}

bool KdLog::IsShown(Level level)
{
    // Lower numbers are more severe: with Warning (1) shown, Error (0) passes and Info (2) does
    // not.
    return static_cast<int>(level) <= s_shownLevel.load();
}

bool KdLog::ParseLevel(const char* text, Level& level)
{
    if (!text)
        return false;
    for (int index = 0; index < 3; ++index) {
        if (strcasecmp(text, kLevelNames[index]) == 0) {
            // Written on a match alone, so a caller's default survives an unknown text.
            level = static_cast<Level>(index);
            return true;
        }
    }
    return false;
}

const char* KdLog::LevelName(Level level)
{
    const int index = static_cast<int>(level);
    return index >= 0 && index < 3 ? kLevelNames[index] : "info";
}

size_t KdLog::FormatLine(Level level, const char* subsystem, const char* text, char* out, size_t capacity)
{
    if (!out || capacity < 2)
        return 0;
    // Room for the text; the last byte is kept for the line feed.
    const size_t room = capacity - 2;
    int prefix = subsystem && *subsystem
                     ? std::snprintf(out, capacity - 1, "%s: %s: ", LevelName(level), subsystem)
                     : std::snprintf(out, capacity - 1, "%s: ", LevelName(level));
    size_t length = prefix < 0 ? 0 : static_cast<size_t>(prefix);
    // snprintf answers the length it wanted, not what it wrote. With capacity 10, "warning: "
    // wants 9 characters but 8 are written, and length must drop to room, 8.
    if (length > room)
        length = room;
    if (!text)
        text = "";
    const char* begin = text;
    while (*begin == '\n' || *begin == '\r')
        ++begin;
    const char* end = begin + std::strlen(begin);
    // Stops at begin, so a text of line ends alone leaves the prefix and one line feed.
    while (end > begin && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    // For example, "a\r\nb\rc" comes out as "a\nb\nc".
    for (const char* at = begin; at < end && length < room; ++at) {
        if (*at == '\r') {
            // CR LF is one line end; a lone CR becomes one.
            if (at + 1 < end && at[1] == '\n')
                continue;
            out[length++] = '\n';
        } else {
            out[length++] = *at;
        }
    }
    // The loop leaves length at room or less, so the line feed and the terminator take the last
    // two bytes at the latest.
    out[length++] = '\n';
    out[length] = '\0';
    return length;
}
