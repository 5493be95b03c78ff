// The SDL window on SDL's dummy video driver, which needs no display: every
// test of this program uses it (SDL's video starts once per process).
#include "platform/window/PlatformWindowSdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace platformwindowsdltest {

namespace {

// Keeps whole messages in the order they arrive and answers each as handled.
struct RecordingHandler : PlatformWindowHandler {
    std::vector<PlatformWindowMessage> seen;
    bool HandleMessage(const PlatformWindowMessage& message) override
    {
        seen.push_back(message);
        return true;
    }
};

class PlatformWindowSdlTest : public ::testing::Test {
protected:
    // Set before the first window of the suite opens, because SDL reads the variable when its
    // video starts. The last argument replaces a value already in the environment.
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

    // Gives each test a shown 320 x 180 window with an empty queue. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(PlatformWindowSdl::CanOpen(reason)) << reason;
        PlatformWindowCreateInfo info;
        info.title = "qorv (D3D)";
        info.width = 320;
        info.height = 180;
        ASSERT_TRUE(m_window.Create(info));
        m_window.SetHandler(&m_handler);
        m_window.Show();
        // Showing the window queues messages of its own; taking them now lets a test count only
        // those it causes.
        Drain();
    }

    // Takes and dispatches every waiting message.
    std::vector<PlatformWindowMessage> Drain()
    {
        // Returns the messages in queue order, so a test can check both their number and their
        // content.
        std::vector<PlatformWindowMessage> taken;
        while (m_window.PeekMessage()) {
            PlatformWindowMessage message;
            m_window.GetMessage(message);
            taken.push_back(message);
        }
        return taken;
    }

    // Puts an event into SDL's queue as the window system would, addressed to the fixture's window
    // by its ID. A failed assertion returns from this helper only, not from the calling test.
    void PushWindowEvent(uint8_t kind, int32_t data1 = 0, int32_t data2 = 0)
    {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(m_window.GetSdlWindow());
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    PlatformWindowSdl m_window;
    RecordingHandler m_handler;
};

} // namespace

TEST_F(PlatformWindowSdlTest, AShownWindowReportsItsClientSizeAndIsPainted)
{
    // A second window beside the fixture's, since that one's first messages are already drained.
    PlatformWindowSdl window;
    PlatformWindowCreateInfo info;
    info.width = 200;
    info.height = 100;
    ASSERT_TRUE(window.Create(info));
    EXPECT_NE(window.GetHandle(), 0u);
    // The window reports no frame or caption, so its client area needs no allowance for them.
    EXPECT_EQ(window.GetFrameWidth() + window.GetFrameHeight() + window.GetCaptionHeight(), 0);
    window.Show();
    PlatformWindowMessage message;
    // The size comes before the paint, so a program knows its client area before it first draws.
    ASSERT_TRUE(window.GetMessage(message));
    EXPECT_EQ(message.kind, PlatformWindowMessageKind::Size);
    EXPECT_EQ(message.width, 200);
    EXPECT_EQ(message.height, 100);
    ASSERT_TRUE(window.GetMessage(message));
    EXPECT_EQ(message.kind, PlatformWindowMessageKind::Paint);
}

TEST_F(PlatformWindowSdlTest, WindowSystemEventsBecomeTheWindowMessages)
{
    struct Case {
        uint8_t event;
        PlatformWindowMessageKind kind;
        bool active;
        bool minimised;
    };
    // Losing the focus and being minimised both arrive as Activate with active false; only the
    // minimised flag tells them apart.
    const Case cases[] = {
        {SDL_WINDOWEVENT_CLOSE, PlatformWindowMessageKind::Close, false, false},
        {SDL_WINDOWEVENT_FOCUS_LOST, PlatformWindowMessageKind::Activate, false, false},
        {SDL_WINDOWEVENT_FOCUS_GAINED, PlatformWindowMessageKind::Activate, true, false},
        {SDL_WINDOWEVENT_MINIMIZED, PlatformWindowMessageKind::Activate, false, true},
        {SDL_WINDOWEVENT_EXPOSED, PlatformWindowMessageKind::Paint, false, false},
    };
    for (const Case& c : cases) {
        PushWindowEvent(c.event);
        const std::vector<PlatformWindowMessage> taken = Drain();
        // One event must give exactly one message, and draining on each pass keeps the rows apart.
        ASSERT_EQ(taken.size(), 1u) << int(c.event);
        EXPECT_EQ(taken[0].kind, c.kind) << int(c.event);
        EXPECT_EQ(taken[0].active, c.active) << int(c.event);
        EXPECT_EQ(taken[0].minimised, c.minimised) << int(c.event);
    }
    // Another window's events are not this one's; SDL's quit is a close.
    SDL_Event other = {};
    other.type = SDL_WINDOWEVENT;
    // The fixture's ID plus 100 names a window this test has not opened.
    other.window.windowID = SDL_GetWindowID(m_window.GetSdlWindow()) + 100;
    other.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&other);
    EXPECT_TRUE(Drain().empty());
    SDL_Event quit = {};
    // This event carries no window ID, so it is not filtered by window as the one above is.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    const std::vector<PlatformWindowMessage> taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].kind, PlatformWindowMessageKind::Close);
}

