/*
 * Runs a text of commands written as name(argument) against the application, one per call, and can
 * write the framebuffer as a BMP file. The text is one zero-terminated array with a cursor;
 * RunNext cuts the next name and argument out of it in place and passes the argument to the
 * handler registered under that name. Handlers are static, so s_running tells their messages which
 * script and line they belong to. Commands that step or draw first wait for background loads, and
 * a command error marks the application as failed besides answering false.
 */
#include "app/debug/PApplicationScript.h"

#include "app/application/PApplication.h"
#include "app/application/PApplicationEngine.h"
#include "app/input/FWInputDevice.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdLog.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t kBmpHeaderSize = 54;
// Framebuffers larger than this are refused rather than allocated.
constexpr uint32_t kLargestSide = 16384;
// The longest time one Animate command may step, in seconds.
constexpr double kLongestAnimateStep = 3600.0;
// How long a frame waits for a background load before the run is given up
// as hung, in seconds.
constexpr double kBackgroundLoadWatchdog = 120.0;

// The script whose command runs now: its commands are static functions.
const PApplicationScript* s_running = nullptr;

bool IsSpace(char c)
{
    // The cast matters where char is signed: a byte above 127 would reach isspace as a negative
    // value, which it does not accept.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Stores the low byte first, as BMP headers require, whatever the machine's own byte order: 0x1234
// becomes 34 12.
void PutU16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    PutU16(at, value & 0xFFFFu);
    PutU16(at + 2, value >> 16);
}

} // namespace

bool PApplicationScriptBuffer::Load(const char* fileName)
{
    // All state is reset before the first early return, so a failed load leaves an empty,
    // terminated text on which RunNext simply stops.
    m_loaded = false;
    m_text.assign(1, '\0');
    m_cursor = 0;
    m_lineAt = 0;
    m_line = 1;
    m_fileName = fileName ? fileName : "";
    if (!fileName || !*fileName)
        return false;
    Zaviz::PFileStream stream(fileName, nullptr, true);
    if (!stream.isOpen())
        return false;
    uint32_t size = 0;
    char* text = static_cast<char*>(stream.readAll(&size, true));
    stream.close();
    if (!text)
        return false;
    // size counts the terminator readAll added.
    m_text.assign(text, text + size);
    Zaviz::PMemoryBase::operator delete(text);
    // RunNext takes the size less one as the text length and searches with strchr, so the last
    // element has to be a zero.
    if (m_text.empty() || m_text.back() != '\0')
        m_text.push_back('\0');
    SkipByteOrderMark();
    m_loaded = true;
    return true;
}

void PApplicationScriptBuffer::SkipByteOrderMark()
{
    // A UTF-8 byte-order mark (some editors write one) is no command.
    if (m_text.size() >= 3 && std::memcmp(m_text.data(), "\xEF\xBB\xBF", 3) == 0)
        m_text.erase(m_text.begin(), m_text.begin() + 3);
}

void PApplicationScriptBuffer::LoadText(const std::string& text)
{
    m_text.assign(text.begin(), text.end());
    m_text.push_back('\0');
    SkipByteOrderMark();
    m_cursor = 0;
    m_lineAt = 0;
    m_line = 1;
    m_fileName.clear();
    m_loaded = true;
}

// m_lineAt and m_line advance together, so a character is counted once however often this is
// called. In "A()\r\n\rB()", counting to B at index 6 skips the first CR, counts the LF and the
// lone CR, and takes m_line from 1 to 3.
void PApplicationScriptBuffer::CountLinesTo(size_t position)
{
    for (; m_lineAt < position && m_lineAt < m_text.size(); ++m_lineAt) {
        // CR LF counts once; a lone CR is a line end too.
        const char c = m_text[m_lineAt];
        if (c == '\n' || (c == '\r' && (m_lineAt + 1 >= m_text.size() || m_text[m_lineAt + 1] != '\n')))
            ++m_line;
    }
}

