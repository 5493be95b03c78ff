/*
 * Loads a scene from its folder, turns what it finds there into entities, lights, fog parameters
 * and render targets, and runs them frame by frame until Unload. Load fills the members and
 * registers the scene last; StartEntities then pairs the animated objects with their entities, and
 * Update relies on those pairs. Drawing enters through the base class's Render, which calls
 * RenderScene here, and RenderIntoTexture takes the same path for the scene's own textures. The
 * table of live scenes is shared between threads and lets contexts, items and controllers get from
 * a context to its scene.
 */
#include "game/scene/scene/CScene.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/context/CContext.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextRole.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PTraversalTransform.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/interaction/CSceneInteraction.h"
#include "game/scene/items/CSceneItem.h"

using Zaviz::PNode;

namespace {

// A resource screen's virtual screen: 1280 wide, rendered square as every
// screen of the game is.
constexpr int32_t kScreenSize = 1280;
// StartLifeAnimations plays the animation of this name, and SetPaused uses its presence to pick
// which animated objects to pause.
constexpr char kLifeAnim[] = "LifeAnim";

// The scenes that are loaded now. A scene loads and unloads on the loading
// thread while the main thread looks scenes up: the table is read and
// written under its lock, a scene enters it whole at the end of its load
// and leaves it first thing in its unload.
CScene* s_liveScenes[CScene::kMaxLiveScenes] = {};

// The mutex is a local static, so it is constructed on the first call, whichever thread makes it,
// and does not depend on the order in which globals are initialised.
std::mutex& LiveScenesLock()
{
    static std::mutex lock;
    return lock;
}

// A null object is of no kind, so results of findObject or getFirstChild can be passed in
// unchecked, and a true result allows the static_cast that follows at the call sites.
bool IsKind(const Zaviz::PObject* object, const Zaviz::PClassDescriptor* descriptor)
{
    return object && object->isA(descriptor);
}

// The node when it is a light node, else its first child when that is one.
PNode* LightOf(PNode* node)
{
    if (!node)
        return nullptr;
    if (IsKind(node, Zaviz::PLightNode::classDescriptor()))
        return node;
    // The search goes one level down and looks at the first child alone; a light that is a second
    // child or a grandchild is not found.
    PNode* child = node->getFirstChild();
    return IsKind(child, Zaviz::PLightNode::classDescriptor()) ? child : nullptr;
}

// The contexts below a node, bottom of each stack first, each context
// before the contexts it holds.
template <class Visit> bool VisitContexts(const CContextNode* node, Visit& visit)
{
    // A visit that returns true ends the whole walk, through every level of the recursion. With
    // contexts A and B at positions 0 and 1 and C held by A, the order is A, C, B, so a visit that
    // keeps its last match ends with the highest one.
    for (int32_t position = 0; node && position <= node->GetTopPosition(); ++position) {
        CContext* context = node->GetActive(position);
        if (!context)
            continue;
        if (visit(context) || VisitContexts(context, visit))
            return true;
    }
    return false;
}

// Builds a picking mesh and a triangle tree for every visible render node,
// once per render source: a source already carrying a mesh is shared.
class KdTraversalAddIntersectionData : public Zaviz::PTraversal {
public:
    int32_t visitBeforeChildren(PNode* node, Zaviz::PTraversalContext*) override
    {
        // The visibility test also guards the cast, since it holds just for render nodes; a hidden
        // node gets no picking mesh, but its children are still walked.
        if (node->isVisibleRenderNode())
            AttachPickingMesh(static_cast<Zaviz::PRenderNode*>(node));
        return kContinue;
    }
};

} // namespace

CScene::CScene() = default;

// The scene is unloaded here, while the CScene part still exists. The base destructor runs
// afterwards and finds the post-render objects already released.
CScene::~CScene()
{
    Unload();
}

const char* CScene::GetFolderFormat(int32_t kind)
{
    // Null marks a kind that does not exist, and Load tests for it before it writes any member. A
    // world scene named X lives in "World/X".
    switch (kind) {
    case kKindMiniGame:
        return "MiniGame/%s";
    case kKindWorld:
        return "World/%s";
    case kKindUserInterface:
        return "UI/%s";
    default:
        return nullptr;
    }
}

const char* CScene::GetItemPrefix(int32_t kind)
{
    // The mini game and screen prefixes are the two that FindSceneOfItem strips from an item's
    // scene name, so a change here has to be made there too.
    switch (kind) {
    case kKindMiniGame:
        return "mgi";
    case kKindWorld:
        return "";
    case kKindUserInterface:
        return "mnu";
    default:
        return nullptr;
    }
}

