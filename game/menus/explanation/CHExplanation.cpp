/*
 * Draws the controller model into a part of the window, a third of its width and height, at a
 * point given in -1 to 1 coordinates. The device name selects the resource, the explanation id
 * selects the camera, and nothing is drawn until Show has been called.
 */
#include "game/menus/explanation/CHExplanation.h"

#include <cstring>

#include "engine/render/PRenderInterface.h"
#include "framework/core/KdString.h"
#include "framework/media/KdAnimatedObject.h"

namespace {

KdStringStatic<64> ViewName(const char* deviceName)
{
    KdStringStatic<64> name;
    // A null device name gives plain "HExplanation"; "Pad" gives "HExplanationPad".
    name.Format("HExplanation%s", deviceName ? deviceName : "");
    return name;
}

} // namespace

CHExplanation::CHExplanation(const char* deviceName)
    : KdResourceUserInterface(ViewName(deviceName).GetText(), 0, 1280, 1280)
{
}

const char* CHExplanation::GetCameraFor(const char* explanationId)
{
    static const char* const kShoulderIds[] = {"Button_L1", "Button_R1", "Button_R1L1", "L1_Cross",
                                               "L1_Circle"};
    for (const char* id : kShoulderIds) {
        // Whole ids are compared, so combinations need their own entries; a null id gets the
        // default camera.
        if (explanationId && std::strcmp(explanationId, id) == 0)
            return kShoulderCamera;
    }
    return kDefaultCamera;
}

void CHExplanation::OnInit()
{
    m_padRoot = FindNode("Dualshock_Root");
    SetCamera(kDefaultCamera);
}

bool CHExplanation::SetCamera(const char* name)
{
    Zaviz::PCameraNode* camera = FindCamera(name);
    // An unknown name leaves the current camera in place.
    if (!camera)
        return false;
    KdMultiAnimObject::SetCamera(camera);
    return true;
}

Vector3 CHExplanation::GetScreenPosition(int32_t windowWidth, int32_t windowHeight) const
{
    // Maps -1..1 to 0..window size: x = 0.5 in a width of 1280 gives 0.75 * 1280 = 960.
    return Vector3::constructXYZ((m_screenPoint.x + 1.0f) / 2.0f * float(windowWidth),
                                 (m_screenPoint.y + 1.0f) / 2.0f * float(windowHeight), 0.0f);
}

void CHExplanation::Show()
{
    m_shown = true;
    KdAnimatedObject* controller = FindAnimatedObject("Controller");
    if (controller)
        controller->PoseAtStart(controller->FindAnimation("Reset"));
}

void CHExplanation::RenderView(Zaviz::PRenderInterface* renderInterface, int32_t windowWidth,
                               int32_t windowHeight)
{
    if (!m_shown || windowWidth == 0 || !renderInterface)
        return;
    const Vector3 corner = GetScreenPosition(windowWidth, windowHeight);
    KdEmbedAnimObject::BeginRender(renderInterface);
    renderInterface->setViewport(int32_t(corner.x), int32_t(corner.y), windowWidth / 3, windowHeight / 3);
    KdEmbedAnimObject::Render(renderInterface);
    // The full window is set again so that later drawing is not confined to the small area.
    renderInterface->setViewport(0, 0, windowWidth, windowHeight);
}
