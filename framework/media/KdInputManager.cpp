/*
 * Turns the devices of each user into states that can be polled: Init asks the host for pad,
 * keyboard and mouse, Update samples them, and the button and direction queries answer from what
 * was stored. Pressed and released come from comparing one Update with the one before, so they
 * last from one call to the next. Stick, mouse position and sensor reads bypass the stored states
 * and ask the host at the time of the call. The host pointer is shared by all instances and has to
 * be set before Init for devices to be found.
 */
#include "framework/media/KdInputManager.h"

#include <cmath>
#include <initializer_list>

#include "framework/media/KdInputManagerHost.h"

namespace {

// Set by SetHost and not owned. It may be null: Init then finds no devices and the reads give
// their neutral results.
KdInputManagerHost* s_host = nullptr;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
// A stick holds a direction beyond this magnitude, within this angle of it.
constexpr float kDirectionMagnitude = 0.8f;
// In radians, about 29 degrees to either side, less than the 45 degrees between a direction and
// its diagonal. The windows of a stick therefore never overlap, and close to a diagonal no
// direction is held.
constexpr float kDirectionAngle = 0.5f;
constexpr float kNavigationDeadZone = 0.05f;
// Motion sensors: 0..1023 with 512 at rest; a jump beyond the jolt limit
// between two readings is not used.
constexpr float kSensorRest = 512.0f;
constexpr float kSensorJolt = 30.0f;
constexpr float kSensorLow = 399.0f;
// Both limits lie 113 from rest (512 - 399 and 625 - 512), which is the span, so a value held
// between them and divided by it stays within -1..1.
constexpr float kSensorHigh = 625.0f;
constexpr float kSensorSpan = 113.0f;
constexpr float kYawDeadBand = 2.0f;
constexpr float kYawScale = 123.0f;

// Stick-direction states per stick: right, up, left, down, and the angle of each.
constexpr float kDirectionAngles[4] = {0.0f, kPi / 2.0f, kPi, 3.0f * kPi / 2.0f};
// The state of each direction index (up, right, down, left).
constexpr int32_t kStateOfDirection[4] = {1, 0, 3, 2};

bool IsChannel(int32_t code)
{
    return code >= KdInputManager::kFirstChannel && code <= KdInputManager::kLastChannel;
}

} // namespace

KdInputManager::~KdInputManager()
{
    Release();
}

void KdInputManager::SetHost(KdInputManagerHost* host)
{
    s_host = host;
}

KdInputManagerHost* KdInputManager::GetHost()
{
    return s_host;
}

// Tells whether Init found a pad; a keyboard or mouse alone does not count, and the pad may be
// disconnected at the moment.
bool KdInputManager::IsAvailable(int32_t user)
{
    const int32_t index = ResolveUser(user);
    return index >= 0 && m_users[index].pad != nullptr;
}

float KdInputManager::GetAxisSign(int32_t)
{
    return 1.0f;
}

// Maps the raw position to -1..1 with y pointing up: in an area of 800 by 600, raw (600, 150)
// gives (0.5, 0.5). A size of 0 or less gives 0 on that axis. Without a connected mouse the raw
// position is (0, 0), which maps to the corner (-1, 1).
void KdInputManager::GetMousePosition(float& x, float& y, float width, float height)
{
    float rawX = 0.0f;
    float rawY = 0.0f;
    GetMouseRaw(rawX, rawY, -1);
    x = width > 0.0f ? (2.0f * rawX - width) / width : 0.0f;
    y = height > 0.0f ? (height - 2.0f * rawY) / height : 0.0f;
}

