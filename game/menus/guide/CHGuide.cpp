/*
 * Turns the guide scene's template nodes into pools of ready hint copies and anchor nodes, then
 * lends these to the on-screen hints. LoadHud works in a fixed order: the scene, the slot and
 * anchor templates, the textures, then the copies and anchor nodes built on them. The Take calls
 * return null when the index is out of range, the template is missing or the pool is missing or
 * exhausted. Gesture pictures come from one packed database or from single files, and m_packed
 * remembers which, so that they are released the same way. UnloadHud frees the pools and textures
 * first and the scene last.
 */
#include "game/menus/guide/CHGuide.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"

namespace {

constexpr const char* kAdditionalFolder = "UI/AdditionalGesture";
constexpr const char* kDatabaseExtension = ".ZAVZ";

// A file name of the additional-gesture folder that may be acquired: one
// path component ending in ".ZAVZ".
bool IsGestureFileName(const char* name)
{
    if (!name || !*name || !KdUIManager::EndsWith(name, kDatabaseExtension))
        return false;
    for (const char* at = name; *at; ++at)
        if (*at == '/' || *at == '\\')
            return false;
    return std::strcmp(name, "..") != 0 && std::strcmp(name, ".") != 0;
}

// The last component of a listed path.
const char* FileNameOf(const char* path)
{
    // The result points into path and lives only as long as it. "UI/x/a.ZAVZ" gives "a.ZAVZ", a
    // path without separators is returned whole, and one ending in a separator gives "", which
    // IsGestureFileName refuses.
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '/' || *at == '\\')
            name = at + 1;
    return name;
}

} // namespace

CHGuide::CHGuide() : KdResourceUserInterface("HGuide", 0, 1280, 1280)
{
    SetDisappearHookEnabled(false);
}

CHGuide::~CHGuide()
{
    // Does nothing when the HUD was never loaded or is already unloaded.
    UnloadHud();
}

bool CHGuide::LoadHud()
{
    // A second load must stop here: the code below would overwrite the pool pointers and leak the
    // pools.
    if (m_loaded)
        return true;
    if (!LoadFromFolder(kFolder, kSceneFile, KdLoader::DefaultLoadOptions)) {
        KdLog::Printf("CHGuide::Load: \"%s/%s\" cannot be loaded; the guide shows no hints", kFolder,
                      kSceneFile);
        return false;
    }
    // From here on the load counts as done whatever parts are missing, so that UnloadHud takes
    // down what was built.
    m_loaded = true;
    for (int32_t slotLayout = 0; slotLayout < kGuideSlotLayoutCount; ++slotLayout)
        InitSlotTemplate(slotLayout);
    for (int32_t anchor = 0; anchor < kGuideAnchorCount; ++anchor) {
        KdStringCopy name;
        name.Format("Group_%s", GuideAnchorNames[anchor]);
        m_anchorTemplates[anchor].node = FindNode(name.GetText());
        m_anchorTemplates[anchor].anchor = anchor;
        if (!m_anchorTemplates[anchor].node)
            KdLog::Printf("CHGuide::Load: no anchor node \"%s\"; its groups are not shown", name.GetText());
    }
    LoadTextures();
    for (int32_t slotLayout = 0; slotLayout < kGuideSlotLayoutCount; ++slotLayout) {
        auto* pool =
            new KdAllocationPool<CGuideSlotUIInst>(kSlotInstanceCount, GuideSlotLayoutNames[slotLayout]);
        m_slotPools[slotLayout] = pool;
        // The pool of a missing template exists, but its elements are never initialised;
        // TakeSlotInstance tests the template's node and refuses that layout.
        if (!m_slotTemplates[slotLayout].node)
            continue;
        for (int32_t index = 0; index < kSlotInstanceCount; ++index)
            pool->GetElement(uint32_t(index))->Init(&m_slotTemplates[slotLayout]);
    }
    m_anchorPool = new KdAllocationPool<GuideAnchorInstance>(kAnchorInstanceCount, "AnchorNodeInstPool");
    Zaviz::PNode* root = Zaviz::getFirstSceneRoot(GetDatabase());
    // Without a scene root the elements keep a null node. They can still be lent, and
    // TakeAnchorInstance then skips the placing.
    for (int32_t index = 0; root && index < kAnchorInstanceCount; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "AnchorNode%d", int(index));
        m_anchorPool->GetElement(uint32_t(index))->node = Zaviz::createChild<Zaviz::PNode>(root, name);
    }
    return true;
}

