#include "app/window/FWMain.h"

#include "app/application/FWApplication.h"
#include "app/input/FWInputDevice.h"
#include "app/window/FWD3DWindow.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"
#include "platform/input/InputSdlSource.h"
#include "platform/sound/SoundOutputSdl.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "platform/window/PlatformWindowSdl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kDefaultQuitGraceMilliseconds = 10000;

// Written by the signal handler: lock-free atomics are safe there.
std::atomic<bool> s_quitRequested{false};
std::atomic<bool> s_quitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<uint32_t> s_quitGraceMilliseconds{kDefaultQuitGraceMilliseconds};

extern "C" void OnQuitSignal(int)
{
    s_quitSignalled.store(true);
    s_quitRequested.store(true);
}

// Once a quit signal has begun the exit, ends the process with status 0 if
// the exit has not finished within the grace: a worker blocked in a system
// call (a read that never returns) would otherwise hold the join for ever,
// and the user's request would go unanswered.
class QuitWatchdog {
public:
    QuitWatchdog() = default;
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;
    ~QuitWatchdog()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_ended.notify_one();
        m_thread.join();
    }

    void Arm()
    {
        if (!m_thread.joinable())
            m_thread = std::thread(&QuitWatchdog::Watch, this, s_quitGraceMilliseconds.load());
    }

private:
    void Watch(uint32_t graceMilliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ended.wait_for(lock, std::chrono::milliseconds(graceMilliseconds),
                             [this] { return m_finished; }))
            return;
        KdLog::Warning(nullptr,
                       "FWMain: the run has not ended %u ms after the quit signal (a worker is blocked); it "
                       "ends now\n",
                       graceMilliseconds);
        std::fflush(nullptr);
        std::_Exit(0);
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    std::thread m_thread;
};

// Installs the quit handlers for the loop's lifetime and puts back the
// previous ones afterwards.
class QuitSignals {
public:
    QuitSignals()
    {
        struct sigaction action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        // The first signal asks for a clean quit; a second one, should the
        // quit itself hang, ends the process.
        action.sa_flags = SA_RESETHAND;
        m_installed[0] = sigaction(SIGINT, &action, &m_previous[0]) == 0;
        m_installed[1] = sigaction(SIGTERM, &action, &m_previous[1]) == 0;
    }
    ~QuitSignals()
    {
        if (m_installed[0])
            sigaction(SIGINT, &m_previous[0], nullptr);
        if (m_installed[1])
            sigaction(SIGTERM, &m_previous[1], nullptr);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    struct sigaction m_previous[2] = {};
    bool m_installed[2] = {};
};

// The value of a boot setting: the last "Key=Value" argument, else the boot
// manager's (the arguments are not read into it yet when the window is made).
const char* FindSetting(int32_t argumentCount, char** arguments, const char* key)
{
    const size_t keyLength = std::strlen(key);
    const char* value = nullptr;
    for (int32_t i = 0; i < argumentCount; ++i)
        if (arguments[i] && std::strncmp(arguments[i], key, keyLength) == 0 && arguments[i][keyLength] == '=')
            value = arguments[i] + keyLength + 1;
    if (!value)
        KdBootManager::GetString(key, value);
    return value;
}

// The window, input and sound back ends the "Window" setting asks for.
struct Backends {
    PlatformWindow* window = nullptr;
    std::unique_ptr<InputSdlSource> input;
};

bool ChooseBackends(int32_t argumentCount, char** arguments, Backends& backends)
{
    const char* choice = FindSetting(argumentCount, arguments, kFWWindowSetting);
    if (!choice || std::strcmp(choice, "headless") == 0) {
        backends.window = new PlatformWindowHeadless();
        return true;
    }
    if (std::strcmp(choice, "sdl") != 0) {
        KdLog::Error(nullptr,
                     "FWMain: Window=%s is not a window; use Window=headless (the default) or Window=sdl\n",
                     choice);
        return false;
    }
    std::string reason;
    if (!PlatformWindowSdl::CanOpen(reason)) {
        KdLog::Error(nullptr,
                     "FWMain: no display to open the window on (%s). Run without Window=sdl (or with "
                     "Window=headless) to play headless, or give it a display, for example with "
                     "xvfb-run\n",
                     reason.c_str());
        return false;
    }
    backends.window = new PlatformWindowSdl();
    backends.input = std::make_unique<InputSdlSource>();
    FWInputDevice::SetSource(backends.input.get());
    FMOD_SetOutputOpener(SoundOutputSdl::Open);
    return true;
}

// Sleeps out the rest of each frame period. A frame that overran starts
// the count again rather than running the missed frames back to back.
class FramePacer {
public:
    void Wait(double period)
    {
        using Clock = std::chrono::steady_clock;
        if (period <= 0.0) {
            m_started = false;
            return;
        }
        const Clock::time_point now = Clock::now();
        const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
        if (!m_started || now - m_next > step) {
            m_started = true;
            m_next = now;
        }
        m_next += step;
        if (m_next > now)
            std::this_thread::sleep_until(m_next);
    }

private:
    std::chrono::steady_clock::time_point m_next;
    bool m_started = false;
};

} // namespace

