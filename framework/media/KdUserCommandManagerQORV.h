// The game's user commands: the 25 command names, the nine control kinds that
// controllers and gesture patterns use, the three special commands of the
// selector, the names of inputs shown in texts and button hints, and the
// script class "UserCommandManager". The device in use is 0 (a pad) here; the
// platform class chooses it.
#pragma once

#include <cstdint>

#include "framework/media/KdUserCommandManager.h"

struct KdContinuousInputs;
class KdContinuousInput;

class KdUserCommandManagerQORV : public KdUserCommandManager {
public:
    static constexpr int32_t kCommandCount = 25;
    static constexpr int32_t kControlKindCount = 9;
    static constexpr int32_t kControlDeviceCount = 9;
    static constexpr int32_t kSpecialCommandCount = 3;
    static constexpr int32_t kInputCodeCount = 39;

    enum Command : int32_t {
        kValidation = 0,
        kValidationConclusion,
        kValidationMenuTitle,
        kSelectorMagnify,
        kSelectorUV,
        kCancel,
        kPause,
        kQuit,
        kChangeView,
        kCheatcode1,
        kCheatcode2,
        kCheatcode3,
        kCheatcode4,
        kNotepadLaunch,
        kBookTabPrev,
        kBookTabNext,
        kConclusionStepPrev,
        kConclusionStepNext,
        kQteButton1,
        kQteButton2,
        kQteButton3,
        kQteButton4,
        kOptionReset,
        kOptionSaveQuit,
        kInformerHelp,
    };
    enum ControlKind : int32_t {
        kSelectionControl = 0,
        kActionControl,
        kSensorControl,
        kSelectorControl,
        kCameraControl,
        kContinuousRotationActionControl,
        kContinuousTranslationSelectionControl,
        kContinuousTranslationActionControl,
        kContinuousTranslationSelectorControl,
    };
    enum ControlDevice : int32_t {
        kNoDevice = -1,
        kLeftStick = 0,
        kRightStick,
        kSixaxis,
        kArrows,
        kMouse,
        kMouseLeftClic,
        kMouseRightClic,
        kPadDevice,
        kButton,
    };
    enum DeviceType : int32_t { kDeviceTypePad = 0, kDeviceTypeMouse = 1 };

    static const char* const UserCommandNames[kCommandCount];
    static const char* const ControlKindNames[kControlKindCount];
    static const char* const ControlDeviceNames[kControlDeviceCount];
    static const char* const SpecialCommandNames[kSpecialCommandCount];

    KdUserCommandManagerQORV() = default;
    ~KdUserCommandManagerQORV() override = default;

    static KdUserCommandManagerQORV* GetInstance()
    {
        return static_cast<KdUserCommandManagerQORV*>(KdUserCommandManager::GetInstance());
    }

    const char* GetCommandName(int32_t index) override;
    int32_t GetCommandCount() override { return kCommandCount; }
    // "Pad" or "Mouse" by device type, "" otherwise.
    const char* GetDeviceName() override;
    const char* GetSpecialInputByName(const char* name) override;

    // The table of 25 commands.
    virtual void Setup();
    // The second initialisation step, which the boot runs once the
    // input-pattern manager exists (Setup is the first); empty here.
    virtual void OnSetupDone() {}
    virtual int32_t GetDeviceType() { return kDeviceTypePad; }
    virtual bool IsValidationPressed();
    virtual bool IsCancelPressed();
    virtual bool IsSpecialCommandPressed(int32_t type);
    virtual bool IsCommandPressed(int32_t command);
    virtual bool IsCommandReleased(int32_t command);
    virtual bool IsCommandDown(int32_t command);
    virtual bool IsCommandUp(int32_t command);
    // A direction index (0 up, 1 right, 2 down, 3 left) pressed this frame or
    // held: the left stick, the right stick when allowed, the pad directions;
    // with keyboard and mouse the arrow keys.
    virtual bool IsControlDirectionPressed(int32_t direction, bool allowRightStick);
    virtual bool IsControlDirectionDown(int32_t direction, bool allowRightStick);
    // The device index of a control kind (ControlDeviceNames), kNoDevice when none.
    virtual int32_t GetControlDevice(int32_t kind);
    // The display name of an input code 0-38 (the button guide's command indices).
    virtual const char* GetInputName(int32_t code);
    virtual const char* GetSpecialInput(int32_t type);
    virtual int32_t FindSpecialCommand(const char* name);
    // The controller input for a control kind, reset; null when the device has none.
    virtual KdContinuousInput* SelectTranslationInput(KdContinuousInputs& inputs, int32_t kind);
    virtual KdContinuousInput* SelectRotationInput(KdContinuousInputs& inputs, int32_t kind);

    static int32_t FindControlKind(const char* name);
    // The name of a device index; -1 is "Pad".
    static const char* GetControlDeviceName(int32_t device);
    // The device name of a control kind; "Pad" for a kind that is none.
    const char* GetControlName(int32_t kind);
    // The stick of a control kind: 1 for kinds 5 and 7, 0 for 6 and 8, else -1.
    static int32_t GetStickForControl(int32_t kind);

    // True when "Cheatcode1" pressed, "Cheatcode2" held, "Cheatcode3" held and
    // "Cheatcode4" pressed equal the four flags.
    bool IsCheatCodeInput(bool first, bool second, bool third, bool fourth);
    // Replaces the first occurrence of every special-command, control-kind and
    // command name (in that order) by its input name. The result is cut to
    // fit capacity bytes (logged); false when it was cut.
    bool ReplaceInputNames(const char* text, char* result, uint32_t capacity);
    // The text variables "<command>_Button" and "<special>_SpecialCommand"
    // from the "Menu" table, for the commands the menus show.
    void RegisterButtonTexts();

    // The channel range that counts as any button for the button patterns;
    // 9, 9 (none) until a device sets it.
    static void SetAnyButtonRange(int32_t first, int32_t last);
    static void GetAnyButtonRange(int32_t& first, int32_t& last);
};
