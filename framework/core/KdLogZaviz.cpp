#include "framework/core/KdLogZaviz.h"

#include <cstdio>
#include <cstring>

KdLogZaviz::~KdLogZaviz()
{
    Close();
}

void KdLogZaviz::Open()
{
    if (m_next.load())
        return;
    m_next.store(Zaviz::getPrintCallback());
    Zaviz::setPrintCallback(&m_engineMessages);
}

void KdLogZaviz::Close()
{
    Zaviz::PPrintfCallback* next = m_next.load();
    if (!next)
        return;
    // Only the log's own stand-in is taken away: a printer set after it stays.
    if (Zaviz::getPrintCallback() == &m_engineMessages)
        Zaviz::setPrintCallback(next);
    m_next.store(nullptr);
}

void KdLogZaviz::Print(const char* format, va_list args)
{
    char text[kLineSize];
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    PrintMessage(Level::Info, nullptr, text);
}

void KdLogZaviz::PrintMessage(Level level, const char* subsystem, const char* text)
{
    char cut[kLineSize];
    std::snprintf(cut, sizeof cut, "%s", text ? text : "");
    char line[kLineSize + 128];
    FormatLine(level, subsystem, cut, line, sizeof line);
    Emit(line);
}

void KdLogZaviz::Emit(const char* line)
{
    // The finished line is printed as it is, never used as a format again.
    if (Zaviz::PPrintfCallback* next = m_next.load())
        next->print(line);
    else
        Zaviz::printString(line);
}

void KdLogZaviz::EngineMessages::print(const char* message)
{
    // The engine speaks of damaged or unsupported data: a warning. A message
    // of line ends alone makes no line.
    if (!message || message[std::strspn(message, "\r\n")] == '\0' || !IsShown(Level::Warning))
        return;
    m_log.PrintMessage(Level::Warning, "engine", message);
}
