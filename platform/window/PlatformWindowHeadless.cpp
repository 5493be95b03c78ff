/*
 * Plays the part of a window with plain state and a message queue, with no display calls. Show and
 * PostQuit post messages, GetMessage takes them from the front of the queue, and DispatchMessage
 * passes them to the handler. Destroy skips the queue and calls the handler directly.
 */
#include "platform/window/PlatformWindowHeadless.h"

PlatformWindowHeadless::~PlatformWindowHeadless()
{
    // The handler may already be gone when the owner drops the window, so a
    // window still alive here goes without telling anyone.
    m_handler = nullptr;
    m_exists = false;
}

bool PlatformWindowHeadless::Create(const PlatformWindowCreateInfo& info)
{
    m_info = info;
    m_clientWidth = info.width - 2 * GetFrameWidth();
    // The outer size less the border on both sides, and the caption unless it is a popup: with a
    // border of 4 and a caption of 20, 640 by 480 leaves 632 by 452.
    m_clientHeight = info.height - 2 * GetFrameHeight() - (info.popup ? 0 : GetCaptionHeight());
    m_exists = true;
    m_shown = false;
    m_minimised = false;
    return true;
}

void PlatformWindowHeadless::Destroy()
{
    if (!m_exists)
        return;
    // Cleared before the handler runs, so a handler that calls Destroy again returns at the check
    // above.
    m_exists = false;
    m_shown = false;
    PlatformWindowMessage destroy;
    destroy.kind = PlatformWindowMessageKind::Destroy;
    DispatchMessage(destroy);
}

void PlatformWindowHeadless::Show()
{
    if (!m_exists || m_shown)
        return;
    m_shown = true;
    // A window that appears reports its size and is painted, as a real one is.
    PlatformWindowMessage size;
    size.kind = PlatformWindowMessageKind::Size;
    size.width = m_clientWidth;
    size.height = m_clientHeight;
    Post(size);
    PlatformWindowMessage paint;
    paint.kind = PlatformWindowMessageKind::Paint;
    Post(paint);
}

bool PlatformWindowHeadless::GetMessage(PlatformWindowMessage& message)
{
    if (m_queue.empty()) {
        // An empty queue reads as a quit with code 0, so a loop that must go on calls PeekMessage
        // first.
        message = PlatformWindowMessage();
        message.kind = PlatformWindowMessageKind::Quit;
        return false;
    }
    message = m_queue.front();
    m_queue.pop_front();
    // A new size takes effect when its message is taken out, before the handler sees it.
    if (message.kind == PlatformWindowMessageKind::Size) {
        m_clientWidth = message.width;
        m_clientHeight = message.height;
    }
    return message.kind != PlatformWindowMessageKind::Quit;
}

bool PlatformWindowHeadless::DispatchMessage(const PlatformWindowMessage& message)
{
    if (!m_handler)
        return false;
    return m_handler->HandleMessage(message);
}

void PlatformWindowHeadless::PostQuit(int32_t code)
{
    PlatformWindowMessage quit;
    quit.kind = PlatformWindowMessageKind::Quit;
    quit.quitCode = code;
    Post(quit);
}

void PlatformWindowHeadless::GetClientSize(int32_t& width, int32_t& height) const
{
    width = m_clientWidth;
    height = m_clientHeight;
}

void PlatformWindowHeadless::GetPosition(int32_t& x, int32_t& y) const
{
    x = m_info.x;
    y = m_info.y;
}