bool CScene::Load(int32_t kind, const char* name, CContext* context, KdLSVirtualMachineQORV* machine)
{
    // The previous scene goes first, even when the new request is then refused. The kind and the
    // name are checked before any member is written, so a refusal leaves the scene empty.
    Unload();
    if (!GetFolderFormat(kind)) {
        KdLog::Printf("CScene::Load: scenes of kind %d do not exist", int(kind));
        return false;
    }
    // The name becomes both a folder and a file name, so it must be a single path component. The
    // length test keeps SetName from cutting it: 63 characters pass, 64 are refused, and the
    // stored name equals the requested one.
    if (!name || !IsPathComponent(name) || std::strlen(name) >= size_t(kNameSize)) {
        KdLog::Printf("CScene::Load: refused: a scene name that is no path component");
        return false;
    }
    m_context = context;
    m_machine = machine;
    m_kind = kind;
    // The name has to be stored before PreparePostRender, which looks the glow values up by it,
    // and before the paths below, which are built from GetName.
    SetName(name);
    PreparePostRender();
    std::snprintf(m_folder, sizeof m_folder, GetFolderFormat(kind), GetName());
    // The longest accepted name has 63 characters; with the five of the extension and the
    // terminator that makes 69 of the 80 bytes.
    char file[kNameSize + 16];
    std::snprintf(file, sizeof file, "%s.ZAVZ", GetName());

    if (kind == kKindUserInterface) {
        auto* screen = new KdResourceUserInterface(GetName(), 0, kScreenSize, kScreenSize);
        if (!screen->LoadFromFolder(m_folder, file, KdLoader::DefaultLoadOptions)) {
            delete screen;
            screen = nullptr;
        }
        // For a screen both pointers name the same object. m_userInterface stays null for the
        // other kinds, and Unload uses that to choose the type it deletes through.
        m_userInterface = screen;
        m_embedded = screen;
    } else {
        auto* embedded = new KdEmbedAnimObject();
        if (!embedded->LoadFromFolder(m_folder, file, true, KdLoader::DefaultLoadOptions) ||
            !embedded->IsLoaded()) {
            // A load that reports failure and one that leaves the object not loaded both end here,
            // so whatever did arrive is unloaded before the delete.
            embedded->Unload();
            delete embedded;
            embedded = nullptr;
        }
        m_embedded = embedded;
    }
    // The failure is undone by hand because Unload could not do it: m_animatedObject is still
    // null, so it would return after clearing the name and leave the post-render objects, kind and
    // context in place.
    if (!m_embedded) {
        KdLog::Printf("CScene::Load: \"%s/%s\" did not load", m_folder, file);
        m_folder[0] = '\0';
        m_kind = -1;
        m_context = nullptr;
        m_machine = nullptr;
        ReleasePostRender();
        SetName(nullptr);
        return false;
    }
    // From here on the scene counts as loaded: GetDatabase, and with it FindNode and the steps
    // below, work through this pointer, and Unload does its full teardown.
    m_animatedObject = m_embedded;

    LoadItems();
    // The grids come after the items, whose nodes their cells may be.
    m_grids.Load(m_animatedObject, m_animatedObject, kind == kKindUserInterface);
    if (PNode* root = Zaviz::getFirstSceneRoot(GetDatabase())) {
        if (kind == kKindMiniGame) {
            AddIntersectionData(root);
        } else {
            Zaviz::PTraversalTransform transform;
            transform.traverse(root);
        }
    }
    CollectRenderTargets();
    FindFogObjects();
    // The scene becomes the characters' current one when it is bound to its
    // script machine (SetScriptObject), on the main thread: a load may run
    // on a loading thread while the main thread attaches characters.
    if (kind != kKindUserInterface)
        FindCharacterLights();
    Register();
    return true;
}

void CScene::Unload()
{
    // A null m_animatedObject means nothing is loaded, which makes a repeated Unload harmless.
    // Load and the destructor both call it without asking first.
    if (!m_animatedObject) {
        SetName(nullptr);
        return;
    }
    Unregister();
    for (OmniLightPair& pair : m_lights)
        pair = OmniLightPair{};
    m_fog = SceneFogObjects{};
    m_renderTargetCount = 0;
    // The entities are stopped while their nodes and animated objects still exist; the embedded
    // object that holds those is unloaded further down.
    StopEntities();
    m_grids.Unload();
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (!entity)
            continue;
        // Items go back to their pools; characters and actors belong to
        // their managers, which free them.
        if (entity->GetKind() == CSceneEntity::kKindItem)
            GiveSceneItem(static_cast<CSceneItemListElement*>(entity));
        else if (entity->GetKind() == CSceneEntity::kKindItemAnimStates)
            GiveSceneItemAnimState(static_cast<CSceneItemAnimState*>(static_cast<CSceneItem*>(entity)));
        m_entities[i] = nullptr;
    }
    m_usedSlots = 0;
    m_entityCount = 0;
    m_animatedCount = 0;
    // This is the counterpart of SetCurrent in SetScriptObject, made while the scene's nodes are
    // still there.
    ICharacterScene::ClearCurrent(this);
    if (m_userInterface) {
        // The text textures a shown screen holds go back to their pools
        // while the lines that use them are still there.
        m_userInterface->ReleaseTextTextures();
    }
    m_embedded->Unload();
    // One object is deleted once, through the type it was created with, since m_embedded and
    // m_userInterface are the same object for a screen.
    if (m_userInterface)
        delete m_userInterface;
    else
        delete m_embedded;
    // With this pointer null, Update returns at once, the lookups give null and another Unload has
    // nothing to tear down.
    m_animatedObject = nullptr;
    m_embedded = nullptr;
    m_userInterface = nullptr;
    m_context = nullptr;
    m_machine = nullptr;
    m_kind = -1;
    m_folder[0] = '\0';
    ReleasePostRender();
    SetName(nullptr);
}

