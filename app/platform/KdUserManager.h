// Users and sign-in on the platform: the active user (0 from the start, -1
// for none), sign-in prompts and gamer cards. The platform subclass answers
// every question; the game is written against the whole protocol even where
// a platform answers at once.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdUserManager : public KdSingleton<KdUserManager> {
public:
    static constexpr int32_t kNoUser = -1;

    KdUserManager() = default;
    ~KdUserManager() override = default;

    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Update() = 0;
    virtual bool IsSignedIn(int32_t user) = 0;
    virtual bool QueryUser(int32_t user) = 0;
    // Users are tried in index order from 0 to the count.
    virtual int32_t GetUserCount() = 0;
    virtual void OpenSignInPrompt(int32_t user) = 0;
    virtual void CloseSignInPrompt() = 0;
    virtual void UpdateSignInPrompt() = 0;
    virtual bool IsSignInPromptDone() = 0;
    // The player whose card is shown is named by two 32-bit halves.
    virtual void ShowGamerCard(int32_t user, int32_t idLow, int32_t idHigh) = 0;
    virtual void CloseGamerCard() = 0;
    virtual void UpdateGamerCard() = 0;
    virtual bool IsGamerCardDone() = 0;
    virtual bool HasGamerCardError() = 0;
    // The text id of the card's error; may be null.
    virtual const char* GetGamerCardErrorText() = 0;
    virtual void OnUserEntered(int32_t user) = 0;
    virtual void OnUserLeft(int32_t user) = 0;

    // Stores the index; only when it changed, OnUserLeft for the old user
    // (unless none) and then OnUserEntered for the new one (unless none).
    void SetActiveUser(int32_t index);
    int32_t GetActiveUser() const { return m_activeUser; }
    // False without an active user, else IsSignedIn of it.
    bool IsActiveUserSignedIn();

private:
    int32_t m_activeUser = 0;
};