std::string PApplicationScriptBuffer::GetPlace() const
{
    if (m_fileName.empty())
        return "line " + std::to_string(m_line);
    return m_fileName + ":" + std::to_string(m_line);
}

std::string PApplicationScript::RunningPlace()
{
    return s_running ? s_running->GetPlace() + ": " : std::string();
}

// A name longer than kNameLength is cut to fit and is then found only in its short form. RunNext
// takes the first match, ignoring case, so a second handler under the same name is not reached.
void PApplicationScript::Register(const char* name, Handler handler)
{
    if (m_commands.capacity() == 0)
        m_commands.reserve(16);
    Command command;
    command.handler = handler;
    std::snprintf(command.name, sizeof command.name, "%s", name);
    m_commands.push_back(command);
}

// For " Animate(0.5) Quit()", start is 1, the brackets are at 8 and 12, and the cursor moves to
// 13. The handler receives "0.5", and the next call begins at the space before Quit.
bool PApplicationScript::RunNext()
{
    // Happens once per script object and before the checks below, so even an empty text starts the
    // frame.
    if (!m_started) {
        m_started = true;
        m_application->StartFrame();
    }
    if (m_application->IsQuitting() || m_text.empty())
        return false;
    char* text = m_text.data();
    const size_t length = m_text.size() - 1;
    size_t start = m_cursor;
    while (start < length && IsSpace(text[start]))
        ++start;
    if (start >= length)
        return false;
    // Has to come before any message or handler, since GetPlace reports the line counted here.
    CountLinesTo(start);
    const char* open = std::strchr(text + start, '(');
    const char* close = open ? std::strchr(open, ')') : nullptr;
    // Starting at the closing bracket lets an argument contain spaces. Characters joined to the
    // bracket are passed over with the command, so commands need whitespace between them.
    size_t next = close ? static_cast<size_t>(close - text) : start;
    while (next < length && !IsSpace(text[next]))
        ++next;
    // Moved before the handler runs, so a command that fails is not run again by the next call.
    m_cursor = next;
    // Finds the end of the first word, to compare with the opening bracket. In "Quit
    // RenderFrame(a.bmp)" the word ends at 4 and the bracket is at 16, so Quit is reported as
    // badly formed.
    size_t end = start;
    while (end < length && !IsSpace(text[end]))
        ++end;
    // A name runs up to its "(": a word followed by whitespace before any
    // "(" (a command written without parentheses) is badly formed rather
    // than read together with the next command as one unknown name.
    if (!open || !close || open == text + start || static_cast<size_t>(close - text) >= next ||
        static_cast<size_t>(open - text) > end) {
        // end is at most length, so this overwrites either whitespace or the terminator itself,
        // and the message shows just the one word.
        text[end] = '\0';
        KdLog::Error("PApplicationScript", "%s: Badly formed command %s", GetPlace().c_str(), text + start);
        m_application->SetFailed();
        return false;
    }
    // Zeros over the two brackets turn name and argument into C strings inside m_text, without
    // copying. The argument ends at the first closing bracket, so it cannot contain one.
    text[open - text] = '\0';
    text[close - text] = '\0';
    const char* name = text + start;
    const char* argument = open + 1;
    for (const Command& command : m_commands) {
        if (strcasecmp(command.name, name) == 0) {
            s_running = this;
            const bool answer = command.handler(m_application, argument);
            // Cleared so that RunningPlace gives no stale line to messages issued outside a
            // command.
            s_running = nullptr;
            return answer;
        }
    }
    KdLog::Error("PApplicationScript", "%s: Unrecognised command %s(%s)", GetPlace().c_str(), name, argument);
    m_application->SetFailed();
    return false;
}

bool PApplicationScript::WaitForBackgroundLoads(PApplication* application, const char* command)
{
    if (application->WaitForBackgroundLoads(kBackgroundLoadWatchdog))
        return true;
    KdLog::Error("PApplicationScript", "%s%s: a background load has not finished after %g s; the run ends",
                 RunningPlace().c_str(), command, kBackgroundLoadWatchdog);
    // The failure is recorded here, so the calling commands only need to return false.
    application->SetFailed();
    return false;
}

