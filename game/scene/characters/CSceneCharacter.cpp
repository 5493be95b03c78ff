/*
 * Runs one speaking character from load to release. Load reads the character's own database, binds
 * the body machine and, with a facial rig, the face machine, then records lights, shader colours
 * and sub-objects. AttachToScene clones the loaded tree into the scene's database and makes the
 * clone the current root; DetachFromScene deletes the clone and puts the loaded tree back. Shader
 * records and shown flags outlive each swap, so lighting and sub-objects are reapplied to
 * whichever tree is current. Clip requests pass from LoadStateClips through TryClip to a machine's
 * GetClipFile, and a pool hands out cleared characters.
 */
#include "game/scene/characters/CSceneCharacter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/animation/data/PAnimation.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CDatabaseLinkRequestMonitor.h"
#include "game/scene/entities/CEntityPool.h"

using Zaviz::PNode;

namespace {

// Tied to the manager's limit, so raising the number of characters there enlarges the pool with
// it.
constexpr int32_t kCharacterPoolSize = CCharacterManager::kMaxCharacters;
// Room for a clip's folder and file names.
constexpr int32_t kPathPartSize = 2 * CSceneCharacterAnimState::kNameSize + 16;

// Null until CreateCharacterPool and again after DestroyCharacterPool; the pool functions test it.
CEntityPool<CSceneCharacter>* g_characters = nullptr;

// Asked anew at each use and possibly null, so callers test it and fall back to a default of their
// own.
CCharacterManager* Manager()
{
    return CCharacterManager::GetInstance();
}

// Copies at most size - 1 characters; a longer text is cut and logged.
void CopyName(char* out, size_t size, const char* text, const char* what)
{
    text = text ? text : "";
    // The terminator needs one byte: with a size of 64, a text of 63 characters is kept whole and
    // one of 64 loses its last.
    if (std::strlen(text) >= size)
        KdLog::Printf("CSceneCharacter: the %s \"%.32s...\" is cut to %zu characters", what, text, size - 1);
    std::snprintf(out, size, "%s", text);
}

// Takes the midpoint between the strongest and the weakest channel, not a weighted brightness:
// (0.8, 0.4, 0.2) gives (0.8 + 0.2) * 0.5 = 0.5 in all three channels. Alpha is set to 1 whatever
// it was.
Vector4 Grey(const Vector4& colour)
{
    const Vector3 rgb = colour.getXYZ();
    const float grey = (rgb.maxComponent() + rgb.minComponent()) * 0.5f;
    return Vector4::constructXYZW(grey, grey, grey, 1.0f);
}

// Leaves the colour untouched when the node is null or no light. UpdateLighting ignores the result
// and relies on this to keep the recorded colour in that case.
bool LightColour(const PNode* light, Vector4* colour)
{
    if (!light || !light->isA(Zaviz::PLightNode::classDescriptor()))
        return false;
    *colour = static_cast<const Zaviz::PLightNode*>(light)->getColor();
    return true;
}

// Looks for the mark anywhere in the node's name, and answers false for a null or unnamed node.
bool IsPivot(const PNode* node)
{
    return node && node->getName() && std::strstr(node->getName(), "_PIVOT");
}

} // namespace

// ---- the machines ----

KdLSVirtualMachineQORV* CSceneCharacterAnimState::GetScriptMachine()
{
    return m_character ? m_character->GetMachine() : nullptr;
}

void CSceneCharacterAnimState::Unbind()
{
    m_character = nullptr;
    m_object = nullptr;
}

const char* CSceneCharacterAnimStateRoot::GetEntityName()
{
    return m_character ? m_character->GetName() : "";
}

// Composes the name afresh into m_wanted at each call, so the returned text changes with the next
// one. Base "Calm" and state "Wave" give "Calm_Wave"; without a base it is "Wave". The buffer
// holds exactly the longest case: 63 + 1 + 63 characters and the terminator make 128.
const char* CSceneCharacterAnimStateRoot::GetWantedState()
{
    // The empty state is the machine's rest: without a state there is no
    // "<base>_" to play.
    if (!m_state[0])
        m_wanted[0] = '\0';
    else if (!m_base[0])
        std::snprintf(m_wanted, sizeof m_wanted, "%s", m_state);
    else
        std::snprintf(m_wanted, sizeof m_wanted, "%s_%s", m_base, m_state);
    return m_wanted;
}

bool CSceneCharacterAnimStateRoot::IsStableState(const char* name)
{
    return m_character && Manager() && Manager()->IsStableState(m_character->GetRow(), name);
}

int32_t CSceneCharacterAnimStateRoot::GetVariantCount(const char* name)
{
    return m_character && Manager() ? Manager()->GetStateVariantCount(m_character->GetRow(), name) : 0;
}

// Without a character or a manager the answer is true, unlike the stable test and the variant
// count, which then answer false and 0.
bool CSceneCharacterAnimStateRoot::IsLoopingState(const char* name)
{
    return !m_character || !Manager() || Manager()->IsStateLooping(m_character->GetRow(), name);
}

// With the state empty, GetWantedState answers "" until a new state is set or a pending one is
// applied.
void CSceneCharacterAnimStateRoot::OnOneShotFinished()
{
    m_base[0] = '\0';
    m_state[0] = '\0';
}

