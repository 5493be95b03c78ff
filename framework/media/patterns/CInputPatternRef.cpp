/*
 * Turns a kind, a direction and a command given by name into patterns taken from the pattern
 * manager, and works them as one. Set stores the three indexes and calls the virtual Build, whose
 * AddPattern calls acquire handles and fill m_held from the front. Start, Stop, Update and the
 * setters then go out to each held handle. The success queries read the handles in that same
 * order, so the pattern added first wins when two match together. The reference keeps only
 * handles, which Clear releases. The Win32 class changes the choice of patterns and the held
 * direction by device.
 */
#include "framework/media/patterns/CInputPatternRef.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/GuideCommandNames.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/patterns/CInputPattern.h"
#include "framework/media/patterns/CInputPatternManager.h"

namespace {

using Commands = KdUserCommandManagerQORV;
using Pattern = CInputPattern;

// Control devices (KdUserCommandManagerQORV::ControlDeviceNames).
constexpr int32_t kLeftStick = Commands::kLeftStick;
constexpr int32_t kRightStick = Commands::kRightStick;
constexpr int32_t kArrows = Commands::kArrows;
constexpr int32_t kMouse = Commands::kMouse;
constexpr int32_t kMouseLeftClic = Commands::kMouseLeftClic;
constexpr int32_t kPadDevice = Commands::kPadDevice;
constexpr int32_t kButtonDevice = Commands::kButton;

// The index found is the Kind value itself. The whole name must match, case included: "Selection"
// gives 4 and "SelectionMenu" gives 5. Null or an unknown name gives -1, for which Build makes no
// pattern.
int32_t FindKind(const char* name)
{
    if (!name)
        return -1;
    for (int32_t kind = 0; kind < CInputPatternRef::kKindCount; ++kind)
        if (std::strcmp(CInputPatternRef::InputPatternRefKindNames[kind], name) == 0)
            return kind;
    return -1;
}

// Asked afresh on each call, so the answer follows the device of that moment; -1 without a command
// manager.
int32_t DeviceType()
{
    Commands* commands = Commands::GetInstance();
    return commands ? commands->GetDeviceType() : -1;
}

} // namespace

// Must stay in the order of the Kind enum, since FindKind returns the position as the kind. With
// fewer names than kKindCount the rest would be null pointers, which FindKind would hand to
// strcmp.
const char* const CInputPatternRef::InputPatternRefKindNames[kKindCount] = {
    "SensorTranslation",
    "SensorRotation",
    "SensorShake",
    "Translation",
    "Selection",
    "SelectionMenu",
    "Rotation",
    "Button",
    "ButtonAnyUser",
    "ValidationMenu",
    "CancelMenu",
    "QteButton",
    "QteTranslation",
    "QteSensorShake",
    "MultipleChoice",
    "ValidationManipulation",
    "TranslationWithSelectionControl"};

CInputPatternRef::~CInputPatternRef()
{
    // Clear is not virtual and touches base members only, so it can run here after the derived
    // part is gone.
    Clear();
}

// Works from the name passed in, not from the stored kind, so it needs no Set and no held pattern.
int32_t CInputPatternRef::GetHeldDirection(const char* kindName)
{
    KdInputManager* input = KdInputManager::GetInstance();
    const int32_t kind = FindKind(kindName);
    if (!input || (kind != kTranslation && kind != kSelection))
        return -1;
    return input->GetDirectionDown(kind == kTranslation, -1);
}

int32_t CInputPatternRef::Set(const char* kindName, const char* directionName, const char* commandName)
{
    // What was held goes back first: a reference set twice holds only its new patterns.
    Clear();
    m_kind = FindKind(kindName);
    m_directionIndex = CInputPatternManager::FindDirection(directionName);
    Commands* commands = Commands::GetInstance();
    m_command = commands ? commands->FindCommand(commandName) : -1;
    // Build reads the three members stored just above, so it comes last. The Win32 version also
    // reads the device type here, once: after a change of device the old patterns stay until the
    // next Set.
    Build();
    return m_count;
}

// Without a manager there is nothing to release to, but the slots are still emptied. A second call
// finds m_count at 0 and releases nothing twice.
void CInputPatternRef::Clear()
{
    CInputPatternManager* manager = CInputPatternManager::GetInstance();
    for (int32_t i = 0; i < m_count; ++i) {
        if (manager)
            manager->Release(m_held[i].handle);
        m_held[i] = Held();
    }
    m_count = 0;
    m_kind = m_directionIndex = m_command = -1;
}

