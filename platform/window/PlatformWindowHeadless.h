// A window that needs no display: it keeps its size and a message queue
// that the program (or a test) fills with Post. Frame and caption are 0 wide.
#pragma once

#include "platform/window/PlatformWindow.h"

class PlatformWindowHeadless : public PlatformWindow {
public:
    PlatformWindowHeadless() = default;
    ~PlatformWindowHeadless() override;

    bool Create(const PlatformWindowCreateInfo& info) override;
    void Destroy() override;
    bool Exists() const override { return m_exists; }
    void Show() override;

    void SetHandler(PlatformWindowHandler* handler) override { m_handler = handler; }
    PlatformWindowHandler* GetHandler() const override { return m_handler; }

    bool PeekMessage() override { return !m_queue.empty(); }
    bool GetMessage(PlatformWindowMessage& message) override;
    bool DispatchMessage(const PlatformWindowMessage& message) override;
    void PostQuit(int32_t code) override;

    void GetClientSize(int32_t& width, int32_t& height) const override;
    void GetPosition(int32_t& x, int32_t& y) const override;
    void SetForeground() override { m_minimised = false; }
    void Minimise() override { m_minimised = true; }
    void Restore() override { m_minimised = false; }

    int32_t GetFrameWidth() const override { return 0; }
    int32_t GetFrameHeight() const override { return 0; }
    int32_t GetCaptionHeight() const override { return 0; }
    uintptr_t GetHandle() const override { return m_exists ? reinterpret_cast<uintptr_t>(this) : 0; }
    bool IsHeadless() const override { return true; }

    // Queues a message as if the window system had sent it. A Size message
    // also changes the client size when it is taken from the queue.
    void Post(const PlatformWindowMessage& message) { m_queue.push_back(message); }
    const PlatformWindowCreateInfo& GetCreateInfo() const { return m_info; }
    bool IsMinimised() const { return m_minimised; }
    bool IsShown() const { return m_shown; }

private:
    PlatformWindowCreateInfo m_info;
    std::deque<PlatformWindowMessage> m_queue;
    PlatformWindowHandler* m_handler = nullptr;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    bool m_exists = false;
    bool m_shown = false;
    bool m_minimised = false;
};