// Moves the pending pair over only when both names are set; a pair with one empty name stays where
// it is. The answer is false whether or not anything moved.
bool CSceneCharacterAnimStateRoot::ApplyPendingState()
{
    if (m_pendingBase[0] && m_pendingState[0]) {
        std::memcpy(m_base, m_pendingBase, sizeof m_base);
        std::memcpy(m_state, m_pendingState, sizeof m_state);
        m_pendingBase[0] = '\0';
        m_pendingState[0] = '\0';
    }
    return false;
}

// Takes the first animated object as the body. The character must be loaded by then, or the
// machine has nothing to play on.
void CSceneCharacterAnimStateRoot::Bind(CSceneCharacter* character)
{
    m_character = character;
    SetBlend(true);
    m_object = character ? character->GetFirstAnimatedObject() : nullptr;
}

bool CSceneCharacterAnimStateRoot::GetClipFile(const char* state, char* clip, char* folder, char* file)
{
    if (!m_character || !IsPathComponent(state))
        return false;
    std::snprintf(clip, kPathPartSize, "%s", state);
    std::snprintf(folder, kPathPartSize, "Animations");
    // The output buffers must each hold kPathPartSize bytes. Checking the file name alone is
    // enough: it contains the state, so when it fits, the clip name fits too. Character "Bob" and
    // state "Calm_Wave" give "Bob_Calm_Wave.ZAVZ".
    const int length = std::snprintf(file, kPathPartSize, "%s_%s.ZAVZ", m_character->GetName(), state);
    return length > 0 && length < kPathPartSize;
}

void CSceneCharacterAnimStateRoot::Reset()
{
    // An unbound machine asks the manager with row -1; without a manager both names become empty.
    const int32_t row = m_character ? m_character->GetRow() : -1;
    SetBase(Manager() ? Manager()->GetDefaultAttitude(row) : "");
    SetState(Manager() ? Manager()->GetDefaultAction(row) : "");
    // A pair left pending from before the reset would otherwise replace the defaults at the next
    // ApplyPendingState.
    m_pendingBase[0] = '\0';
    m_pendingState[0] = '\0';
}

void CSceneCharacterAnimStateRoot::SetBase(const char* base)
{
    CopyName(m_base, sizeof m_base, base, "attitude");
}

void CSceneCharacterAnimStateRoot::SetState(const char* state)
{
    CopyName(m_state, sizeof m_state, state, "action");
}

void CSceneCharacterAnimStateRoot::SetPending(const char* base, const char* state)
{
    CopyName(m_pendingBase, sizeof m_pendingBase, base, "attitude");
    CopyName(m_pendingState, sizeof m_pendingState, state, "action");
}

// The silent state is the one stable state of the face; a line's clip never counts as stable.
bool CSceneCharacterAnimStateFacial::IsStableState(const char* name)
{
    return name && std::strcmp(name, kNoVoice) == 0;
}

// The face keeps no pending name: applying simply drops the current clip, which brings it back to
// "NoVoice".
bool CSceneCharacterAnimStateFacial::ApplyPendingState()
{
    SetClip("");
    return true;
}

void CSceneCharacterAnimStateFacial::Bind(CSceneCharacter* character)
{
    m_character = character;
    m_object = nullptr;
    SetBlend(true);
    // The face plays on the first animated object whose root node has "Head" in its name. If there
    // is none, m_object stays null, and Load then leaves the facial part out.
    for (uint32_t i = 0; character && i < character->GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = character->GetAnimatedObject(i);
        const PNode* root = object ? object->GetRootNode() : nullptr;
        if (root && root->getName() && std::strstr(root->getName(), "Head")) {
            m_object = object;
            break;
        }
    }
    if (m_object)
        m_object->SetNamingMode(1);
    std::snprintf(m_facialName, sizeof m_facialName, "%sFacial", character ? character->GetName() : "");
    SetClip("");
}

// Also empties the names, so that a character reused from the pool does not report the previous
// one's clip or entity name.
void CSceneCharacterAnimStateFacial::Unbind()
{
    CSceneCharacterAnimState::Unbind();
    m_facialName[0] = '\0';
    m_clip[0] = '\0';
    std::snprintf(m_wanted, sizeof m_wanted, "%s", kNoVoice);
}

// Splits at the first underscore only: "Ch01_Hello_02" gives the clip "Hello_02", the folder
// "Facial/Ch01" and the file "Hello_02.ZAVZ". Both halves must be path components, because they
// become a folder and a file name, and each must be shorter than kNameSize.
bool CSceneCharacterAnimStateFacial::GetClipFile(const char* state, char* clip, char* folder, char* file)
{
    const char* underscore = state ? std::strchr(state, '_') : nullptr;
    if (!underscore) {
        KdLog::Printf("CSceneCharacter::GetClipFile: the facial clip \"%.63s\" has no \"_\"",
                      state ? state : "");
        return false;
    }
    char prefix[kNameSize];
    const size_t prefixLength = size_t(underscore - state);
    if (prefixLength >= sizeof prefix)
        return false;
    std::memcpy(prefix, state, prefixLength);
    prefix[prefixLength] = '\0';
    const char* rest = underscore + 1;
    if (!IsPathComponent(prefix) || !IsPathComponent(rest) || std::strlen(rest) >= size_t(kNameSize))
        return false;
    std::snprintf(clip, kPathPartSize, "%s", rest);
    std::snprintf(folder, kPathPartSize, "Facial/%s", prefix);
    std::snprintf(file, kPathPartSize, "%s.ZAVZ", rest);
    return true;
}