Zaviz::PDatabase* CScene::GetDatabase() const
{
    return m_animatedObject ? m_animatedObject->GetDatabase() : nullptr;
}

PNode* CScene::GetFirstRootNode()
{
    return Zaviz::getFirstSceneRoot(GetDatabase());
}

PNode* CScene::FindNode(const char* name)
{
    Zaviz::PDatabase* database = GetDatabase();
    return database && name ? FindNodeByColladaName(database, name) : nullptr;
}

KdAnimatedObject* CScene::FindAnimatedObject(const char* name)
{
    return m_animatedObject && name ? m_animatedObject->FindAnimatedObject(name) : nullptr;
}

void CScene::SetScriptObject(KdLSVirtualMachineQORV* machine)
{
    m_machine = machine;
    m_grids.BindScriptGlobal(machine);
    if (machine)
        machine->SetGlobalNativeData("Scene", this);
    // Screens do not become the characters' current scene, just as Load finds no character lights
    // for them. After Unload the kind is -1, so an empty scene does not become current either. A
    // null machine still reaches this step.
    if (m_kind == kKindMiniGame || m_kind == kKindWorld)
        ICharacterScene::SetCurrent(this);
}

// ---- loading ---------------------------------------------------------------------

void CScene::LoadItems()
{
    // Each template stands for itself: one that configures no node or names an unknown item is
    // logged and skipped, and the rest of the scene still loads. The link between the scene and
    // the item tables is the node's Collada name.
    CItemManager* items = CItemManager::GetInstance();
    KdLLETemplateWalk walk;
    walk.Begin(m_animatedObject, "LDItem", true);
    while (walk.Next()) {
        Zaviz::PObject* object = walk.GetObject();
        if (!IsKind(object, PNode::classDescriptor())) {
            KdLog::Printf("CScene::LoadItems: \"%s\": an \"LDItem\" template configures no node", GetName());
            continue;
        }
        auto* node = static_cast<PNode*>(object);
        const char* itemName = GetColladaNodeName(node);
        ItemReference item;
        if (!items || !*itemName || !items->FindItem(itemName, &item)) {
            KdLog::Printf("CScene::LoadItems: \"%s\": the item \"%s\" is in no item table; skipped",
                          GetName(), itemName);
            continue;
        }
        // The limit is tested before an entity is taken from its pool. AddEntity would refuse it
        // anyway, but by then it would be out of the pool and in no table, and Unload gives back
        // just what the table holds.
        if (m_entityCount >= kMaxEntities) {
            KdLog::Printf("CScene::LoadItems: \"%s\": the entity table is full; \"%s\" skipped", GetName(),
                          itemName);
            continue;
        }
        const char* states = items->GetStateList(item);
        // An item with a non-empty state list becomes an entity with animation states and also
        // gets the animated object that bears the item's name; any other item takes the plain
        // entity.
        if (states && *states) {
            CSceneItemAnimState* entity = TakeSceneItemAnimState();
            if (!entity)
                continue;
            entity->Setup(item, node, m_animatedObject->FindAnimatedObject(itemName), m_context, m_machine);
            // The entity is stored through its CSceneItem base, and Unload and FindSceneItem go
            // back down by the same route.
            AddEntity(static_cast<CSceneItem*>(entity));
        } else {
            CSceneItemListElement* entity = TakeSceneItem();
            if (!entity)
                continue;
            entity->Setup(item, node, m_context, m_machine);
            AddEntity(entity);
        }
    }
}

void CScene::AddIntersectionData(PNode* root)
{
    KdTraversalAddIntersectionData traversal;
    traversal.traverse(root);
}

