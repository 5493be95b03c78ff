/*
 * Places location pins on a drawn map, marks the focused one and moves the map so that a pin lies
 * under a fixed target. OnInit finds the nodes and measures the map; it has to run before SetPin,
 * because PlaceOf turns picture pixels into scene units with those measures. The ids SetPin stores
 * are what FindPin and HighlightPin compare with, and the index FindPin returns suits GetPinTarget
 * and SnapToPin. The translation helpers read zero from a missing node and write nothing to it.
 */
#include "game/tools/notepad/CHNotepadMap.h"

#include <cstdio>
#include <cstring>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

const Vector4 CHNotepadMap::kFocusedPinColor = Vector4::constructXYZW(0.96f, 0.67f, 0.24f, 1.0f);
const Vector4 CHNotepadMap::kPinColor = Vector4::constructXYZW(0.81f, 0.51f, 0.07f, 1.0f);

namespace {

Vector3 LocalTranslation(const Zaviz::PNode* node)
{
    return node ? node->getLocalTransform().getTranslation() : Vector3::constructSplat(0.0f);
}

void SetLocalTranslation(Zaviz::PNode* node, const Vector3& position)
{
    if (!node)
        return;
    // The whole matrix is read and only its translation replaced, so the node keeps its rotation
    // and scale. The world matrix is refreshed last because it depends on the local one.
    Matrix4 local = node->getLocalTransform();
    local.setTranslation(position);
    node->setLocalTransform(local);
    node->updateWorldMatrix();
}

// "colAdditive" on every render instance of the node and below.
void SetAdditiveColor(Zaviz::PNode* node, const Vector4& color)
{
    if (!node)
        return;
    if (node->isA(Zaviz::PRenderNode::classDescriptor())) {
        const auto* render = static_cast<const Zaviz::PRenderNode*>(node);
        for (Zaviz::PRenderInstance* instance = render->getFirstRenderInstance(); instance;
             instance = instance->getNextInstance()) {
            Zaviz::PShaderInstance* shader = instance->getShaderInstance();
            // An instance without a shader gives -1, so it is skipped just like a shader that
            // lacks the parameter.
            const int32_t index = shader ? shader->findParameter("colAdditive", 0) : -1;
            if (index >= 0)
                shader->setVectorParameterAt(uint32_t(index), color);
        }
    }
    for (Zaviz::PNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        SetAdditiveColor(child, color);
}

// Looks at direct children only. OnInit starts from each pin's own node because the name "Lock" is
// repeated under the pins, and a search by name over the whole scene could not tell whose lock it
// found.
Zaviz::PNode* FindChild(Zaviz::PNode* parent, const char* name)
{
    for (Zaviz::PNode* child = parent ? parent->getFirstChild() : nullptr; child;
         child = child->getNextSibling())
        if (const char* collada = GetColladaNodeName(child); collada && std::strcmp(collada, name) == 0)
            return child;
    return nullptr;
}

} // namespace

void CHNotepadMap::OnInit()
{
    for (int32_t pin = 0; pin < kPinCount; ++pin) {
        char name[16];
        std::snprintf(name, sizeof name, "Pin%02d", pin);
        m_pins[pin].node = FindNode(name);
        m_pins[pin].lock = FindChild(m_pins[pin].node, "Lock");
    }
    m_map = FindNode("PlanMap");
    m_target = FindNode("PlaneCible");
    m_title = FindHudText(*this, "HNMap_Title");
    m_description = FindHudText(*this, "HNMap_Description");
    const Zaviz::PTexture* picture = HudPicture::TexBase(FindRenderNode("PlanMap"));
    // A missing marker reads as zero, so that half extent becomes 0 and the pins gather at the
    // centre on that axis.
    SetMapMeasures(LocalTranslation(FindNode("MapRight")).x, LocalTranslation(FindNode("MapUp")).z,
                   picture ? float(picture->getWidth()) : 0.0f, picture ? float(picture->getHeight()) : 0.0f);
    if (!picture)
        KdLog::Printf("CHNotepadMap::OnInit: the map has no picture; its pins stay at its centre\n");
    CHList::OnInit();
    ResetPins();
}

void CHNotepadMap::OnRelease()
{
    CHList::OnRelease();
    for (Pin& pin : m_pins)
        pin = Pin();
    m_map = m_target = nullptr;
    m_title = m_description = nullptr;
}

void CHNotepadMap::SetMapMeasures(float halfWidth, float halfHeight, float width, float height)
{
    m_halfWidth = halfWidth;
    m_halfHeight = halfHeight;
    m_width = width;
    m_height = height;
}

Vector3 CHNotepadMap::PlaceOf(int32_t x, int32_t y, float keptY) const
{
    // The negated comparison also refuses NaN, and it keeps a zero size out of the divisions
    // below.
    if (!(m_width > 0.0f) || !(m_height > 0.0f))
        return Vector3::constructXYZ(0.0f, keptY, 0.0f);
    // The axes have opposite signs: x' runs from -R to R across the picture, z' from U at pixel
    // row 0 down to -U. With R = 10 and W = 200, x = 50 gives 5 - 10 = -5; with U = 5 and H = 100,
    // y = 25 gives 5 - 2.5 = 2.5.
    return Vector3::constructXYZ(2.0f * m_halfWidth * float(x) / m_width - m_halfWidth, keptY,
                                 m_halfHeight - 2.0f * m_halfHeight * float(y) / m_height);
}

void CHNotepadMap::ResetPins()
{
    for (Pin& pin : m_pins) {
        std::snprintf(pin.id, sizeof pin.id, "%s", kFreeId);
        SetNodeEnabledRecursive(pin.node, false);
        SetNodeEnabledRecursive(pin.lock, false);
        SetLocalTranslation(pin.node, Vector3::constructXYZ(0.0f, LocalTranslation(pin.node).y, 0.0f));
    }
}

void CHNotepadMap::SetPin(int32_t index, const char* id, int32_t x, int32_t y, bool shown, bool locked)
{
    if (index < 0 || index >= kPinCount)
        return;
    Pin& pin = m_pins[index];
    // The copy is cut to 127 characters plus the terminator, and later lookups compare with this
    // copy. A null id is stored as an empty one.
    std::snprintf(pin.id, sizeof pin.id, "%s", id ? id : "");
    SetNodeEnabledRecursive(pin.node, shown);
    SetNodeEnabledRecursive(pin.lock, shown);
    // Enabling the pin's node recursively reaches its "Lock" child too, so an unlocked pin needs
    // its lock switched off after that call, not before.
    if (!locked)
        SetNodeEnabledRecursive(pin.lock, false);
    SetLocalTranslation(pin.node, PlaceOf(x, y, LocalTranslation(pin.node).y));
}

int32_t CHNotepadMap::FindPin(const char* id) const
{
    // The lowest index wins when pins share an id, so kFreeId finds the first free pin. A null id
    // ends the loop at once.
    for (int32_t pin = 0; id && pin < kPinCount; ++pin)
        if (std::strcmp(m_pins[pin].id, id) == 0)
            return pin;
    return -1;
}

void CHNotepadMap::HighlightPin(const char* id)
{
    for (Pin& pin : m_pins) {
        // A null or unknown id turns all pins plain; pins sharing the id are all highlighted.
        pin.color = id && std::strcmp(pin.id, id) == 0 ? kFocusedPinColor : kPinColor;
        SetAdditiveColor(pin.node, pin.color);
    }
}

Vector3 CHNotepadMap::GetMapPosition() const
{
    return LocalTranslation(m_map);
}

void CHNotepadMap::SetMapPosition(const Vector3& position)
{
    SetLocalTranslation(m_map, position);
}

Vector3 CHNotepadMap::GetPinTarget(int32_t pin) const
{
    const Vector3 target = LocalTranslation(m_target);
    const Vector3 place = LocalTranslation(GetPinNode(pin));
    // With the target at x = 3 and the pin at x = -2, the map goes to x = 5, and 5 - 2 = 3 puts
    // the pin on the target. An index out of range counts as a pin at zero here, which is why
    // SnapToPin checks it first.
    return Vector3::constructXYZ(target.x - place.x, GetMapPosition().y, target.z - place.z);
}

void CHNotepadMap::SnapToPin(int32_t pin)
{
    if (pin >= 0 && pin < kPinCount)
        SetMapPosition(GetPinTarget(pin));
}

void CHNotepadMap::SetTexts(const char* title, const char* description)
{
    if (m_title)
        m_title->SetText(title ? title : "");
    if (m_description)
        m_description->SetText(description ? description : "");
}

const char* CHNotepadMap::GetPinId(int32_t pin) const
{
    return pin >= 0 && pin < kPinCount ? m_pins[pin].id : "";
}

Zaviz::PNode* CHNotepadMap::GetPinNode(int32_t pin) const
{
    return pin >= 0 && pin < kPinCount ? m_pins[pin].node : nullptr;
}

Zaviz::PNode* CHNotepadMap::GetPinLock(int32_t pin) const
{
    return pin >= 0 && pin < kPinCount ? m_pins[pin].lock : nullptr;
}

const Vector4& CHNotepadMap::GetPinColor(int32_t pin) const
{
    // Static because the method returns a reference, which must outlive the call.
    static const Vector4 none = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    return pin >= 0 && pin < kPinCount ? m_pins[pin].color : none;
}