void CHGuide::UnloadHud()
{
    if (!m_loaded)
        return;
    // The anchor nodes stay in the scene, which goes with the release.
    delete m_anchorPool;
    m_anchorPool = nullptr;
    // Goes over the whole capacity, so copies still on loan are released and deleted too; a
    // borrower must not use its pointer afterwards. The reference lets the loop null the member
    // itself.
    for (KdAllocationPool<CGuideSlotUIInst>*& pool : m_slotPools) {
        if (pool)
            for (uint32_t index = 0; index < pool->GetCapacity(); ++index)
                pool->GetElement(index)->Release();
        delete pool;
        pool = nullptr;
    }
    ReleaseTextures();
    // Reset only after the copies are gone, since they refer to these entries through GetTemplate.
    for (GuideSlotTemplate& slotTemplate : m_slotTemplates)
        slotTemplate = GuideSlotTemplate();
    for (GuideAnchorTemplate& anchorTemplate : m_anchorTemplates)
        anchorTemplate = GuideAnchorTemplate();
    // The scene goes last because the templates, copies and anchor nodes all live in it.
    Release();
    m_loaded = false;
}

bool CHGuide::InitSlotTemplate(int32_t slotLayout)
{
    GuideSlotTemplate& slotTemplate = m_slotTemplates[slotLayout];
    slotTemplate.slotLayout = slotLayout;
    slotTemplate.node = FindNode(GuideSlotTemplateNames[slotLayout]);
    if (!slotTemplate.node) {
        KdLog::Printf("CHGuide::Load: no template \"%s\"; its hints are not shown",
                      GuideSlotTemplateNames[slotLayout]);
        return false;
    }
    slotTemplate.text = FindTextControl(slotTemplate.node, "Text");
    // Templates are copied, never drawn.
    SetNodeEnabledRecursive(slotTemplate.node, false);
    // The size is taken from world matrices, so the template's is brought up to date first and the
    // corner's after it.
    slotTemplate.node->updateWorldMatrix();
    Zaviz::PNode* corner = FindChildByColladaName(slotTemplate.node, "BottomRight");
    if (!corner) {
        KdLog::Printf("CHGuide::Load: \"%s\" has no \"BottomRight\"; its hints have no size",
                      GuideSlotTemplateNames[slotLayout]);
        // Still a usable template: its copies are made and lent, with the size left at zero.
        return true;
    }
    corner->updateWorldMatrix();
    const Vector4& from = slotTemplate.node->getWorldMatrix().col[3];
    const Vector4& to = corner->getWorldMatrix().col[3];
    // Absolute values, because the corner lies below the origin and z points up. A template at
    // (10, 0, 50) with its corner at (250, 0, 20) gives (240, 0, 30).
    slotTemplate.size =
        Vector3::constructXYZ(std::fabs(to.x - from.x), std::fabs(to.y - from.y), std::fabs(to.z - from.z));
    return true;
}

// ---- copies and anchors ----

IGuideHudSlot* CHGuide::TakeSlotInstance(int32_t slotLayout)
{
    // The range test comes first because it guards the array lookups after it. With six copies on
    // loan, a seventh request gets null.
    if (!IsGuideSlotLayout(slotLayout) || !m_slotPools[slotLayout] || !m_slotTemplates[slotLayout].node ||
        m_slotPools[slotLayout]->IsExhausted())
        return nullptr;
    CGuideSlotUIInst* instance = m_slotPools[slotLayout]->Allocate();
    // Undoes the hiding by ReleaseSlotInstance and any fade of the last borrower. Text, pictures
    // and position are not set here, so the borrower has to set them.
    instance->SetVisible(true);
    instance->SetAlpha(1.0f);
    return instance;
}

void CHGuide::ReleaseSlotInstance(IGuideHudSlot* slot)
{
    // The cast is unchecked: slot must be null or come from TakeSlotInstance of this class, not
    // from another IGuideHudSlot.
    auto* instance = static_cast<CGuideSlotUIInst*>(slot);
    if (!instance || !instance->GetTemplate())
        return;
    instance->SetVisible(false);
    if (KdUIText* text = instance->GetTextControl())
        text->ReleaseTextTextures(false);
    // The template's layout index tells which pool the copy goes back to.
    const int32_t slotLayout = instance->GetTemplate()->slotLayout;
    if (IsGuideSlotLayout(slotLayout) && m_slotPools[slotLayout])
        m_slotPools[slotLayout]->Free(instance);
}

IGuideHudAnchor* CHGuide::TakeAnchorInstance(int32_t anchor)
{
    if (anchor < 0 || anchor >= kGuideAnchorCount || !m_anchorPool || !m_anchorTemplates[anchor].node ||
        m_anchorPool->IsExhausted())
        return nullptr;
    GuideAnchorInstance* instance = m_anchorPool->Allocate();
    instance->anchorTemplate = &m_anchorTemplates[anchor];
    if (instance->node) {
        // Placed anew on each loan, since the last group may have moved the node with
        // SetAnchorPosition.
        instance->node->setLocalTransform(instance->anchorTemplate->node->getLocalTransform());
        instance->node->updateWorldMatrix();
    }
    return instance;
}

