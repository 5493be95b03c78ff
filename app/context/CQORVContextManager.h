// The game's context manager: the nine start layers, the rule that sets the
// transition flags of chained starts, what stands on top or above the game
// area, bulk settings above the game area, and the platform requests.
#pragma once

#include <cstdint>

#include "app/context/CContextManager.h"
#include "app/context/CContextRole.h"
#include "app/context/CQORVRequest.h"

class CContext;

class CQORVContextManager : public CContextManager {
public:
    static constexpr int32_t kStartLayerCount = 9;
    static constexpr int32_t kRequestCount = 3;

    CQORVContextManager();
    ~CQORVContextManager() override = default;

    static CQORVContextManager* GetInstance();

    void FilterStartAfter(ContextCommand& command) override;
    int32_t GetStartLayerCount() const override { return kStartLayerCount; }

    bool IsInterruptible(int32_t slot) const;
    bool WantsTransitionIn(int32_t child, int32_t after) const;

    // Child slots, -1 when nothing matches.
    int32_t GetTopToChainAfter() const;
    int32_t GetTopScenarioOrMiniGame() const;
    int32_t GetContextAboveGameArea(int32_t count) const;
    int32_t GetContextAboveCurrentArea() const;
    // "Menu", "Pause", "Game" for the active area (in that order of
    // preference) with its child slot, else "None" and -1.
    const char* GetCurrentArea(int32_t* childIndex) const;

    void SetFinishedWantedAboveGameArea(bool flag);
    void SetExitWantedAboveGameArea(bool flag);
    void SetCloseWantedAboveGameArea(bool flag);
    void SetTransitionFlagAboveGameArea(bool value);

    bool IsPlayerAboveWorld() const;
    bool IsPlayerAboveHQTool() const;

    // The first child of that role, null when none.
    CContext* FindChildByRole(CContextRole role) const;

    void PollRequests();
    // Index 0 sign-out, 1 system menu, 2 system message; others are ignored.
    void SetRequestWanted(int32_t index, bool flag);
    bool IsRequestWanted(int32_t index) const;
    bool NoOtherRequestInProgress(const CQORVRequest* request) const;
    CQORVRequest* GetRequest(int32_t index) const;

private:
    int32_t ActivePositionOf(CContextRole role) const;
    CContextRole RoleAtSlot(int32_t slot) const;
    // Start position of the bulk settings above the game area, or -1 for none.
    int32_t FirstPositionAboveGameArea() const;

    CQORVRequestSignOut m_signOutRequest;
    CQORVRequestSystem m_systemRequest;
    CQORVRequestSystemMessage m_systemMessageRequest;
    CQORVRequest* m_requests[kRequestCount];
};

// Creates the one manager (a second call keeps the first); destroys it when it exists.
void CreateContextManager();
void DestroyContextManager();
