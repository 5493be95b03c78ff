// The safe-frame screen "HSafeframe": created, shown and hidden with the
// application, it loads and draws nothing.
#pragma once

#include "framework/core/KdSingleton.h"

class CHSafeframe : public KdSingleton<CHSafeframe> {
public:
    static constexpr const char* kName = "HSafeframe";

    CHSafeframe() = default;
    ~CHSafeframe() override = default;

    void Init() {}
    void Release() {}
    void Show() { m_shown = true; }
    void Hide() { m_shown = false; }
    bool IsShown() const { return m_shown; }
    void Update() {}
    void Render() {}

private:
    bool m_shown = false;
};