void CScene::CollectRenderTargets()
{
    Zaviz::PDatabase* database = GetDatabase();
    KdLLETemplateWalk walk;
    walk.Begin(m_animatedObject, "RTTexture", true);
    while (walk.Next()) {
        const char* textureName = nullptr;
        Zaviz::PObject* object = nullptr;
        if (KdLLEParser::GetString(walk.GetCurrent(), "TextureName", &textureName) && database)
            object = database->findObject(textureName);
        // A missing database, a name that matches no object and an object of another class all end
        // in this one refusal, because IsKind is false for null.
        if (!IsKind(object, Zaviz::PTexture::classDescriptor())) {
            KdLog::Printf("CScene: \"%s\": an \"RTTexture\" names no texture (\"%s\"); skipped", GetName(),
                          textureName ? textureName : "");
            continue;
        }
        if (m_renderTargetCount >= kMaxRenderTargets) {
            KdLog::Printf("CScene: \"%s\": more than %d render targets; \"%s\" skipped", GetName(),
                          int(kMaxRenderTargets), textureName);
            continue;
        }
        // The pointer refers to a texture found in the scene's database, so nothing is owned here
        // and Unload simply sets the count to zero.
        m_renderTargets[m_renderTargetCount++] = static_cast<Zaviz::PTexture*>(object);
    }
}

void CScene::FindCharacterLights()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    PNode* root = GetFirstRootNode();
    // A pair's index is the character's slot in the character manager, which is what lets
    // GetCharacterLightsByName use FindCharacter's result as an index. Without a root or a name
    // the slot keeps an empty pair.
    for (int32_t slot = 0; slot < kMaxCharacterLights; ++slot) {
        m_lights[slot] = OmniLightPair{};
        const char* name = characters ? characters->GetName(slot) : nullptr;
        if (!root || !name || !*name)
            continue;
        char lightName[96];
        // A character named X gets the lights at "X_Omni01" and "X_Omni02". Each is looked up on
        // its own, so a pair may hold one light and one null.
        std::snprintf(lightName, sizeof lightName, "%s_Omni01", name);
        m_lights[slot].light0 = LightOf(FindChildByColladaName(root, lightName));
        std::snprintf(lightName, sizeof lightName, "%s_Omni02", name);
        m_lights[slot].light1 = LightOf(FindChildByColladaName(root, lightName));
    }
}

void CScene::FindFogObjects()
{
    m_fog = SceneFogObjects{};
    Zaviz::PDatabase* database = GetDatabase();
    PNode* node = FindNode("GSI");
    if (!node || !node->getName())
        return;
    static const char* const kSuffixes[kFogObjectCount] = {"bFog", "fFogStart", "fFogEnd", "colFogColor"};
    // The objects are gathered in a local and stored when all of them were found. One missing or
    // wrongly typed parameter leaves m_fog empty, so the fog is complete or absent, and
    // GetFogObjects relies on that.
    SceneFogObjects fog;
    for (int32_t i = 0; i < kFogObjectCount; ++i) {
        char name[160];
        // The node is found by its Collada name, but the parameter names are built from the node's
        // own name: a node whose getName gives N leads to "N_bFog", "N_fFogStart" and so on. The
        // order of the suffixes is the order in which GetFogObjects hands the objects out.
        std::snprintf(name, sizeof name, "%s_%s", node->getName(), kSuffixes[i]);
        Zaviz::PObject* object = database->findObject(name);
        if (!IsKind(object, Zaviz::PShaderParameterObject::classDescriptor()))
            return;
        fog.objects[i] = static_cast<Zaviz::PShaderParameterObject*>(object);
    }
    m_fog = fog;
}

// ---- the entity table --------------------------------------------------------------

void CScene::AddEntity(CSceneEntity* entity)
{
    if (!entity)
        return;
    // The first hole is remembered, but the loop runs to the end because the entity may already
    // stand in a later slot, and adding it twice must change nothing. With slots 0 and 2 taken and
    // 1 empty, a new entity goes into 1 and m_usedSlots stays 3.
    int32_t slot = -1;
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i] == entity)
            return;
        if (slot < 0 && !m_entities[i])
            slot = i;
    }
    if (slot < 0) {
        if (m_usedSlots >= kMaxEntities) {
            KdLog::Printf("CScene::AddEntity: \"%s\": the table holds %d entities; refused", GetName(),
                          int(kMaxEntities));
            return;
        }
        // m_usedSlots is one past the last slot in use, not the number of entities; m_entityCount
        // is that number, and holes make the two differ.
        slot = m_usedSlots++;
    }
    m_entities[slot] = entity;
    ++m_entityCount;
}

void CScene::RemoveEntity(CSceneEntity* entity)
{
    // The scene merely forgets the entity here. It is neither stopped nor given back to a pool,
    // which Unload does for the items still in the table.
    if (!entity)
        return;
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i] != entity)
            continue;
        m_entities[i] = nullptr;
        --m_entityCount;
        // Empty slots at the end are trimmed, while those in the middle stay so that the other
        // entities keep their index. With slots 0 and 2 in use, removing the entity in 2 brings
        // m_usedSlots from 3 to 1.
        while (m_usedSlots > 0 && !m_entities[m_usedSlots - 1])
            --m_usedSlots;
        // A removed entity leaves the pairs of this frame's update.
        for (uint32_t k = 0; k < m_animatedCount; ++k) {
            // The object stays in the list with no entity, so UpdateAnimations goes on animating
            // it without asking for an update flag.
            if (m_animated[k].entity == entity)
                m_animated[k] = AnimatedPair{m_animated[k].object, nullptr};
        }
        return;
    }
}