bool PApplicationScript::SaveFramebuffer(PApplication* application, const char* fileName)
{
    if (!fileName || !*fileName)
        return false;
    Zaviz::PRenderInterface* renderInterface = application->getRenderInterface();
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    // The rows must hold at least three bytes per pixel and at most four plus 64 bytes of padding:
    // a width of 100 accepts pitches from 300 to 464.
    bool readable = renderInterface && renderInterface->getFramebufferReadSize(width, height, pitch) == 0 &&
                    width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide &&
                    pitch >= width * 3 && pitch <= width * 4 + 64;
    std::vector<uint8_t> pixels;
    if (readable) {
        pixels.resize(static_cast<size_t>(pitch) * height);
        readable = renderInterface->readFramebuffer(pixels.data()) == 0;
    }
    if (!readable) {
        KdLog::Error("PApplicationScript", "%sRenderFrame: no framebuffer to read; \"%s\" is not written",
                     RunningPlace().c_str(), fileName);
        return false;
    }
    // BMP rows are padded to four bytes, blue first, bottom row first (the
    // order the framebuffer is read in).
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    // A width of 5 needs 15 bytes, rounded up to 16 per row. With both sides at kLargestSide the
    // product is 49,152 x 16,384 = 805,306,368, which still fits in 32 bits.
    const uint32_t imageSize = rowBytes * height;
    std::vector<uint8_t> file(kBmpHeaderSize + static_cast<size_t>(imageSize), 0);
    // The 54 bytes are a 14-byte file header and a 40-byte information header. Fields not set here
    // stay zero from the vector's initial fill, and the positive height marks the rows as
    // bottom-up.
    uint8_t* header = file.data();
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, kBmpHeaderSize + imageSize);
    PutU32(header + 10, kBmpHeaderSize);
    PutU32(header + 14, 40);
    PutU32(header + 18, width);
    PutU32(header + 22, height);
    PutU16(header + 26, 1);
    PutU16(header + 28, 24);
    PutU32(header + 34, imageSize);
    // Source and target rows have different strides, so they are copied one by one; the target's
    // padding bytes remain zero.
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* from = pixels.data() + static_cast<size_t>(row) * pitch;
        uint8_t* to = file.data() + kBmpHeaderSize + static_cast<size_t>(row) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            // Swaps the first and third channel, because the framebuffer is read red first.
            to[x * 3 + 0] = from[x * 3 + 2];
            to[x * 3 + 1] = from[x * 3 + 1];
            to[x * 3 + 2] = from[x * 3 + 0];
        }
    }
    Zaviz::PFileStream out(fileName, nullptr, false);
    const bool written = out.isOpen() && out.write(file.data(), static_cast<uint32_t>(file.size()));
    // The file is closed even after a failed write, and a failed close also counts as a failed
    // picture.
    const bool closed = out.isOpen() && out.close();
    if (!written || !closed) {
        KdLog::Error("PApplicationScript", "%sRenderFrame: cannot write \"%s\"", RunningPlace().c_str(),
                     fileName);
        return false;
    }
    KdLog::Printf("PApplicationScript::RenderFrame: wrote \"%s\" (%ux%u)", fileName, width, height);
    return true;
}

bool PApplicationScript::RenderFrame(PApplication* application, const char* fileName)
{
    if (!WaitForBackgroundLoads(application, "RenderFrame"))
        return false;
    PApplication::GetEngine().beginFrame();
    const bool rendered = application->Render();
    // An empty name renders without a picture; a named picture that cannot
    // be written fails the run, as its absence would go unnoticed otherwise.
    if (fileName && *fileName && !SaveFramebuffer(application, fileName)) {
        application->SetFailed();
        return false;
    }
    // The picture is written whatever Render answered, but a false from Render still becomes the
    // command's answer.
    return rendered;
}

