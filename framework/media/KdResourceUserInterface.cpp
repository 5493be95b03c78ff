/*
 * Joins a user interface screen to an embedded animated scene. Each way of loading ends in Bind,
 * which looks up the root's animations, makes controls from the scene's templates, replaces
 * textures and finally calls Init. The appear, idle and disappear states then play "Intro", "Wait"
 * and "Extro" on the root object, and a screen without an intro or extro passes straight through
 * that state. Release undoes the binding before it unloads the scene, because controls and texture
 * records point into it.
 */
#include "framework/media/KdResourceUserInterface.h"

#include <cstdio>

#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"

namespace {

constexpr const char* kTexBase = "texBase";

// The template's object when it is a render node; null (and a log line
// naming the template's kind) otherwise.
Zaviz::PRenderNode* TemplateRenderNode(const KdLLETemplateWalk& walk, const char* kind)
{
    Zaviz::PObject* object = walk.GetObject();
    // The type check is what makes the cast below valid, since a template may name an object of
    // another class.
    if (object && Zaviz::PClassDescriptor::isA(object->getType(), Zaviz::PRenderNode::classDescriptor()))
        return static_cast<Zaviz::PRenderNode*>(object);
    const char* name = KdLLEParser::GetObjectName(walk.GetCurrent());
    KdLog::Printf("KdResourceUserInterface::Bind: the \"%s\" template of \"%s\" names %s; skipped", kind,
                  name ? name : "", object ? "no render node" : "no object");
    return nullptr;
}

// The texture the instance's "texBase" holds itself, or null.
Zaviz::PTexture* TexBase(const Zaviz::PShaderInstance* instance)
{
    const int32_t index = instance->findParameter(kTexBase, 0);
    if (index < 0)
        return nullptr;
    const Zaviz::PShaderParameterValue* value = instance->getParameterValue(uint32_t(index));
    return value && value->hasTextureTarget() ? value->payload.texture : nullptr;
}

} // namespace

KdResourceUserInterface::KdResourceUserInterface(const char* name, int32_t orderValue, int32_t renderWidth,
                                                 int32_t renderHeight)
    : KdUserInterface(name, orderValue, renderWidth, renderHeight)
{
}

KdResourceUserInterface::~KdResourceUserInterface()
{
    // Any one leftover is enough: controls or texture records can exist without a loaded scene.
    if (IsLoaded() || m_dynamicTextureCount || !GetControls().IsEmpty())
        KdResourceUserInterface::Release();
}

void KdResourceUserInterface::Release()
{
    // The shader instances being restored belong to the scene, so this must happen while it is
    // still loaded.
    RestoreDynamicTextures();
    // A screen released while shown still holds text textures; bound into
    // its scene they would make the scene's release take the pools'
    // database with it.
    ReleaseTextTextures();
    // The controls go before the scene because text controls are built on its render nodes.
    KdUserInterface::Release();
    // The qualified call is essential: this class's own Unload calls Release, so a virtual call
    // here would recurse without end.
    KdEmbedAnimObject::Unload();
    m_root = nullptr;
    m_intro = nullptr;
    m_wait = nullptr;
    m_extro = nullptr;
}

void KdResourceUserInterface::ReleaseRenderData()
{
    // Only the loader's unbind is done here; the scene, the controls and the texture records stay.
    UnbindRenderData();
}

void KdResourceUserInterface::Render()
{
    // The camera lives in the scene: nothing to draw once it is gone.
    if (IsLoaded())
        KdUserInterface::Render();
}

bool KdResourceUserInterface::LoadFromPath(const char* path, KdLoadOptions options)
{
    if (IsLoaded())
        Release();
    // The returned identifier is not needed, because Bind checks for itself whether a scene is
    // loaded.
    KdEmbedAnimObject::Load(path, options);
    return Bind();
}

bool KdResourceUserInterface::LoadFromFolder(const char* folder, const char* file, KdLoadOptions options)
{
    if (IsLoaded())
        Release();
    KdEmbedAnimObject::LoadFromFolder(folder, file, true, options);
    return Bind();
}

