/*
 * Implements one reusable hint copy as a clone of a template's scene nodes. Init clones the
 * template, finds the icon, gesture, selection and text parts by name and leaves the copy
 * disabled; the setters then change pictures, text, visibility, position and alpha. Pictures and
 * alpha are written to shader parameters, which works per copy only because the clone has its own
 * shader instances. A part the template lacks stays null, and its setters do nothing.
 */
#include "game/menus/guide/CGuideSlotUIInst.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PSceneCloner.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"

namespace {

constexpr const char* kTexBase = "texBase";

// Every shader of the node's render instances; none for a plain node.
template <class Visit> void ForEachShader(Zaviz::PNode* node, Visit visit)
{
    // The type test must come before the cast, and a null node is accepted, so SetTexBase can be
    // called for a part that was not found.
    if (!node || !node->isA(Zaviz::PVisibleRenderNode::classDescriptor()))
        return;
    const auto* render = static_cast<const Zaviz::PVisibleRenderNode*>(node);
    for (Zaviz::PRenderInstance* instance = render->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance())
        if (Zaviz::PShaderInstance* shader = instance->getShaderInstance())
            visit(shader);
}

// The node, then its children depth first; it never stops early.
void SetAlphaBelow(Zaviz::PNode* node, float alpha)
{
    ForEachShader(node, [alpha](Zaviz::PShaderInstance* shader) {
        // A shader without the parameter gives a negative index and is passed over, so a tree may
        // mix shaders that fade with ones that do not.
        const int32_t index = shader->findParameter("fAlpha", 0);
        if (index >= 0)
            shader->setFloatParameterAt(uint32_t(index), alpha);
    });
    // The node must not be null here; SetAlpha checks the root, and the loop passes on only
    // existing children.
    for (Zaviz::PNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        SetAlphaBelow(child, alpha);
}

void SetTexBase(Zaviz::PNode* node, Zaviz::PTexture* texture)
{
    ForEachShader(node, [texture](Zaviz::PShaderInstance* shader) {
        if (shader->findParameter(kTexBase, 0) >= 0)
            shader->setTextureParameter(kTexBase, texture, 0, nullptr);
    });
}

} // namespace

CGuideSlotUIInst::~CGuideSlotUIInst()
{
    Release();
}

bool CGuideSlotUIInst::Init(const GuideSlotTemplate* slotTemplate)
{
    m_template = slotTemplate;
    Zaviz::PNode* source = slotTemplate ? slotTemplate->node : nullptr;
    Zaviz::PDatabase* database = source ? source->getDatabase() : nullptr;
    if (!database) {
        KdLog::Printf("CGuideSlotUIInst::Init: slot layout %d has no template",
                      slotTemplate ? slotTemplate->slotLayout : -1);
        return false;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    {
        // Each copy gets shader instances of its own, so that its pictures
        // and alpha are its own.
        KdUtilsZaviz::KdShaderInstanceCloner cloner(database, database);
        // The cloner is called for the nodes as they are copied and is finished only if a root
        // came out; a failure in either step ends in the branch below, with no root.
        m_root = Zaviz::PNode::asNode(source->cloneWithHandler(database, &cloner, &result));
        cloner.setDeep(false);
        if (m_root)
            result = cloner.finish();
    }
    if (!m_root || result != Zaviz::P_OK) {
        KdLog::Printf("CGuideSlotUIInst::Init: the template of slot layout %d cannot be copied (%d)",
                      slotTemplate->slotLayout, int(result));
        m_root = nullptr;
        return false;
    }
    m_icon = FindChildByColladaName(m_root, "Icon");
    m_gesture = FindChildByColladaName(m_root, "Gesture");
    m_selection = FindChildByColladaName(m_root, "Selection");
    Zaviz::PNode* textNode = FindChildByColladaName(m_root, "Text");
    // The text control is cloned onto this copy's own node. Without a text in the template or a
    // matching render node, m_text stays null and SetText has no effect.
    if (slotTemplate->text && textNode && textNode->isA(Zaviz::PVisibleRenderNode::classDescriptor()))
        m_text = slotTemplate->text->Clone(static_cast<Zaviz::PVisibleRenderNode*>(textNode));
    // Copies wait disabled until a slot's Build makes one visible.
    SetNodeEnabledRecursive(m_root, false);
    return true;
}

void CGuideSlotUIInst::Release()
{
    // Clearing the textures first leaves this copy's shaders with no reference to the pictures
    // they last showed.
    SetIconTexture(nullptr);
    SetGestureTexture(nullptr);
    // The text's pictures go back to their pool before the control goes.
    if (m_text)
        m_text->ReleaseTextTextures(true);
    delete m_text;
    m_text = nullptr;
}

void CGuideSlotUIInst::SetVisible(bool visible)
{
    // This reaches every node below the root, so showing the copy also turns on its icon, gesture
    // and selection; whoever shows it must set those afterwards.
    if (m_root)
        SetNodeEnabledRecursive(m_root, visible);
}

void CGuideSlotUIInst::SetText(const char* text)
{
    if (m_text)
        m_text->SetText(text);
}

void CGuideSlotUIInst::SetIconTexture(Zaviz::PTexture* texture)
{
    SetTexBase(m_icon, texture);
}

void CGuideSlotUIInst::SetGestureTexture(Zaviz::PTexture* texture)
{
    SetTexBase(m_gesture, texture);
}

void CGuideSlotUIInst::SetIconVisible(bool visible)
{
    if (m_icon)
        m_icon->setEnabled(visible);
}

void CGuideSlotUIInst::SetGestureVisible(bool visible)
{
    if (m_gesture)
        m_gesture->setEnabled(visible);
}

void CGuideSlotUIInst::SetSelectionVisible(bool visible)
{
    if (m_selection)
        SetNodeEnabledRecursive(m_selection, visible);
}

Vector3 CGuideSlotUIInst::GetSize() const
{
    // The size comes from the template, not from the text shown, so a longer text does not change
    // how the group stacks its hints.
    return m_template ? m_template->size : Vector3::constructSplat(0.0f);
}

void CGuideSlotUIInst::SetPosition(const Vector3& position)
{
    if (!m_root)
        return;
    // Only the translation column is replaced, which keeps the rotation and scale of the template.
    // The position is relative to the anchor the copy hangs under.
    Matrix4 local = m_root->getLocalTransform();
    local.col[3].x = position.x;
    local.col[3].y = position.y;
    local.col[3].z = position.z;
    m_root->setLocalTransform(local);
    m_root->updateWorldMatrix();
}

void CGuideSlotUIInst::AttachTo(IGuideHudAnchor* anchor)
{
    Zaviz::PNode* parent = anchor ? anchor->GetNode() : nullptr;
    if (!m_root || !parent)
        return;
    // The parent's world matrix is brought up to date first, because the copy's own is derived
    // from it after the attachment. Without an anchor node the copy stays unattached.
    parent->updateWorldMatrix();
    parent->addChild(m_root);
    m_root->updateWorldMatrix();
}

void CGuideSlotUIInst::Detach()
{
    if (m_root)
        m_root->removeFromParent();
}

void CGuideSlotUIInst::SetAlpha(float alpha)
{
    if (m_text) {
        uint32_t r = 0;
        uint32_t g = 0;
        uint32_t b = 0;
        uint32_t a = 0;
        // The colour is read back so that only its alpha changes. Alpha is expected between 0 and
        // 1, as it is not clamped here; the result is cut to a whole number, so 0.5 gives 127.5
        // and then 127.
        m_text->GetColor(r, g, b, a);
        m_text->SetColor(r, g, b, uint32_t(alpha * 255.0f));
    }
    // The control's colour is set apart from the shaders, which get the alpha as a float for the
    // whole tree.
    if (m_root)
        SetAlphaBelow(m_root, alpha);
}