bool PApplicationScript::Animate(PApplication* application, const char* seconds)
{
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", hence the finite test, and it stops at the first
    // character it cannot use, so "0.5s" is refused through *end.
    const double value = std::strtod(seconds, &end);
    // Time only moves forward, and a step of more than an hour is a typing
    // slip rather than a frame.
    if (end == seconds || *end != '\0' || !std::isfinite(value) || value < 0.0 ||
        value > kLongestAnimateStep) {
        KdLog::Error("PApplicationScript", "%sBadly formed command Animate(%s)", RunningPlace().c_str(),
                     seconds);
        application->SetFailed();
        return false;
    }
    if (!WaitForBackgroundLoads(application, "Animate"))
        return false;
    // Time is changed only after the wait has succeeded, and before Animate runs, so that the step
    // sees the new values.
    application->m_lastDuration = value;
    application->m_elapsed += value;
    return application->Animate();
}

bool PApplicationScript::Keypress(PApplication* application, const char* character)
{
    // Exactly one ASCII character is accepted. The test for zero comes first, so an empty argument
    // is refused without reading character[1].
    const unsigned char c = static_cast<unsigned char>(character[0]);
    if (c == 0 || c >= 128 || character[1] != '\0') {
        KdLog::Error("PApplicationScript", "%sBadly formed command Keypress(%s)", RunningPlace().c_str(),
                     character);
        application->SetFailed();
        return false;
    }
    if (!WaitForBackgroundLoads(application, "Keypress"))
        return false;
    FWInputDeviceKeyboard* keyboard = application->GetKeyboard(0);
    if (!keyboard)
        KdLog::Printf("PApplicationScript::Keypress: no keyboard; the key is seen by this update only\n");
    // The key is marked in the application and, if there is one, in the keyboard for the length of
    // a single Update, then cleared in both so that later updates do not see it again.
    application->m_keyLastChangedTo[c] = 1;
    if (keyboard)
        keyboard->m_lastChangedTo[c] = 1;
    const bool answer = application->Update();
    application->m_keyLastChangedTo[c] = 0;
    if (keyboard)
        keyboard->m_lastChangedTo[c] = 0;
    return answer;
}

bool PApplicationScript::Mousepress(PApplication* application, const char*)
{
    if (!WaitForBackgroundLoads(application, "Mousepress"))
        return false;
    return application->Update();
}

bool PApplicationScript::StartFrame(PApplication*, const char*)
{
    return true;
}

bool PApplicationScript::CollectProfile(PApplication*, const char*)
{
    return true;
}

bool PApplicationScript::Quit(PApplication* application, const char*)
{
    application->SetQuit();
    return true;
}

const PApplicationScript::CommandInfo* PApplicationScript::GetKnownCommands(int32_t& count)
{
    // Static storage keeps the returned pointer valid after the call.
    static const CommandInfo kCommands[] = {
        {"RenderFrame", RenderFrame, "file.bmp",
         "draws a frame and writes it as a 24-bit BMP (an empty name draws without a picture)"},
        {"Animate", Animate, "seconds", "runs one frame that lasts the given seconds (0 to 3600)"},
        {"Keypress", Keypress, "c", "presses the ASCII key c for one update"},
        {"Mousepress", Mousepress, "x,y", "runs one update (the mouse is not moved yet)"},
        {"StartFrame", StartFrame, "", "does nothing (kept for older command files)"},
        {"CollectProfile", CollectProfile, "", "does nothing (kept for older command files)"},
        {"Quit", Quit, "", "ends the run with status 0"},
    };
    count = static_cast<int32_t>(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}

PApplicationScriptProxy::PApplicationScriptProxy(PApplication* application, const char* fileName)
    : PApplicationScript(application)
{
    int32_t count = 0;
    const CommandInfo* commands = GetKnownCommands(count);
    for (int32_t i = 0; i < count; ++i)
        Register(commands[i].name, commands[i].handler);
    // The result is not passed on, so a caller has to ask IsLoaded: after a failed load RunNext
    // answers false without marking the application as failed.
    Load(fileName);
}
