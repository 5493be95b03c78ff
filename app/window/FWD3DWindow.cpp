/*
 * Opens the platform window, creates the rendering device on it and brings each frame to the
 * screen. Drawing goes to off-screen colour and depth surfaces of the render size, and Present
 * stretches the colour surface into the letterbox rectangle of the back buffer, which has the
 * client size. The constructor settles both sizes, then makes the window, the device and the input
 * devices in that order. Window messages come back through HandleMessage, where a new size
 * rebuilds the back buffer and the letterbox, and a close releases the device.
 */
#include "app/window/FWD3DWindow.h"

#include "app/application/FWApplication.h"
#include "app/debug/FWDebugText.h"
#include "app/input/FWInputDevice.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/window/PlatformWindowHeadless.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

// Device creation flags: hardware vertex processing on a pure device.
constexpr uint32_t kDeviceFlags = 0x50;

} // namespace

// Takes over the window and the Direct3D object: the destructor deletes the one and releases the
// other. A null window is replaced by a headless one, a null Direct3D object by a new one. The
// sizes must be settled before the window is made, and the window before the device, which needs
// its handle and the client size.
FWD3DWindow::FWD3DWindow(int32_t argumentCount, char** arguments, FWApplication* application,
                         PlatformWindow* window, D3D9Object* direct3D)
    : FWWindow(argumentCount, arguments, application),
      m_window(window ? window : new PlatformWindowHeadless()),
      m_direct3D(direct3D ? direct3D : D3D9Object::Create())
{
    if (application)
        m_parameters = application->GetWindowParameters();
    int32_t renderWidth = m_parameters.width;
    int32_t renderHeight = m_parameters.height;
    // The locals go in as the requested size and may come back changed for the display type. They
    // are stored again so that the surfaces, the letterbox and the application all work from the
    // same numbers.
    FWWindowParameters::RenderSizeForType(m_parameters.displayType, renderWidth, renderHeight);
    m_parameters.width = renderWidth;
    m_parameters.height = renderHeight;

    // The client area starts at the render size, and only full screen replaces it with the size of
    // a display mode. From then on the two sizes may differ, and the letterbox maps one to the
    // other.
    m_clientWidth = renderWidth;
    m_clientHeight = renderHeight;
    if (m_parameters.fullScreen &&
        !ChooseDisplayMode(*m_direct3D, renderWidth, renderHeight, m_clientWidth, m_clientHeight)) {
        // No mode fits: a window of the render size still shows the frames.
        m_clientWidth = renderWidth;
        // Both sides have to be set again, because ChooseDisplayMode writes 0 to them when it
        // fails.
        m_clientHeight = renderHeight;
    }

    PlatformWindowCreateInfo info;
    info.className = kClassName;
    info.title = std::string(application ? application->GetSettings().applicationName : "") + " (D3D)";
    info.popup = m_parameters.fullScreen;
    info.x = 0;
    info.y = 0;
    info.width = m_clientWidth;
    info.height = m_clientHeight;
    // The window is created by its outer size, so the borders are added to keep the client area at
    // the wanted size. With a frame of 8 and a caption of 30, a 1280x720 client asks for 1280 + 16
    // = 1296 by 720 + 16 + 30 = 766. A popup has no borders to add.
    if (!info.popup) {
        info.width += 2 * m_window->GetFrameWidth();
        info.height += 2 * m_window->GetFrameHeight() + m_window->GetCaptionHeight();
    }
    const bool windowMade = m_window->Create(info);
    if (!windowMade)
        KdLog::Error("FWD3DWindow", "the window could not be created");
    const bool deviceMade = windowMade && CreateDevice();
    // Set before Show, so that the messages caused by showing the window already arrive here.
    m_window->SetHandler(this);
    m_window->Show();

    // A named input script that cannot be played ends the run as a bad
    // command file does: the run it was meant to steer would prove nothing.
    const bool inputReady = FWInputDevice::ResetRegistry(m_window, FindInputScript());

    if (!deviceMade || !inputReady) {
        // Without a device nothing can be shown: the application is not
        // started, and the window closes in order on its first update.
        if (!deviceMade)
            KdLog::Error("FWD3DWindow", "no rendering device; the program ends");
        if (application)
            application->SetFailed();
        SampleCounter();
        m_initialised = false;
        m_running = false;
        return;
    }
    Initialise();
    if (m_initialised) {
        FWDebugText::SetArea(m_parameters);
        if (application)
            application->onWindowParametersChanged(m_parameters);
    }
    m_deviceLost = false;
}

