/*
 * Fills up to six background textures for the dialogue stage, either by drawing the scene under
 * the dialogue into render targets or by loading picture files. The drawing generator does
 * everything in Prepare: it picks the source from the active contexts, creates the targets and
 * captures the views. The file generator settles only the source kind in Prepare, and its Load
 * then builds picture names from the stage id and the camera profiles of the steps, so kind, stage
 * id and dialogue source must be set before Load. The player then finds a world picture by name
 * and the mini-game picture at index 0.
 */
#include "game/components/stage/CStageComponentBackGenerator.h"

#include <cstdio>
#include <cstring>

#include "app/context/CContext.h"
#include "app/context/CContextManager.h"
#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/stage/IStageDialogSource.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr int32_t kBackgroundFilter = 1;
constexpr uint32_t kClearColourAndDepth =
    Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth;

// The first active context of the role below the node, each stack from its
// bottom, each context before the contexts it holds.
CContext* FindActiveContext(const CContextNode* node, CContextRole role)
{
    // GetTopPosition is itself a valid position, hence the "<=". Testing the node in the loop
    // condition makes a missing context manager give null.
    for (int32_t position = 0; node && position <= node->GetTopPosition(); ++position) {
        CContext* context = node->GetActive(position);
        if (!context)
            continue;
        if (context->GetContextRole() == role)
            return context;
        if (CContext* found = FindActiveContext(context, role))
            return found;
    }
    return nullptr;
}

CContext* FindActiveContext(CContextRole role)
{
    return FindActiveContext(CContextManager::GetInstance(), role);
}

// The steps the player shows: its group's, then its own.
template <class Visit> void VisitSteps(const IStageDialogSource* source, Visit visit)
{
    // Null steps are dropped here, so the visitor can take a reference. A step that is both in the
    // group and among the own steps is visited twice; AddName drops the names that repeat.
    if (!source)
        return;
    if (const CStepComponentGroup* group = source->GetStepGroup()) {
        for (int32_t i = 0; i < group->GetCount(); ++i) {
            if (const CStepComponent* step = group->GetStep(i))
                visit(*step);
        }
    }
    for (int32_t i = 0; i < IStageDialogSource::kOwnStepCount; ++i) {
        if (const CStepComponent* step = source->GetOwnStep(i))
            visit(*step);
    }
}

} // namespace

// ---- the base ----

void CStageComponentBackGenerator::ReleaseDeviceData()
{
    // Only the data bound to the render interface is released. The pointers stay in m_textures, so
    // lookups still work afterwards.
    Zaviz::PRenderInterface* renderInterface = m_stage.GetRenderInterface();
    for (Zaviz::PTexture* texture : m_textures) {
        if (texture && renderInterface)
            texture->releaseBoundData(renderInterface);
    }
}

Zaviz::PTexture* CStageComponentBackGenerator::GetTexture(int32_t index) const
{
    return index >= 0 && index < kTextureCount ? m_textures[index] : nullptr;
}

// ---- rendered backgrounds ----

void CStageComponentBackGeneratorRender::SetSource(int32_t kind, CScene* scene)
{
    // A kind without a scene is stored as kSourceNone, so for this generator any other kind comes
    // with a scene to draw.
    m_sourceKind = scene ? kind : kSourceNone;
    m_source = scene;
}

void CStageComponentBackGeneratorRender::DetectSource()
{
    // An active mini-game context wins even when no scene is found for it: the source is then
    // none, and the world interaction is not tried.
    if (CContext* miniGame = FindActiveContext(CContextRole_MiniGameInteraction))
        SetSource(kSourceMiniGame, CScene::FindSceneOfContext(miniGame));
    else if (CContext* world = FindActiveContext(CContextRole_WorldInteraction))
        SetSource(kSourceWorld, CScene::FindSceneOfContext(world));
    else
        SetSource(kSourceNone, nullptr);
}

void CStageComponentBackGeneratorRender::Prepare()
{
    // Prepare may follow another Prepare, so the earlier targets are destroyed first. An early
    // return below then leaves all the pointers null.
    Release();
    DetectSource();
    CRenderEngine* engine = CRenderEngine::GetInstance();
    Zaviz::PDatabase* database = m_stage.GetStageDatabase();
    if (!engine || !database) {
        KdLog::Printf("CStageComponentBackGeneratorRender::Prepare: no render engine or stage; no "
                      "background\n");
        return;
    }
    {
        // The lock covers the creation of the targets and ends with this block, before Capture
        // draws.
        Zaviz::PDatabaseWriteLock lock(database->getID(), true);
        for (Zaviz::PTexture*& texture : m_textures) {
            // The six targets share one base name in one database, so each gets a unique variant
            // of it. CaptureViews renames the ones it fills.
            Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, kTextureName);
            texture = engine->CreateRenderTarget(
                database,
                CRenderTargetDescriptor::BySize(name.getName(), CRenderTargetDescriptor::kSizeView, 0,
                                                CRenderTargetDescriptor::kFormatU8x4, kBackgroundFilter, 0));
        }
        // One depth target serves all views: they are drawn one after the other, and each clears
        // it first.
        m_depth = engine->CreateRenderTarget(
            database, CRenderTargetDescriptor::BySize(kDepthName, CRenderTargetDescriptor::kSizeView, 0,
                                                      CRenderTargetDescriptor::kFormatDepth24, 0, 0));
    }
    Capture();
}