void KdInputManager::Init()
{
    // The readers of an earlier Init are given back first, because the fresh User assigned below
    // would drop their pointers.
    Release();
    KdInputManagerHost* host = s_host;
    for (int32_t index = 0; index < kUserCount; ++index) {
        User& user = m_users[index];
        user = User();
        if (!host)
            continue;
        user.pad = host->FindDevice(KdInputManagerHost::kPad, index);
        user.keyboard = host->FindDevice(KdInputManagerHost::kKeyboard, index);
        user.mouse = host->FindDevice(KdInputManagerHost::kMouse, index);
        if (user.pad) {
            // Stick slots 0 and 1 hold x and y of stick 0, slots 2 and 3 those of stick 1;
            // GetStick relies on this order.
            for (int32_t i = 0; i < 4; ++i) {
                user.stickReaders[i] = host->CreateAxisReader(user.pad, GetStickAxisIndex(i));
                user.sensorReaders[i] = host->CreateAxisReader(user.pad, GetSensorAxisIndex(i));
            }
        }
        if (user.mouse)
            host->SetMouseMode(user.mouse, 1);
        user.hasDevice = user.pad || user.keyboard || user.mouse;
    }
}

// Readers are deleted through the host set at this moment; with none set their pointers are only
// cleared. Clearing them lets Release run again, as it does from Init and the destructor, without
// deleting a reader twice.
void KdInputManager::Release()
{
    for (User& user : m_users) {
        for (int32_t i = 0; i < 4; ++i) {
            if (s_host && user.stickReaders[i])
                s_host->DeleteAxisReader(user.stickReaders[i]);
            if (s_host && user.sensorReaders[i])
                s_host->DeleteAxisReader(user.sensorReaders[i]);
            user.stickReaders[i] = nullptr;
            user.sensorReaders[i] = nullptr;
        }
        user.pad = user.keyboard = user.mouse = nullptr;
        user.hasDevice = false;
    }
}

// Pressed holds for the one update in which down becomes true, released for the one in which it
// becomes false. Starting from up, the samples up, down, down, up give pressed 0, 1, 0, 0 and
// released 0, 0, 0, 1.
void KdInputManager::UpdateChannel(KdInputChannelState& state, bool down, float value)
{
    if (state.down) {
        state.pressed = false;
        if (!down)
            state.released = true;
    } else {
        state.released = false;
        if (down)
            state.pressed = true;
    }
    // Stored last, because the branches above need the value of the previous update.
    state.down = down;
    state.value = value;
}

void KdInputManager::UpdateDirection(DirectionState& state, bool down)
{
    if (state.down) {
        state.pressed = false;
        if (!down)
            state.released = true;
    } else {
        state.released = false;
        if (down)
            state.pressed = true;
    }
    state.down = down;
}

void KdInputManager::Update()
{
    for (int32_t index = 0; index < kUserCount; ++index) {
        User& user = m_users[index];
        if (!s_host || !user.hasDevice)
            continue;
        UpdateUser(user);
        if (!user.pad)
            continue;
        // Stick directions from both sticks' polar positions.
        for (int32_t stick = 0; stick < 2; ++stick) {
            float angle = 0.0f;
            float magnitude = 0.0f;
            // The loop's index is passed rather than -1, so each user's directions come from that
            // user's own pad.
            GetStickPolar(stick, angle, magnitude, index);
            for (int32_t state = 0; state < 4; ++state) {
                const float target = kDirectionAngles[state];
                bool held = magnitude > kDirectionMagnitude && std::fabs(angle - target) < kDirectionAngle;
                // Angles run from 0 to 2 pi, so right lies at both ends: 6.1 is far from 0 but
                // only about 0.18 from 2 pi.
                if (state == 0)
                    held = held ||
                           (magnitude > kDirectionMagnitude && std::fabs(angle - kTwoPi) < kDirectionAngle);
                UpdateDirection(user.directions[stick * 4 + state], held);
            }
        }
    }
}

