// The mini-game camera: a camera node of its own in the mini-game's scene
// that copies a level-design camera of the scene and renders it; the angles
// turned around the scene since the last reset, the speed and the longitude
// and latitude limits of the level-design camera's "LDCamera" template, and
// the three states: Observation turns the camera about the scene's origin
// with the arrows, Fixed follows the level-design camera, Settle reports
// settled one update after it began.
#pragma once

#include "framework/core/KdString.h"

#include <cstdint>

namespace Zaviz {
class PCameraNode;
class PUserAttributeList;
} // namespace Zaviz

class KdMultiAnimObject;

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
    // and settled; the camera node "simpleCamera" at (0, 0, 10) under the
    // scene's root (none without a scene or a root). A camera still made
    // for an earlier load is destroyed first.
    void Create(KdMultiAnimObject* scene);
    // At the mini-game's unload: the camera node is deleted while the scene
    // that holds it is still loaded (and the scene given back its
    // level-design camera); either way both nodes are forgotten.
    void DestroyCamera();
    // The level-design camera named by the next camera name: the camera
    // node takes its projection and local transform, the scene renders
    // with the camera node, and the speed and limits come from its
    // "LDCamera" template. A name that names no camera of the scene keeps
    // the camera, its template values and the scene's camera as they were
    // (false and a log line).
    bool BindCamera();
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
    // Runs the state's update with the input manager's arrows and the frame
    // clock's scaled step.
    void Update();
    // Runs the state's update; in Observation, the arrows turn the camera
    // node about the scene's origin; in Fixed, the camera node follows the
    // level-design camera's local transform.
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

    Zaviz::PCameraNode* GetCamera() const { return m_camera; }
    Zaviz::PCameraNode* GetLevelDesignCamera() const { return m_ldCamera; }

    // Brings an angle back into -pi..pi by whole turns.
    static float Wrap(float angle);

private:
    void SetFreeTurning();
    // True while the scene the camera node was made in is still loaded.
    bool SceneHoldsCamera() const;
    // The camera node turned about the axis through the origin along its own
    // up direction by -stepX, then about the world's X axis by stepY.
    void TurnCamera(float stepX, float stepY);
    void FollowLevelDesignCamera();

    State m_state = StateNone;
    KdMultiAnimObject* m_scene = nullptr;
    // The identifier of the database the camera node was made in: a scene
    // loaded again has another one.
    uint32_t m_cameraDatabaseId = 0;
    Zaviz::PCameraNode* m_camera = nullptr;
    Zaviz::PCameraNode* m_ldCamera = nullptr;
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