// Whether the object has the clip is decided here, once. A clip must therefore be loaded before it
// is set: loading it afterwards leaves the wanted state at "NoVoice" until the next SetClip.
void CSceneCharacterAnimStateFacial::SetClip(const char* name)
{
    const char* underscore = name ? std::strchr(name, '_') : nullptr;
    // A name without "_" names no clip: the face stays silent.
    if (name && name[0] && !underscore)
        KdLog::Printf("CSceneCharacter::SetClip: the facial clip \"%.63s\" has no \"_\"", name);
    CopyName(m_clip, sizeof m_clip, underscore ? underscore + 1 : "", "facial clip");
    // The lookup uses the name without its folder prefix, the same name GetClipFile gives as the
    // clip. When it fails, m_clip still keeps the requested name, so GetClip and GetWantedState
    // can differ.
    const bool has = m_clip[0] && m_object && m_object->FindAnimation(m_clip);
    std::snprintf(m_wanted, sizeof m_wanted, "%s", has ? m_clip : kNoVoice);
}

// ---- the character ----

CSceneCharacter::CSceneCharacter()
{
    m_kind = kKindCharacter;
}

// Unloading has to happen here, while the machines still exist: they are members and are gone
// before the base destructors run.
CSceneCharacter::~CSceneCharacter()
{
    if (IsLoaded())
        Unload();
}

// Only forgets pointers and frees nothing. A character still attached would lose track of its
// copy, which would then stay in the scene, so unloading comes first.
void CSceneCharacter::Clear()
{
    m_kind = kKindCharacter;
    m_name[0] = '\0';
    m_attached = false;
    m_interactive = true;
    m_interactiveLock = false;
    m_mountName[0] = '\0';
    m_mountNode = nullptr;
    m_followMount = false;
    m_mountedCopy = nullptr;
    m_ownRoot = nullptr;
    m_ownLights = {};
    m_attachedLights = {};
    m_subObjectCount = 0;
    m_shaderRecordCount = 0;
    m_parts[kPartRoot] = nullptr;
    m_parts[kPartFacial] = nullptr;
    m_scene = nullptr;
    Init(nullptr, nullptr);
}

// Searches by name at each call instead of keeping the row, so the answer follows the manager's
// table; it is -1 without a manager.
int32_t CSceneCharacter::GetRow() const
{
    return Manager() ? Manager()->FindCharacter(m_name) : -1;
}

// Null for an index out of range and also for a part that is not bound, such as the face of a
// character without a facial rig.
CSceneCharacterAnimState* CSceneCharacter::GetPart(int32_t part) const
{
    return part >= 0 && part < kPartCount ? m_parts[part] : nullptr;
}

const CSceneCharacter::ShaderRecord* CSceneCharacter::GetShaderRecord(int32_t index) const
{
    return index >= 0 && index < m_shaderRecordCount ? &m_shaderRecords[index] : nullptr;
}

bool CSceneCharacter::Load(const char* name, KdLSVirtualMachineQORV* machine, bool loadAnimations)
{
    // The name is tested before any member changes, so a refused name leaves the character as it
    // was. It becomes part of a path and must fit m_name whole, since a cut name would point to
    // another folder.
    if (!name || !IsPathComponent(name) || std::strlen(name) >= sizeof m_name) {
        KdLog::Printf("CSceneCharacter::Load: \"%.63s\" cannot name a character folder", name ? name : "");
        return false;
    }
    m_attached = false;
    m_interactive = true;
    m_interactiveLock = false;
    Init(nullptr, machine);
    // Set before the machines are bound: the facial machine builds its entity name from it, and
    // GetRow looks it up in the manager's table.
    std::snprintf(m_name, sizeof m_name, "%s", name);
    m_mountName[0] = '\0';
    m_mountNode = nullptr;

    char folder[kNameSize + 16];
    char file[kNameSize + 16];
    std::snprintf(folder, sizeof folder, "Character/%s", name);
    std::snprintf(file, sizeof file, "%s.ZAVZ", name);
    LoadFromFolder(folder, file, true, KdLoader::DefaultLoadOptions);
    if (!IsLoaded() || !GetSceneRoot() || !GetFirstAnimatedObject()) {
        KdLog::Printf("CSceneCharacter::Load: the character \"%s\" is not loaded", name);
        return false;
    }

    // Entered before any clip is loaded, because TryClip reaches a machine through GetPart and
    // finds nothing for a part that is not listed.
    m_parts[kPartRoot] = &m_rootState;
    m_rootState.Bind(this);
    const int32_t row = GetRow();
    if (Manager() && Manager()->HasFacialRig(row)) {
        m_facialState.Bind(this);
        if (m_facialState.GetAnimatedObject())
            m_parts[kPartFacial] = &m_facialState;
        else
            KdLog::Printf("CSceneCharacter::Load: \"%s\" has a facial rig but no \"Head\" object", name);
    }

    if (loadAnimations) {
        bool loaded = KdExternAnimObject::LoadAnimations(GetFirstAnimatedObject(), "", "Dia_");
        CharacterSlot* slot = Manager() ? Manager()->GetSlot(row) : nullptr;
        // Facial clips are loaded only for the lines of the character's slot, and only when the
        // facial part was bound above.
        if (slot && m_parts[kPartFacial]) {
            DialogLineRef line;
            const CDialogManager* dialogs = CDialogManager::GetInstance();
            slot->ResetLineCursor();
            while (dialogs && slot->NextLine(line)) {
                bool found = false;
                int32_t count = 0;
                ClipEntry entry;
                // Each line starts with its own count and a list of one entry, so count ends at 1
                // when the line's clip was newly loaded and at 0 when it was missing or there
                // already. The entry is dropped; these clips stay until Unload.
                LoadStateClips(kPartFacial, dialogs->GetLineUID(line), found, &entry, count, 1, false);
                loaded = loaded || count > 0;
            }
        }
        // Networks are made once, after both body and facial clips are in, and not at all when
        // nothing was loaded.
        if (loaded)
            InstantiateNetworks();
    }

    // Remembered apart from the scene root, because attaching replaces the scene root with the
    // copy and detaching needs this one back.
    m_ownRoot = GetSceneRoot();
    m_mountedCopy = nullptr;
    FindInteractiveNode();
    m_ownLights = FindLights(m_ownRoot, m_name);
    // Has to run before the first UpdateLighting, which overwrites the very parameters recorded
    // here.
    CollectShaderRecords();
    CollectSubObjects();
    ResolveSubObjects(m_ownRoot);
    Zaviz::PDatabase::updateWorldTransforms(m_ownRoot);
    return true;
}