void KdInputManager::UpdateUser(User& user)
{
    KdInputManagerHost& host = *s_host;
    if (user.pad) {
        // A disconnected device reads as all up, so a button held when the pad drops out gets its
        // released edge instead of staying down.
        const bool connected = host.IsConnected(user.pad);
        for (int32_t code = kFirstPadChannel; code <= kLastPadChannel; ++code) {
            const bool down = connected && host.IsButtonDown(user.pad, code);
            // The pressure where the pad reports one; a pad that reports none
            // reads full while the button is down.
            const uint8_t pressure = connected ? host.GetAnalogButton(user.pad, code) : 0;
            // Pressure 51 gives 0.2, and pressure 0 with the button down gives 1. A button that is
            // not down reads 0 whatever its pressure.
            const float value = !down ? 0.0f : pressure ? pressure / 255.0f : 1.0f;
            UpdateChannel(user.channels[code - kFirstChannel], down, value);
        }
    }
    if (user.keyboard) {
        const bool connected = host.IsConnected(user.keyboard);
        for (int32_t code = kFirstKeyChannel; code <= kLastChannel; ++code) {
            const bool down = connected && host.IsButtonDown(user.keyboard, code);
            UpdateChannel(user.channels[code - kFirstChannel], down, down ? 1.0f : 0.0f);
        }
    }
    if (user.mouse) {
        const bool connected = host.IsConnected(user.mouse);
        for (int32_t button = 0; button < kMouseButtonCount; ++button) {
            // The host is asked for mouse buttons from code 10 on, so button 0 is code 10.
            const bool down = connected && host.IsButtonDown(user.mouse, 10 + button);
            UpdateChannel(user.mouseButtons[button], down, down ? 1.0f : 0.0f);
        }
    }
}

// -1 stands for the host's current user, or user 0 when there is no host or its answer is out of
// range. Any other number out of range gives -1, which callers test before they index m_users.
int32_t KdInputManager::ResolveUser(int32_t user) const
{
    if (user == -1) {
        const int32_t current = s_host ? s_host->GetCurrentUser() : -1;
        return current >= 0 && current < kUserCount ? current : 0;
    }
    return user >= 0 && user < kUserCount ? user : -1;
}

// Null means an unknown user, a code outside the channels, or a user without a pad. The pad is
// required for key codes too, since IsAvailable looks at nothing else.
const KdInputChannelState* KdInputManager::Channel(int32_t code, int32_t user)
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || !IsChannel(code) || !IsAvailable(index))
        return nullptr;
    return &m_users[index].channels[code - kFirstChannel];
}

bool KdInputManager::IsDown(int32_t code, int32_t user)
{
    const KdInputChannelState* state = Channel(code, user);
    return state && state->down;
}

// Not the negation of IsDown: when there is no channel to read, both answer false.
bool KdInputManager::IsUp(int32_t code, int32_t user)
{
    const KdInputChannelState* state = Channel(code, user);
    return state && !state->down;
}

bool KdInputManager::IsPressed(int32_t code, int32_t user)
{
    const KdInputChannelState* state = Channel(code, user);
    return state && state->pressed;
}

bool KdInputManager::IsReleased(int32_t code, int32_t user)
{
    const KdInputChannelState* state = Channel(code, user);
    return state && state->released;
}

float KdInputManager::GetChannelValue(int32_t code, int32_t user)
{
    const KdInputChannelState* state = Channel(code, user);
    return state ? state->value : 0.0f;
}

bool KdInputManager::IsPadDirectionDown(int32_t direction, int32_t user)
{
    // The directions are consecutive channels, so the range check keeps a direction such as 4 from
    // reading the channel after them.
    return direction >= 0 && direction < 4 && IsDown(kPadDirectionChannel + direction, user);
}

bool KdInputManager::IsPadDirectionUp(int32_t direction, int32_t user)
{
    return direction >= 0 && direction < 4 && IsUp(kPadDirectionChannel + direction, user);
}

bool KdInputManager::IsPadDirectionPressed(int32_t direction, int32_t user)
{
    return direction >= 0 && direction < 4 && IsPressed(kPadDirectionChannel + direction, user);
}

bool KdInputManager::IsPadDirectionReleased(int32_t direction, int32_t user)
{
    return direction >= 0 && direction < 4 && IsReleased(kPadDirectionChannel + direction, user);
}

int32_t KdInputManager::GetArrowKeyChannel(int32_t direction)
{
    switch (direction) {
    case kUp:
        return kKeyUp;
    case kRight:
        return kKeyRight;
    case kDown:
        return kKeyDown;
    case kLeft:
        return kKeyLeft;
    default:
        return kNoChannel;
    }
}

