// The loading screens' user interfaces on real resource screens: each type's
// interface is a KdResourceUserInterface loaded from "UI/<name>/<name>.ZAVZ",
// its progress animations those of the scene's "Root", and "Validation" read
// from the user commands and the input manager. The boot installs the
// services before the loading screen makes its types.
#pragma once

#include <cstdint>

#include "app/screens/CScreenLoadUserInterface.h"
#include "framework/media/KdResourceUserInterface.h"

class CScreenLoadResourceUserInterface : public CScreenLoadUserInterface {
public:
    explicit CScreenLoadResourceUserInterface(const char* name);
    ~CScreenLoadResourceUserInterface() override;

    bool Load() override;
    void Release() override;
    // Appear and Disappear of the screen.
    void Show() override;
    void Hide() override;
    void UpdateAnimations() override;
    void Render() override;

    int32_t GetAnimationCount() const override;
    bool HasAnimation(const char* name) const override;
    void PlayAnimation(const char* name, bool loop) override;
    bool IsAnimationFinished() const override;

    // Local translations of the nodes found by COLLADA name.
    bool GetNodeTranslation(const char* node, float translation[3]) const override;
    void SetNodeTranslation(const char* node, const float translation[3]) override;
    // The text control's flag and its node's.
    void SetTextEnabled(const char* control, bool enabled) override;
    void SetText(const char* control, const char* text) override;

    KdResourceUserInterface& GetScreen() { return m_screen; }

private:
    KdResourceUserInterface m_screen;
};

class CScreenLoadResourceServices : public CScreenLoadServices {
public:
    CScreenLoadUserInterface* CreateUserInterface(const char* name) override;
    // The input channel bound to user command 0 went down this frame.
    bool IsValidationPressed() const override;
};