void CStageComponentBackGeneratorRender::Release()
{
    CRenderEngine* engine = CRenderEngine::GetInstance();
    // The pointers are nulled with or without an engine, so a second call, such as the
    // destructor's, finds nothing left to destroy.
    for (Zaviz::PTexture*& texture : m_textures) {
        if (texture && engine)
            engine->DestroyRenderTarget(texture);
        texture = nullptr;
    }
    if (m_depth && engine)
        engine->DestroyRenderTarget(m_depth);
    m_depth = nullptr;
}

Zaviz::PTexture* CStageComponentBackGeneratorRender::FindTexture(const char* name) const
{
    // The texture's current name decides, and CaptureViews sets it to the camera's COLLADA name.
    // The player asks for "<stage>_Back_<suffix>", so a world camera must bear exactly that name
    // for its view to be shown.
    for (Zaviz::PTexture* texture : m_textures) {
        if (texture && name && texture->getName() && std::strcmp(texture->getName(), name) == 0)
            return texture;
    }
    return nullptr;
}

void CStageComponentBackGeneratorRender::Capture()
{
    Zaviz::PRenderInterface* renderInterface = m_stage.GetRenderInterface();
    if (m_sourceKind == kSourceNone || !m_source || !renderInterface)
        return;
    if (!m_source->GetAnimatedObject()) {
        KdLog::Printf("CStageComponentBackGeneratorRender::Capture: the scene under the dialogue is not "
                      "loaded; no background\n");
        return;
    }
    renderInterface->beginScene(0);
    // This pass encloses the passes of the single views. It is closed by hand below so that it
    // ends before endScene and not at the end of the function.
    Zaviz::PRenderPassScope pass(renderInterface,
                                 Zaviz::PRenderPassScope::kCopyColourTargets |
                                     Zaviz::PRenderPassScope::kBackgroundCapture,
                                 kCapturePass, m_depth, nullptr, nullptr, nullptr, nullptr, true);
    renderInterface->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    renderInterface->setClearStencil(0);
    renderInterface->setDepthTarget(m_depth, 0, 0, 0);
    // Every use names its pictures afresh.
    if (Zaviz::PDatabase* database = m_stage.GetStageDatabase()) {
        // A repeated Capture meets targets that still carry camera names. Fresh names free the old
        // ones for setName in CaptureViews and keep FindTexture from returning a view of the
        // previous capture.
        for (Zaviz::PTexture* texture : m_textures) {
            Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, kTextureName);
            if (texture && name.getName())
                texture->setName(name.getName());
        }
    }
    // The source is drawn with post-render off, and its own setting is put back afterwards because
    // the scene goes on being used.
    const bool wish = m_source->IsPostRenderAllowed();
    m_source->SetPostRenderAllowed(false);
    if (m_sourceKind == kSourceWorld)
        CaptureViews(renderInterface);
    else
        CaptureMiniGame(renderInterface);
    m_source->SetPostRenderAllowed(wish);
    pass.close();
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    renderInterface->endScene();
    // The depth is needed only while capturing: its device data goes, but the target itself stays
    // until Release.
    if (m_depth)
        m_depth->releaseBoundData(renderInterface);
}

void CStageComponentBackGeneratorRender::RenderSource(Zaviz::PRenderInterface* renderInterface,
                                                      Zaviz::PCameraNode* camera)
{
    KdMultiAnimObject* object = m_source->GetAnimatedObject();
    // An object of another type is not drawn, and its target keeps the plain clear colour.
    auto* embedded = dynamic_cast<KdEmbedAnimObject*>(object);
    if (!embedded)
        return;
    // The camera stays set on the object afterwards; CaptureViews restores the scene's own once
    // all views are done.
    object->SetCamera(camera);
    embedded->BeginRender(renderInterface);
    embedded->Render(renderInterface);
    embedded->EndRender(renderInterface);
}

