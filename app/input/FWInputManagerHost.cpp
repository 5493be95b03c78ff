/*
 * Answers the input manager's questions by turning its untyped device and reader handles back into
 * FWInputDevice and FWInputControl objects and forwarding the call. A null handle gets a neutral
 * answer (false, 0 or nothing done) instead of a call. A reader is a control created on a device,
 * so its value is as fresh as that device's last poll.
 */
#include "app/input/FWInputManagerHost.h"

#include "app/application/PApplication.h"
#include "app/input/FWInputDevice.h"
#include "app/platform/KdUserManager.h"
#include "app/window/FWWindow.h"
#include "platform/window/PlatformWindow.h"

namespace {

// The cast back from void* is valid only because FindDevice converted an FWInputDevice pointer
// itself, not a pointer to a derived class.
FWInputDevice* Device(void* device)
{
    return static_cast<FWInputDevice*>(device);
}

FWInputControl* Control(void* reader)
{
    return static_cast<FWInputControl*>(reader);
}

} // namespace

void* FWInputManagerHost::FindDevice(DeviceKind kind, int32_t index)
{
    // The cast relies on DeviceKind numbering its kinds like FWInputDevice::Kind: 0 mouse, 1
    // keyboard, 2 pad.
    return FWInputDevice::Find(static_cast<FWInputDevice::Kind>(kind), index);
}

bool FWInputManagerHost::IsConnected(void* device)
{
    return device && Device(device)->IsReady();
}

bool FWInputManagerHost::IsButtonDown(void* device, int32_t code)
{
    return device && Device(device)->IsDown(code) != 0;
}

uint8_t FWInputManagerHost::GetAnalogButton(void* device, int32_t code)
{
    return device ? Device(device)->GetAnalogButton(code) : 0;
}

float FWInputManagerHost::GetAxis(void* device, int32_t axis)
{
    return device ? Device(device)->GetAxis(axis) : 0.0f;
}

void* FWInputManagerHost::CreateAxisReader(void* device, int32_t axis)
{
    if (!device)
        return nullptr;
    // With all 256 slots taken the control comes back unbound: still a usable handle, but no
    // device poll refreshes it.
    FWInputControl* control = Device(device)->CreateControl();
    control->code = axis;
    return control;
}

void FWInputManagerHost::DeleteAxisReader(void* reader)
{
    // A device unbinds its controls when it goes: a bound control is removed
    // from its live device, an unbound one deleted here.
    FWInputControl* control = Control(reader);
    if (!control)
        return;
    if (control->device)
        control->device->RemoveControl(control);
    else
        delete control;
}

float FWInputManagerHost::GetReaderValue(void* reader)
{
    return reader ? Control(reader)->value : 0.0f;
}

int32_t FWInputManagerHost::GetReaderRaw(void* reader)
{
    return reader ? Control(reader)->mappedRaw : 0;
}

void FWInputManagerHost::SetMouseMode(void* device, int32_t mode)
{
    // The kind test makes the downcast valid. Mode 1 selects pointer position, any other mode
    // motion.
    if (device && Device(device)->GetKind() == FWInputDevice::kMouse)
        static_cast<FWInputDeviceMouse*>(Device(device))->SetClientRelative(mode == 1);
}

void FWInputManagerHost::SetVibration(void* device, int32_t motor, uint8_t strength)
{
    if (!device || Device(device)->GetKind() != FWInputDevice::kPad)
        return;
    FWInputDevicePad* pad = static_cast<FWInputDevicePad*>(Device(device));
    // The pad takes both strengths at once, so the other motor's stored one is sent again: from
    // (40, 90), motor 0 at 200 gives (200, 90).
    const uint8_t other = pad->GetVibration(motor == 0 ? 1 : 0);
    if (motor == 0)
        pad->SetVibration(strength, other);
    else
        pad->SetVibration(other, strength);
}

void FWInputManagerHost::GetPictureArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (FWWindow::GetInstance() && FWWindow::GetInstance()->GetPictureRect(left, top, right, bottom)) {
        width = right - left;
        height = bottom - top;
        return;
    }
    left = 0;
    top = 0;
    if (PlatformWindow* window = FWInputDevice::GetWindow())
        window->GetClientSize(width, height);
    // One empty side is enough to replace both sizes; left and top stay 0.
    if ((width <= 0 || height <= 0) && FWWindow::GetInstance()) {
        const FWWindowParameters& parameters = FWWindow::GetInstance()->GetWindowParameters();
        width = parameters.width;
        height = parameters.height;
    }
}

float FWInputManagerHost::GetLastFrameDuration()
{
    return m_application ? m_application->GetLastFrameDuration() : 0.0f;
}

int32_t FWInputManagerHost::GetCurrentUser()
{
    const KdUserManager* users = KdUserManager::GetInstance();
    return users ? users->GetActiveUser() : -1;
}