bool KdInputManager::IsArrowKeyDown(int32_t direction, int32_t user)
{
    return IsDown(GetArrowKeyChannel(direction), user);
}

bool KdInputManager::IsArrowKeyPressed(int32_t direction, int32_t user)
{
    return IsPressed(GetArrowKeyChannel(direction), user);
}

// Directions are tried in index order, so with several arrows held the lowest index is the answer.
int32_t KdInputManager::GetArrowKeyDown()
{
    for (int32_t direction = 0; direction < 4; ++direction)
        if (IsArrowKeyDown(direction, -1))
            return direction;
    return -1;
}

// Needs a mouse found by Init but no pad, unlike Channel.
const KdInputChannelState* KdInputManager::MouseButton(int32_t button, int32_t user) const
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || button < 0 || button >= kMouseButtonCount || !m_users[index].mouse)
        return nullptr;
    return &m_users[index].mouseButtons[button];
}

bool KdInputManager::IsMouseButtonDown(int32_t button, int32_t user)
{
    const KdInputChannelState* state = MouseButton(button, user);
    return state && state->down;
}

bool KdInputManager::IsMouseButtonUp(int32_t button, int32_t user)
{
    const KdInputChannelState* state = MouseButton(button, user);
    return state && !state->down;
}

bool KdInputManager::IsMouseButtonPressed(int32_t button, int32_t user)
{
    const KdInputChannelState* state = MouseButton(button, user);
    return state && state->pressed;
}

bool KdInputManager::IsMouseButtonReleased(int32_t button, int32_t user)
{
    const KdInputChannelState* state = MouseButton(button, user);
    return state && state->released;
}

// Reads the host now, not at the last Update, so the values can differ from the stored directions.
// A failed check gives 0 on both axes, and a missing reader gives 0 on its own axis.
void KdInputManager::GetStick(int32_t stick, float& x, float& y, int32_t user)
{
    x = 0.0f;
    y = 0.0f;
    const int32_t index = ResolveUser(user);
    if (index < 0 || stick < 0 || stick > 1 || !s_host)
        return;
    const User& state = m_users[index];
    if (!state.pad || !s_host->IsConnected(state.pad))
        return;
    void* readerX = state.stickReaders[stick * 2];
    void* readerY = state.stickReaders[stick * 2 + 1];
    if (readerX)
        x = s_host->GetReaderValue(readerX) * GetAxisSign(stick * 2);
    if (readerY)
        y = s_host->GetReaderValue(readerY) * GetAxisSign(stick * 2 + 1);
}

// Gives the angle counterclockwise from right, from 0 to 2 pi. acos covers only the upper half, so
// a negative y mirrors it: (0, -1) gives pi / 2, then -pi / 2, then 3 pi / 2, the target angle of
// down. A centred stick gives angle 0, so the magnitude has to be tested before the angle means
// right.
void KdInputManager::GetStickPolar(int32_t stick, float& angle, float& magnitude, int32_t user)
{
    float x = 0.0f;
    float y = 0.0f;
    GetStick(stick, x, y, user);
    magnitude = std::sqrt(x * x + y * y);
    if (x == 0.0f && y == 0.0f) {
        angle = 0.0f;
        return;
    }
    // The squares of a tiny x and y can underflow to magnitude 0 although the test above passed,
    // hence the check before dividing.
    float c = magnitude > 0.0f ? x / magnitude : 0.0f;
    // Rounding can put the quotient just beyond 1, where acos would give NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    angle = std::acos(c);
    if (y < 0.0f)
        angle = -angle;
    if (angle < 0.0f)
        angle += kTwoPi;
}

const KdInputManager::DirectionState* KdInputManager::StickDirection(int32_t direction, bool rightStick,
                                                                     int32_t user) const
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || direction < 0 || direction > 3 || !m_users[index].pad)
        return nullptr;
    // Callers count up, right, down, left, while the states are stored by angle as right, up,
    // left, down. Down on the right stick is direction 2, state 3, entry 4 + 3 = 7.
    return &m_users[index].directions[(rightStick ? 4 : 0) + kStateOfDirection[direction]];
}