void CStageComponentBackGeneratorRender::CaptureViews(Zaviz::PRenderInterface* renderInterface)
{
    KdMultiAnimObject* object = m_source->GetAnimatedObject();
    Zaviz::PCameraNode* sceneCamera = object->GetCamera();
    Zaviz::PDatabase* database = m_source->GetDatabase();
    // The stage draws its characters over these pictures, so those of the world must not be in
    // them.
    HideCharacters();
    int32_t next = 0;
    for (Zaviz::PDatabaseListableIterator<Zaviz::PCameraNode> camera(database); database && camera.isValid();
         camera.preIncrement()) {
        const char* name = GetColladaNodeName(camera.current());
        // strstr finds an empty id in every name, so an empty id is refused first. With the id
        // "Hall", a camera "Hall_Back_Two" is taken and "Yard_Back_Two" is passed over.
        if (!m_stage.GetStageId()[0] || !std::strstr(name, m_stage.GetStageId()))
            continue;
        // The loop goes on after the sixth view so that each further one is logged by name.
        if (next >= kTextureCount) {
            KdLog::Printf("CStageComponentBackGeneratorRender::CaptureViews: %d views are captured already; "
                          "\"%.63s\" is left out\n",
                          int(kTextureCount), name);
            continue;
        }
        // The place is used up even when its target could not be created: that view is lost, and
        // the next camera takes the next target.
        Zaviz::PTexture* texture = m_textures[next++];
        if (!texture)
            continue;
        // FindTexture depends on this name. When the name is taken the view is drawn all the same,
        // and GetTexture still reaches it by index.
        if (texture->setName(name) != Zaviz::P_OK)
            KdLog::Printf("CStageComponentBackGeneratorRender::CaptureViews: the stage's database has an "
                          "object \"%.63s\" already; that view cannot be found\n",
                          name);
        Zaviz::PRenderPassScope pass(renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets, name,
                                     m_depth, texture, nullptr, nullptr, nullptr, true);
        renderInterface->setColorTarget(0, texture, 0, 0, 0);
        renderInterface->clear(kClearColourAndDepth);
        RenderSource(renderInterface, camera.current());
        pass.close();
        renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    }
    ShowCharacters();
    // RenderSource left the last view's camera on the object.
    object->SetCamera(sceneCamera);
}

void CStageComponentBackGeneratorRender::CaptureMiniGame(Zaviz::PRenderInterface* renderInterface)
{
    KdMultiAnimObject* object = m_source->GetAnimatedObject();
    // One picture is enough, because the player shows index 0 for a mini-game whatever the camera
    // profile. The scene's own camera is used, so there is none to restore.
    Zaviz::PTexture* texture = m_textures[0];
    Zaviz::PRenderPassScope pass(renderInterface,
                                 Zaviz::PRenderPassScope::kCopyColourTargets |
                                     Zaviz::PRenderPassScope::kBackgroundCapture,
                                 kMiniGamePass, m_depth, texture, nullptr, nullptr, nullptr, true);
    renderInterface->setColorTarget(0, texture, 0, 0, 0);
    renderInterface->clear(kClearColourAndDepth);
    RenderSource(renderInterface, object->GetCamera());
    pass.close();
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
}

void CStageComponentBackGeneratorRender::HideCharacters()
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    static_assert(kMaxHidden == CCharacterManager::kMaxCharacters, "a hidden index for each character slot");
    for (int32_t index = 0; index < kMaxHidden; ++index) {
        // Only characters that were visible are noted, so ShowCharacters does not reveal one that
        // was hidden before. With characters 2 and 5 shown, entries 2 and 5 hold their index and
        // the others -1.
        m_hidden[index] = -1;
        if (characters && characters->IsCharacterShown(index)) {
            characters->SetEntityShown(index, false);
            m_hidden[index] = index;
        }
    }
}

void CStageComponentBackGeneratorRender::ShowCharacters()
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    for (int32_t& index : m_hidden) {
        if (index >= 0 && characters)
            characters->SetEntityShown(index, true);
        index = -1;
    }
}

// ---- pictures from files ----

void CStageComponentBackGeneratorFile::DetectSource()
{
    // Pictures need no scene, so the world kind is taken even when no world interaction is active.
    // Until this or SetSourceKind runs, the kind is none and CollectNames lists nothing.
    m_sourceKind = FindActiveContext(CContextRole_MiniGameInteraction) ? kSourceMiniGame : kSourceWorld;
}