void CSceneCharacter::Unload()
{
    // Detaching comes before the counts are cleared: it still walks the shader records to put the
    // own lights back, and the sub-objects to restore them on the own tree.
    if (m_attached)
        DetachFromScene();
    m_subObjectCount = 0;
    m_shaderRecordCount = 0;
    m_ownLights = {};
    if (KdAnimatedObject* body = GetFirstAnimatedObject())
        KdExternAnimObject::UnloadAnimations(body, "", "Void");
    if (m_parts[kPartFacial] && m_facialState.GetAnimatedObject())
        KdExternAnimObject::UnloadAnimations(m_facialState.GetAnimatedObject(), "", "Void");
    ReleaseNetworks();
    // The machines let go of their animated objects only after the clips have been unloaded
    // through them, and before the base unload takes the objects away.
    m_rootState.Unbind();
    m_facialState.Unbind();
    m_parts[kPartRoot] = nullptr;
    m_parts[kPartFacial] = nullptr;
    m_ownRoot = nullptr;
    KdMultiAnimObject::Unload();
}

// Looks for "<name>_Omni01" and "<name>_Omni02" below the root. Either light may be missing, so
// callers must allow for null in both places.
OmniLightPair CSceneCharacter::FindLights(PNode* root, const char* name)
{
    OmniLightPair pair;
    if (!root)
        return pair;
    char lightName[kNameSize + 16];
    std::snprintf(lightName, sizeof lightName, "%s_Omni01", name);
    pair.light0 = FindChildByColladaName(root, lightName);
    std::snprintf(lightName, sizeof lightName, "%s_Omni02", name);
    pair.light1 = FindChildByColladaName(root, lightName);
    return pair;
}

// Keeps the authored colours, from which each UpdateLighting starts again; without them, a change
// to grey could not be undone. The limit is shared by both kinds, and "CharacterNormal" comes
// first, so a full table leaves out "CharacterSpec" instances before others.
void CSceneCharacter::CollectShaderRecords()
{
    m_shaderRecordCount = 0;
    for (const char* kind : {"CharacterNormal", "CharacterSpec"}) {
        KdLLETemplateWalk walk;
        walk.Begin(GetDatabase(), kind, true);
        while (walk.Next()) {
            Zaviz::PObject* object = walk.GetObject();
            if (!object || !object->isA(Zaviz::PShaderInstance::classDescriptor()))
                continue;
            if (m_shaderRecordCount >= kMaxShaderRecords) {
                KdLog::Printf("CSceneCharacter::Load: \"%s\" lights more than %d shader instances; the rest "
                              "keep their colours",
                              m_name, kMaxShaderRecords);
                return;
            }
            auto* shader = static_cast<Zaviz::PShaderInstance*>(object);
            ShaderRecord& record = m_shaderRecords[m_shaderRecordCount++];
            record.shader = shader;
            record.diffuse0 = GetShaderParameterVector4(shader, "colDiffuseLightColor0");
            record.diffuse1 = GetShaderParameterVector4(shader, "colDiffuseLightColor1");
            record.ambient = GetShaderParameterVector4(shader, "colAmbientColor");
        }
    }
}