bool KdInputManager::IsDirectionDown(int32_t direction, bool rightStick, int32_t user)
{
    const DirectionState* state = StickDirection(direction, rightStick, user);
    return state && state->down;
}

bool KdInputManager::IsDirectionPressed(int32_t direction, bool rightStick, int32_t user)
{
    const DirectionState* state = StickDirection(direction, rightStick, user);
    return state && state->pressed;
}

int32_t KdInputManager::GetDirectionDown(bool rightStick, int32_t user)
{
    // At most one direction of a stick is held after an Update, so the order of these tests does
    // not change the answer.
    for (int32_t direction : {kRight, kLeft, kUp, kDown})
        if (IsDirectionDown(direction, rightStick, user))
            return direction;
    return -1;
}

const char* KdInputManager::GetDirectionName(int32_t direction)
{
    static const char* const Names[4] = {"Up", "Right", "Down", "Left"};
    return direction >= 0 && direction < 4 ? Names[direction] : "";
}

// The first source that is switched on and in use supplies both axes: left stick, right stick,
// then pad directions; they are never mixed. One axis outside the dead zone is enough, and the
// other is then passed on unchanged: (0.04, 0.3) comes back whole, while (0.04, 0.03) falls
// through to the next source.
void KdInputManager::GetNavigation(float& x, float& y, bool leftStick, bool rightStick, bool padDirections)
{
    x = 0.0f;
    y = 0.0f;
    auto outsideDeadZone = [](float sx, float sy) {
        return std::fabs(sx) >= kNavigationDeadZone || std::fabs(sy) >= kNavigationDeadZone;
    };
    float sx = 0.0f;
    float sy = 0.0f;
    GetStick(0, sx, sy, -1);
    if (leftStick && outsideDeadZone(sx, sy)) {
        x = sx;
        y = sy;
        return;
    }
    GetStick(1, sx, sy, -1);
    if (rightStick && outsideDeadZone(sx, sy)) {
        x = sx;
        y = sy;
        return;
    }
    if (!padDirections)
        return;
    // Pad directions give half deflection. Left wins over right and up over down when both are
    // held, and a diagonal sets both axes.
    if (IsPadDirectionDown(kLeft, -1))
        x = -0.5f;
    else if (IsPadDirectionDown(kRight, -1))
        x = 0.5f;
    if (IsPadDirectionDown(kUp, -1))
        y = 0.5f;
    else if (IsPadDirectionDown(kDown, -1))
        y = -0.5f;
}

void KdInputManager::GetMouseRaw(float& x, float& y, int32_t user)
{
    x = 0.0f;
    y = 0.0f;
    const int32_t index = ResolveUser(user);
    if (index < 0 || !s_host)
        return;
    void* mouse = m_users[index].mouse;
    if (!mouse || !s_host->IsConnected(mouse))
        return;
    x = s_host->GetAxis(mouse, 0);
    y = s_host->GetAxis(mouse, 1);
}

void KdInputManager::SetVibration(int32_t motor, float strength, int32_t user)
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || !s_host || !m_users[index].pad)
        return;
    // Held to 0..1 first: a strength beyond would not fit the byte.
    const float held = strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    // Full strength sends 250, and 0.5 sends 125.
    s_host->SetVibration(m_users[index].pad, motor, static_cast<uint8_t>(held * 250.0f));
}

void KdInputManager::StopVibration(int32_t user)
{
    SetVibration(0, 0.0f, user);
}

// Without a user, host or pad the outputs are left as they were, so callers fill them beforehand,
// as GetSensorTilt does with the rest value. A missing reader gives the rest value.
void KdInputManager::GetSensorValues(float& a, float& b, float& c, float& d, int32_t user)
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || !s_host || !m_users[index].pad)
        return;
    float* outputs[4] = {&a, &b, &c, &d};
    for (int32_t i = 0; i < 4; ++i) {
        void* reader = m_users[index].sensorReaders[i];
        *outputs[i] = reader ? float(s_host->GetReaderRaw(reader)) : kSensorRest;
    }
}

