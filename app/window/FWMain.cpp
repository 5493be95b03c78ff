#include "app/window/FWMain.h"

#include "app/application/FWApplication.h"
#include "app/window/FWD3DWindow.h"
#include "framework/core/KdLog.h"
#include "platform/window/PlatformWindowHeadless.h"

#include <atomic>
#include <csignal>

namespace {

// Written by the signal handler: a lock-free atomic is safe there.
std::atomic<bool> s_quitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnQuitSignal(int)
{
    s_quitRequested.store(true);
}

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

} // namespace

void FWRequestQuit()
{
    s_quitRequested.store(true);
}

bool FWIsQuitRequested()
{
    return s_quitRequested.load();
}

int FWMain(FWApplication& application, int32_t argumentCount, char** arguments, PlatformWindow* window,
           D3D9Object* direct3D)
{
    s_quitRequested.store(false);
    const QuitSignals signals;
    if (!window)
        window = new PlatformWindowHeadless();
    if (window->IsHeadless())
        KdLog::Printf("FWMain: the window is headless (nothing is shown); the run ends at the command file's "
                      "Quit() or on Ctrl+C (SIGINT) or SIGTERM\n");
    FWD3DWindow* main = new FWD3DWindow(argumentCount, arguments, &application, window, direct3D);
    PlatformWindow* platform = main->GetPlatformWindow();
    bool closing = false;
    for (;;) {
        if (!closing && s_quitRequested.load()) {
            // As the close message does: the application exits, the window
            // is destroyed and its quit message ends the loop.
            closing = true;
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
        }
    }
    platform->Destroy();
    delete main;
    return application.HasFailed() ? 1 : 0;
}