void FWRequestQuit()
{
    s_quitRequested.store(true);
}

bool FWIsQuitRequested()
{
    return s_quitRequested.load();
}

void FWSetQuitGrace(uint32_t milliseconds)
{
    s_quitGraceMilliseconds.store(milliseconds);
}

int FWMain(FWApplication& application, int32_t argumentCount, char** arguments, PlatformWindow* window,
           D3D9Object* direct3D)
{
    s_quitRequested.store(false);
    s_quitSignalled.store(false);
    // Made before the handlers, so that it outlives them and ends last.
    QuitWatchdog watchdog;
    const QuitSignals signals;
    // "LogLevel=" holds from the first line on: the window's own lines come
    // before the application reads its settings.
    KdLog::SetShownLevel(KdLog::Level::Info);
    for (int32_t i = 0; arguments && i < argumentCount; ++i) {
        KdLog::Level level = KdLog::Level::Info;
        if (arguments[i] && std::strncmp(arguments[i], "LogLevel=", 9) == 0 &&
            KdLog::ParseLevel(arguments[i] + 9, level))
            KdLog::SetShownLevel(level);
    }
    Backends backends;
    if (!window) {
        if (!ChooseBackends(argumentCount, arguments, backends))
            return 1;
        window = backends.window;
    }
    if (window->IsHeadless())
        KdLog::Info("FWMain", "the window is headless (nothing is shown); the run ends at the command file's "
                              "Quit() or on Ctrl+C (SIGINT) or SIGTERM");
    else
        KdLog::Info("FWMain", "the game runs in a window; the run ends when the window is closed, at the "
                              "command file's Quit() or on Ctrl+C (SIGINT) or SIGTERM");
    FWD3DWindow* main = new FWD3DWindow(argumentCount, arguments, &application, window, direct3D);
    PlatformWindow* platform = main->GetPlatformWindow();
    const bool paced = window->IsHeadless();
    // A headless run without a command file shows its frames to no one and
    // no command reads them: they are neither drawn nor presented (a scene
    // drawn by the software rasteriser would keep a core busy).
    if (paced && application.GetFramePeriod() > 0.0) {
        main->SetPresenting(false);
        application.SetDrawing(false);
    }
    FramePacer pacer;
    bool closing = false;
    for (;;) {
        if (!closing && s_quitRequested.load()) {
            // As the close message does: the application exits, the window
            // is destroyed and its quit message ends the loop.
            closing = true;
            if (s_quitSignalled.load())
                watchdog.Arm();
            main->Close();
            continue;
        }
        if (platform->PeekMessage()) {
            PlatformWindowMessage message;
            if (!platform->GetMessage(message))
                break;
            platform->DispatchMessage(message);
        } else {
            main->Update();
            main->Tick();
            // Nothing shown waits for a display: without pacing a run with
            // no command file would spin a core for ever.
            if (paced && !s_quitRequested.load())
                pacer.Wait(application.GetFramePeriod());
        }
    }
    platform->Destroy();
    delete main;
    if (backends.input) {
        FWInputDevice::SetSource(nullptr);
        FMOD_SetOutputOpener(nullptr);
    }
    return application.HasFailed() ? 1 : 0;
}
