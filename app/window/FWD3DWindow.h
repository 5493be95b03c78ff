// The framework window bound to a rendering device: it makes the platform
// window and the device, renders frames into an off-screen surface of the
// render size, and presents them letterboxed into the window's back buffer.
#pragma once

#include "app/window/FWWindow.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/FWD3DWindowRecord.h"
#include "platform/window/PlatformWindow.h"

class D3D9Object;
class D3D9Device;
class D3D9Surface;

class FWD3DWindow : public FWWindow, private PlatformWindowHandler, private D3D9PresentSink {
public:
    static constexpr const char* kClassName = "D3DWindow";
    // Boot setting naming the input script file played by the headless
    // input devices (see InputScriptedSource).
    static constexpr const char* kInputScriptSetting = "InputScript";

    // Builds the window, the device and the input devices, then starts the
    // application. A null window or Direct3D object gets the headless
    // default; the window takes ownership of both.
    FWD3DWindow(int32_t argumentCount, char** arguments, FWApplication* application,
                PlatformWindow* window = nullptr, D3D9Object* direct3D = nullptr);
    ~FWD3DWindow() override;

    uintptr_t GetHandle() const override;
    FWWindowParameters& GetWindowParameters() override { return m_parameters; }
    void Present() override;
    FWD3DWindowRecord* GetWindowRecord() override { return &m_record; }
    // The letterbox.
    bool GetPictureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override;
    void Close() override;
    // The view keeps the render size: a new client size moves the letterbox.
    void Resize(int32_t width, int32_t height) override;

    PlatformWindow* GetPlatformWindow() const { return m_window; }
    D3D9Device* GetDevice() const { return m_record.device; }
    D3D9Surface* GetBackBuffer() const { return m_backBuffer; }
    bool IsDeviceLost() const { return m_deviceLost; }
    bool HasDevice() const { return m_record.device != nullptr; }
    const D3D9Rect& GetLetterbox() const { return m_letterbox; }
    int32_t GetClientWidth() const { return m_clientWidth; }
    int32_t GetClientHeight() const { return m_clientHeight; }

    // Full screen: the display mode for a render size w x h, from the
    // adapter's current mode and mode list. False when no mode fits.
    static bool ChooseDisplayMode(const D3D9Object& direct3D, int32_t width, int32_t height,
                                  int32_t& modeWidth, int32_t& modeHeight);
    // Where the render surface lands in the client area, keeping its ratio.
    static D3D9Rect ComputeLetterbox(int32_t renderWidth, int32_t renderHeight, int32_t clientWidth,
                                     int32_t clientHeight);

private:
    bool HandleMessage(const PlatformWindowMessage& message) override;
    // A window that shows frames gets every presented back buffer.
    void PresentFrame(const D3D9Surface& frame) override;
    const char* FindInputScript() const;
    bool CreateDevice();
    void ReleaseDevice();

    FWWindowParameters m_parameters;
    PlatformWindow* m_window;
    D3D9Object* m_direct3D;
    FWD3DWindowRecord m_record;
    D3D9Surface* m_backBuffer = nullptr;
    D3D9Rect m_letterbox;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    bool m_deviceLost = false;
};