TEST_F(PlatformWindowSdlTest, AResizedWindowSendsItsNewClientSize)
{
    SDL_SetWindowSize(m_window.GetSdlWindow(), 300, 300);
    bool sized = false;
    // Other messages may come with the resize, so the loop looks for Size and checks each one it
    // finds.
    for (const PlatformWindowMessage& message : Drain())
        if (message.kind == PlatformWindowMessageKind::Size) {
            sized = true;
            EXPECT_EQ(message.width, 300);
            EXPECT_EQ(message.height, 300);
        }
    EXPECT_TRUE(sized);
    int32_t width = 0;
    int32_t height = 0;
    m_window.GetClientSize(width, height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 300);
}

TEST_F(PlatformWindowSdlTest, DestroyIsSentAndQuitEndsTheQueue)
{
    // Forgets what the handler has seen so far, so the counts below cover the destruction alone.
    m_handler.seen.clear();
    m_window.Destroy();
    ASSERT_EQ(m_handler.seen.size(), 1u);
    EXPECT_EQ(m_handler.seen[0].kind, PlatformWindowMessageKind::Destroy);
    EXPECT_FALSE(m_window.Exists());
    m_window.Destroy(); // nothing the second time
    EXPECT_EQ(m_handler.seen.size(), 1u);
    // Posting still works after the window is gone, and the code 3 comes back in the quit message.
    m_window.PostQuit(3);
    PlatformWindowMessage message;
    EXPECT_FALSE(m_window.GetMessage(message));
    EXPECT_EQ(message.kind, PlatformWindowMessageKind::Quit);
    EXPECT_EQ(message.quitCode, 3);
}

// A frame of another ratio than the client area is scaled to touch two
// opposite sides, centred, with black bands on the other two.
TEST_F(PlatformWindowSdlTest, AFrameIsShownScaledWithBandsWhereItsRatioDiffers)
{
    SDL_SetWindowSize(m_window.GetSdlWindow(), 200, 200);
    // Takes the messages of the resize before the frame is shown.
    Drain();
    // 8 x 4: red left half, green right half.
    std::vector<uint32_t> frame(8 * 4);
    // Pixels are 0x00RRGGBB, with the left four columns red and the right four green.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            frame[size_t(y * 8 + x)] = x < 4 ? 0x00FF0000u : 0x0000FF00u;
    // The last argument is the length of a row in bytes: 8 pixels of 4 bytes, 32.
    m_window.ShowFrame(frame.data(), 8, 4, 8 * 4);
    EXPECT_EQ(m_window.GetShownCount(), 1u);
    std::vector<uint32_t> client;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(m_window.ReadClient(client, width, height));
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 200);
    // Masks off the top byte, which carries no colour, before comparing.
    auto at = [&](int x, int y) { return client[size_t(y * width + x)] & 0x00FFFFFFu; };
    // The picture fills rows 50-149; bands above and below.
    EXPECT_EQ(at(100, 10), 0u);
    // The scale is 200 / 8 = 25, so the picture is 4 * 25 = 100 rows high and starts at (200 -
    // 100) / 2 = 50. Row 48 lies just inside the upper band. The colour samples stay clear of the
    // edges and of the seam at x = 100, where scaling could blend.
    EXPECT_EQ(at(100, 48), 0u);
    EXPECT_EQ(at(100, 190), 0u);
    EXPECT_EQ(at(20, 60), 0x00FF0000u);
    EXPECT_EQ(at(20, 140), 0x00FF0000u);
    EXPECT_EQ(at(180, 100), 0x0000FF00u);
    // Unscaled, the client area is the frame, pixel for pixel.
    std::vector<uint32_t> same(200 * 200);
    // The multiplication gives neighbouring pixels different colours, so a shift by one pixel or a
    // swapped row would show.
    for (size_t i = 0; i < same.size(); ++i)
        same[i] = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
    m_window.ShowFrame(same.data(), 200, 200, 200 * 4);
    ASSERT_TRUE(m_window.ReadClient(client, width, height));
    // Counting the differences gives one failure with a total instead of up to 40000 separate
    // ones.
    size_t differing = 0;
    for (size_t i = 0; i < same.size(); ++i)
        differing += (client[i] & 0x00FFFFFFu) != same[i];
    EXPECT_EQ(differing, 0u);
}

TEST(PlatformWindowSdlFit, TheFrameKeepsItsRatioAndIsCentred)
{
    struct Case {
        // The frame's size, then the client area's; rect holds left, top, width and height.
        int32_t width, height, clientWidth, clientHeight;
        int32_t rect[4];
    };
    // For 1280 x 720 in 1000 x 1000 the width limits: the height is 720 * 1000 / 1280 = 562.5, cut
    // to 562, and the top is (1000 - 562) / 2 = 219. In 2000 x 720 the height limits, which leaves
    // (2000 - 1280) / 2 = 360 on the left. A zero width on either side has no usable ratio and
    // gives the whole client area.
    const Case cases[] = {
        {1280, 720, 1280, 720, {0, 0, 1280, 720}},    {1280, 720, 640, 360, {0, 0, 640, 360}},
        {1280, 720, 1000, 1000, {0, 219, 1000, 562}}, {1280, 720, 2000, 720, {360, 0, 1280, 720}},
        {1280, 720, 0, 720, {0, 0, 0, 720}},          {0, 720, 640, 480, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        // Left unset, so FitFrame has to fill all four fields, also for the zero sizes.
        int32_t rect[4];
        PlatformWindowSdl::FitFrame(c.width, c.height, c.clientWidth, c.clientHeight, rect);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.rect[i]) << c.clientWidth << "x" << c.clientHeight << " field " << i;
    }
}

} // namespace platformwindowsdltest