// A direction, command or stick of -1 means that setter is not called at all. A full reference
// drops the request silently, while a type with no free instance is logged.
void CInputPatternRef::AddPattern(int32_t type, int32_t direction, int32_t command, int32_t stick,
                                  int32_t device)
{
    CInputPatternManager* manager = CInputPatternManager::GetInstance();
    if (!manager || m_count >= kMaxPatterns)
        return;
    const int32_t handle = manager->Acquire(type);
    if (handle < 0) {
        KdLog::Printf("CInputPatternRef::AddPattern: no free \"%s\" pattern; the reference goes without it\n",
                      CInputPatternManager::GetTypeName(type));
        return;
    }
    if (direction >= 0)
        manager->SetDirection(handle, direction);
    if (command >= 0) {
        Commands* commands = Commands::GetInstance();
        // The pattern gets the channel bound to the command now; a later rebinding does not reach
        // it through this class. Without a command manager it is set to unbound.
        manager->SetButton(handle, commands ? commands->GetBinding(command) : KdUserCommandManager::kUnbound);
    }
    if (stick >= 0)
        manager->SetStick(handle, stick);
    manager->SetMouseButton(handle, 0);
    // The slot is filled and counted only once the handle is good, so slots 0 to m_count - 1 have
    // no gaps. If the first of two patterns cannot be had, the second lands in slot 0.
    m_held[m_count].handle = handle;
    m_held[m_count].device = device;
    ++m_count;
}

// The order of the AddPattern calls matters: it is the priority among patterns matched together,
// and slot 0 alone decides the guide icon.
void CInputPatternRef::Build()
{
    const int32_t dir = m_directionIndex;
    const int32_t cmd = m_command;
    switch (m_kind) {
    case kTranslation:
        AddPattern(Pattern::kStickTranslation, dir, -1, 1, kRightStick);
        break;
    case kSelection:
        AddPattern(Pattern::kPad, dir, -1, -1, kPadDevice);
        AddPattern(Pattern::kStickTranslation, dir, -1, 0, kLeftStick);
        break;
    case kSelectionMenu:
        AddPattern(Pattern::kPad, dir, -1, -1, kPadDevice);
        // The left stick is recorded under the pad device here, unlike in kSelection, so GetDevice
        // answers kPadDevice for slots 0 and 1. With the right stick this kind fills all
        // kMaxPatterns slots.
        AddPattern(Pattern::kStickTranslation, dir, -1, 0, kPadDevice);
        AddPattern(Pattern::kStickTranslation, dir, -1, 1, kRightStick);
        break;
    case kRotation:
        AddPattern(Pattern::kStickRotation, dir, -1, 1, kRightStick);
        break;
    case kButton:
        AddPattern(Pattern::kButton, -1, cmd, -1, kButtonDevice);
        break;
    case kButtonAnyUser:
        AddPattern(Pattern::kButtonAnyUser, -1, cmd, -1, kButtonDevice);
        break;
    case kValidationMenu:
    case kValidationManipulation:
        // These menu kinds use a fixed command and ignore the one named in Set.
        AddPattern(Pattern::kButton, -1, Commands::kValidation, -1, kButtonDevice);
        break;
    case kCancelMenu:
        AddPattern(Pattern::kButton, -1, Commands::kCancel, -1, kButtonDevice);
        break;
    case kQteButton:
        // No command goes in, so AddPattern leaves the button unset, even when Set was given a
        // command.
        AddPattern(Pattern::kButton, -1, -1, -1, kButtonDevice);
        break;
    case kQteTranslation:
    case kMultipleChoice:
        // The direction given to Set is not passed on; the one actually made is read afterwards
        // through GetSucceededDirection.
        AddPattern(Pattern::kStickAnyTranslation, -1, -1, 0, kLeftStick);
        AddPattern(Pattern::kStickAnyTranslation, -1, -1, 1, kRightStick);
        break;
    case kTranslationWithSelectionControl:
        AddPattern(Pattern::kStickTranslation, dir, -1, 0, kLeftStick);
        break;
    default:
        // The motion-sensor kinds and none.
        break;
    }
}

void CInputPatternRef::Start()
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->Start(m_held[i].handle);
}

void CInputPatternRef::Stop()
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->Stop(m_held[i].handle);
}

void CInputPatternRef::Update()
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->Update(m_held[i].handle);
}

// The flag goes straight through as the suspended state: true suspends each held pattern, false
// lifts it.
void CInputPatternRef::NotifyActivity(bool flag)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetSuspended(m_held[i].handle, flag);
}

void CInputPatternRef::DrawDebug(int32_t x, int32_t y)
{
    // One row per pattern, 10 units apart: with y = 100 three patterns draw at 100, 110 and 120.
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->DrawDebug(m_held[i].handle, x, y + 10 * i);
}

