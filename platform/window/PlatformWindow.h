// The program's window and its message queue, behind one small interface so
// that a back end (headless for tests and runs without a display, or a real
// window on SDL2) can be swapped without touching the callers.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

enum class PlatformWindowMessageKind : int32_t {
    Destroy,
    Size,
    Activate,
    Paint,
    Close,
    Quit,
};

struct PlatformWindowMessage {
    PlatformWindowMessageKind kind = PlatformWindowMessageKind::Paint;
    int32_t width = 0;      // Size: new client width
    int32_t height = 0;     // Size: new client height
    bool active = false;    // Activate: true when the window gained the focus
    bool minimised = false; // Activate: the window is minimised
    int32_t quitCode = 0;   // Quit: the code given to PostQuit
};

// Receives the messages dispatched to a window (the window procedure).
class PlatformWindowHandler {
public:
    virtual ~PlatformWindowHandler() = default;
    // Answers true when the message was handled.
    virtual bool HandleMessage(const PlatformWindowMessage& message) = 0;
};

struct PlatformWindowCreateInfo {
    std::string className;
    std::string title;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0; // outer size, frame and caption included
    int32_t height = 0;
    bool popup = false; // borderless (full screen) rather than framed
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Creates the window; false when the back end cannot make one.
    virtual bool Create(const PlatformWindowCreateInfo& info) = 0;
    // Destroys the window: the handler receives Destroy at once (as a sent
    // message), then the window is gone. Nothing when it does not exist.
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    virtual void Show() = 0;

    // The handler that receives dispatched messages (the window user data).
    virtual void SetHandler(PlatformWindowHandler* handler) = 0;
    virtual PlatformWindowHandler* GetHandler() const = 0;

    // True when a message waits, without removing it.
    virtual bool PeekMessage() = 0;
    // Removes the next waiting message; false (message kind Quit) for the
    // quit message or when nothing waits.
    virtual bool GetMessage(PlatformWindowMessage& message) = 0;
    // Hands a message to the handler; unhandled messages get the default answer.
    virtual bool DispatchMessage(const PlatformWindowMessage& message) = 0;
    // Queues the quit message that ends the message loop.
    virtual void PostQuit(int32_t code) = 0;

    virtual void GetClientSize(int32_t& width, int32_t& height) const = 0;
    // Top-left corner of the window on the screen.
    virtual void GetPosition(int32_t& x, int32_t& y) const = 0;
    virtual void SetForeground() = 0;
    virtual void Minimise() = 0;
    virtual void Restore() = 0;

    // Size of the border around the client area and of the caption bar.
    virtual int32_t GetFrameWidth() const = 0;
    virtual int32_t GetFrameHeight() const = 0;
    virtual int32_t GetCaptionHeight() const = 0;

    // A back-end handle that identifies the window (never 0 once created).
    virtual uintptr_t GetHandle() const = 0;
    // Shows a presented frame: rows of 32-bit pixels, blue in the low byte
    // and the top byte unused, pitch bytes apart. A headless window shows
    // nothing.
    virtual void ShowFrame(const void* pixels, int32_t width, int32_t height, int32_t pitch)
    {
        (void)pixels;
        (void)width;
        (void)height;
        (void)pitch;
    }
    // True for a window that shows nothing (no display behind it).
    virtual bool IsHeadless() const { return false; }
};