FWD3DWindow::~FWD3DWindow()
{
    // The device goes first, while the window and the Direct3D object it was created from still
    // exist.
    ReleaseDevice();
    if (m_window) {
        // Cleared before the delete, so that messages sent while the window is torn down do not
        // reach this half-destroyed object.
        m_window->SetHandler(nullptr);
        delete m_window;
    }
    if (m_direct3D)
        m_direct3D->Release();
}

// Asks the boot settings first and then scans the arguments for the setting's name followed by
// '='. A script found in the arguments is returned as a pointer into that argument, not as a copy.
// Null means that no script was named.
const char* FWD3DWindow::FindInputScript() const
{
    // The devices are made before the application reads its boot settings,
    // so a setting given as an argument is looked up here as well.
    const char* script = nullptr;
    if (KdBootManager::GetString(kInputScriptSetting, script))
        return script;
    const size_t keyLength = std::strlen(kInputScriptSetting);
    for (int32_t i = 0; i < GetArgumentCount(); ++i) {
        const char* argument = m_arguments[static_cast<size_t>(i)];
        // A match over the whole key proves that the argument is at least that long, so reading
        // the character after it stays inside the string. Testing it for '=' refuses longer names
        // that merely begin with the key. An argument that ends at the '=' gives an empty string,
        // not null.
        if (std::strncmp(argument, kInputScriptSetting, keyLength) == 0 && argument[keyLength] == '=')
            return argument + keyLength + 1;
    }
    return nullptr;
}

uintptr_t FWD3DWindow::GetHandle() const
{
    return m_window ? m_window->GetHandle() : 0;
}

// Finds the client size for full screen: the current mode if it holds the render size both ways,
// else the narrowest kept mode that does, else the widest kept one. It fails, with both sizes 0,
// only when the current mode is too small and no mode was kept. It only reports a size and does
// not switch the display.
bool FWD3DWindow::ChooseDisplayMode(const D3D9Object& direct3D, int32_t width, int32_t height,
                                    int32_t& modeWidth, int32_t& modeHeight)
{
    D3D9DisplayMode current;
    direct3D.GetAdapterDisplayMode(current);
    // The cast keeps the fraction, 1920 / 1080 giving 1.778 instead of 1, and a height of 0 gives
    // a ratio of 0 instead of a division by zero.
    const double ratio = current.height ? static_cast<double>(current.width) / current.height : 0.0;
    KdLog::Info("FWD3DWindow", "current display mode : w:%d h:%d ratio:%f\n", static_cast<int>(current.width),
                static_cast<int>(current.height), ratio);
    KdLog::Info("FWD3DWindow", "fullscreen mode : enumeration of adapter mode in progress...\n");
    std::map<uint32_t, D3D9DisplayMode> kept; // ordered by width; the first of a width stays
    const uint32_t count = direct3D.GetAdapterModeCount(D3D9Format::X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        D3D9DisplayMode mode;
        // A height of 0 is dropped here because the next step divides by it.
        if (direct3D.EnumAdapterModes(D3D9Format::X8R8G8B8, i, mode) != D3D9Result::Ok || mode.height == 0)
            continue;
        const double modeRatio = static_cast<double>(mode.width) / mode.height;
        // Keeps the modes shaped like the current one. Against 1920x1080 (1.778), 1366x768 (1.779)
        // passes, while 1680x1050 (1.600) is off by 0.178 and is dropped.
        if (std::fabs(modeRatio - ratio) >= 0.05 || mode.refreshRate != 60 ||
            !direct3D.AcceptsFullScreenMode(mode))
            continue;
        KdLog::Info("FWD3DWindow", "available HAL display mode : w:%d h:%d ratio:%.3f\n",
                    static_cast<int>(mode.width), static_cast<int>(mode.height), modeRatio);
        kept.emplace(mode.width, mode);
    }
    // This does not depend on the enumeration, so a large enough current mode is taken even when
    // no mode was kept. The 64-bit casts let the unsigned mode sizes be compared with the signed
    // wanted ones without wrapping.
    if (static_cast<int64_t>(current.width) >= width && static_cast<int64_t>(current.height) >= height) {
        KdLog::Info("FWD3DWindow", "the current display mode is compatible with the wanted resolution.\n");
        modeWidth = static_cast<int32_t>(current.width);
        modeHeight = static_cast<int32_t>(current.height);
        return true;
    }
    // The map runs from narrow to wide, so the first fit is the narrowest: for 1920x1080 wanted
    // and 1280x720, 2560x1440 and 3840x2160 kept, it is 2560x1440.
    for (const auto& [modeWidthKey, mode] : kept)
        if (static_cast<int64_t>(mode.width) >= width && static_cast<int64_t>(mode.height) >= height) {
            modeWidth = static_cast<int32_t>(mode.width);
            modeHeight = static_cast<int32_t>(mode.height);
            KdLog::Info("FWD3DWindow", "select display mode : w:%d h:%d\n", modeWidth, modeHeight);
            return true;
        }
    KdLog::Info("FWD3DWindow",
                "cannot find a display mode greater or equal at : w:%d h:%d. trying to find a smaller "
                "resolution...\n",
                width, height);
    if (!kept.empty()) {
        // The last key is the greatest width. This mode is smaller than the render size in at
        // least one direction, and the letterbox scales the picture to fit it.
        const D3D9DisplayMode& widest = kept.rbegin()->second;
        modeWidth = static_cast<int32_t>(widest.width);
        modeHeight = static_cast<int32_t>(widest.height);
        KdLog::Info("FWD3DWindow", "select display mode : w:%d h:%d\n", modeWidth, modeHeight);
        return true;
    }
    KdLog::Info("FWD3DWindow", "cannot find a compatible display mode\n");
    modeWidth = 0;
    modeHeight = 0;
    return false;
}

