// The base of the controls of a user-interface screen: a control is bound to
// a scene object by its COLLADA name and belongs to one screen. Text is the
// only kind in this program (KdUIText).
#pragma once

#include <cstdint>
#include <string>

class KdUserInterface;

class KdUIControl {
public:
    static constexpr int32_t kKindText = 1;

    KdUIControl(KdUserInterface* screen, const char* name) : m_name(name ? name : ""), m_screen(screen) {}
    virtual ~KdUIControl() = default;
    KdUIControl(const KdUIControl&) = delete;
    KdUIControl& operator=(const KdUIControl&) = delete;

    // Called once on every control after its screen has made them all.
    virtual void OnBound() {}
    virtual int32_t GetKind() const = 0;

    const char* GetName() const { return m_name.c_str(); }
    KdUserInterface* GetScreen() const { return m_screen; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    bool m_visible = false;
    bool m_enabled = true;
    std::string m_name;
    KdUserInterface* m_screen;
};