// Like the other setters, it reaches only the patterns held now and the value is not remembered,
// so it must be repeated after each Set. A shake pattern turns its time into a window length in
// Start, so for it the call must also come before Start.
void CInputPatternRef::SetTimeRequired(float seconds)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetTimeRequired(m_held[i].handle, seconds);
}

void CInputPatternRef::SetAccelerationRequired(float value)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetAccelerationRequired(m_held[i].handle, value);
}

void CInputPatternRef::SetTolerance(float value)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetTolerance(m_held[i].handle, value);
}

void CInputPatternRef::SetSpeedLimit(float value)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetSpeedLimit(m_held[i].handle, value);
}

void CInputPatternRef::SetAngleRequired(float radians)
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance())
        for (int32_t i = 0; i < m_count; ++i)
            manager->SetAngleRequired(m_held[i].handle, radians);
}

// A result of 0 or more also proves that the manager exists, which is why the callers below use
// GetInstance again without a null test.
int32_t CInputPatternRef::FirstMatched() const
{
    const CInputPatternManager* manager = CInputPatternManager::GetInstance();
    if (!manager)
        return -1;
    for (int32_t i = 0; i < m_count; ++i)
        if (manager->IsMatched(m_held[i].handle))
            return m_held[i].handle;
    return -1;
}

bool CInputPatternRef::IsSucceeded() const
{
    return FirstMatched() >= 0;
}

// Any held pattern is enough, whatever its slot, and it need not be the one that later matches.
bool CInputPatternRef::HasBegun() const
{
    const CInputPatternManager* manager = CInputPatternManager::GetInstance();
    for (int32_t i = 0; manager && i < m_count; ++i)
        if (manager->IsBegun(m_held[i].handle))
            return true;
    return false;
}

// An end is not a success: a shake also ends when its window closes with too few reversals. Ask
// IsSucceeded for the outcome.
bool CInputPatternRef::HasEnded() const
{
    const CInputPatternManager* manager = CInputPatternManager::GetInstance();
    for (int32_t i = 0; manager && i < m_count; ++i)
        if (manager->IsEnded(m_held[i].handle))
            return true;
    return false;
}

// Only the first matched pattern is compared. If slots 0 and 1 match together, the channel of slot
// 1 is not looked at.
bool CInputPatternRef::IsSucceededWithCommand(int32_t command) const
{
    const int32_t handle = FirstMatched();
    Commands* commands = Commands::GetInstance();
    if (handle < 0 || !commands)
        return false;
    const int32_t channel = commands->GetBinding(command);
    // Without the unbound test, a pattern set to unbound would equal any unbound command and count
    // as a success for it.
    return channel != KdUserCommandManager::kUnbound &&
           CInputPatternManager::GetInstance()->GetButton(handle) == channel;
}

// The handle test comes first so that asking for direction -1 does not succeed when nothing
// matched.
bool CInputPatternRef::IsSucceededInDirection(int32_t direction) const
{
    const int32_t handle = FirstMatched();
    return handle >= 0 && CInputPatternManager::GetInstance()->GetDetectedDirection(handle) == direction;
}

int32_t CInputPatternRef::GetSucceededDirection() const
{
    const int32_t handle = FirstMatched();
    return handle >= 0 ? CInputPatternManager::GetInstance()->GetDetectedDirection(handle) : -1;
}

int32_t CInputPatternRef::GetDevice(int32_t index) const
{
    return index >= 0 && index < m_count ? m_held[index].device : -1;
}

int32_t CInputPatternRef::GetHandle(int32_t index) const
{
    return index >= 0 && index < m_count ? m_held[index].handle : -1;
}

const char* CInputPatternRef::GetKindName() const
{
    return m_kind >= 0 && m_kind < kKindCount ? InputPatternRefKindNames[m_kind] : "";
}

const char* CInputPatternRef::GetDirectionName() const
{
    return CInputPatternManager::GetDirectionName(m_directionIndex);
}

const char* CInputPatternRef::GetCommandName() const
{
    Commands* commands = Commands::GetInstance();
    return commands && m_command >= 0 ? commands->GetCommandName(m_command) : "";
}

// The guide numbers directions in its own way, so a pattern direction must pass through here and
// not be used directly. The codes are not contiguous: they jump from 5 to 11 for the two turns.
int32_t CInputPatternRef::GetGuideDirection(int32_t direction)
{
    switch (direction) {
    case Pattern::kLeft:
        return 0;
    case Pattern::kRight:
        return 1;
    case Pattern::kUp:
        return 2;
    case Pattern::kDown:
        return 3;
    case Pattern::kLeftRight:
        return 4;
    case Pattern::kUpDown:
        return 5;
    case Pattern::kClockwise:
        return 11;
    case Pattern::kCounterClockwise:
        return 12;
    default:
        return -1;
    }
}

