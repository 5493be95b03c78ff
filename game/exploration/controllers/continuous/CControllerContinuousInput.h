// The inputs of the continuous controllers: a held analog input read once a
// frame while the controller runs. Position inputs give an (x, y) pair (a pad
// stick, the arrow keys, or the mouse mapped into the scene), rotation inputs
// a magnitude and an angle (a pad stick, or the turns drawn with the mouse
// while its button is held). The user-command manager picks one of them for
// the control kind on the device in use.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/media/KdContinuousInputs.h"

// The input and output kinds a script names: "Position" and "Rotation".
enum ContinuousKind : int32_t {
    ContinuousKindNone = -1,
    ContinuousKindPosition = 0,
    ContinuousKindRotation = 1
};

// "Position" 0, "Rotation" 1, anything else (or null) -1.
int32_t ParseContinuousKind(const char* name);
// "X" 0, "Y" 1, anything else (or null) -1.
int32_t ParseInputAxis(const char* name);

class CControllerContinuousInput : public KdContinuousInput {
public:
    // True for an input that gives a place rather than a movement.
    virtual bool IsAbsolute() const { return false; }
    // Once a frame while the controller is started.
    virtual void Poll() = 0;
    virtual bool IsActive() const = 0;
    virtual int32_t GetKind() const = 0;
};

class CControllerContinuousInputPosition : public CControllerContinuousInput {
public:
    static constexpr float kDefaultThreshold = 0.08f;

    void Reset() override;
    bool IsActive() const override;
    int32_t GetKind() const override { return ContinuousKindPosition; }

    // Component 0 (x) or 1 (y); 0 for any other index.
    float GetValue(int32_t index) const;
    // The component the axis selects; with no axis selected (-1) the x
    // component, so that the value never comes from outside the pair.
    float GetAxisValue() const;

    int32_t GetAxis() const { return m_axis; }
    void SetAxis(int32_t axis) { m_axis = axis; }
    void SetCurrent(float x, float y);
    float GetThresholdX() const { return m_thresholdX; }
    float GetThresholdY() const { return m_thresholdY; }

protected:
    int32_t m_axis = -1;
    float m_current[2] = {};
    float m_previous[2] = {};
    float m_thresholdX = kDefaultThreshold;
    float m_thresholdY = kDefaultThreshold;
};

// A pad stick of the active user.
class CControllerContinuousInputPositionStick : public CControllerContinuousInputPosition {
public:
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() const { return m_stick; }
    void Poll() override;

private:
    int32_t m_stick = 0;
};

// The arrow keys: Left -1 (over Right), Right +1, Up +1 (over Down), Down -1.
class CControllerContinuousInputPositionArrows : public CControllerContinuousInputPosition {
public:
    void Poll() override;
};

// The mouse in window pixels through an input-to-scene matrix of three
// columns: x = c0.x mx + c1.x my + c2.x, y = c0.y mx + c1.y my + c2.y. The
// matrix starts as the identity and survives Reset.
class CControllerContinuousInputPositionMouse : public CControllerContinuousInputPosition {
public:
    CControllerContinuousInputPositionMouse();
    bool IsAbsolute() const override { return true; }
    void Poll() override;
    void SetMatrix(const Vector3& c0, const Vector3& c1, const Vector3& c2);
    // The scene point of a window pixel.
    void Map(float mx, float my, float& x, float& y) const;

private:
    Vector3 m_columns[3];
};

class CControllerContinuousInputRotation : public CControllerContinuousInput {
public:
    static constexpr float kDefaultThreshold = 0.95f;

    void Reset() override;
    bool IsActive() const override { return m_magnitude >= m_threshold; }
    int32_t GetKind() const override { return ContinuousKindRotation; }

    // The angle's change since the last poll, taken the short way when the
    // angle passed between 2 pi and 0.
    float GetAngleDelta() const;

    float GetThreshold() const { return m_threshold; }
    void SetThreshold(float threshold) { m_threshold = threshold; }
    float GetAngle() const { return m_angle; }
    float GetMagnitude() const { return m_magnitude; }

protected:
    float m_threshold = kDefaultThreshold;
    float m_magnitude = 0.0f;
    float m_angle = 0.0f;
    float m_previousMagnitude = 0.0f;
    float m_previousAngle = 0.0f;
};

// A pad stick as an angle (0 to 2 pi counter-clockwise from the right) and a magnitude.
class CControllerContinuousInputRotationStick : public CControllerContinuousInputRotation {
public:
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() const { return m_stick; }
    void Poll() override;

private:
    int32_t m_stick = 0;
};

// The turns drawn with the mouse while button 0 is held: each poll adds the
// cross product of the last two movement directions (a signed sine of the
// turn between them) to an accumulated angle. Held, the input is fully
// active even when the mouse stands still.
class CControllerContinuousInputRotationMouse : public CControllerContinuousInputRotation {
public:
    void Reset() override;
    void Poll() override;
    // One poll from a mouse point (-1..1, y up) and the button's state.
    void Step(float x, float y, bool held);
    float GetAccumulated() const { return m_accumulated; }

private:
    Vector3 m_points[3] = {};
    float m_accumulated = 0.0f;
};
