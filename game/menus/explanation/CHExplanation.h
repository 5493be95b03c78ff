// The explanation screen's controller view: a small 3D model of the pad (or
// of the keyboard and mouse) drawn in a viewport of a third of the window,
// at the corner the dialogue box gives, from one of the scene's cameras.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PNode;
class PRenderInterface;
} // namespace Zaviz

class CHExplanation : public KdResourceUserInterface {
public:
    // The camera of every explanation without its own.
    static constexpr const char* kDefaultCamera = "Cam_Default";
    // The camera of the shoulder-button explanations.
    static constexpr const char* kShoulderCamera = "Cam_ButtonLR";

    // "HExplanation" followed by the device name ("Pad", "Mouse").
    explicit CHExplanation(const char* deviceName);

    // The camera an explanation id is shown from.
    static const char* GetCameraFor(const char* explanationId);

    // padRoot and the default camera.
    void OnInit() override;
    // The scene's camera node of that name becomes its camera; a name the
    // scene has no camera of leaves the camera as it was (false).
    bool SetCamera(const char* name);
    // The lower-left corner of the view as a point in -1..1 screen
    // coordinates; it is placed in pixels of the window it is drawn into,
    // (x + 1) / 2 x width and (y + 1) / 2 x height, so that it follows the
    // window's size.
    void SetScreenPosition(float x, float y) { m_screenPoint = Vector3::constructXYZ(x, y, 0.0f); }
    Vector3 GetScreenPosition(int32_t windowWidth, int32_t windowHeight) const;

    // Shown: "Controller" posed at the start of "Reset". Drawn only while shown.
    void Show();
    void Hide() { m_shown = false; }
    bool IsShown() const { return m_shown; }

    // The depth cleared, the viewport set to a third of the window at the
    // screen position (whole pixels, origin bottom left), the scene drawn
    // from its camera, the whole window's viewport back. Nothing while
    // hidden or with a window of no width.
    void RenderView(Zaviz::PRenderInterface* renderInterface, int32_t windowWidth, int32_t windowHeight);

    Zaviz::PNode* GetPadRoot() const { return m_padRoot; }

private:
    Vector3 m_screenPoint = Vector3::constructXYZ(-1.0f, -1.0f, 0.0f);
    Zaviz::PNode* m_padRoot = nullptr;
    bool m_shown = false;
};
