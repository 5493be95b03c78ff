/*
 * Gives a mini-game's scene a camera node of its own, which takes the projection and transform of
 * a named level-design camera and then moves as the current state tells it. A caller runs Create,
 * sets the next camera name and calls StartObservation or StartFixed; both bind through
 * BindCamera, and each Update then turns the node or follows the named camera. The nodes live in
 * the scene's database, so the methods that later move or delete m_camera first ask
 * SceneHoldsCamera.
 */
#include "game/common/minigame/CMiniGameCamera.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/math/Matrix4.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdMultiAnimObject.h"

#include <cmath>

void CMiniGameCamera::Create(KdMultiAnimObject* scene)
{
    // Comes before m_scene is overwritten, because DestroyCamera gives the render camera back to
    // the scene m_scene still points to. Speed and limits are not reset here; they last until new
    // ones are read.
    DestroyCamera();
    m_currentCameraName.Assign("");
    m_nextCameraName.Assign("");
    m_longitude = 0.0f;
    m_latitude = 0.0f;
    m_observationAllowed = true;
    m_settled = true;
    m_state = StateNone;
    m_scene = scene;
    Zaviz::PNode* root = scene ? scene->GetSceneRoot() : nullptr;
    Zaviz::PDatabase* database = root ? root->getDatabase() : nullptr;
    // Leaving here keeps m_camera null, which the other methods accept: templates are still read
    // and angles still counted, but no node moves.
    if (!database)
        return;
    m_camera = Zaviz::Extra::createSimpleCamera(root, 0.0f, 0.0f, 10.0f);
    if (!m_camera) {
        KdLog::Warning("MiniGameCamera", "Create: no camera could be made in the scene");
        return;
    }
    m_camera->updateWorldMatrix();
    m_cameraDatabaseId = database->getID();
}

bool CMiniGameCamera::SceneHoldsCamera() const
{
    // Database identifiers are never given twice: a scene unloaded (and
    // perhaps loaded again) no longer has the database the nodes were in.
    return m_camera && Zaviz::PDatabase::lookupDatabase(m_cameraDatabaseId) != nullptr;
}

void CMiniGameCamera::DestroyCamera()
{
    if (SceneHoldsCamera()) {
        // The scene must stop rendering with the node before it is deleted, or it would keep a
        // pointer to freed memory. Another camera set in the meantime stays.
        if (m_scene && m_scene->GetCamera() == m_camera)
            m_scene->SetCamera(m_ldCamera);
        delete m_camera;
    }
    m_camera = nullptr;
    m_ldCamera = nullptr;
    m_cameraDatabaseId = 0;
}

bool CMiniGameCamera::BindCamera()
{
    Zaviz::PCameraNode* ldCamera = m_scene ? m_scene->FindCamera(m_nextCameraName.GetText()) : nullptr;
    if (!ldCamera) {
        KdLog::Warning("MiniGameCamera", "BindCamera: the scene has no camera \"%s\"; the camera stays",
                       m_nextCameraName.GetText());
        return false;
    }
    // Set only once the lookup has succeeded, so after a wrong name Fixed goes on following the
    // camera it had.
    m_ldCamera = ldCamera;
    if (m_camera && SceneHoldsCamera()) {
        // Each setter refuses a value that does not fit the others as they
        // stand (a near plane beyond the far one): the second round takes
        // what the first refused.
        for (int round = 0; round < 2; ++round) {
            m_camera->setPerspective(ldCamera->isPerspective());
            m_camera->setAspect(ldCamera->getAspect());
            m_camera->setFarPlane(ldCamera->getFarPlane());
            m_camera->setFOV(ldCamera->getFOV());
            m_camera->setNearPlane(ldCamera->getNearPlane());
            float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
            ldCamera->getOrthographicExtents(&left, &right, &bottom, &top);
            m_camera->setOrthographicExtents(left, right, bottom, top);
        }
        FollowLevelDesignCamera();
        m_scene->SetCamera(m_camera);
    }
    ReadTemplate(KdLLEParser::FindTemplate(ldCamera, "LDCamera"));
    return true;
}

void CMiniGameCamera::FollowLevelDesignCamera()
{
    if (!m_ldCamera || !SceneHoldsCamera())
        return;
    m_camera->setLocalTransform(m_ldCamera->getLocalTransform());
    // TurnCamera starts from the world matrix, so it is rebuilt at once rather than left to the
    // scene's next update.
    m_camera->updateWorldMatrix();
}

