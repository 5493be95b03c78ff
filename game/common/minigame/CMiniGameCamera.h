// The mini-game camera's observation: the angles turned around the scene
// since the last reset, the speed and the longitude and latitude limits of
// the level-design camera's "LDCamera" template, and the three states:
// Observation turns with the arrows, Fixed holds, Settle reports settled one
// update after it began. Copying the level-design camera into the camera
// node and turning that node join it with the animated objects' cameras.
#pragma once

#include "framework/core/KdString.h"

#include <cstdint>

namespace Zaviz {
class PUserAttributeList;
}

class CMiniGameCamera {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr float kPi = 3.1415927f;
    static constexpr float kDefaultSpeed = 0.005f;

    enum State : int32_t { StateNone = 0, StateObservation, StateFixed, StateSettle };

    // The arrows held this frame.
    struct Arrows {
        bool up = false, right = false, down = false, left = false;
    };

    // At the mini-game's load: names empty, angles 0, observation allowed
    // and settled.
    void Create();
    // Cut to 63 characters.
    void SetNextCameraName(const char* name) { m_nextCameraName.Assign(name ? name : ""); }
    const char* GetNextCameraName() const { return m_nextCameraName.GetText(); }
    const char* GetCurrentCameraName() const { return m_currentCameraName.GetText(); }

    // Speed and limits from the camera's "LDCamera" template (null: none);
    // without it, or with a value that is not a finite number, the camera
    // turns freely (limits -pi and pi) at 0.005 radians a sixtieth.
    void ReadTemplate(const Zaviz::PUserAttributeList* ldCamera);
    // The same from values read: speed in radians a sixtieth, limits in degrees.
    void SetObservation(float speed, float longitudeMinDegrees, float longitudeMaxDegrees,
                        float latitudeMinDegrees, float latitudeMaxDegrees);

    void StartObservation();
    void StartFixed();
    void StartSettle();
    void Stop() { m_state = StateNone; }
    // Runs the state's update; in Observation, the arrows turn the camera.
    void Update(const Arrows& arrows, float stepMilliseconds);
    State GetState() const { return m_state; }
    bool IsSettled() const { return m_settled; }
    void SetObservationAllowed(bool flag) { m_observationAllowed = flag; }

    // One observation step: x = right - left, y = up - down; a limit the new
    // (wrapped) angle would cross blocks only its own axis. The answer is
    // false when no arrow moved; stepX and stepY are the turns to apply about
    // the camera's up axis (-stepX) and the world's X axis (stepY).
    bool ObservationStep(const Arrows& arrows, float stepMilliseconds, float& stepX, float& stepY);

    float GetLongitude() const { return m_longitude; }
    float GetLatitude() const { return m_latitude; }
    float GetSpeed() const { return m_speed; }
    void GetLimits(float& longitudeMin, float& latitudeMin, float& longitudeMax, float& latitudeMax) const;

    // Brings an angle back into -pi..pi by one turn.
    static float Wrap(float angle);

private:
    void SetFreeTurning();

    State m_state = StateNone;
    KdStringStatic<kNameSize> m_currentCameraName;
    KdStringStatic<kNameSize> m_nextCameraName;
    float m_longitude = 0.0f;
    float m_latitude = 0.0f;
    float m_speed = kDefaultSpeed;
    float m_longitudeMin = -kPi;
    float m_longitudeMax = kPi;
    float m_latitudeMin = -kPi;
    float m_latitudeMax = kPi;
    bool m_observationAllowed = false;
    bool m_settled = false;
};
