/*
 * Formats engine messages and passes them to replaceable callbacks. printf, vprintf and both
 * assertion functions end in printString, which asks for the current print callback at each
 * message, so a replacement takes effect from the next one. Warnings take a separate path:
 * formatWarning builds the text in a buffer of the calling thread and passes it to the warning
 * callback alone, so without one nothing is shown.
 */
#include "engine/core/diagnostics/PPrint.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Zaviz {

namespace {

// Made once and never destroyed: it may be used by code running at exit.
PPrintfCallback* defaultCallback()
{
    static PPrintfCallback* const instance = new PPrintfCallback;
    return instance;
}

std::atomic<PPrintfCallback*> g_callback{nullptr};
std::atomic<PWarningCallback> g_warningCallback{nullptr};

struct WarningLocation {
    const char* file = nullptr;
    int line = 0;
    const char* context = nullptr;
};
thread_local WarningLocation t_warningLocation;

PPrintfCallback* currentCallback()
{
    // Pairs with the release store in setPrintCallback, so a thread that sees the new pointer also
    // sees the object as it was before that call.
    PPrintfCallback* callback = g_callback.load(std::memory_order_acquire);
    return callback ? callback : defaultCallback();
}

// True when a tracer (a debugger) is attached to the process.
bool debuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

} // namespace

void PPrintfCallback::print(const char* message)
{
    const char* rest = message;
    size_t remaining = std::strlen(message);
    while (remaining > 0) {
        // A write may take part of the message, so the loop continues with the rest; an error or a
        // zero result drops what is left.
        ssize_t written = ::write(STDERR_FILENO, rest, remaining);
        if (written <= 0)
            return;
        rest += written;
        remaining -= static_cast<size_t>(written);
    }
}

void printString(const char* message)
{
    if (message)
        currentCallback()->print(message);
}

void vprintf(const char* format, va_list args)
{
    char buffer[kPrintBufferSize];
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0)
        buffer[0] = '\0';
    printString(buffer);
}

void printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void setPrintCallback(PPrintfCallback* callback)
{
    g_callback.store(callback, std::memory_order_release);
}

void resetPrintCallback()
{
    g_callback.store(nullptr, std::memory_order_release);
}

PPrintfCallback* getPrintCallback()
{
    return currentCallback();
}

void reportAssertion(const char* file, int line)
{
    Zaviz::printf("%s(%d) : Assertion failed : ", file ? file : "unknown", line);
}

int reportAssertionMessage(const char* format, ...)
{
    char message[kPrintBufferSize];
    va_list args;
    va_start(args, format);
    // One byte less than the buffer is offered, to keep room for the line feed. vsnprintf returns
    // the length the full text would have had, hence the limit below: for 20,000 characters the
    // line feed lands at 16,382 and the terminator at 16,383, the last byte.
    int length = std::vsnprintf(message, sizeof message - 1, format, args);
    va_end(args);
    if (length < 0)
        length = 0;
    if (length > kPrintBufferSize - 2)
        length = kPrintBufferSize - 2;
    message[length] = '\n';
    message[length + 1] = '\0';
    Zaviz::printf("%s", message);
    if (debuggerAttached())
        std::raise(SIGTRAP);
    return 1;
}

void formatWarning(const char* format, ...)
{
    thread_local char buffer[kWarningBufferSize];
    const WarningLocation& location = t_warningLocation;
    int prefix = 0;
    if (location.line != 0) {
        prefix =
            std::snprintf(buffer, sizeof buffer, "%s(%d): %s: ", location.file ? location.file : "unknown",
                          location.line, location.context ? location.context : "unknown");
        if (prefix < 0)
            prefix = 0;
        if (prefix > kWarningBufferSize - 1)
            prefix = kWarningBufferSize - 1;
    }
    va_list args;
    va_start(args, format);
    // The prefix is at most 2,047, so at least one byte is left for the terminator.
    if (std::vsnprintf(buffer + prefix, sizeof buffer - static_cast<size_t>(prefix), format, args) < 0)
        buffer[prefix] = '\0';
    va_end(args);
    PWarningCallback callback = g_warningCallback.load(std::memory_order_acquire);
    // The text is valid until this thread's next warning overwrites the buffer.
    if (callback)
        callback(buffer, location.file, location.line, location.context);
}

void setWarningCallback(PWarningCallback callback)
{
    g_warningCallback.store(callback, std::memory_order_release);
}

void setWarningSourceLocation(const char* file, int line, const char* context)
{
    // Keeps the pointers, not copies, so both strings must outlive their use by later warnings of
    // this thread.
    t_warningLocation = WarningLocation{file, line, context};
}

} // namespace Zaviz