// Turns the world matrix and converts the result back to a local one. The rotations stand to its
// left, so they act in world space and swing the position round the origin along with the view: a
// camera at (0, 0, 10) keeps its distance of 10.
void CMiniGameCamera::TurnCamera(float stepX, float stepY)
{
    if (!SceneHoldsCamera())
        return;
    const Matrix4 world = m_camera->getWorldMatrix();
    const Vector3 up = normalizeVector3(world.getCol1().getXYZ());
    const Matrix4 aboutUp =
        lengthSqrVector3(up) > 0.0f ? Matrix4::constructRotation(-stepX, up) : Matrix4::constructIdentity();
    const Matrix4 aboutX = Matrix4::constructRotation(stepY, Vector3::constructXYZ(1.0f, 0.0f, 0.0f));
    const Matrix4 turned = Matrix4::multiply(Matrix4::multiply(aboutUp, aboutX), world);
    Matrix4 local = turned;
    // The node's transform is relative to its parent, so the parent's world matrix is taken out
    // again. Without a parent, or with one that cannot be inverted, the world matrix itself serves
    // as the local one.
    if (Zaviz::PNode* parent = m_camera->getParent()) {
        Matrix4 parentInverse = Matrix4::constructIdentity();
        if (invertMatrix44(&parentInverse, parent->getWorldMatrix()))
            local = Matrix4::multiply(parentInverse, turned);
    }
    m_camera->setLocalTransform(local);
    m_camera->setWorldMatrix(turned);
}

void CMiniGameCamera::SetFreeTurning()
{
    m_speed = kDefaultSpeed;
    // Wrap keeps both angles within -pi..pi, so these limits block no step.
    m_longitudeMin = -kPi;
    m_longitudeMax = kPi;
    m_latitudeMin = -kPi;
    m_latitudeMax = kPi;
}

void CMiniGameCamera::ReadTemplate(const Zaviz::PUserAttributeList* ldCamera)
{
    if (!ldCamera) {
        SetFreeTurning();
        return;
    }
    float speed = kDefaultSpeed;
    int32_t longitudeMin = -180, longitudeMax = 180, latitudeMin = -180, latitudeMax = 180;
    KdLLEParser::GetFloat(ldCamera, "ObservationSpeed", &speed);
    KdLLEParser::GetInt(ldCamera, "LongitudeMin", &longitudeMin);
    KdLLEParser::GetInt(ldCamera, "LongitudeMax", &longitudeMax);
    KdLLEParser::GetInt(ldCamera, "LatitudeMin", &latitudeMin);
    KdLLEParser::GetInt(ldCamera, "LatitudeMax", &latitudeMax);
    SetObservation(speed, float(longitudeMin), float(longitudeMax), float(latitudeMin), float(latitudeMax));
}

void CMiniGameCamera::SetObservation(float speed, float longitudeMinDegrees, float longitudeMaxDegrees,
                                     float latitudeMinDegrees, float latitudeMaxDegrees)
{
    const float values[] = {speed, longitudeMinDegrees, longitudeMaxDegrees, latitudeMinDegrees,
                            latitudeMaxDegrees};
    // All five values are checked before the first is stored, so one bad value cannot leave a mix
    // of old and new settings.
    for (float value : values) {
        if (!std::isfinite(value)) {
            KdLog::Warning("MiniGameCamera",
                           "the \"LDCamera\" values are not numbers; the camera turns freely");
            SetFreeTurning();
            return;
        }
    }
    const float toRadians = kPi / 180.0f;
    m_speed = speed;
    m_longitudeMin = longitudeMinDegrees * toRadians;
    m_longitudeMax = longitudeMaxDegrees * toRadians;
    m_latitudeMin = latitudeMinDegrees * toRadians;
    m_latitudeMax = latitudeMaxDegrees * toRadians;
}

// BindCamera reads the next name, so the name is cleared only after the bind, and a caller sets it
// again before each start. The angles go back to 0 because they are counted from the pose the bind
// copies.
void CMiniGameCamera::StartObservation()
{
    m_state = StateObservation;
    m_longitude = 0.0f;
    m_latitude = 0.0f;
    m_currentCameraName.Assign(m_nextCameraName);
    BindCamera();
    m_nextCameraName.Assign("");
}

