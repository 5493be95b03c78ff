// The user manager of the desktop platform: one user, always signed in;
// prompts and gamer cards finish at once without an error.
#pragma once

#include "app/platform/KdUserManager.h"

class KdUserManagerWin32 : public KdUserManager {
public:
    void Init() override {}
    void Shutdown() override {}
    void Update() override {}
    bool IsSignedIn(int32_t) override { return true; }
    bool QueryUser(int32_t) override { return false; }
    int32_t GetUserCount() override { return 1; }
    void OpenSignInPrompt(int32_t) override {}
    void CloseSignInPrompt() override {}
    void UpdateSignInPrompt() override {}
    bool IsSignInPromptDone() override { return true; }
    void ShowGamerCard(int32_t, int32_t, int32_t) override {}
    void CloseGamerCard() override {}
    void UpdateGamerCard() override {}
    bool IsGamerCardDone() override { return true; }
    bool HasGamerCardError() override { return false; }
    const char* GetGamerCardErrorText() override { return nullptr; }
    void OnUserEntered(int32_t) override {}
    void OnUserLeft(int32_t) override {}
};