// Stores names only, with each sub-object hidden at first. The nodes are filled in by
// ResolveSubObjects, since the same name stands for a different node in the loaded tree and in the
// copy.
void CSceneCharacter::CollectSubObjects()
{
    m_subObjectCount = 0;
    KdLLETemplateWalk walk;
    walk.Begin(GetDatabase(), "CharacterSubObject", true);
    while (walk.Next()) {
        PNode* node = PNode::asNode(walk.GetObject());
        if (!node)
            continue;
        if (m_subObjectCount >= kMaxSubObjects) {
            KdLog::Printf("CSceneCharacter::Load: \"%s\" has more than %d sub-objects; the rest are left out",
                          m_name, kMaxSubObjects);
            return;
        }
        const char* name = GetColladaNodeName(node);
        SubObject& subObject = m_subObjects[m_subObjectCount];
        // The count has not moved yet, so a node refused here leaves its slot to the next one. The
        // name must fit whole, at most 31 characters, because later lookups compare it exactly.
        if (!name[0] || std::strlen(name) >= sizeof subObject.name) {
            KdLog::Printf("CSceneCharacter::Load: a sub-object of \"%s\" has no usable name \"%.40s\"",
                          m_name, name);
            continue;
        }
        std::snprintf(subObject.name, sizeof subObject.name, "%s", name);
        subObject.shown = false;
        subObject.node = nullptr;
        ++m_subObjectCount;
    }
}

// Must run whenever the current tree changes: it points each sub-object at its node in the given
// tree and carries the shown flag over. A node that is not found becomes null, and its flag is
// kept.
void CSceneCharacter::ResolveSubObjects(PNode* root)
{
    for (int32_t i = 0; i < m_subObjectCount; ++i) {
        SubObject& subObject = m_subObjects[i];
        PNode* node = root ? FindChildByColladaName(root, subObject.name) : nullptr;
        // For a pivot node the parent is switched instead, so that what hangs beside the pivot is
        // shown and hidden with it.
        if (IsPivot(node) && node->getParent())
            node = node->getParent();
        subObject.node = node;
        if (node)
            SetNodeEnabledRecursive(node, subObject.shown);
    }
}

