// Turns the application's input devices (mouse, keyboard and pad of each of
// four users) into channel states asked by number: down, pressed or released
// this frame, the sticks, eight stick directions, the mouse and the motion
// sensors. Every query takes a user; -1 is the current user. The platform
// class names the channels and maps the axes.
//
// Channels 10-114: 10-25 pad buttons (A, B, X, Y, LB, RB, Back, Start, LT,
// RT, L3, R3, then the pad directions up, right, down, left); 26-114 keys as
// the keyboard numbers them (A-Z 26-51, Escape 62, Enter 75, Backspace 76,
// Space 78, Left 89, Right 90, Up 91, Down 92, Insert 97). Channel values run
// 0..1 on every device.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdInputManagerHost;

struct KdInputChannelState {
    bool down = false;
    bool pressed = false;  // only on the frame it went down
    bool released = false; // only on the frame it went up
    float value = 0.0f;    // 0..1
};

class KdInputManager : public KdSingleton<KdInputManager> {
public:
    static constexpr int32_t kUserCount = 4;
    static constexpr int32_t kFirstChannel = 10;
    static constexpr int32_t kLastChannel = 114;
    static constexpr int32_t kChannelCount = kLastChannel - kFirstChannel + 1;
    static constexpr int32_t kFirstPadChannel = 10;
    static constexpr int32_t kLastPadChannel = 25;
    static constexpr int32_t kPadDirectionChannel = 22; // + direction index
    static constexpr int32_t kFirstKeyChannel = 26;
    static constexpr int32_t kNoChannel = 9;
    static constexpr int32_t kMouseButtonCount = 3;
    static constexpr int32_t kStickDirectionCount = 8;

    // Direction indices.
    enum Direction : int32_t { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };
    // Named channels.
    enum Channel : int32_t {
        kPadA = 10,
        kPadB = 11,
        kPadX = 12,
        kPadY = 13,
        kPadLB = 14,
        kPadRB = 15,
        kPadBack = 16,
        kPadStart = 17,
        kPadLT = 18,
        kPadRT = 19,
        kPadL3 = 20,
        kPadR3 = 21,
        kKeyA = 26,
        kKeyEscape = 62,
        kKeyF9 = 71,
        kKeyEnter = 75,
        kKeyBackspace = 76,
        kKeySpace = 78,
        kKeyLeft = 89,
        kKeyRight = 90,
        kKeyUp = 91,
        kKeyDown = 92,
        kKeyInsert = 97,
    };

    KdInputManager() = default;
    ~KdInputManager() override;

    // The application's side; null leaves every device missing.
    static void SetHost(KdInputManagerHost* host);
    static KdInputManagerHost* GetHost();

    // Base: the user has a pad.
    virtual bool IsAvailable(int32_t user);
    // The sign of stick reader 0-3 (x, y of the left stick, x, y of the right); base 1.
    virtual float GetAxisSign(int32_t axis);
    // The active user's mouse as -1..1 on both axes, y upwards, for a screen
    // of width by height.
    virtual void GetMousePosition(float& x, float& y, float width, float height);
    virtual const char* GetChannelName(int32_t code) = 0;
    // The pad axis of stick reader i (0-3) and of sensor reader i (0-3).
    virtual int32_t GetStickAxisIndex(int32_t index) = 0;
    virtual int32_t GetSensorAxisIndex(int32_t index) = 0;

    // Finds every user's devices and makes the pad readers.
    void Init();
    // Deletes the readers.
    void Release();
    // Once a frame, after the devices were polled.
    void Update();

    // -1 is the current user (0 when there is none); an index outside 0-3 is -1.
    int32_t ResolveUser(int32_t user) const;

    bool IsDown(int32_t code, int32_t user = -1);
    bool IsUp(int32_t code, int32_t user = -1);
    bool IsPressed(int32_t code, int32_t user = -1);
    bool IsReleased(int32_t code, int32_t user = -1);
    float GetChannelValue(int32_t code, int32_t user = -1);

