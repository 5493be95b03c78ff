/*
 * Turns held input either into a turn of one scene node or into a value that only the script sees.
 * For the node, StartRotation settles axis and node before the base class starts; each relative
 * step then sets the output's start to the node's present angle and adds a capped step, and
 * ApplyOutput writes the pending angle to the node and reads the result back. The free controller
 * takes the same path from input to output but has no node, so its output just commits. The steps
 * fetch their output through the base class and do nothing when it is missing.
 */
#include "game/exploration/controllers/continuous/CControllerContinuousRotation.h"

#include <cmath>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/common/controllers/IControllerScene.h"

namespace {

// The unit vector of "X", "Y" or "Z"; false for any other name.
bool AxisVector(const char* axis, Vector3& vector)
{
    // The comparison is exact, so "x" and "XYZ" are refused, and vector is left untouched then.
    if (std::strcmp(axis, "X") == 0)
        vector = Vector3::unitX();
    else if (std::strcmp(axis, "Y") == 0)
        vector = Vector3::unitY();
    else if (std::strcmp(axis, "Z") == 0)
        vector = Vector3::unitZ();
    else
        return false;
    return true;
}

} // namespace

// --- Rotation ------------------------------------------------------------------------------

void CControllerContinuousRotation::Uninit()
{
    m_node = nullptr;
    CControllerContinuous::Uninit();
}

void CControllerContinuousRotation::ResetParameters()
{
    m_node = nullptr;
    // An empty axis matches no name in AxisVector, so ApplyOutput returns early until a start
    // stores a new one.
    m_axis[0] = '\0';
    CControllerContinuous::ResetParameters();
}

bool CControllerContinuousRotation::StartRotation(const char* nodeName, const char* axis, float speed,
                                                  int32_t inputKind, int32_t control, KdLSInstance* instance)
{
    // Runs before the checks, so a refused start keeps neither node nor axis of an earlier one.
    ResetParameters();
    const char* name = nodeName ? nodeName : "";
    Vector3 unused;
    if (!axis || !AxisVector(axis, unused)) {
        KdLog::Warning("CControllerContinuousRotation", "StartRotation: \"%.31s\" is no axis (X, Y or Z)",
                       axis ? axis : "");
        Stop();
        return false;
    }
    // Fits m_axis, because the check above lets through only one-letter names, two bytes with the
    // terminator.
    std::strcpy(m_axis, axis);
    m_node = m_scene ? FindNodeByColladaName(m_scene->GetDatabase(), name) : nullptr;
    if (!m_node) {
        KdLog::Warning("CControllerContinuousRotation", "StartRotation: the scene has no node \"%.127s\"",
                       name);
        Stop();
        return false;
    }
    // Comes last, so node and axis are already set when the base class starts.
    StartWith(speed, inputKind, control, ContinuousKindRotation, instance);
    return true;
}

float CControllerContinuousRotation::GetNodeAngle() const
{
    return m_node ? GetRotationAngle(m_node->getLocalTransform(), m_axis) : 0.0f;
}

float CControllerContinuousRotation::GetInputValue()
{
    if (CControllerContinuousInputPosition* position = GetPositionInput())
        return position->GetAxisValue();
    if (CControllerContinuousInputRotation* rotation = GetRotationInput())
        return rotation->GetAngleDelta();
    return 0.0f;
}

void CControllerContinuousRotation::ApplyRelativeInput()
{
    CControllerContinuousOutputRotation* output = GetRotationOutput();
    if (!output)
        return;
    output->SetStart(GetNodeAngle());
    float step = ScaleByFrameScalar(GetInputValue());
    // Capped after the frame scaling, so the limit holds per frame at any speed: 0.4 becomes 0.15
    // and -0.4 becomes -0.15. A NaN step comes out as 0.15, since fmin returns its other operand.
    step = std::fmax(-kMaxStep, std::fmin(kMaxStep, step));
    output->ApplyDelta(Vector3::constructXYZ(step, 0.0f, 0.0f));
}