// Turns one sensor reading into angles in radians: pitch and roll directly from the reading, yaw
// by adding up over calls. Each accepted call adds one frame's share of yaw, so it should run once
// per frame and user. On false the outputs are not written.
bool KdInputManager::GetSensorTilt(float& pitch, float& roll, float& yaw, int32_t user)
{
    const int32_t index = ResolveUser(user);
    if (index < 0 || !s_host || !m_users[index].pad)
        return false;
    float x = kSensorRest;
    float y = kSensorRest;
    float z = kSensorRest;
    float w = kSensorRest;
    GetSensorValues(x, y, z, w, index);
    SensorState& sensor = m_users[index].sensor;
    const bool jolt = std::fabs(x - sensor.previous[0]) > kSensorJolt ||
                      std::fabs(y - sensor.previous[1]) > kSensorJolt ||
                      std::fabs(z - sensor.previous[2]) > kSensorJolt;
    // The reading is remembered even when it is refused, so the next one is compared with it. From
    // 512, a jump to 560 is refused (48 > 30), and 565 after it is accepted.
    sensor.previous[0] = x;
    sensor.previous[1] = y;
    sensor.previous[2] = z;
    if (jolt)
        return false;

    auto held = [](float value) {
        return value < kSensorLow ? kSensorLow : value > kSensorHigh ? kSensorHigh : value;
    };
    float s = (held(x) - kSensorRest) / kSensorSpan;
    // asin covers only half a turn, and y above rest selects the other half. With x at 625, s is 1
    // and pitch -pi / 2; with y above rest it is pi + pi / 2, which the wrap below also brings to
    // -pi / 2.
    pitch = -std::asin(s);
    if (y > kSensorRest)
        pitch = kPi + std::asin(s);
    if (pitch > kPi)
        pitch -= kTwoPi;

    s = (held(z) - kSensorRest) / kSensorSpan;
    // Roll mirrors about pi / 2 instead: with z at rest it is 0, or pi when y is above rest.
    roll = std::asin(s);
    if (y > kSensorRest)
        roll = kPi - roll;
    if (roll > kPi)
        roll -= kTwoPi;

    const float d = w - kSensorRest;
    // Small deviations are dropped, since they would otherwise add up to a slow drift. Beyond the
    // band the rate is proportional: 61.5 above rest adds 45 degrees times the frame duration.
    if (std::fabs(d) > kYawDeadBand) {
        sensor.yaw += d / kYawScale * 90.0f * s_host->GetLastFrameDuration();
        // Keeps the sum within -180..180 degrees, so it does not grow and lose precision over a
        // long run.
        sensor.yaw = std::remainder(sensor.yaw, 360.0f);
    }
    yaw = sensor.yaw * (-kPi / 180.0f);
    return true;
}

// The flag is stored only for a user with a pad; for others the call does nothing.
void KdInputManager::SetInputDisabled(bool flag, int32_t user)
{
    const int32_t index = ResolveUser(user);
    if (index >= 0 && m_users[index].pad)
        m_users[index].inputDisabled = flag;
}

bool KdInputManager::IsInputDisabled(int32_t user) const
{
    const int32_t index = ResolveUser(user);
    return index >= 0 && m_users[index].inputDisabled;
}

// Asks the host at the time of the call, whereas IsAvailable only tells what Init found.
bool KdInputManager::IsPadConnected(int32_t user)
{
    const int32_t index = ResolveUser(user);
    return index >= 0 && s_host && m_users[index].pad && s_host->IsConnected(m_users[index].pad);
}

// Pad, keyboard or mouse each count, as found by Init, whether or not they are connected now.
bool KdInputManager::HasDevice(int32_t user) const
{
    const int32_t index = ResolveUser(user);
    return index >= 0 && m_users[index].hasDevice;
}