bool KdResourceUserInterface::Load(KdLoadOptions options)
{
    char folder[256];
    char file[256];
    // A screen named "Title" is looked for as "Title.ZAVZ" in "UI/Title". snprintf returns the
    // length it needed, so a result of 256 or more means the text was cut. The file name sets the
    // tighter limit: five added characters leave room for a name of 250.
    const int folderLength = std::snprintf(folder, sizeof folder, "UI/%s", GetName());
    const int fileLength = std::snprintf(file, sizeof file, "%s.ZAVZ", GetName());
    if (folderLength < 0 || size_t(folderLength) >= sizeof folder || fileLength < 0 ||
        size_t(fileLength) >= sizeof file) {
        KdLog::Printf("KdResourceUserInterface::Load: the name \"%.40s...\" is too long", GetName());
        return false;
    }
    return LoadFromFolder(folder, file, options);
}

// This is the form reached through the base class, so a load made there binds the screen too. The
// report flag is dropped, as the three-argument form always asks for a report. The identifier does
// not tell whether Bind succeeded.
uint32_t KdResourceUserInterface::LoadFromFolder(const char* folder, const char* name, bool,
                                                 KdLoadOptions options)
{
    LoadFromFolder(folder, name, options);
    return GetDatabaseId();
}

void KdResourceUserInterface::Unload()
{
    // Makes an unload through the base class, including the one Load does before replacing a
    // scene, remove controls and textures as well.
    Release();
}

Zaviz::PNode* KdResourceUserInterface::FindNode(const char* name) const
{
    return FindNodeByColladaName(KdResource::GetDatabase(), name);
}

Zaviz::PRenderNode* KdResourceUserInterface::FindRenderNode(const char* name) const
{
    return FindRenderNodeByColladaName(KdResource::GetDatabase(), name);
}

bool KdResourceUserInterface::Bind()
{
    if (!IsLoaded()) {
        KdLog::Printf("KdResourceUserInterface::Bind: \"%s\" has no scene", GetName());
        return false;
    }
    // A scene without "Root" is still accepted: PlayRootAnimation then answers false and the
    // states move on without animation.
    m_root = FindAnimatedObject("Root");
    if (m_root) {
        m_intro = m_root->FindAnimation("Intro");
        m_wait = m_root->FindAnimation("Wait");
        m_extro = m_root->FindAnimation("Extro");
    }
    // The text controls are added before the loop below so that they receive OnBound like the
    // others. Init comes last, when controls and textures are in place, and its result becomes the
    // result of the load.
    BindTextNodes();
    for (KdUIControl* control : GetControls())
        control->OnBound();
    BindDynamicTextures();
    return Init();
}

void KdResourceUserInterface::BindTextNodes()
{
    KdLLETemplateWalk walk;
    walk.Begin(this, "TextNode", true);
    while (walk.Next()) {
        Zaviz::PRenderNode* node = TemplateRenderNode(walk, "TextNode");
        if (node)
            AddControl(new KdUIText(this, node, walk.GetCurrent()));
    }
}

void KdResourceUserInterface::BindDynamicTextures()
{
    m_dynamicTextureCount = 0;
    KdUIManager* manager = KdUIManager::GetInstance();
    KdLLETemplateWalk walk;
    walk.Begin(this, "DynamicTexture", true);
    while (walk.Next()) {
        const char* textureName = nullptr;
        const char* profileName = nullptr;
        KdLLEParser::GetString(walk.GetCurrent(), "TextureName", &textureName);
        KdLLEParser::GetString(walk.GetCurrent(), "ProfileName", &profileName);
        Zaviz::PRenderNode* node = TemplateRenderNode(walk, "DynamicTexture");
        if (!node)
            continue;
        Zaviz::PRenderInstance* instance = node->getFirstRenderInstance();
        Zaviz::PShaderInstance* shader = instance ? instance->getShaderInstance() : nullptr;
        if (!shader) {
            KdLog::Printf("KdResourceUserInterface::BindDynamicTextures: \"%s\" has no shader instance; "
                          "skipped",
                          GetColladaNodeName(node));
            continue;
        }
        // A missing icon binds no texture: "texBase" shows nothing.
        Zaviz::PTexture* texture = manager ? manager->GetDynamicTexture(textureName, profileName) : nullptr;
        BindDynamicTexture(shader, texture);
    }
}