void CInputPatternRef::GetGuideIcon(int32_t& inputCode, int32_t& directionCode) const
{
    const CInputPatternManager* manager = CInputPatternManager::GetInstance();
    if (!manager || m_count == 0)
        return;
    // Slot 0 speaks for the whole reference, so the icon follows the first pattern that Build
    // managed to acquire.
    const int32_t handle = m_held[0].handle;
    // Guide input codes: 28 the selection control, 30 the action control,
    // 37 the sensor, 38 the left click; direction code 5 the shake.
    switch (manager->GetType(handle)) {
    case Pattern::kSixaxisTranslation:
    case Pattern::kSixaxisRotation:
    case Pattern::kSixaxisShake:
        inputCode = 37;
        directionCode = 5;
        break;
    case Pattern::kStickTranslation:
    case Pattern::kStickRotation:
        inputCode = manager->GetStick(handle) == 0 ? 28 : 30;
        // Taken from the direction asked for in Set, not from a detected one, so the icon can be
        // shown before any gesture is made. No direction gives -1.
        directionCode = GetGuideDirection(m_directionIndex);
        break;
    case Pattern::kButton:
        inputCode = FindGuideCommand(GetCommandName());
        directionCode = -1;
        break;
    case Pattern::kStickShake:
    case Pattern::kMouseShake:
        inputCode = 30;
        directionCode = 5;
        break;
    case Pattern::kMouseTranslation:
    case Pattern::kMouseRotation:
        inputCode = 30;
        directionCode = GetGuideDirection(m_directionIndex);
        break;
    case Pattern::kMouseClic:
        inputCode = 38;
        directionCode = -1;
        break;
    default:
        break;
    }
}

// With keyboard and mouse only "Selection" has a held direction, taken from the arrow keys;
// "Translation" gives -1 there.
int32_t CInputPatternRefWin32::GetHeldDirection(const char* kindName)
{
    switch (DeviceType()) {
    case Commands::kDeviceTypePad:
        return CInputPatternRef::GetHeldDirection(kindName);
    case Commands::kDeviceTypeMouse: {
        KdInputManager* input = KdInputManager::GetInstance();
        return input && FindKind(kindName) == kSelection ? input->GetArrowKeyDown() : -1;
    }
    default:
        return -1;
    }
}

void CInputPatternRefWin32::Build()
{
    const int32_t dir = m_directionIndex;
    switch (DeviceType()) {
    case Commands::kDeviceTypePad:
        if (m_kind == kSensorShake) {
            // The base Build makes nothing for the two shake kinds, so on a pad the sticks take
            // their place: the right stick alone, or both for the quick-time kind.
            AddPattern(Pattern::kStickShake, -1, -1, 1, kRightStick);
        } else if (m_kind == kQteSensorShake) {
            AddPattern(Pattern::kStickShake, -1, -1, 1, kRightStick);
            AddPattern(Pattern::kStickShake, -1, -1, 0, kLeftStick);
        } else {
            CInputPatternRef::Build();
        }
        return;
    case Commands::kDeviceTypeMouse:
        switch (m_kind) {
        case kSensorShake:
        case kQteSensorShake:
            AddPattern(Pattern::kMouseShake, -1, -1, -1, kMouse);
            return;
        case kTranslation:
            AddPattern(Pattern::kMouseTranslation, dir, -1, -1, kMouse);
            return;
        case kSelection:
        case kSelectionMenu:
        case kTranslationWithSelectionControl:
            AddPattern(Pattern::kButtonArrow, dir, -1, -1, kArrows);
            return;
        case kRotation:
            AddPattern(Pattern::kMouseRotation, dir, -1, -1, kMouse);
            return;
        case kQteTranslation:
            // Passes -1 where kTranslation passes the requested direction, as the base does for
            // this kind on the sticks.
            AddPattern(Pattern::kMouseTranslation, -1, -1, -1, kMouse);
            return;
        case kMultipleChoice:
            AddPattern(Pattern::kButtonArrow, -1, -1, -1, kArrows);
            return;
        case kValidationManipulation:
            AddPattern(Pattern::kMouseClic, -1, -1, -1, kMouseLeftClic);
            return;
        default:
            // The button and menu kinds are built as on the pad, since they go by command channel.
            // Sensor translation and rotation also come here and get no pattern.
            CInputPatternRef::Build();
            return;
        }
    // For any other device type the reference stays empty, so Set answers 0 and the success
    // queries fail.
    default:
        return;
    }
}
