// A real window on SDL2: a resizable window of the asked client size that
// shows each presented frame through one streaming texture, scaled to the
// client area with its ratio kept (black bands fill the rest). The window
// system's events become the window's messages when the queue is read:
// closing the window asks for Close, a new client size gives Size, focus and
// minimising give Activate, exposure gives Paint. Input events stay in SDL's
// queue for the input source (platform/input/InputSdlSource.h); events that
// nobody reads are dropped there too, so the queue never fills.
//
// SDL's sizes are client sizes: frame and caption are 0 wide, and the
// position is the client area's top-left corner on the screen.
#pragma once

#include "platform/window/PlatformWindow.h"

#include <deque>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

class PlatformWindowSdl : public PlatformWindow {
public:
    PlatformWindowSdl() = default;
    ~PlatformWindowSdl() override;
    PlatformWindowSdl(const PlatformWindowSdl&) = delete;
    PlatformWindowSdl& operator=(const PlatformWindowSdl&) = delete;

    // Starts SDL's video (once for the process, which keeps it to its end):
    // false, with SDL's reason, when there is no display to open a window on.
    static bool CanOpen(std::string& reason);

    bool Create(const PlatformWindowCreateInfo& info) override;
    void Destroy() override;
    bool Exists() const override { return m_window != nullptr; }
    void Show() override;

    void SetHandler(PlatformWindowHandler* handler) override { m_handler = handler; }
    PlatformWindowHandler* GetHandler() const override { return m_handler; }

    bool PeekMessage() override;
    bool GetMessage(PlatformWindowMessage& message) override;
    bool DispatchMessage(const PlatformWindowMessage& message) override;
    void PostQuit(int32_t code) override;

    void GetClientSize(int32_t& width, int32_t& height) const override;
    void GetPosition(int32_t& x, int32_t& y) const override;
    void SetForeground() override;
    // Only a borderless (full screen) window is minimised on focus loss: a
    // framed one stays where it is on the desktop.
    void Minimise() override;
    void Restore() override;

    int32_t GetFrameWidth() const override { return 0; }
    int32_t GetFrameHeight() const override { return 0; }
    int32_t GetCaptionHeight() const override { return 0; }
    uintptr_t GetHandle() const override { return reinterpret_cast<uintptr_t>(m_window); }

    void ShowFrame(const void* pixels, int32_t width, int32_t height, int32_t pitch) override;

    // Queues a message as if the window system had sent it (tests).
    void Post(const PlatformWindowMessage& message) { m_queue.push_back(message); }
    SDL_Window* GetSdlWindow() const { return m_window; }
    // Frames shown so far.
    uint64_t GetShownCount() const { return m_shownCount; }
    // Reads back the client area as last shown (tests): 32-bit pixels in
    // the frames' layout, row after row. False when nothing can be read.
    bool ReadClient(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const;
    // Where a frame of w x h lands in a client area of cw x ch: centred, its
    // ratio kept, touching two opposite sides ({x, y, width, height}).
    static void FitFrame(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight,
                         int32_t rect[4]);

private:
    void PumpEvents();
    void Translate(const SDL_Event& event);
    void Shutdown();

    PlatformWindowCreateInfo m_info;
    std::deque<PlatformWindowMessage> m_queue;
    PlatformWindowHandler* m_handler = nullptr;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    uint64_t m_shownCount = 0;
    bool m_videoStarted = false;
    bool m_shown = false;
};