// A null scene means the current one. All refusals come before the clone is made, so they change
// nothing, and the loaded tree itself is never moved into the scene.
bool CSceneCharacter::AttachToScene(int32_t lightingMode, ICharacterScene* scene)
{
    if (!scene)
        scene = ICharacterScene::GetCurrent();
    if (!scene || !m_ownRoot) {
        KdLog::Printf("CSceneCharacter::AttachToScene: \"%s\" has %s", m_name,
                      m_ownRoot ? "no scene to join" : "nothing loaded");
        return false;
    }
    if (m_attached) {
        KdLog::Printf("CSceneCharacter::AttachToScene: \"%s\" is in a scene already", m_name);
        return false;
    }
    PNode* sceneRoot = scene->GetFirstRootNode();
    Zaviz::PDatabase* database = sceneRoot ? sceneRoot->getDatabase() : nullptr;
    if (!database) {
        KdLog::Printf("CSceneCharacter::AttachToScene: the scene of \"%s\" has no root node", m_name);
        return false;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    GetMonitor().Attach();
    // The clone is created in the scene's database, not in the character's own, because it becomes
    // a child of the scene's root node.
    PNode* copy = PNode::asNode(m_ownRoot->clone(database, &result));
    GetMonitor().Detach();
    if (!copy || sceneRoot->addChild(copy) != Zaviz::P_OK) {
        KdLog::Printf("CSceneCharacter::AttachToScene: \"%s\" cannot be copied into the scene (%d)", m_name,
                      int(result));
        // The copy exists but found no place in the tree, so it is deleted here. The monitor lives
        // for just this block and cancels the link requests of the deleted objects.
        if (copy) {
            CDatabaseLinkRequestMonitor monitor(database);
            delete copy;
        }
        return false;
    }
    Init(scene->GetEntityContext(), GetMachine());
    m_scene = scene;
    scene->AddEntity(this);
    // The flag, the scene and the attached lights must all be set before UpdateLighting, which
    // chooses the light pair from them.
    m_attached = true;
    m_mountedCopy = copy;
    // From here on GetNode and the visibility, fog and mount calls act on the copy.
    SetSceneRoot(copy);
    FindInteractiveNode();
    ResolveSubObjects(copy);
    m_attachedLights = FindLights(copy, m_name);
    UpdateLighting(lightingMode);
    if (lightingMode != 2)
        SetFog(true);
    // Ends with the character hidden, so a caller that wants it seen has to show it after
    // attaching.
    ResetStates();
    return true;
}

void CSceneCharacter::DetachFromScene()
{
    if (!m_attached)
        return;
    // Cleared first, so that UpdateLighting below takes the character's own lights instead of
    // those in the copy.
    m_attached = false;
    // Done while the copy is still the scene root; after the swap the call would reach the loaded
    // tree instead.
    SetCharacterFogEnabled(GetSceneRoot(), false);
    // The shader instances still refer to lights of the scene or of the copy. They are turned back
    // to the own lights before the copy is deleted.
    UpdateLighting(2);
    m_attachedLights = {};
    SetSceneRoot(m_ownRoot);
    FindInteractiveNode();
    if (PNode* copy = m_mountedCopy) {
        m_mountedCopy = nullptr;
        // Stays in scope for all the deletions below, so link requests for the skin nodes and for
        // the rest of the copy are cancelled alike.
        CDatabaseLinkRequestMonitor monitor(copy->getDatabase());
        for (PNode* child = copy->getFirstChild(); child;) {
            // Read before the child may be deleted, because a deleted node cannot tell its
            // sibling.
            PNode* next = child->getNextSibling();
            if (child->isA(Zaviz::PSkinNode::classDescriptor()))
                delete child;
            child = next;
        }
        delete copy;
    }
    if (m_mountNode && !IsNodeOrAncestor(m_ownRoot, m_mountNode))
        m_mountNode = nullptr;
    ResolveSubObjects(m_ownRoot);
    if (m_scene)
        m_scene->RemoveEntity(this);
    m_scene = nullptr;
    Init(nullptr, GetMachine());
}

// Works from the recorded colours each time, so modes can be changed in any order without adding
// up. It changes only the shader instances recorded at load.
void CSceneCharacter::UpdateLighting(int32_t mode)
{
    const OmniLightPair& own = m_attached ? m_attachedLights : m_ownLights;
    OmniLightPair pair = own;
    if (mode == 0 || mode == 1) {
        const OmniLightPair scenePair = m_scene ? m_scene->GetCharacterLights(GetRow()) : OmniLightPair{};
        // The scene's pair is taken only when complete. With a single scene light, both lights
        // come from the character, never one from each.
        if (scenePair.light0 && scenePair.light1)
            pair = scenePair;
    }
    for (int32_t i = 0; i < m_shaderRecordCount; ++i) {
        const ShaderRecord& record = m_shaderRecords[i];
        Vector4 diffuse0 = record.diffuse0;
        Vector4 diffuse1 = record.diffuse1;
        Vector4 ambient = record.ambient;
        if (mode == 0 || mode == 1) {
            // Replaces the authored colour with the light's own; a missing light leaves the
            // authored one in place. The ambient colour is never taken from a light.
            LightColour(pair.light0, &diffuse0);
            LightColour(pair.light1, &diffuse1);
            if (mode == 1) {
                diffuse0 = Grey(diffuse0);
                diffuse1 = Grey(diffuse1);
                ambient = Grey(ambient);
            }
        }
        record.shader->setLightParameter("vLightPosWS0", pair.light0, 0, nullptr);
        record.shader->setLightParameter("vLightPosWS1", pair.light1, 0, nullptr);
        record.shader->setVectorParameter("colDiffuseLightColor0", diffuse0, 0);
        record.shader->setVectorParameter("colDiffuseLightColor1", diffuse1, 0);
        record.shader->setVectorParameter("colAmbientColor", ambient, 0);
    }
}

// Turning fog on without a scene, or with one that supplies no fog objects, turns it off instead.
void CSceneCharacter::SetFog(bool on)
{
    PNode* root = GetSceneRoot();
    Zaviz::PShaderParameterObject* fog[ICharacterScene::kFogObjectCount] = {};
    if (on && m_scene && m_scene->GetFogObjects(fog))
        SetCharacterFogObjects(root, fog[0], fog[1], fog[2], fog[3]);
    else
        SetCharacterFogEnabled(root, false);
}

// Also hides the character, not only resets the machines; showing it again is up to the caller.
void CSceneCharacter::ResetStates()
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->Reset();
    }
    SetVisible(false);
}

// ---- the machines' owner operations ----

void CSceneCharacter::SetRootBase(const char* base)
{
    if (m_parts[kPartRoot])
        m_rootState.SetBase(base);
}

// Body and face are set independently: a missing part is passed over, and a null facial name
// silences the face.
void CSceneCharacter::SetRootState(const char* state, const char* facial)
{
    if (m_parts[kPartRoot])
        m_rootState.SetState(state);
    if (m_parts[kPartFacial])
        m_facialState.SetClip(facial);
}

// Tests the full wanted name, base included, so the base must be set beforehand. With base "Calm",
// prefix "Sit" and state "Wave", it looks for "Calm_SitWave"; if the table lacks it, the state
// becomes "SitNeutral". That fallback is not looked up in turn.
void CSceneCharacter::SetRootStateOrNeutral(const char* prefix, const char* state, const char* facial)
{
    if (!m_parts[kPartRoot])
        return;
    char composed[CSceneCharacterAnimState::kNameSize];
    std::snprintf(composed, sizeof composed, "%s%s", prefix ? prefix : "", state ? state : "");
    m_rootState.SetState(composed);
    const int32_t row = GetRow();
    if (!Manager() || !Manager()->FindStateFlags(row, m_rootState.GetWantedState(), nullptr)) {
        std::snprintf(composed, sizeof composed, "%sNeutral", prefix ? prefix : "");
        m_rootState.SetState(composed);
    }
    if (m_parts[kPartFacial])
        m_facialState.SetClip(facial);
}

// The pair waits in the body machine until ApplyPendingState. Both names must be non-empty, or it
// is never taken over.
void CSceneCharacter::SetPendingRootState(const char* base, const char* state)
{
    if (m_parts[kPartRoot])
        m_rootState.SetPending(base, state);
}

