// Stands in for the input manager until its own class lands: the
// application creates it, binds its devices and updates it every frame; it
// reads no device.
#pragma once

#include "framework/core/KdSingleton.h"

class KdInputManagerWin32 : public KdSingleton<KdInputManagerWin32> {
public:
    KdInputManagerWin32() = default;
    ~KdInputManagerWin32() override = default;

    void BindDevices();
    void Update();
    void Release();
    bool AreDevicesBound() const { return m_bound; }

private:
    bool m_bound = false;
};