// The four sides are written in either case; false means that the rectangle has no area, so the
// caller must not scale by it.
bool FWD3DWindow::GetPictureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
    left = m_letterbox.left;
    top = m_letterbox.top;
    right = m_letterbox.right;
    bottom = m_letterbox.bottom;
    return right > left && bottom > top;
}

// Centres a picture of the render ratio in the client area, as large as fits. For 1280x720 in
// 1280x1024, the full width needs a height of 720, which fits: bottom is (720 + 1024) / 2 = 872
// and top is 1024 - 872 = 152. For 1280x720 in 2560x1080 the full width would need 1440, so the
// height is filled instead: right is (1920 + 2560) / 2 = 2240 and left is 320.
D3D9Rect FWD3DWindow::ComputeLetterbox(int32_t renderWidth, int32_t renderHeight, int32_t clientWidth,
                                       int32_t clientHeight)
{
    D3D9Rect rect;
    rect.left = 0;
    rect.right = clientWidth;
    rect.top = 0;
    rect.bottom = clientHeight;
    // Without positive sizes there is no usable ratio, and the whole client rectangle is returned
    // as it is.
    if (renderWidth <= 0 || renderHeight <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return rect;
    const double ratio = static_cast<double>(renderWidth) / renderHeight;
    if (clientWidth / ratio <= clientHeight) {
        // Full width, bands above and below.
        rect.bottom = static_cast<int32_t>(std::lround((clientWidth / ratio + clientHeight) / 2.0));
        // Taken from the rounded bottom rather than rounded separately, so both bands have the
        // same height.
        rect.top = clientHeight - rect.bottom;
    } else {
        // A client wider than the render ratio: full height, bands left and
        // right, so the picture is never cut or pushed off the top.
        rect.right = static_cast<int32_t>(std::lround((clientHeight * ratio + clientWidth) / 2.0));
        rect.left = clientWidth - rect.right;
    }
    return rect;
}

// Makes the device with a back buffer of the client size, then the colour and depth surfaces of
// the render size, and computes the letterbox between them. On failure it returns false with
// nothing left to release by the caller.
bool FWD3DWindow::CreateDevice()
{
    D3D9PresentParameters present;
    present.backBufferWidth = static_cast<uint32_t>(m_clientWidth);
    present.backBufferHeight = static_cast<uint32_t>(m_clientHeight);
    present.backBufferFormat = D3D9Format::X8R8G8B8;
    present.backBufferCount = 2;
    present.multisample = false;
    present.swapDiscard = true;
    present.windowed = true; // full screen is the borderless window
    present.autoDepthStencil = false;
    if (m_parameters.verticalSync) {
        present.presentInterval = D3D9PresentInterval::One;
        KdLog::Info(
            "FWD3DWindow",
            "the presentation interval %d is NOT supported. Switching to D3DPRESENT_INTERVAL_ONE. Manual "
            "sync is activated.\n",
            m_parameters.presentInterval);
    } else {
        present.presentInterval = D3D9PresentInterval::Immediate;
    }
    D3D9DisplayMode current;
    m_direct3D->GetAdapterDisplayMode(current);
    // If the hardware type does not accept the adapter's current format with this back buffer, the
    // reference type is tried instead.
    const D3D9DeviceType type = m_direct3D->CheckDeviceType(D3D9DeviceType::Hardware, current.format,
                                                            D3D9Format::X8R8G8B8, true) == D3D9Result::Ok
                                    ? D3D9DeviceType::Hardware
                                    : D3D9DeviceType::Reference;
    D3D9Device* device = nullptr;
    if (m_direct3D->CreateDevice(type, m_window->GetHandle(), kDeviceFlags, present, &device) !=
        D3D9Result::Ok) {
        KdLog::Error("FWD3DWindow", "the rendering device could not be created");
        return false;
    }
    m_record.window = m_window->GetHandle();
    // Recorded before the surfaces are made, so that ReleaseDevice can undo a half-finished
    // creation.
    m_record.device = device;
    const uint32_t renderWidth = static_cast<uint32_t>(m_parameters.width);
    const uint32_t renderHeight = static_cast<uint32_t>(m_parameters.height);
    if (device->CreateRenderTarget(renderWidth, renderHeight, D3D9Format::X8R8G8B8, m_parameters.multisample,
                                   false, &m_record.colourSurface) != D3D9Result::Ok ||
        device->CreateDepthStencilSurface(renderWidth, renderHeight, D3D9Format::D24S8,
                                          m_parameters.multisample, true,
                                          &m_record.depthSurface) != D3D9Result::Ok ||
        device->GetBackBuffer(0, &m_backBuffer) != D3D9Result::Ok) {
        KdLog::Error("FWD3DWindow", "the render surfaces could not be created");
        ReleaseDevice();
        return false;
    }
    m_letterbox = ComputeLetterbox(m_parameters.width, m_parameters.height, m_clientWidth, m_clientHeight);
    KdLog::Info(
        "FWD3DWindow",
        "Window w&h:%d %d - Render surface w&h:%d %d - The rectangle of ColorBuffer in the BackBuffer is : "
        "left:%d top:%d right:%d bottom:%d\n",
        m_clientWidth, m_clientHeight, m_parameters.width, m_parameters.height, m_letterbox.left,
        m_letterbox.top, m_letterbox.right, m_letterbox.bottom);
    // The device then hands its finished frames to PresentFrame; a headless window has no use for
    // them and gets no sink.
    if (!m_window->IsHeadless())
        device->SetPresentSink(this);
    // The viewport covers the render surface and not the client area, since drawing happens at the
    // render size.
    m_record.viewportX = 0;
    m_record.viewportY = 0;
    m_record.viewportWidth = m_parameters.width;
    m_record.viewportHeight = m_parameters.height;
    return true;
}

// Releases the surfaces before the device that made them. Each pointer is set to null, so a second
// call, as from the destructor after Close, does nothing, and Present then returns early.
void FWD3DWindow::ReleaseDevice()
{
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBuffer = nullptr;
    if (m_record.colourSurface)
        m_record.colourSurface->Release();
    if (m_record.depthSurface)
        m_record.depthSurface->Release();
    m_record.colourSurface = nullptr;
    m_record.depthSurface = nullptr;
    if (m_record.device)
        m_record.device->Release();
    m_record.device = nullptr;
}

void FWD3DWindow::Present()
{
    D3D9Device* device = m_record.device;
    if (m_deviceLost || !device || !m_backBuffer || !m_record.colourSurface)
        return;
    // The black bands: when the picture covers the whole back buffer there
    // are none, and nothing would ever see the fill.
    const bool covered = m_letterbox.left <= 0 && m_letterbox.top <= 0 &&
                         m_letterbox.right >= static_cast<int32_t>(m_backBuffer->GetWidth()) &&
                         m_letterbox.bottom >= static_cast<int32_t>(m_backBuffer->GetHeight());
    if (!covered) {
        D3D9Surface* previous = nullptr;
        // Direct3D adds a reference to the surface it returns here, which is why it is released
        // once it is bound again.
        device->GetRenderTarget(0, &previous);
        device->SetRenderTarget(0, m_backBuffer);
        // The fill covers the whole back buffer, so it has to come before the stretch that puts
        // the picture on it.
        device->ColorFill(m_backBuffer, nullptr, 0xFF000000u);
        if (previous) {
            device->SetRenderTarget(0, previous);
            previous->Release();
        }
    }
    // At the render size (the usual window) the device copies rows unscaled.
    device->StretchRect(m_record.colourSurface, nullptr, m_backBuffer, &m_letterbox, D3D9Filter::Linear);
    if (device->Present() == D3D9Result::DeviceLost) {
        KdLog::Warning("FWD3DWindow", "the device is lost");
        // Remembered so that later calls return at the top without touching the device.
        m_deviceLost = true;
    }
    m_record.presented = 1;
}

// Called by the device as its present sink. The pitch is passed along because a row in memory may
// be longer than its visible pixels.
void FWD3DWindow::PresentFrame(const D3D9Surface& frame)
{
    m_window->ShowFrame(frame.GetBits(), static_cast<int32_t>(frame.GetWidth()),
                        static_cast<int32_t>(frame.GetHeight()), static_cast<int32_t>(frame.GetPitch()));
}

void FWD3DWindow::Close()
{
    // A repeated close must not destroy the window a second time.
    if (m_closed)
        return;
    FWWindow::Close();
    m_window->Destroy();
    ReleaseDevice();
}

// Fits the back buffer and the letterbox to a new client size. The render size and the off-screen
// surfaces stay as they are, so only the final stretch changes.
void FWD3DWindow::Resize(int32_t width, int32_t height)
{
    // A minimised window can report a size of 0 by 0, which leaves no area to show a picture in;
    // the last usable size is kept instead.
    if (!(m_initialised && m_running) || width <= 0 || height <= 0)
        return;
    if (width == m_clientWidth && height == m_clientHeight)
        return;
    m_clientWidth = width;
    m_clientHeight = height;
    m_letterbox = ComputeLetterbox(m_parameters.width, m_parameters.height, width, height);
    // The back buffer follows the client area so that the letterbox fits it.
    D3D9Device* device = m_record.device;
    if (!device)
        return;
    D3D9PresentParameters present = device->GetPresentParameters();
    present.backBufferWidth = static_cast<uint32_t>(width);
    present.backBufferHeight = static_cast<uint32_t>(height);
    // The reference to the old back buffer is dropped before the reset replaces that buffer.
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBuffer = nullptr;
    D3D9Surface* target = nullptr;
    // The reference taken here keeps the bound target alive across the reset and is given back at
    // the end.
    device->GetRenderTarget(0, &target);
    // If the reset fails the back buffer stays null, and Present skips its frames instead of using
    // a stale surface.
    if (device->Reset(present) == D3D9Result::Ok)
        device->GetBackBuffer(0, &m_backBuffer);
    // The frame's own target (the off-screen surface) stays bound.
    if (target && target == m_record.colourSurface)
        device->SetRenderTarget(0, target);
    if (target)
        target->Release();
}

// Answers true for the messages it deals with, and false for a quit, for an activation of a
// minimised window and for unknown kinds.
bool FWD3DWindow::HandleMessage(const PlatformWindowMessage& message)
{
    switch (message.kind) {
    case PlatformWindowMessageKind::Destroy:
        m_window->PostQuit(0);
        return true;
    case PlatformWindowMessageKind::Size:
        Resize(message.width, message.height);
        return true;
    case PlatformWindowMessageKind::Activate:
        // Leaves before the calls below, so a minimised window is neither restored nor marked
        // active or inactive by this message.
        if (message.minimised)
            return false;
        if (message.active) {
            m_window->SetForeground();
            m_window->Restore();
            SetInactive(false);
        } else {
            // Losing the activation minimises the window whether or not it is full screen.
            m_window->Minimise();
            SetInactive(true);
        }
        return true;
    case PlatformWindowMessageKind::Paint:
        return true;
    case PlatformWindowMessageKind::Close:
        Close();
        return true;
    case PlatformWindowMessageKind::Quit:
        return false;
    }
    return false;
}