// The text lies in the machine's own buffer and changes with the next SetRootBase, so a caller
// that needs it later must copy it.
const char* CSceneCharacter::GetRootBase() const
{
    return m_parts[kPartRoot] ? m_rootState.GetBase() : "";
}

const char* CSceneCharacter::GetRootState() const
{
    return m_parts[kPartRoot] ? m_rootState.GetState() : "";
}

const char* CSceneCharacter::GetRootCurrentState() const
{
    return m_parts[kPartRoot] ? m_rootState.GetCurrentState() : "";
}

void CSceneCharacter::SetBlend(bool blend)
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->CEntityAnimState::SetBlend(blend);
    }
}

void CSceneCharacter::SetEventsOn(bool on)
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->CEntityAnimState::SetEventsOn(on);
    }
}

void CSceneCharacter::SetSkipBlendOnce(bool skip)
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->CEntityAnimState::SetSkipBlendOnce(skip);
    }
}

// The flag is stored even when the sub-object has no node in the current tree; ResolveSubObjects
// applies it once a node is found.
bool CSceneCharacter::SetSubObjectShown(const char* name, bool shown)
{
    for (int32_t i = 0; name && i < m_subObjectCount; ++i) {
        SubObject& subObject = m_subObjects[i];
        if (std::strcmp(subObject.name, name) != 0)
            continue;
        subObject.shown = shown;
        if (subObject.node)
            SetNodeEnabledRecursive(subObject.node, shown);
        return true;
    }
    KdLog::Printf("CSceneCharacter::SetSubObjectShown: \"%s\" has no sub-object \"%.31s\"", m_name,
                  name ? name : "");
    return false;
}

// Answers the stored flag, not the state of the node, so a sub-object of a hidden character can
// still count as shown. An unknown name looks the same as a hidden one.
bool CSceneCharacter::IsSubObjectShown(const char* name) const
{
    for (int32_t i = 0; name && i < m_subObjectCount; ++i) {
        if (std::strcmp(m_subObjects[i].name, name) == 0)
            return m_subObjects[i].shown;
    }
    return false;
}

// ---- the mount ----

void CSceneCharacter::SetMount(const char* node, Zaviz::PDatabase* database)
{
    CopyName(m_mountName, sizeof m_mountName, node, "mount node");
    if (!database && m_attached && m_mountedCopy)
        database = m_mountedCopy->getDatabase();
    m_mountNode = database && m_mountName[0] ? FindNodeByColladaName(database, m_mountName) : nullptr;
    if (m_mountName[0] && !m_mountNode)
        KdLog::Printf("CSceneCharacter::SetMount: no node \"%s\" for \"%s\"", m_mountName, m_name);
    ApplyMount();
}

void CSceneCharacter::ApplyMount()
{
    PNode* root = GetSceneRoot();
    if (!m_mountNode || !root)
        return;
    // The matrix is brought up to date first, or the character would be placed where the mount
    // node was before its last move.
    m_mountNode->updateWorldMatrix();
    SetNodeWorldMatrix(root, m_mountNode->getWorldMatrix());
}

// Leaves the follow flag alone: with no mount node, ApplyMount returns at once, and following
// resumes with the next SetMount that finds a node.
void CSceneCharacter::ResetMount()
{
    if (PNode* root = GetSceneRoot()) {
        root->setLocalTransform(Matrix4::constructIdentity());
        root->updateWorldMatrix();
    }
    m_mountName[0] = '\0';
    m_mountNode = nullptr;
}

// ---- clips ----

bool CSceneCharacter::TryClip(int32_t part, const char* state, Zaviz::PAnimation** loaded)
{
    *loaded = nullptr;
    CSceneCharacterAnimState* machine = GetPart(part);
    KdAnimatedObject* object = machine ? machine->GetAnimatedObject() : nullptr;
    char clip[kPathPartSize];
    char folder[kPathPartSize];
    char file[kPathPartSize];
    if (!object || !machine->GetClipFile(state, clip, folder, file))
        return false;
    // Already on the object: the answer is true with *loaded left null, which tells LoadStateClips
    // that the caller does not own this clip.
    if (object->FindAnimation(clip))
        return true;
    char characterFolder[kPathPartSize + kNameSize + 16];
    std::snprintf(characterFolder, sizeof characterFolder, "Character/%s/%s", m_name, folder);
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(characterFolder, file, false) : nullptr;
    if (!path || !path[0])
        return false;
    // Copied, so that the load does not depend on how long the file manager keeps its text.
    const std::string found(path);
    *loaded = LoadAnimationFile(object, found.c_str());
    return *loaded != nullptr;
}