void CMiniGameCamera::StartFixed()
{
    m_state = StateFixed;
    BindCamera();
    m_nextCameraName.Assign("");
}

void CMiniGameCamera::StartSettle()
{
    m_state = StateSettle;
    m_settled = false;
}

void CMiniGameCamera::Update()
{
    Arrows arrows;
    if (KdInputManager* input = KdInputManager::GetInstance()) {
        arrows.up = input->IsArrowKeyDown(KdInputManager::kUp);
        arrows.right = input->IsArrowKeyDown(KdInputManager::kRight);
        arrows.down = input->IsArrowKeyDown(KdInputManager::kDown);
        arrows.left = input->IsArrowKeyDown(KdInputManager::kLeft);
    }
    const KdClock* clock = KdClock::GetInstance();
    Update(arrows, clock ? clock->GetScaledStep() : 0.0f);
}

void CMiniGameCamera::Update(const Arrows& arrows, float stepMilliseconds)
{
    switch (m_state) {
    case StateObservation:
        if (m_observationAllowed) {
            float stepX = 0.0f, stepY = 0.0f;
            if (ObservationStep(arrows, stepMilliseconds, stepX, stepY))
                TurnCamera(stepX, stepY);
        }
        break;
    case StateFixed:
        FollowLevelDesignCamera();
        break;
    case StateSettle:
        m_settled = true;
        break;
    default:
        break;
    }
}

// One turn is enough for ordinary steps: 3.5 becomes 3.5 - 6.2832 = -2.7832. An angle of 20 is
// still 13.7168 after one turn, and the remainder to the nearest whole turn brings it to 1.1504.
// An infinite angle becomes 0.
float CMiniGameCamera::Wrap(float angle)
{
    if (angle > kPi)
        angle -= 2.0f * kPi;
    else if (angle < -kPi)
        angle += 2.0f * kPi;
    // A step of more than a turn (a template's speed far beyond any use)
    // would leave one turn not enough.
    if (angle > kPi || angle < -kPi)
        angle = std::isfinite(angle) ? std::remainder(angle, 2.0f * kPi) : 0.0f;
    return angle;
}

bool CMiniGameCamera::ObservationStep(const Arrows& arrows, float stepMilliseconds, float& stepX,
                                      float& stepY)
{
    int32_t x = int32_t(arrows.right) - int32_t(arrows.left);
    int32_t y = int32_t(arrows.up) - int32_t(arrows.down);
    // Taken before the limits can zero x and y, so the answer says that the arrows ask for a turn,
    // not that one is made: a step blocked on both axes still returns true, with zero turns.
    const bool any = x != 0 || y != 0;
    // The speed is per sixtieth of a second, scaled by the time passed: 0.005 over 50 ms gives
    // 0.005 * 60 * 0.05 = 0.015 radians.
    float scale = m_speed * 60.0f * (stepMilliseconds / 1000.0f);
    // A speed too large for a float step turns nothing rather than making
    // the camera's matrix not a number.
    if (!std::isfinite(scale))
        scale = 0.0f;
    const float newLongitude = Wrap(m_longitude - scale * float(x));
    const float newLatitude = Wrap(m_latitude + scale * float(y));
    // A step that would cross a limit is dropped whole, not cut to fit. With a maximum of 0.5236,
    // an angle of 0.5220 and a step of 0.005, the left arrow would give 0.5270, so the angle stays
    // at 0.5220.
    if (newLongitude > m_longitudeMax || newLongitude < m_longitudeMin)
        x = 0;
    if (newLatitude > m_latitudeMax || newLatitude < m_latitudeMin)
        y = 0;
    stepX = scale * float(x);
    stepY = scale * float(y);
    if (!any)
        return false;
    // The signs match the turns TurnCamera makes, -stepX about the up axis and stepY about X, so
    // the angles stay the sum of the turns.
    m_longitude = Wrap(m_longitude - stepX);
    m_latitude = Wrap(m_latitude + stepY);
    return true;
}

// Both minimums come first, then both maximums, unlike SetObservation, which takes the limits axis
// by axis. All are floats, so a mixed-up order would still compile.
void CMiniGameCamera::GetLimits(float& longitudeMin, float& latitudeMin, float& longitudeMax,
                                float& latitudeMax) const
{
    longitudeMin = m_longitudeMin;
    latitudeMin = m_latitudeMin;
    longitudeMax = m_longitudeMax;
    latitudeMax = m_latitudeMax;
}