void CStageComponentBackGeneratorFile::AddName(const char* name)
{
    // The whole list is searched before a free place is taken, so a profile used by many lines
    // costs one place and raises no log line once the list is full.
    for (const char(&listed)[kNameSize] : m_names) {
        if (std::strcmp(listed, name) == 0)
            return;
    }
    for (char(&free)[kNameSize] : m_names) {
        if (!free[0]) {
            std::snprintf(free, kNameSize, "%s", name);
            return;
        }
    }
    KdLog::Printf("CStageComponentBackGeneratorFile::CollectNames: %d pictures are listed already; "
                  "\"%.63s\" is left out\n",
                  int(kTextureCount), name);
}

void CStageComponentBackGeneratorFile::CollectNames()
{
    // An empty name marks a free place for AddName, so the list must be cleared before it is
    // filled.
    for (char(&name)[kNameSize] : m_names)
        name[0] = '\0';
    if (m_sourceKind == kSourceMiniGame) {
        std::snprintf(m_names[0], kNameSize, "%s", kMiniGameName);
        return;
    }
    if (m_sourceKind != kSourceWorld)
        return;
    const char* stageId = m_stage.GetStageId();
    VisitSteps(m_stage.GetDialogSource(), [&](const CStepComponent& step) {
        const CComponentParamIn* in = step.GetParamIn();
        for (int32_t i = 0; in && i < in->GetLineCount(); ++i) {
            const char* profile = in->GetLineCameraProfile(i);
            if (!profile || !profile[0])
                continue;
            char name[kNameSize];
            // Stage "Hall" and profile "Two" give "Hall_Back_Two".
            // CStageComponentPlayer::SelectBackground builds the same pattern, so the two must
            // change together.
            const int length = std::snprintf(name, sizeof name, "%s_Back_%s", stageId, profile);
            // snprintf returns the length of the uncut name, so 64 or more means it did not fit. A
            // cut name would ask for another picture and is refused.
            if (length < 0 || length >= kNameSize) {
                KdLog::Printf(
                    "CStageComponentBackGeneratorFile::CollectNames: \"%s_Back_%.63s\" is too long\n",
                    stageId, profile);
                continue;
            }
            AddName(name);
        }
    });
}

const char* CStageComponentBackGeneratorFile::GetName(int32_t index) const
{
    return index >= 0 && index < kTextureCount ? m_names[index] : "";
}

const char* CStageComponentBackGeneratorFile::GetPicturePath(const char* name)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files || !name || !name[0])
        return "";
    // A listed name has at most 63 characters; with ".ZAVZ" and the terminator that makes 69 of
    // the 72 bytes.
    char file[kNameSize + 8];
    std::snprintf(file, sizeof file, "%s.ZAVZ", name);
    // The name comes from the dialogue tables: it stays in the folder.
    if (!IsPathComponent(file))
        KdLog::Printf("CStageComponentBackGeneratorFile::GetPicturePath: \"%s\" names no picture of the "
                      "folder\n",
                      file);
    else if (const char* path = files->FindFile(kFolder, file, false))
        return path;
    // Both a refused name and a picture that was not found end here.
    const char* path = files->FindFile(kFolder, kDefaultFile, true);
    return path ? path : "";
}

void CStageComponentBackGeneratorFile::Load()
{
    // Name and texture belong together by index, so the old textures are released before
    // CollectNames rewrites the names.
    Unload();
    CollectNames();
    for (int32_t i = 0; i < kTextureCount; ++i) {
        if (!m_names[i][0])
            continue;
        const char* path = GetPicturePath(m_names[i]);
        if (!path[0]) {
            // Without the default picture either, the back stays empty: an
            // acquire of no path would be a fatal load.
            KdLog::Printf("CStageComponentBackGeneratorFile::Load: no picture \"%s\" and no \"%s\"; the back "
                          "stays empty\n",
                          m_names[i], kDefaultFile);
            continue;
        }
        // Several names may end up with the default picture. Each acquires it separately, and
        // Unload releases it once for each.
        m_textures[i] = m_loader.AcquireTexture(path);
        KdLog::Printf("CStageComponentBackGeneratorFile::Load: \"%s\" from \"%s\"\n", m_names[i], path);
    }
}

void CStageComponentBackGeneratorFile::Unload()
{
    // The names stay listed after this, so FindTexture returns null for them until the next Load.
    for (Zaviz::PTexture*& texture : m_textures) {
        if (texture)
            m_loader.ReleaseTexture(texture);
        texture = nullptr;
    }
}

Zaviz::PTexture* CStageComponentBackGeneratorFile::FindTexture(const char* name) const
{
    // The listed name is compared and not the texture's own, so a default picture is found under
    // the name it stands in for.
    for (int32_t i = 0; name && i < kTextureCount; ++i) {
        if (m_names[i][0] && std::strcmp(m_names[i], name) == 0)
            return m_textures[i];
    }
    return nullptr;
}
