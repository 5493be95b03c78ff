// What the system-message context asks of its HUD element, a user interface
// built from the UI scene named after it: the appear and disappear
// animations, the text of a named text control, and its per-frame update
// and drawing. The user-interface layer installs the factory that makes
// them; without it the context runs with no HUD, as if every animation had
// ended.
#pragma once

#include <cstdint>

class CSystemMessageHud {
public:
    using Factory = CSystemMessageHud* (*)(const char* name, int32_t width, int32_t height);

    virtual ~CSystemMessageHud() = default;

    virtual void Appear() = 0;
    virtual void Disappear() = 0;
    virtual bool IsAppearing() const = 0;
    virtual bool IsDisappearing() const = 0;
    // Nothing when the HUD has no text control of that name.
    virtual void SetControlText(const char* control, const char* text) = 0;
    virtual void Update() = 0;
    virtual void Render() = 0;

    static void SetFactory(Factory factory) { s_factory = factory; }
    // A new HUD of that name and screen size; null without a factory.
    static CSystemMessageHud* Create(const char* name, int32_t width, int32_t height)
    {
        return s_factory ? s_factory(name, width, height) : nullptr;
    }

private:
    static inline Factory s_factory = nullptr;
};