CSceneEntity* CScene::GetEntity(int32_t index) const
{
    // Null comes back for an index out of range and also for a hole inside the range, so a loop
    // over the indices has to test each result.
    return index >= 0 && index < m_usedSlots ? m_entities[index] : nullptr;
}

int32_t CScene::FindEntityByNode(const PNode* node) const
{
    // The walk climbs from the node to its parents, so a node deep inside an entity, such as one
    // of its meshes, still leads to it, and the nearest ancestor that belongs to an entity wins.
    for (; node; node = node->getParent()) {
        for (int32_t i = 0; i < m_usedSlots; ++i) {
            if (m_entities[i] && m_entities[i]->GetNode() == node)
                return i;
        }
    }
    return -1;
}

int32_t CScene::FindEntityByInteractiveNode(const PNode* node) const
{
    // Unlike FindEntityByNode this does not climb: the node must be the interactive node itself. A
    // null node gives -1.
    for (int32_t i = 0; node && i < m_usedSlots; ++i) {
        if (m_entities[i] && m_entities[i]->GetInteractiveNode() == node)
            return i;
    }
    return -1;
}

CSceneItem* CScene::FindSceneItem(const ItemReference& item) const
{
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (!entity)
            continue;
        // The kind is tested first because the two item classes are cast by different routes;
        // characters and actors leave sceneItem null and are passed over.
        CSceneItem* sceneItem = nullptr;
        if (entity->GetKind() == CSceneEntity::kKindItem)
            sceneItem = static_cast<CSceneItemListElement*>(entity);
        else if (entity->GetKind() == CSceneEntity::kKindItemAnimStates)
            sceneItem = static_cast<CSceneItem*>(entity);
        if (sceneItem && sceneItem->GetItemReference() == item)
            return sceneItem;
    }
    return nullptr;
}

// ---- starting, updating, pausing -----------------------------------------------------

bool CScene::HasPair(const KdAnimatedObject* object) const
{
    for (uint32_t i = 0; i < m_animatedCount; ++i) {
        if (m_animated[i].object == object)
            return true;
    }
    return false;
}

void CScene::StartEntities()
{
    // Entities claim their objects first and the remaining objects of the scene follow without
    // one. HasPair keeps an object from being listed, and so updated, twice; when two entities
    // name the same object, the one in the lower slot gets it and its update flag decides.
    m_animatedCount = 0;
    bool full = false;
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (!entity)
            continue;
        KdAnimatedObject* objects[kMaxEntityAnimatedObjects] = {};
        int32_t count = 0;
        entity->GetAnimatedObjects(objects, count, kMaxEntityAnimatedObjects);
        // An entity may report more objects than the array has room for, so the count is cut
        // before it is used as a bound.
        if (count > kMaxEntityAnimatedObjects)
            count = kMaxEntityAnimatedObjects;
        for (int32_t k = 0; k < count; ++k) {
            if (!objects[k] || HasPair(objects[k]))
                continue;
            if (m_animatedCount >= kMaxAnimatedObjects) {
                full = true;
                break;
            }
            m_animated[m_animatedCount++] = AnimatedPair{objects[k], entity};
        }
    }
    for (uint32_t i = 0; m_animatedObject && i < m_animatedObject->GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = m_animatedObject->GetAnimatedObject(i);
        if (!object || HasPair(object))
            continue;
        if (m_animatedCount >= kMaxAnimatedObjects) {
            full = true;
            break;
        }
        m_animated[m_animatedCount++] = AnimatedPair{object, nullptr};
    }
    if (full)
        KdLog::Printf("CScene::StartEntities: \"%s\": more than %u animated objects; the rest stay still",
                      GetName(), kMaxAnimatedObjects);
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i])
            m_entities[i]->Start();
    }
}

void CScene::StopEntities()
{
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i])
            m_entities[i]->Stop();
    }
}

void CScene::Update()
{
    if (!m_animatedObject)
        return;
    // The order matters: UpdateEntities sets the flags that UpdateAnimations reads in the same
    // frame, and the render targets come last so that their textures show the poses just computed.
    UpdateEntities();
    // A screen's own update (its Appear, Idle and Disappear) comes with the
    // animation update of its embedded object.
    m_animatedObject->UpdateAnimations(false);
    UpdateAnimations();
    UpdateRenderTargets();
}