bool KdResourceUserInterface::BindDynamicTexture(Zaviz::PShaderInstance* instance, Zaviz::PTexture* texture)
{
    if (!instance)
        return false;
    // A binding that cannot be recorded could not be undone, so it is refused before the texture
    // is touched.
    if (m_dynamicTextureCount == kMaxDynamicTextures) {
        KdLog::Printf(
            "KdResourceUserInterface::BindDynamicTexture: \"%s\" binds at most %u dynamic textures; "
            "\"%s\" skipped",
            GetName(), kMaxDynamicTextures, instance->getName() ? instance->getName() : "");
        return false;
    }
    DynamicTextureBinding& binding = m_dynamicTextures[m_dynamicTextureCount++];
    // The old texture must be read before the new one is set. If an instance holding A is bound to
    // B and then to C, the records hold A and B; undoing them from the last sets B and then A,
    // while the other direction would end on B.
    binding.previous = TexBase(instance);
    binding.instance = instance;
    instance->setTextureParameter(kTexBase, texture, 0, nullptr);
    return true;
}

void KdResourceUserInterface::RestoreDynamicTexture(uint32_t index)
{
    if (index >= m_dynamicTextureCount)
        return;
    DynamicTextureBinding& binding = m_dynamicTextures[index];
    // A null previous texture is put back as null. The record itself stays until
    // RestoreDynamicTextures clears them all.
    if (binding.instance)
        binding.instance->setTextureParameter(kTexBase, binding.previous, 0, nullptr);
}

void KdResourceUserInterface::RestoreDynamicTextures()
{
    // Last first, so that an instance bound twice ends on its first texture.
    for (uint32_t index = m_dynamicTextureCount; index > 0; --index)
        RestoreDynamicTexture(index - 1);
    for (uint32_t index = 0; index < m_dynamicTextureCount; ++index)
        m_dynamicTextures[index] = DynamicTextureBinding{};
    m_dynamicTextureCount = 0;
}

void KdResourceUserInterface::SetRootPaused(bool paused)
{
    if (m_root)
        m_root->SetPaused(paused);
}

void KdResourceUserInterface::UpdateAnimations(bool update)
{
    // The animations are evaluated first, so the interface's update follows this frame's
    // evaluation. That update also runs when the flag is false and no animation is evaluated.
    KdEmbedAnimObject::UpdateAnimations(update);
    KdUserInterface::Update();
}

bool KdResourceUserInterface::PlayRootAnimation(Zaviz::PAnimation* animation, bool loop)
{
    return m_root && animation && m_root->PlayAnimation(animation, loop, false);
}

bool KdResourceUserInterface::IsRootAnimationFinished() const
{
    // Without a root the answer is false, so a missing root never counts as a finished animation.
    return m_root && m_root->IsAnimationFinished();
}

void KdResourceUserInterface::AppearEnter()
{
    KdUserInterface::AppearEnter();
    // When nothing could be played, the state has to change here: AppearUpdate waits for an intro
    // to finish and would never move on without one.
    if (!PlayRootAnimation(m_intro, false))
        SetIdleState();
}

void KdResourceUserInterface::AppearUpdate()
{
    OnAppearUpdate();
    // The root reports on whatever it is playing, so the test for an intro keeps other animations
    // from ending this state.
    if (m_intro && IsRootAnimationFinished())
        SetIdleState();
}

void KdResourceUserInterface::IdleEnter()
{
    OnIdleEnter();
    // The wait animation loops and its result is ignored, since a screen without one simply stays
    // idle.
    PlayRootAnimation(m_wait, true);
}

void KdResourceUserInterface::DisappearEnter()
{
    OnDisappearEnter();
    // Without an extro the screen leaves at once, because DisappearUpdate ends the state only when
    // there is one.
    if (!PlayRootAnimation(m_extro, false))
        LeaveState();
}

void KdResourceUserInterface::DisappearUpdate()
{
    OnDisappearUpdate();
    if (m_extro && IsRootAnimationFinished())
        LeaveState();
}
