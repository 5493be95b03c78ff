#include "platform/window/PlatformWindowSdl.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// SDL's event types in three bands: the window's own (quit, application,
// display and window events), the input devices' (read by the input
// source), and the rest, which nothing here reads.
constexpr uint32_t kFirstWindowEvent = SDL_QUIT;
constexpr uint32_t kLastWindowEvent = SDL_KEYDOWN - 1;
constexpr uint32_t kFirstUnreadEvent = SDL_CLIPBOARDUPDATE;

// SDL's video starts once and stays up until the process ends: the window
// system's libraries it loads keep state that only their own globals reach,
// and stopping it would unload them with that state still held.
bool StartVideo(std::string* reason)
{
    static std::mutex startMutex;
    static bool started = false;
    static std::string failure;
    const std::lock_guard<std::mutex> lock(startMutex);
    if (!started && failure.empty()) {
        // The program's own quit signals stay its own: SDL would turn them
        // into a quit event of its queue.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The click that focuses the window is a click as well.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure = SDL_GetError();
        } else {
            // Without a display SDL falls back to drivers that show nothing:
            // those serve only when asked for by name.
            const char* driver = SDL_GetCurrentVideoDriver();
            const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
            const bool shows =
                driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
            if (shows || (driver && asked && std::strcmp(asked, driver) == 0))
                started = true;
            else
                failure = std::string("SDL could start only its \"") + (driver ? driver : "") +
                          "\" video driver, which shows nothing";
        }
    }
    if (!started && reason)
        *reason = failure;
    return started;
}

} // namespace

// Builds with the address or thread sanitizer, as GCC and clang each tell them.
#if defined(__has_feature)
#define QORV_HAS_FEATURE(name) __has_feature(name)
#else
#define QORV_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || QORV_HAS_FEATURE(address_sanitizer)
#define QORV_LEAKS_CHECKED 1
#endif
#if defined(__SANITIZE_THREAD__) || QORV_HAS_FEATURE(thread_sanitizer)
#define QORV_RACES_CHECKED 1
#endif

#if defined(QORV_LEAKS_CHECKED)
// SDL's video starts libdbus, which keeps a buffer of its own until the
// process ends: the leak checker of sanitizer builds is told to pass it by.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

#if defined(QORV_RACES_CHECKED)
// The software OpenGL driver that SDL draws through on a machine without a
// graphics card runs threads of its own, built without the race checker:
// what it reports about its own locks is passed by.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
#endif

bool PlatformWindowSdl::CanOpen(std::string& reason)
{
    return StartVideo(&reason);
}

PlatformWindowSdl::~PlatformWindowSdl()
{
    // As the headless window does: the handler may already be gone.
    m_handler = nullptr;
    Shutdown();
}

bool PlatformWindowSdl::Create(const PlatformWindowCreateInfo& info)
{
    if (m_window)
        return false;
    if (!StartVideo(nullptr))
        return false;
    m_videoStarted = true;
    m_info = info;
    const uint32_t flags =
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | (info.popup ? SDL_WINDOW_BORDERLESS : 0);
    const int width = info.width > 0 ? info.width : 1;
    const int height = info.height > 0 ? info.height : 1;
    m_window = SDL_CreateWindow(info.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, flags);
    if (!m_window)
        return false;
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        return false;
    }
    m_shown = false;
    return true;
}

void PlatformWindowSdl::Shutdown()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    m_texture = nullptr;
    m_renderer = nullptr;
    m_window = nullptr;
    m_textureWidth = 0;
    m_textureHeight = 0;
    m_shown = false;
}

void PlatformWindowSdl::Destroy()
{
    if (!m_window)
        return;
    Shutdown();
    PlatformWindowMessage destroy;
    destroy.kind = PlatformWindowMessageKind::Destroy;
    DispatchMessage(destroy);
}

void PlatformWindowSdl::Show()
{
    if (!m_window || m_shown)
        return;
    m_shown = true;
    SDL_ShowWindow(m_window);
    PlatformWindowMessage size;
    size.kind = PlatformWindowMessageKind::Size;
    GetClientSize(size.width, size.height);
    Post(size);
    PlatformWindowMessage paint;
    paint.kind = PlatformWindowMessageKind::Paint;
    Post(paint);
}

void PlatformWindowSdl::Translate(const SDL_Event& event)
{
    PlatformWindowMessage message;
    if (event.type == SDL_QUIT) {
        // The last window was closed (or the session ends): as the close box.
        message.kind = PlatformWindowMessageKind::Close;
        Post(message);
        return;
    }
    if (event.type != SDL_WINDOWEVENT || !m_window || event.window.windowID != SDL_GetWindowID(m_window))
        return;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        message.kind = PlatformWindowMessageKind::Close;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        message.kind = PlatformWindowMessageKind::Size;
        message.width = event.window.data1;
        message.height = event.window.data2;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        message.kind = PlatformWindowMessageKind::Activate;
        message.active = false;
        message.minimised = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        message.kind = PlatformWindowMessageKind::Activate;
        message.active = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        message.kind = PlatformWindowMessageKind::Activate;
        message.active = false;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        message.kind = PlatformWindowMessageKind::Paint;
        break;
    default:
        return;
    }
    Post(message);
}

