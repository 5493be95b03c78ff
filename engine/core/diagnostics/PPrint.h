// The engine's message output: one replaceable print callback that every
// engine message ends in, printf-style entry points that format into a
// 16 KB buffer first, assertion reports and the warning formatter.
#pragma once

#include <cstdarg>

namespace Zaviz {

// Receives every finished engine message. The default instance writes each
// message to the standard error stream in one write, so that messages of
// several threads do not interleave.
class PPrintfCallback {
public:
    virtual ~PPrintfCallback() = default;
    virtual void print(const char* message);
};

// Room of the printf-style buffers, terminator included: longer output is cut
// to 16,383 characters.
constexpr int kPrintBufferSize = 16384;
// Room of the warning formatter's buffer, terminator included.
constexpr int kWarningBufferSize = 2048;

// Hands a finished message to the current callback (null is ignored).
void printString(const char* message);
// Formats into a 16 KB buffer (cut when longer) and prints it.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprintf(const char* format, va_list args);

// Replaces the current callback (null restores the default). The callback is
// borrowed: it must stay alive while it is current.
void setPrintCallback(PPrintfCallback* callback);
// Restores the default callback, which is never destroyed so that messages
// printed during program exit still have somewhere to go.
void resetPrintCallback();
// The callback messages go to now (the default one when none is set).
PPrintfCallback* getPrintCallback();

// First half of an assertion report: "<file>(<line>) : Assertion failed : ".
void reportAssertion(const char* file, int line);
// Second half: the message and a line feed; breaks into an attached debugger
// (nothing happens without one). Returns 1.
int reportAssertionMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

using PWarningCallback = void (*)(const char* message, const char* file, int line, const char* context);

// Formats a warning into the calling thread's 2,048-byte buffer, prefixed by
// "<file>(<line>): <context>: " when a source location with a non-zero line
// is set, and hands it to the warning callback when one is set.
void formatWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setWarningCallback(PWarningCallback callback);
// Sets the calling thread's warning source location; line 0 removes the prefix.
void setWarningSourceLocation(const char* file, int line, const char* context);

} // namespace Zaviz
