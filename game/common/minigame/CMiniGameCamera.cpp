#include "game/common/minigame/CMiniGameCamera.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"

#include <cmath>

void CMiniGameCamera::Create()
{
    m_currentCameraName.Assign("");
    m_nextCameraName.Assign("");
    m_longitude = 0.0f;
    m_latitude = 0.0f;
    m_observationAllowed = true;
    m_settled = true;
    m_state = StateNone;
}

void CMiniGameCamera::SetFreeTurning()
{
    m_speed = kDefaultSpeed;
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

void CMiniGameCamera::StartObservation()
{
    m_state = StateObservation;
    m_longitude = 0.0f;
    m_latitude = 0.0f;
    m_currentCameraName.Assign(m_nextCameraName);
    m_nextCameraName.Assign("");
}

void CMiniGameCamera::StartFixed()
{
    m_state = StateFixed;
    m_nextCameraName.Assign("");
}

void CMiniGameCamera::StartSettle()
{
    m_state = StateSettle;
    m_settled = false;
}

void CMiniGameCamera::Update(const Arrows& arrows, float stepMilliseconds)
{
    switch (m_state) {
    case StateObservation:
        if (m_observationAllowed) {
            float stepX = 0.0f, stepY = 0.0f;
            ObservationStep(arrows, stepMilliseconds, stepX, stepY);
        }
        break;
    case StateSettle:
        m_settled = true;
        break;
    default:
        break;
    }
}

float CMiniGameCamera::Wrap(float angle)
{
    if (angle > kPi)
        return angle - 2.0f * kPi;
    if (angle < -kPi)
        return angle + 2.0f * kPi;
    return angle;
}

bool CMiniGameCamera::ObservationStep(const Arrows& arrows, float stepMilliseconds, float& stepX,
                                      float& stepY)
{
    int32_t x = int32_t(arrows.right) - int32_t(arrows.left);
    int32_t y = int32_t(arrows.up) - int32_t(arrows.down);
    const bool any = x != 0 || y != 0;
    const float scale = m_speed * 60.0f * (stepMilliseconds / 1000.0f);
    const float newLongitude = Wrap(m_longitude - scale * float(x));
    const float newLatitude = Wrap(m_latitude + scale * float(y));
    if (newLongitude > m_longitudeMax || newLongitude < m_longitudeMin)
        x = 0;
    if (newLatitude > m_latitudeMax || newLatitude < m_latitudeMin)
        y = 0;
    stepX = scale * float(x);
    stepY = scale * float(y);
    if (!any)
        return false;
    m_longitude = Wrap(m_longitude - stepX);
    m_latitude = Wrap(m_latitude + stepY);
    return true;
}

void CMiniGameCamera::GetLimits(float& longitudeMin, float& latitudeMin, float& longitudeMax,
                                float& latitudeMax) const
{
    longitudeMin = m_longitudeMin;
    latitudeMin = m_latitudeMin;
    longitudeMax = m_longitudeMax;
    latitudeMax = m_latitudeMax;
}
