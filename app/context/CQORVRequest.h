// The three platform requests the context manager polls once a frame: a
// sign-out, the system menu and the controller-connection message. The
// platform layer sets a request as wanted; the manager applies it only
// when the whole tree is idle. Here no platform event sets them, so they
// stay dormant unless set by hand.
#pragma once

#include <cstdint>

class CQORVContextManager;

class CQORVRequest {
public:
    explicit CQORVRequest(CQORVContextManager& manager) : m_manager(manager) {}
    virtual ~CQORVRequest() = default;
    CQORVRequest(const CQORVRequest&) = delete;
    CQORVRequest& operator=(const CQORVRequest&) = delete;

    virtual bool IsShown() const = 0;
    virtual void Refresh() {}
    virtual void Apply() = 0;
    virtual bool IsInProgress() const = 0;
    virtual void Cancel() = 0;

    // Refreshes, then cancels a shown request that is no longer wanted, or
    // applies a wanted one once the tree is idle and no other request runs.
    void Process();

    bool IsWanted() const { return m_wanted != 0; }
    void SetWanted(bool flag) { m_wanted = flag; }

protected:
    CQORVContextManager& m_manager;
    uint8_t m_wanted = 0;
};

class CQORVRequestSignOut : public CQORVRequest {
public:
    using CQORVRequest::CQORVRequest;

    bool IsShown() const override { return m_raised != 0; }
    // While raised, stays wanted exactly as long as the application context is not on top.
    void Refresh() override;
    // Raises "OnSignOut" on the script instances named after the current area.
    void Apply() override;
    bool IsInProgress() const override { return m_raised != 0; }
    void Cancel() override { m_raised = 0; }

private:
    uint8_t m_raised = 0;
};

// Shows a system context (the system menu or the system message) by starting
// it at the top layer.
class CQORVRequestSystem : public CQORVRequest {
public:
    using CQORVRequest::CQORVRequest;

    bool IsShown() const override;
    void Apply() override;
    bool IsInProgress() const override;
    void Cancel() override;

protected:
    // The context this request shows; CContextRole_System here.
    virtual int GetRole() const;
};

class CQORVRequestSystemMessage : public CQORVRequestSystem {
public:
    using CQORVRequestSystem::CQORVRequestSystem;
    // Receives the message text id to show (the system-message context fills it).
    using ShowMessageHook = void (*)(const char* textId);

    // No controller-connection event exists here: the request is never wanted.
    void Refresh() override { m_wanted = 0; }
    // Shows "System_<platform>ControllerConnectionRequest" through the system-message context.
    void Apply() override;

    static void SetShowMessageHook(ShowMessageHook hook) { s_showMessage = hook; }

protected:
    int GetRole() const override;

private:
    static inline ShowMessageHook s_showMessage = nullptr;
};
