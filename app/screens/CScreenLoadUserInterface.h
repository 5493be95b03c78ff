// What a loading-screen type needs of its user interface and of the
// interface's root animated object ("Root" of its scene), and the services
// that make such an interface and read the "Validation" command. The user
// interface library installs the services; without them no type can be made.
#pragma once

#include <cstdint>

class CScreenLoadUserInterface {
public:
    virtual ~CScreenLoadUserInterface() = default;

    // Loads the interface's scene; false when it cannot be loaded.
    virtual bool Load() = 0;
    virtual void Release() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The animations and the interface's own state, once a frame.
    virtual void UpdateAnimations() = 0;
    virtual void Render() = 0;

    // Root animated object: the size of its animation set (-1 without a set),
    // whether it has an animation of that name, play it, and whether the one
    // it plays has ended.
    virtual int32_t GetAnimationCount() const = 0;
    virtual bool HasAnimation(const char* name) const = 0;
    virtual void PlayAnimation(const char* name, bool loop) = 0;
    virtual bool IsAnimationFinished() const = 0;

    // Nodes and text controls found by name; a missing one is ignored
    // (GetNodeTranslation then answers false).
    virtual bool GetNodeTranslation(const char* node, float translation[3]) const = 0;
    virtual void SetNodeTranslation(const char* node, const float translation[3]) = 0;
    virtual void SetTextEnabled(const char* control, bool enabled) = 0;
    virtual void SetText(const char* control, const char* text) = 0;
};

class CScreenLoadServices {
public:
    virtual ~CScreenLoadServices() = default;

    // A new user interface for the screen of that name ("HLoad", "ILogo"), owned by the caller.
    virtual CScreenLoadUserInterface* CreateUserInterface(const char* name) = 0;
    // The "Validation" user command went down this frame.
    virtual bool IsValidationPressed() const = 0;

    static void Install(CScreenLoadServices* services) { s_services = services; }
    static CScreenLoadServices* Get() { return s_services; }

private:
    static inline CScreenLoadServices* s_services = nullptr;
};