void CSceneCharacter::LoadStateClips(int32_t part, const char* state, bool& found, ClipEntry* list,
                                     int32_t& count, int32_t capacity, bool withVariants)
{
    found = false;
    if (!state || !state[0])
        return;
    // Only newly loaded clips enter the list, so a caller that later releases its entries does not
    // take away clips that were there before. The count is continued, not reset, which lets
    // several calls fill one list.
    auto attempt = [&](const char* name) {
        Zaviz::PAnimation* loaded = nullptr;
        if (!TryClip(part, name, &loaded))
            return false;
        found = true;
        if (!loaded)
            return true;
        if (list && count < capacity)
            list[count++] = ClipEntry{loaded, part};
        else if (list)
            KdLog::Printf("CSceneCharacter::LoadStateClips: the list of %d clips is full; \"%.63s\" stays "
                          "loaded",
                          capacity, name);
        return true;
    };
    attempt(state);
    // Variants are a substitute for the plain name and are not tried when it exists.
    if (found || !withVariants)
        return;
    char variant[CSceneCharacterAnimState::kNameSize + 16];
    // Numbers must run without a gap: with "Wave-1", "Wave-2" and "Wave-4" present, the loop stops
    // at the missing "Wave-3" and never reaches the fourth.
    for (int32_t k = 1; k < 100; ++k) {
        std::snprintf(variant, sizeof variant, "%s-%d", state, int(k));
        if (!attempt(variant))
            break;
    }
}

void CSceneCharacter::ReleaseClip(const ClipEntry& entry)
{
    CSceneCharacterAnimState* machine = GetPart(entry.part);
    KdAnimatedObject* object = machine ? machine->GetAnimatedObject() : nullptr;
    if (!object || !entry.clip)
        return;
    // Fetched while the clip is still in place. The database is released only after the object has
    // let go of the clip, so the object never holds a clip whose database is gone.
    Zaviz::PDatabase* database = entry.clip->getDatabase();
    object->RemoveAnimation(entry.clip);
    ReleaseAnimationDatabase(database);
}

// Answers from the files alone, without a loaded character, splitting the name as the facial
// GetClipFile does: "Bob" and "Ch01_Hello" lead to "Character/Bob/Facial/Ch01/Hello.ZAVZ".
bool CSceneCharacter::HasFacialClipFile(const char* character, const char* clip)
{
    const char* underscore = clip ? std::strchr(clip, '_') : nullptr;
    if (!underscore || !IsPathComponent(character))
        return false;
    const std::string prefix(clip, size_t(underscore - clip));
    const char* rest = underscore + 1;
    if (!IsPathComponent(prefix.c_str()) || !IsPathComponent(rest))
        return false;
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return false;
    const std::string folder = std::string("Character/") + character + "/Facial/" + prefix;
    const std::string file = std::string(rest) + ".ZAVZ";
    const char* path = files->FindFile(folder.c_str(), file.c_str(), false);
    return path && path[0];
}

// ---- the entity ----

void CSceneCharacter::Update()
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->Update();
    }
    // Comes after the machines, so the root is placed last in the update and takes the mount's
    // position for this step.
    if (m_followMount)
        ApplyMount();
}

void CSceneCharacter::RenderWithCamera(PNode* camera)
{
    (void)camera;
}

void CSceneCharacter::Start()
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (!part)
            continue;
        // Poses the part for its wanted state before the machine starts, so it does not begin from
        // an older pose.
        part->PoseForWantedState();
        part->Start();
    }
}

void CSceneCharacter::Stop()
{
    for (CSceneCharacterAnimState* part : m_parts) {
        if (part)
            part->Stop();
    }
}

void CSceneCharacter::SetPaused(bool paused)
{
    // The qualified name is needed: a plain call would enter this method again without end.
    KdExternAnimObject::SetPaused(paused);
}

PNode* CSceneCharacter::GetNode()
{
    return GetSceneRoot();
}

// Reads the enabled flag of the current root only, and is false when there is no root.
bool CSceneCharacter::IsVisible()
{
    PNode* node = GetNode();
    return node && node->isEnabled();
}

void CSceneCharacter::SetVisible(bool visible)
{
    PNode* node = GetNode();
    if (!node)
        return;
    SetSubtreeVisible(node, visible);
    if (!visible)
        return;
    // Showing the whole subtree would also bring up sub-objects meant to stay hidden, so their
    // flags are applied once more on top.
    for (int32_t i = 0; i < m_subObjectCount; ++i) {
        if (m_subObjects[i].node)
            SetNodeEnabledRecursive(m_subObjects[i].node, m_subObjects[i].shown);
    }
}

// Objects beyond the capacity are left out without a log line; a null array gives a count of 0.
void CSceneCharacter::GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity)
{
    count = 0;
    for (uint32_t i = 0; out && i < GetAnimatedObjectCount() && count < capacity; ++i)
        out[count++] = GetAnimatedObject(i);
}

// ---- the pool ----

void CreateCharacterPool()
{
    // A second call keeps the existing pool, so characters already taken from it stay valid.
    if (!g_characters)
        g_characters = new CEntityPool<CSceneCharacter>(kCharacterPoolSize, "characters");
}

bool IsCharacterPoolCreated()
{
    return g_characters != nullptr;
}

void DestroyCharacterPool()
{
    delete g_characters;
    g_characters = nullptr;
}

CSceneCharacter* TakeCharacter()
{
    if (!g_characters) {
        KdLog::Printf("TakeCharacter: there is no character pool");
        return nullptr;
    }
    CSceneCharacter* character = g_characters->Take();
    // Cleared on taking, not on giving back, so no user sees the previous one's name, mount or
    // scene.
    if (character)
        character->Clear();
    return character;
}

void GiveCharacter(CSceneCharacter* character)
{
    // Once the pool is destroyed, giving a character back does nothing.
    if (g_characters)
        g_characters->Give(character);
}