void CScene::UpdateEntities()
{
    // The bound is read again on every pass and a hole is skipped, so an entity may be removed
    // during an Update without the others shifting. The entity is not touched again after its own
    // Update.
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (!entity)
            continue;
        bool update = true;
        if (m_context) {
            // Characters and actors keep moving under a context opened on top of this one and stop
            // when the exit is wanted. Items freeze as soon as the context is no longer on top,
            // unless they are always animated, and all of them stop once it wants to finish.
            // Without a context everything updates.
            switch (entity->GetKind()) {
            case CSceneEntity::kKindCharacter:
            case CSceneEntity::kKindActorAnimStates:
                update = !m_context->IsExitWanted();
                break;
            case CSceneEntity::kKindItem:
            case CSceneEntity::kKindItemAnimStates:
                update =
                    (m_context->IsOnTop() || entity->IsAlwaysAnimated()) && !m_context->IsFinishedWanted();
                break;
            default:
                break;
            }
        }
        // The flag is stored even when the entity is held back, because UpdateAnimations skips
        // that entity's objects by it.
        entity->SetUpdateFlag(update);
        if (update)
            entity->Update();
    }
}

void CScene::UpdateAnimations()
{
    // The networks are updated in batches: each is begun and queued, the jobs are kicked once, and
    // each is ended before the scratch memory is reset for the next batch. If A and B begin and C
    // finds the pool full, i stays on C, A and B are finished, and C opens the following batch
    // with a fresh pool.
    Zaviz::PAnimationNetworkInstance* batch[kBatchSize];
    uint32_t i = 0;
    while (i < m_animatedCount) {
        Zaviz::resetAnimationNetworkScratch();
        uint32_t queued = 0;
        while (i < m_animatedCount && queued < kBatchSize) {
            const AnimatedPair& pair = m_animated[i];
            // A pair without an entity has no flag to hold it back, so just the object's own
            // NeedsUpdate decides.
            if ((pair.entity && !pair.entity->GetUpdateFlag()) || !pair.object->NeedsUpdate()) {
                ++i;
                continue;
            }
            Zaviz::PAnimationNetworkInstance* network = pair.object->GetCurrentNetwork();
            Zaviz::PResult begun = network->beginUpdate();
            if (begun == Zaviz::P_OUT_OF_MEMORY && queued > 0)
                break; // the batch is full for the pool: this pair opens the next
            if (begun == Zaviz::P_OUT_OF_MEMORY) {
                // The pool refuses even an empty batch: taking the pair again
                // would never end, so it is evaluated on this thread.
                const uint32_t inlineWork = Zaviz::getAnimationNetworkInlineWork();
                Zaviz::setAnimationNetworkInlineWork(UINT32_MAX);
                begun = network->beginUpdate();
                // The previous limit is put back at once, so the networks after this one go to the
                // jobs again.
                Zaviz::setAnimationNetworkInlineWork(inlineWork);
            }
            if (begun == Zaviz::P_OK)
                batch[queued++] = network;
            // The index moves on whatever the result was: a network that could not begin is left
            // out for this frame and cannot stall the loop.
            ++i;
        }
        // An empty batch means the inner loop ran out of pairs, since its break needs something
        // queued; the outer test then ends the loop.
        if (queued == 0)
            continue;
        Zaviz::kickAnimationNetworkJobs();
        for (uint32_t k = 0; k < queued; ++k)
            batch[k]->endUpdate();
    }
    Zaviz::resetAnimationNetworkScratch();
}

void CScene::UpdateRenderTargets()
{
    for (int32_t i = 0; i < m_renderTargetCount; ++i) {
        Zaviz::PTexture* texture = m_renderTargets[i];
        // The camera to draw with is attached to the texture as user data; a texture without one
        // keeps its contents.
        Zaviz::PObject* camera = texture->findUserDataOfType(Zaviz::PCameraNode::classDescriptor());
        if (camera)
            RenderIntoTexture(texture, static_cast<Zaviz::PCameraNode*>(camera));
    }
}

void CScene::RenderIntoTexture(Zaviz::PTexture* texture, Zaviz::PCameraNode* camera)
{
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    if (!renderInterface || !texture || !camera || !m_animatedObject)
        return;
    // A texture of 512 by 256 gives an aspect of 2.0. The casts keep the division from being done
    // in integers, and a height of 0 leaves the camera's aspect as it was.
    if (texture->getHeight() > 0)
        camera->setAspect(float(texture->getWidth()) / float(texture->getHeight()));
    // The scene's camera and its post-render wish are borrowed for this drawing and put back
    // below, so the drawing to the screen finds them unchanged.
    Zaviz::PCameraNode* previous = m_animatedObject->GetCamera();
    m_animatedObject->SetCamera(camera);
    const bool allowed = IsPostRenderAllowed();
    // Render would otherwise open the glow's capture inside this pass and send the scene to the
    // capture targets instead of the texture.
    SetPostRenderAllowed(false);
    // The texture's first user data serves as its depth target when it is a texture; anything else
    // means the pass has no depth target.
    Zaviz::PObject* depth = texture->getFirstUserData();
    {
        // The inner block ends the scope object's life before the colour and depth targets are
        // unbound further down.
        Zaviz::PRenderPassScope pass(renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets,
                                     "Scene::UpdateRenderTarget", false);
        pass.colourTargets[0] = texture;
        pass.depthTarget = IsKind(depth, Zaviz::PTexture::classDescriptor())
                               ? static_cast<Zaviz::PTexture*>(depth)
                               : nullptr;
        renderInterface->setColorTarget(0, texture, 0, 0, 0);
        renderInterface->setDepthTarget(pass.depthTarget, 0, 0, 0);
        if (renderInterface->beginRenderPass(pass) == Zaviz::P_OK)
            pass.openFlag = 1;
        renderInterface->clear(Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth);
        Render(true);
    }
    SetPostRenderAllowed(allowed);
    m_animatedObject->SetCamera(previous);
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
}

