/*
 * Drives the headless window through its message queue without a display. Showing the window and
 * posting to it fill the queue, which GetMessage empties in order, while destruction goes straight
 * to the handler. The handler answers it by posting the quit message, on which GetMessage returns
 * false.
 */
#include "platform/window/PlatformWindowHeadless.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the kinds of message it is handed. With a window set, it also posts quit on Destroy, as
// an application's main window would; without one it only records.
struct RecordingHandler : PlatformWindowHandler {
    std::vector<PlatformWindowMessageKind> seen;
    PlatformWindow* window = nullptr;
    bool HandleMessage(const PlatformWindowMessage& message) override
    {
        seen.push_back(message.kind);
        if (message.kind == PlatformWindowMessageKind::Destroy && window)
            window->PostQuit(0);
        return true;
    }
};

} // namespace

TEST(PlatformWindowHeadless, ShowQueuesSizeAndPaintAndGetMessageAppliesTheSize)
{
    PlatformWindowHeadless window;
    PlatformWindowCreateInfo info;
    info.width = 640;
    info.height = 480;
    ASSERT_TRUE(window.Create(info));
    EXPECT_NE(window.GetHandle(), 0u);
    window.Show();
    ASSERT_TRUE(window.PeekMessage());

    PlatformWindowMessage resize;
    resize.kind = PlatformWindowMessageKind::Size;
    resize.width = 800;
    resize.height = 600;
    // Posted after Show, so it waits behind the Size and Paint already queued.
    window.Post(resize);

    std::vector<PlatformWindowMessageKind> kinds;
    PlatformWindowMessage message;
    // Peeking first ends the loop on an empty queue, before GetMessage is called with nothing to
    // return.
    while (window.PeekMessage() && window.GetMessage(message))
        kinds.push_back(message.kind);
    EXPECT_EQ(kinds, (std::vector<PlatformWindowMessageKind>{PlatformWindowMessageKind::Size,
                                                             PlatformWindowMessageKind::Paint,
                                                             PlatformWindowMessageKind::Size}));
    int32_t width = 0;
    int32_t height = 0;
    // The last Size taken decides: 800 x 600, not the 640 x 480 of the creation.
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST(PlatformWindowHeadless, DestroySendsDestroyAtOnceAndTheQuitMessageEndsGetMessage)
{
    PlatformWindowHeadless window;
    RecordingHandler handler;
    handler.window = &window;
    ASSERT_TRUE(window.Create(PlatformWindowCreateInfo()));
    window.SetHandler(&handler);
    window.Destroy();
    window.Destroy(); // a second destroy does nothing
    // No message was taken from the queue yet, so Destroy must have called the handler directly.
    EXPECT_EQ(handler.seen, (std::vector<PlatformWindowMessageKind>{PlatformWindowMessageKind::Destroy}));
    EXPECT_FALSE(window.Exists());
    ASSERT_TRUE(window.PeekMessage());
    PlatformWindowMessage message;
    // The quit message is still filled in although the result is false.
    EXPECT_FALSE(window.GetMessage(message));
    EXPECT_EQ(message.kind, PlatformWindowMessageKind::Quit);
}

TEST(PlatformWindowHeadless, DispatchWithoutHandlerAnswersUnhandled)
{
    PlatformWindowHeadless window;
    PlatformWindowMessage paint;
    EXPECT_FALSE(window.DispatchMessage(paint));
}