void CHGuide::ReleaseAnchorInstance(IGuideHudAnchor* anchor)
{
    if (m_anchorPool && anchor)
        m_anchorPool->Free(static_cast<GuideAnchorInstance*>(anchor));
}

void CHGuide::SetAnchorPosition(IGuideHudAnchor* anchor, const Vector3& position)
{
    Zaviz::PNode* node = anchor ? anchor->GetNode() : nullptr;
    if (!node)
        return;
    // Only the translation is replaced, so rotation and scale copied from the anchor template
    // stay.
    Matrix4 local = node->getLocalTransform();
    local.col[3].x = position.x;
    local.col[3].y = position.y;
    local.col[3].z = position.z;
    node->setLocalTransform(local);
    node->updateWorldMatrix();
}

Vector3 CHGuide::GetAnchorTemplatePosition(IGuideHudAnchor* anchor)
{
    // Reads the template and not the lent node, so the answer stays the same after
    // SetAnchorPosition has moved the node.
    const auto* instance = static_cast<GuideAnchorInstance*>(anchor);
    if (!instance || !instance->anchorTemplate || !instance->anchorTemplate->node)
        return Vector3::constructSplat(0.0f);
    const Vector4& place = instance->anchorTemplate->node->getLocalTransform().col[3];
    return Vector3::constructXYZ(place.x, place.y, place.z);
}

// ---- textures ----

const char* CHGuide::GetInputName(int32_t command)
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    const char* name = commands ? commands->GetInputName(command) : nullptr;
    return name ? name : "";
}

Zaviz::PTexture* CHGuide::GetGestureTexture(int32_t gesture, int32_t command, bool& iconReplaced)
{
    // Set before any return, so the caller gets a defined value even for gesture -1, which yields
    // null without a log line.
    iconReplaced = false;
    if (gesture < 0 || gesture >= kGuideGestureCount)
        return nullptr;
    KdStringCopy name;
    // For an input "A" and a gesture "Hold" this tries "AdditionalGesture_AHold" first, then
    // "HGuide_Hold".
    name.Format("AdditionalGesture_%s%s", GetInputName(command), GuideGestureNames[gesture]);
    if (Zaviz::PTexture* texture = m_textureLoader.FindTexture(name.GetText())) {
        iconReplaced = true;
        return texture;
    }
    name.Format("HGuide_%s", GuideGestureNames[gesture]);
    Zaviz::PTexture* texture = m_textureLoader.FindTexture(name.GetText());
    if (!texture)
        KdLog::Printf("CHGuide::GetGestureTexture: no texture \"%s\"", name.GetText());
    return texture;
}

Zaviz::PTexture* CHGuide::GetCommandIconTexture(int32_t command)
{
    KdUIManager* ui = KdUIManager::GetInstance();
    return ui ? ui->GetInputIconTexture(GetInputName(command), "Medium") : nullptr;
}

void CHGuide::LoadTextures()
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    m_packed = false;
    KdBootManager::GetBool("AssetPacked", m_packed, false);
    if (m_packed) {
        KdStringCopy path(files->FindFile(kFolder, kTexturePack, true));
        m_textureLoader.LoadTextureDatabase(path.GetText());
        return;
    }
    for (int32_t gesture = 0; gesture < kGuideGestureCount; ++gesture) {
        KdStringCopy file;
        file.Format("HGuide_%s%s", GuideGestureNames[gesture], kDatabaseExtension);
        const char* found = files->FindFile(kFolder, file.GetText(), true);
        // A missing picture does not stop the load; GetGestureTexture logs it when a hint asks for
        // it.
        if (!found || !*found)
            continue;
        KdStringCopy path(found);
        m_textureLoader.AcquireTexture(path.GetText());
    }
    KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
    KdStringCopy folder;
    // The device name is joined on without a separator: "Pad" gives "UI/AdditionalGesturePad".
    // With no command manager the plain folder is listed. The choice is made once per load.
    folder.Format("%s%s", kAdditionalFolder, commands ? commands->GetDeviceName() : "");
    // The paths are read first: acquiring runs searches of its own.
    KdList<KdStringCopy> paths;
    files->ListFolder(folder.GetText());
    while (files->NextListedFile()) {
        const char* path = files->GetListedFileName();
        if (path && IsGestureFileName(FileNameOf(path)))
            paths.PushBack(KdStringCopy(path));
    }
    for (KdStringCopy& path : paths)
        m_textureLoader.AcquireTexture(path.GetText());
}

void CHGuide::ReleaseTextures()
{
    // Must follow the same branch LoadTextures took, so m_packed may not change in between.
    if (m_packed)
        m_textureLoader.ReleaseTextureDatabase();
    else
        m_textureLoader.ReleaseAll();
}

IGuideHud* MakeGuideHud()
{
    // The caller owns the new HUD, which is still unloaded until LoadHud is called.
    return new CHGuide();
}
