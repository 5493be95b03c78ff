// The continuous rotation controller (kind 7, "ControllerContinuousRotation"):
// turns one scene node about one of its local axes while the player holds a
// stick, a mouse button or a direction, within the arc of its rotation
// output, at most 0.15 radians a frame, and reports the angle and each angle
// event it passes. It follows the node's actual angle, so a node turned by
// other code is taken as it stands.
#pragma once

#include "game/exploration/controllers/continuous/CControllerContinuous.h"

namespace Zaviz {
class PNode;
}

class CControllerContinuousRotation : public CControllerContinuous {
public:
    // The largest turn of one frame, radians.
    static constexpr float kMaxStep = 0.15f;

    int GetIndex() const override { return ControllerKindContinuousRotation; }
    // Forgets the node of the scene that goes away.
    void Uninit() override;
    void ResetParameters() override;

    // Finds the node by its COLLADA name in the scene's database and starts
    // with a rotation output. A missing node or an axis other than "X", "Y",
    // "Z" refuses the start (logged): the controller is left stopped.
    bool StartRotation(const char* nodeName, const char* axis, float speed, int32_t inputKind,
                       int32_t control, KdLSInstance* instance);
    // The node's local angle about the axis, in [0, 2 pi); 0 without a node.
    float GetNodeAngle() const;
    // The position input's value on its axis, or the rotation input's angle change.
    float GetInputValue();

    Zaviz::PNode* GetNode() const { return m_node; }
    const char* GetAxis() const { return m_axis; }

protected:
    void ApplyRelativeInput() override;
    void ApplyAbsoluteInput() override;
    void ApplyOutput() override;
    void AfterOutputEvent() override {}

private:
    Zaviz::PNode* m_node = nullptr;
    char m_axis[4] = {};
};

// The continuous free controller (kind 8, "ControllerContinuousFree"): moves
// nothing; turns the same inputs into a position or an angle that it only
// reports to the script.
class CControllerContinuousFree : public CControllerContinuous {
public:
    int GetIndex() const override { return ControllerKindContinuousFree; }
    // Resets the parameters first.
    void StartWith(float speed, int32_t inputKind, int32_t control, int32_t outputKind,
                   KdLSInstance* instance) override;

    // The input as a vector: a position input's pair (only the selected
    // component when an axis is selected, with axis set to it), or a rotation
    // input's angle change in all three components. axis -1 when none.
    void GetFreeInput(int32_t& axis, Vector3& vector);
    // The rotation output's angle and arc (radians); false when the current
    // output is not the rotation output.
    bool SetRotationOutputParameters(float angle, float centre, float width);
    // The position output's point and limits; false when the current output
    // is not the position output.
    bool SetPositionOutputParameters(float x, float y, float minX, float minY, float maxX, float maxY);

protected:
    void ApplyRelativeInput() override;
    // The mouse position does not feed the free controller: the output goes to 0.
    void ApplyAbsoluteInput() override;
    void ApplyOutput() override;
    void AfterOutputEvent() override {}
};