    bool IsPadDirectionDown(int32_t direction, int32_t user = -1);
    bool IsPadDirectionUp(int32_t direction, int32_t user = -1);
    bool IsPadDirectionPressed(int32_t direction, int32_t user = -1);
    bool IsPadDirectionReleased(int32_t direction, int32_t user = -1);

    // The arrow key of a direction (kNoChannel for another index).
    static int32_t GetArrowKeyChannel(int32_t direction);
    bool IsArrowKeyDown(int32_t direction, int32_t user = -1);
    bool IsArrowKeyPressed(int32_t direction, int32_t user = -1);
    // The first direction whose arrow key the active user holds, or -1.
    int32_t GetArrowKeyDown();

    bool IsMouseButtonDown(int32_t button, int32_t user = -1);
    bool IsMouseButtonUp(int32_t button, int32_t user = -1);
    bool IsMouseButtonPressed(int32_t button, int32_t user = -1);
    bool IsMouseButtonReleased(int32_t button, int32_t user = -1);

    // Stick 0 (left) or 1 (right), -1..1 with y upwards.
    void GetStick(int32_t stick, float& x, float& y, int32_t user = -1);
    // Angle 0..2 pi counter-clockwise from the right; magnitude.
    void GetStickPolar(int32_t stick, float& angle, float& magnitude, int32_t user = -1);
    bool IsDirectionDown(int32_t direction, bool rightStick, int32_t user = -1);
    bool IsDirectionPressed(int32_t direction, bool rightStick, int32_t user = -1);
    // The first held stick direction in the order right, left, up, down, or -1.
    int32_t GetDirectionDown(bool rightStick, int32_t user = -1);
    static const char* GetDirectionName(int32_t direction);
    // The active user's left stick, else right stick, else pad directions.
    void GetNavigation(float& x, float& y, bool leftStick, bool rightStick, bool padDirections);

    // The mouse in client-area pixels; 0, 0 without a connected mouse.
    void GetMouseRaw(float& x, float& y, int32_t user = -1);

    // Strength 0..1.
    void SetVibration(int32_t motor, float strength, int32_t user = -1);
    void StopVibration(int32_t user = -1);
    void GetSensorValues(float& a, float& b, float& c, float& d, int32_t user = -1);
    // Pitch, roll and yaw in radians; false on a jolt or without a pad.
    bool GetSensorTilt(float& pitch, float& roll, float& yaw, int32_t user = -1);
    // Stored only; the queries do not read it.
    void SetInputDisabled(bool flag, int32_t user = -1);
    bool IsInputDisabled(int32_t user = -1) const;
    bool IsPadConnected(int32_t user = -1);
    bool HasDevice(int32_t user) const;

private:
    struct DirectionState {
        bool down = false;
        bool pressed = false;
        bool released = false;
    };
    struct SensorState {
        float yaw = 0.0f; // degrees
        float previous[3] = {};
    };
    struct User {
        void* pad = nullptr;
        void* keyboard = nullptr;
        void* mouse = nullptr;
        KdInputChannelState channels[kChannelCount];
        DirectionState directions[kStickDirectionCount];
        KdInputChannelState mouseButtons[kMouseButtonCount];
        void* stickReaders[4] = {};
        void* sensorReaders[4] = {};
        bool inputDisabled = false;
        bool hasDevice = false;
        SensorState sensor;
    };

    static void UpdateChannel(KdInputChannelState& state, bool down, float value);
    static void UpdateDirection(DirectionState& state, bool down);
    // The channel's state, or null for a bad user or code or an unavailable input.
    const KdInputChannelState* Channel(int32_t code, int32_t user);
    const KdInputChannelState* MouseButton(int32_t button, int32_t user) const;
    const DirectionState* StickDirection(int32_t direction, bool rightStick, int32_t user) const;
    void UpdateUser(User& user);

    User m_users[kUserCount];
};
