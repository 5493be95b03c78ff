// libFuzzer target: any input script either loads or is refused, and a
// loaded one plays its frames without reading outside the device states.
#include "platform/input/InputScriptedSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The entry, also called by the tests over their seed scripts.
int InputScriptedSourceFuzzOne(const uint8_t* data, size_t size);

int InputScriptedSourceFuzzOne(const uint8_t* data, size_t size)
{
    InputScriptedSource source;
    std::string error;
    if (!source.LoadText(std::string(reinterpret_cast<const char*>(data), size), error))
        return 0;
    std::unique_ptr<InputPlatformDevice> devices[9];
    for (uint32_t i = 0; i < source.GetDeviceCount(); ++i) {
        devices[i].reset(source.CreateDevice(i));
        devices[i]->SetDataFormat(devices[i]->GetKind());
        devices[i]->Acquire();
    }
    for (int frame = 0; frame < 16; ++frame) {
        source.BeginFrame();
        for (uint32_t i = 0; i < source.GetDeviceCount(); ++i) {
            InputPadState pad;
            InputMouseState mouse;
            InputKeyboardState keyboard;
            switch (devices[i]->GetKind()) {
            case InputDeviceKind::Pad:
                devices[i]->GetState(&pad, sizeof pad);
                break;
            case InputDeviceKind::Mouse:
                devices[i]->GetState(&mouse, sizeof mouse);
                break;
            case InputDeviceKind::Keyboard:
                devices[i]->GetState(&keyboard, sizeof keyboard);
                break;
            }
        }
    }
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return InputScriptedSourceFuzzOne(data, size);
}
#endif
