/*
 * Holds the argument table and runs the application behind two flags, initialised and running. The
 * constructor fills the table from the command line or the argument file, and Initialise passes it
 * to onInit, whose answer sets both flags. Update then samples the clock, polls input and takes
 * the input step, and Tick draws and presents while both flags hold. Both flags start true, so
 * Initialise has to run before the first Update. The window pointer, the inactive flag and the
 * clock are static, shared by all callers.
 */
#include "app/window/FWWindow.h"

#include "app/application/FWApplication.h"
#include "app/debug/FWDebugText.h"
#include "app/input/FWInputDevice.h"
#include "framework/core/KdLog.h"
#include "platform/os/Clock.h"
#include "platform/os/File.h"

#include <cstring>

namespace {

FWWindow* s_window = nullptr;
bool s_inactive = false;
uint64_t (*s_counter)() = qorv::os::counter;
// Zero means not known yet: GetCounterSeconds asks the system on its next call.
uint64_t s_frequency = 0;
uint64_t s_sample = 0;

bool IsSeparator(char c)
{
    // '\r' too, so that an argument file saved with CR LF line ends splits
    // as one written with LF.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

FWWindow::FWWindow(int32_t argumentCount, char** arguments, FWApplication* application)
    : m_application(application)
{
    s_window = this;
    for (int32_t i = 0; i < argumentCount; ++i)
        if (arguments && arguments[i])
            m_arguments.push_back(arguments[i]);

    const char* fileName = application ? application->GetSettings().argumentFile : "";
    qorv::os::File file;
    if (fileName[0] && file.open(fileName, qorv::os::File::Mode::Read)) {
        const int64_t size = file.size();
        if (size >= 0) {
            // The table will point into this buffer, so it must not be resized or freed while the
            // arguments are in use. The extra byte holds the terminator, even after a short read.
            m_argumentFile.assign(static_cast<size_t>(size) + 1, '\0');
            int64_t filled = 0;
            while (filled < size) {
                const int64_t got =
                    file.read(m_argumentFile.data() + filled, static_cast<size_t>(size - filled));
                if (got <= 0)
                    break;
                filled += got;
            }
            m_argumentFile[static_cast<size_t>(filled)] = '\0';
            // A UTF-8 byte-order mark (some editors write one) is no argument.
            const size_t skip =
                filled >= 3 && std::memcmp(m_argumentFile.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
            std::vector<char*> fromFile;
            SplitArguments(m_argumentFile.data() + skip, fromFile);
            // The swap happens for an empty file too, which leaves no arguments at all.
            m_arguments.swap(fromFile);
            // The file silently replacing the command line would be hard to
            // see, so its use is always told.
            KdLog::Printf(
                "FWWindow: the arguments come from \"%s\" (%d arguments); the command line is not used\n",
                fileName, static_cast<int>(m_arguments.size()));
        }
    }
    m_arguments.push_back(nullptr); // the table ends with a null entry
}

FWWindow::~FWWindow()
{
    // Destroying an older window must not clear the pointer to a newer one.
    if (s_window == this)
        s_window = nullptr;
}

FWWindow* FWWindow::GetInstance()
{
    return s_window;
}

bool FWWindow::IsInactive()
{
    return s_inactive;
}

void FWWindow::SetInactive(bool inactive)
{
    s_inactive = inactive;
}

void FWWindow::SetCounter(uint64_t (*counter)(), uint64_t frequency)
{
    s_counter = counter ? counter : qorv::os::counter;
    s_frequency = counter ? frequency : 0;
    s_sample = 0;
}

void FWWindow::SampleCounter()
{
    s_sample = s_counter();
}

double FWWindow::GetCounterSeconds()
{
    if (s_frequency == 0)
        s_frequency = qorv::os::counterFrequency();
    return s_frequency ? static_cast<double>(s_sample) / static_cast<double>(s_frequency) : 0.0;
}

// The pieces point into the text, whose delimiters become terminators. A quote inside a word
// splits it: -x"a b" c gives -x, then a b, then c. An unclosed quote runs to the end of the text,
// and "" gives an empty argument.
void FWWindow::SplitArguments(char* text, std::vector<char*>& arguments)
{
    arguments.clear();
    if (!text)
        return;
    char* p = text;
    bool nextQuoted = false;
    for (;;) {
        while (IsSeparator(*p))
            ++p;
        if (*p == '\0')
            return;
        if (*p == '"' || nextQuoted) {
            // A quoted argument runs to the next quote.
            if (*p == '"')
                ++p;
            nextQuoted = false;
            char* start = p;
            while (*p && *p != '"')
                ++p;
            arguments.push_back(start);
            if (*p == '\0')
                return;
            *p++ = '\0';
        } else {
            char* start = p;
            while (*p && !IsSeparator(*p) && *p != '"')
                ++p;
            arguments.push_back(start);
            if (*p == '\0')
                return;
            // A quote that ends a word opens the next argument.
            nextQuoted = *p == '"';
            *p++ = '\0';
        }
    }
}

void FWWindow::Initialise()
{
    SampleCounter();
    FWDebugText::Create();
    m_debugText = m_application && m_application->GetSettings().debugText;
    if (m_debugText)
        FWDebugText::ResetLines();
    const bool started = m_application && m_application->onInit(GetArgumentCount(), m_arguments.data());
    // onInit may have dropped arguments (the command file): count to the null.
    size_t count = 0;
    // If onInit turns a, b, c, null into a, c, null, the count is 2 and the table shrinks to 3
    // entries, so GetArgumentCount answers 2. The table must still hold a null afterwards.
    while (m_arguments[count])
        ++count;
    m_arguments.resize(count + 1);
    m_initialised = started;
    m_running = started;
}

bool FWWindow::Update()
{
    // When onInputStep answers false, Tick skips that frame and the next Update closes the window
    // here. A failed onInit leads here as well, but with m_initialised false, so Close skips
    // onExit.
    if (!(m_initialised && m_running)) {
        Close();
        return false;
    }
    SampleCounter();
    FWInputDevice::PollAll();
    if (m_debugText)
        FWDebugText::AgeLines(GetCounterSeconds());
    m_running = m_application->onInputStep();
    return m_running;
}

void FWWindow::Tick()
{
    if (!(m_initialised && m_running))
        return;
    BeginFrame();
    m_application->onIdle();
    if (m_debugText && m_application->IsDrawing())
        FWDebugText::DrawLines();
    if (m_presenting)
        Present();
}

void FWWindow::Close()
{
    if (m_closed)
        return;
    // Set before onExit, so that a Close called from within it returns at once.
    m_closed = true;
    if (m_initialised && m_application)
        m_application->onExit();
    m_initialised = false;
    m_running = false;
    // Input devices and debug text go after onExit, which can therefore still use them.
    FWInputDevice::DeleteAll();
    FWDebugText::Release();
}

void FWWindow::Resize(int32_t width, int32_t height)
{
    if (!(m_initialised && m_running))
        return;
    BeginFrame();
    // A reference to the window's own copy, so the new size stays stored there.
    FWWindowParameters& parameters = GetWindowParameters();
    parameters.width = width;
    parameters.height = height;
    if (m_debugText)
        FWDebugText::SetArea(parameters);
    if (m_application)
        m_application->onWindowParametersChanged(parameters);
}