void PlatformWindowSdl::PumpEvents()
{
    if (!m_videoStarted)
        return;
    SDL_PumpEvents();
    SDL_Event events[16];
    for (;;) {
        const int count = SDL_PeepEvents(events, 16, SDL_GETEVENT, kFirstWindowEvent, kLastWindowEvent);
        for (int i = 0; i < count; ++i)
            Translate(events[i]);
        if (count < 16)
            break;
    }
    SDL_FlushEvents(kFirstUnreadEvent, SDL_LASTEVENT);
}

bool PlatformWindowSdl::PeekMessage()
{
    if (m_queue.empty())
        PumpEvents();
    return !m_queue.empty();
}

bool PlatformWindowSdl::GetMessage(PlatformWindowMessage& message)
{
    if (m_queue.empty())
        PumpEvents();
    if (m_queue.empty()) {
        message = PlatformWindowMessage();
        message.kind = PlatformWindowMessageKind::Quit;
        return false;
    }
    message = m_queue.front();
    m_queue.pop_front();
    return message.kind != PlatformWindowMessageKind::Quit;
}

bool PlatformWindowSdl::DispatchMessage(const PlatformWindowMessage& message)
{
    if (!m_handler)
        return false;
    return m_handler->HandleMessage(message);
}

void PlatformWindowSdl::PostQuit(int32_t code)
{
    PlatformWindowMessage quit;
    quit.kind = PlatformWindowMessageKind::Quit;
    quit.quitCode = code;
    Post(quit);
}

void PlatformWindowSdl::GetClientSize(int32_t& width, int32_t& height) const
{
    width = 0;
    height = 0;
    if (m_window)
        SDL_GetWindowSize(m_window, &width, &height);
}

void PlatformWindowSdl::GetPosition(int32_t& x, int32_t& y) const
{
    x = 0;
    y = 0;
    if (m_window)
        SDL_GetWindowPosition(m_window, &x, &y);
}

void PlatformWindowSdl::SetForeground()
{
    if (m_window)
        SDL_RaiseWindow(m_window);
}

void PlatformWindowSdl::Minimise()
{
    if (m_window && m_info.popup)
        SDL_MinimizeWindow(m_window);
}

void PlatformWindowSdl::Restore()
{
    if (m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED))
        SDL_RestoreWindow(m_window);
}

void PlatformWindowSdl::FitFrame(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight,
                                 int32_t rect[4])
{
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = clientWidth;
    rect[3] = clientHeight;
    if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return;
    const double ratio = static_cast<double>(width) / height;
    if (clientWidth / ratio <= clientHeight) {
        // Full width, bands above and below.
        const int32_t bottom = static_cast<int32_t>(std::lround((clientWidth / ratio + clientHeight) / 2.0));
        rect[1] = clientHeight - bottom;
        rect[3] = bottom - rect[1];
    } else {
        // Full height, bands left and right.
        const int32_t right = static_cast<int32_t>(std::lround((clientHeight * ratio + clientWidth) / 2.0));
        rect[0] = clientWidth - right;
        rect[2] = right - rect[0];
    }
}

void PlatformWindowSdl::ShowFrame(const void* pixels, int32_t width, int32_t height, int32_t pitch)
{
    if (!m_renderer || !pixels || width <= 0 || height <= 0)
        return;
    if (!m_texture || width != m_textureWidth || height != m_textureHeight) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_textureWidth = m_texture ? width : 0;
        m_textureHeight = m_texture ? height : 0;
        if (!m_texture)
            return;
    }
    SDL_UpdateTexture(m_texture, nullptr, pixels, pitch);
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(m_renderer, &outputWidth, &outputHeight);
    int32_t fit[4];
    FitFrame(width, height, outputWidth, outputHeight, fit);
    const SDL_Rect target = {fit[0], fit[1], fit[2], fit[3]};
    // Unscaled, each pixel is one texel: the nearest one is the exact one,
    // and the cheapest.
    SDL_SetTextureScaleMode(m_texture, target.w == width && target.h == height ? SDL_ScaleModeNearest
                                                                               : SDL_ScaleModeLinear);
    // The bands are cleared only where the frame leaves some.
    if (target.x > 0 || target.y > 0 || target.w < outputWidth || target.h < outputHeight) {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
    }
    SDL_RenderCopy(m_renderer, m_texture, nullptr, &target);
    SDL_RenderPresent(m_renderer);
    ++m_shownCount;
}

bool PlatformWindowSdl::ReadClient(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const
{
    width = 0;
    height = 0;
    pixels.clear();
    if (!m_renderer)
        return false;
    int outputWidth = 0;
    int outputHeight = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &outputWidth, &outputHeight) != 0 || outputWidth <= 0 ||
        outputHeight <= 0)
        return false;
    pixels.resize(size_t(outputWidth) * size_t(outputHeight));
    if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), outputWidth * 4) !=
        0) {
        pixels.clear();
        return false;
    }
    width = outputWidth;
    height = outputHeight;
    return true;
}