Zaviz::PTexture* CScene::GetRenderTarget(int32_t index) const
{
    return index >= 0 && index < m_renderTargetCount ? m_renderTargets[index] : nullptr;
}

void CScene::SetPaused(bool paused)
{
    // Items are left out here, as SetItemsAnimated pauses them separately. An animated object of
    // the scene that has the life animation is paused in any case, whichever entity it belongs to.
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (entity && (entity->GetKind() == CSceneEntity::kKindCharacter ||
                       entity->GetKind() == CSceneEntity::kKindActorAnimStates))
            entity->SetPaused(paused);
    }
    for (uint32_t i = 0; m_animatedObject && i < m_animatedObject->GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = m_animatedObject->GetAnimatedObject(i);
        if (object && object->FindAnimation(kLifeAnim))
            object->SetPaused(paused);
    }
    if (m_userInterface)
        m_userInterface->SetRootPaused(paused);
}

void CScene::SetItemsAnimated(bool animated)
{
    // The sense is reversed on the way: animated false pauses the items. Those marked as always
    // animated are left alone in both directions.
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        CSceneEntity* entity = m_entities[i];
        if (entity &&
            (entity->GetKind() == CSceneEntity::kKindItem ||
             entity->GetKind() == CSceneEntity::kKindItemAnimStates) &&
            !entity->IsAlwaysAnimated())
            entity->SetPaused(!animated);
    }
}

bool CScene::IsIdle()
{
    // One busy entity is enough for false; a scene without entities counts as idle.
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i] && !m_entities[i]->IsIdle())
            return false;
    }
    return true;
}

void CScene::SetCharactersVisible(bool visible)
{
    for (int32_t i = 0; i < m_usedSlots; ++i) {
        if (m_entities[i] && m_entities[i]->GetKind() == CSceneEntity::kKindCharacter)
            m_entities[i]->SetVisible(visible);
    }
}

void CScene::StartLifeAnimations()
{
    for (uint32_t i = 0; m_animatedObject && i < m_animatedObject->GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = m_animatedObject->GetAnimatedObject(i);
        if (Zaviz::PAnimation* life = object ? object->FindAnimation(kLifeAnim) : nullptr)
            object->PlayAnimation(life, true, false);
    }
}

// ---- lights and fog ----------------------------------------------------------------------

OmniLightPair CScene::GetCharacterLights(int32_t slot)
{
    return slot >= 0 && slot < kMaxCharacterLights ? m_lights[slot] : OmniLightPair{};
}

OmniLightPair CScene::GetCharacterLightsByName(const char* name) const
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    // The manager's index for the name is the slot FindCharacterLights filled. An unknown name, or
    // a slot beyond the table, gives an empty pair.
    const int32_t slot = characters && name ? characters->FindCharacter(name) : -1;
    return slot >= 0 && slot < kMaxCharacterLights ? m_lights[slot] : OmniLightPair{};
}

bool CScene::GetFogObjects(Zaviz::PShaderParameterObject* out[kFogObjectCount])
{
    for (int32_t i = 0; i < kFogObjectCount; ++i)
        out[i] = m_fog.objects[i];
    // Testing the first object is enough, because FindFogObjects stores either the whole set or
    // none. On false, out has been filled with nulls.
    return m_fog.objects[0] != nullptr;
}

// ---- rendering -------------------------------------------------------------------------

bool CScene::RenderScene(bool intoTexture)
{
    if (!m_embedded)
        return false;
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    KdEmbedAnimObject* animated = m_embedded;
    // BeginRender and EndRender enclose both ways of drawing, so an interaction's hook runs
    // between them. Without a context the cast gives null and the object's own render is used.
    animated->BeginRender(renderInterface);
    // A scene interaction draws its scene through its own hook (the
    // exploration contexts draw it in passes); other owners get the
    // animated object's render from its camera.
    if (auto* interaction = dynamic_cast<CSceneInteraction*>(m_context))
        interaction->RenderScene(intoTexture);
    else
        animated->Render(renderInterface);
    animated->EndRender(renderInterface);
    return true;
}

