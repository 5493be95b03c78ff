// Keeps every input pattern of the program: 16 instances of each of the 15
// types, made once at boot, handed out by handle and taken back. A handle is
// an index of the handle table; -1, an index out of range or a released
// handle is ignored by every operation (queries answer false, -1 or 9).
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class CInputPattern;

class CInputPatternManager : public KdSingleton<CInputPatternManager> {
public:
    static constexpr int32_t kTypeCount = 15;
    static constexpr int32_t kInstanceCount = 16;
    static constexpr int32_t kPoolSize = kTypeCount * kInstanceCount;

    CInputPatternManager() = default;
    ~CInputPatternManager() override;

    // Fills the pool (made after the user commands set the button range).
    void Init();
    // Deletes every instance.
    void Terminate();
    // A new pattern of the type, or null for a type that has none.
    static CInputPattern* CreatePattern(int32_t type);

    // The lowest free instance of the type, reset, under the first free
    // handle; -1 when every instance of the type is held.
    int32_t Acquire(int32_t type);
    // Frees the handle; the pattern is reset at its next Acquire.
    void Release(int32_t handle);
    // The held pattern, or null.
    CInputPattern* GetPattern(int32_t handle) const;

    void Start(int32_t handle);
    void Stop(int32_t handle);
    void SetSuspended(int32_t handle, bool suspended);
    void Update(int32_t handle);
    void DrawDebug(int32_t handle, int32_t x, int32_t y);
    bool IsMatched(int32_t handle) const;
    bool IsBegun(int32_t handle) const;
    bool IsEnded(int32_t handle) const;
    int32_t GetButton(int32_t handle) const;
    int32_t GetDetectedDirection(int32_t handle) const;
    void SetDirection(int32_t handle, int32_t direction);
    void SetTimeRequired(int32_t handle, float seconds);
    void SetAccelerationRequired(int32_t handle, float value);
    void SetSpeedLimit(int32_t handle, float limit);
    void SetTolerance(int32_t handle, float tolerance);
    void SetAngleRequired(int32_t handle, float radians);
    void SetStick(int32_t handle, int32_t stick);
    void SetAxis(int32_t handle, int32_t axis);
    void SetButton(int32_t handle, int32_t channel);
    void SetMouseButton(int32_t handle, int32_t button);
    int32_t GetStick(int32_t handle) const;
    int32_t GetType(int32_t handle) const;

    // The user the input controller reads for, or who pressed an any-user button; -1 for none.
    void SetActiveUser(int32_t user) { m_activeUser = user; }
    int32_t GetActiveUser() const { return m_activeUser; }
    // The channels that count as any button (kept with the user commands).
    static void SetButtonRange(int32_t first, int32_t last);
    static void GetButtonRange(int32_t& first, int32_t& last);
    // "" outside the tables.
    static const char* GetTypeName(int32_t type);
    static const char* GetDirectionName(int32_t direction);
    // The index of the direction of that exact name, or -1.
    static int32_t FindDirection(const char* name);
    // The input manager's pad direction (0 up, 1 right, 2 down, 3 left) of
    // a pattern direction, -1 for any but the four.
    static int32_t GetPadDirection(int32_t direction);

private:
    int32_t FindFreeInstance(int32_t type) const;
    int32_t FindFreeHandle() const;

    int32_t m_activeUser = -1;
    CInputPattern* m_pool[kPoolSize] = {};
    CInputPattern* m_handles[kPoolSize] = {};
};