void CControllerContinuousRotation::ApplyAbsoluteInput()
{
    if (CControllerContinuousOutputRotation* output = GetRotationOutput())
        output->ApplyAbsolute(Vector3::constructSplat(0.0f));
}

void CControllerContinuousRotation::ApplyOutput()
{
    CControllerContinuousOutputRotation* output = GetRotationOutput();
    Vector3 axis;
    if (!output || !m_node || !AxisVector(m_axis, axis))
        return;
    SetNodeRotation(m_node, axis, output->GetPending());
    // Read back from the node, so the current angle is the one GetNodeAngle reports, even when the
    // pending one lay outside [0, 2 pi).
    output->SetCurrent(GetNodeAngle());
}

// --- Free ----------------------------------------------------------------------------------

void CControllerContinuousFree::StartWith(float speed, int32_t inputKind, int32_t control, int32_t outputKind,
                                          KdLSInstance* instance)
{
    ResetParameters();
    CControllerContinuous::StartWith(speed, inputKind, control, outputKind, instance);
}

void CControllerContinuousFree::GetFreeInput(int32_t& axis, Vector3& vector)
{
    axis = -1;
    vector = Vector3::constructSplat(0.0f);
    if (CControllerContinuousInputPosition* position = GetPositionInput()) {
        const int32_t selected = position->GetAxis();
        if (selected == 0) {
            vector.x = position->GetValue(0);
            axis = 0;
        } else if (selected == 1) {
            vector.y = position->GetValue(1);
            axis = 1;
        } else {
            vector.x = position->GetValue(0);
            vector.y = position->GetValue(1);
        }
    } else if (CControllerContinuousInputRotation* rotation = GetRotationInput()) {
        // Axis stays -1 here, and ApplyRelativeInput then takes x as the turn.
        vector = Vector3::constructSplat(rotation->GetAngleDelta());
    }
}

void CControllerContinuousFree::ApplyRelativeInput()
{
    int32_t axis = -1;
    Vector3 vector;
    GetFreeInput(axis, vector);
    const Vector3 scaled = ScaleByFrame(vector);
    if (GetPositionOutput()) {
        m_currentOutput->ApplyDelta(scaled);
    } else if (GetRotationOutput()) {
        // With no axis selected y is dropped: an input of (0.3, 0.7) turns by the scaled 0.3, and
        // with axis 1 selected by the scaled 0.7.
        const float turn = axis == 1 ? scaled.y : scaled.x;
        m_currentOutput->ApplyDelta(Vector3::constructXYZ(turn, 0.0f, 0.0f));
    }
}

void CControllerContinuousFree::ApplyAbsoluteInput()
{
    if (m_currentOutput)
        m_currentOutput->ApplyAbsolute(Vector3::constructSplat(0.0f));
}

void CControllerContinuousFree::ApplyOutput()
{
    if (m_currentOutput)
        m_currentOutput->Commit();
}

bool CControllerContinuousFree::SetRotationOutputParameters(float angle, float centre, float width)
{
    CControllerContinuousOutputRotation* output = GetRotationOutput();
    if (!output)
        return false;
    output->SetCurrent(angle);
    output->SetRange(centre, width);
    return true;
}

bool CControllerContinuousFree::SetPositionOutputParameters(float x, float y, float minX, float minY,
                                                            float maxX, float maxY)
{
    CControllerContinuousOutputPosition* output = GetPositionOutput();
    if (!output)
        return false;
    // The point and both limits get z 0, which leaves room to move on x and y alone.
    output->SetCurrent(Vector3::constructXYZ(x, y, 0.0f));
    output->GetMin() = Vector3::constructXYZ(minX, minY, 0.0f);
    output->GetMax() = Vector3::constructXYZ(maxX, maxY, 0.0f);
    return true;
}