void CScene::RenderAnimatedObject()
{
    if (!m_embedded)
        return;
    KdUIManager* manager = KdUIManager::GetInstance();
    // No BeginRender or EndRender is added here; during an interaction's hook RenderScene has
    // already opened that pair.
    m_embedded->Render(manager ? manager->GetRenderInterface() : nullptr);
}

// ---- the scenes of the contexts --------------------------------------------------------

void CScene::Register()
{
    std::lock_guard<std::mutex> guard(LiveScenesLock());
    for (CScene*& slot : s_liveScenes) {
        if (!slot) {
            slot = this;
            return;
        }
    }
    // A scene that finds no free slot still updates and draws, but the searches by context miss it
    // and IsLiveScene says false.
    KdLog::Printf("CScene: more than %d scenes at once: \"%s\" cannot be found by its context",
                  int(kMaxLiveScenes), GetName());
}

void CScene::Unregister()
{
    std::lock_guard<std::mutex> guard(LiveScenesLock());
    // The whole table is scanned, and a scene that never got a slot changes nothing.
    for (CScene*& slot : s_liveScenes) {
        if (slot == this)
            slot = nullptr;
    }
}

CScene* CScene::FindLiveScene(const CContext* context, const char* name)
{
    std::lock_guard<std::mutex> guard(LiveScenesLock());
    for (CScene* scene : s_liveScenes) {
        // The first scene registered for the context decides: when its name differs, the result is
        // null and the search does not go on. Its context and name can be read under the lock
        // because Load sets them before Register and Unload clears them after Unregister.
        if (scene && context && scene->m_context == context)
            return !name || std::strcmp(scene->GetName(), name) == 0 ? scene : nullptr;
    }
    return nullptr;
}

CScene* CScene::FindSceneOfContext(const CContext* context)
{
    return FindLiveScene(context, nullptr);
}

bool CScene::IsLiveScene(const CScene* scene)
{
    // The pointer is compared and not followed, so it may belong to a scene that has been unloaded
    // since. Null is not live.
    std::lock_guard<std::mutex> guard(LiveScenesLock());
    for (const CScene* live : s_liveScenes) {
        if (scene && live == scene)
            return true;
    }
    return false;
}

CScene* CScene::GetCurrentScene()
{
    CScene* found = nullptr;
    auto visit = [&found](CContext* context) {
        if (context->AcceptsRequest(ContextRequestKind_SceneInteraction)) {
            if (CScene* scene = FindSceneOfContext(context))
                found = scene; // the last one met stands highest
        }
        // Returning false keeps the walk going to the end, which the last match needs; the visit
        // in FindSceneOfItem stops at its first match instead.
        return false;
    };
    VisitContexts(CContextManager::GetInstance(), visit);
    return found;
}

CScene* CScene::FindSceneOfItem(const ItemReference& item)
{
    const CItemManager* items = CItemManager::GetInstance();
    const char* sceneName = items ? items->GetScene(item) : nullptr;
    if (!sceneName)
        return nullptr;
    // One prefix at most is taken off: "mgiX" becomes "X", while a name without either prefix
    // stays whole. This has to come before the lambda below, which captures sceneName by value.
    for (const char* prefix : {"mgi", "mnu"}) {
        if (std::strncmp(sceneName, prefix, 3) == 0) {
            sceneName += 3;
            break;
        }
    }
    CScene* found = nullptr;
    auto visit = [&found, sceneName](CContext* context) {
        if (!context->AcceptsRequest(ContextRequestKind_SceneInteraction))
            return false;
        found = FindLiveScene(context, sceneName);
        return found != nullptr;
    };
    VisitContexts(CContextManager::GetInstance(), visit);
    return found;
}

// ---- the controllers' view ------------------------------------------------------------------

bool CScene::ControllerScene::CanInteract(bool allowWhileBusy)
{
    CContext* owner = m_scene.GetContext();
    // Both calls take the opposite of allowWhileBusy, so false here becomes true there. A scene
    // without an owner can be interacted with.
    if (auto* interaction = dynamic_cast<CSceneInteraction*>(owner))
        return interaction->CanInteract(!allowWhileBusy);
    return !owner || owner->HasFocus(true, 0, !allowWhileBusy);
}

bool CScene::ControllerScene::IsOwnerFinishedWanted()
{
    CContext* owner = m_scene.GetContext();
    return owner && owner->IsFinishedWanted();
}

const KdResource* CScene::ControllerScene::GetResource()
{
    return m_scene.m_animatedObject;
}

const char* CScene::ControllerScene::GetOwnerName()
{
    const CContext* owner = m_scene.GetContext();
    return owner ? owner->GetName() : "";
}

Zaviz::PCameraNode* CScene::ControllerScene::GetCamera()
{
    KdMultiAnimObject* animated = m_scene.GetAnimatedObject();
    return animated ? animated->GetCamera() : nullptr;
}
