// One speaking character: its own scene database "Character/<n>/<n>.ZAVZ"
// with body and head animations, a body animation-state machine and, with a
// face rig, a facial one. The character manager takes characters from a
// pool of 16, loads them by name, attaches a copy of their node tree to the
// scene that shows them and detaches it again; scripts and the dialogue
// stage drive the two machines, the lighting, the sub-objects and the mount.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "framework/media/KdExternAnimObject.h"
#include "game/scene/characters/ICharacterScene.h"
#include "game/scene/entities/CEntityAnimState.h"
#include "game/scene/entities/CSceneEntity.h"

namespace Zaviz {
class PDatabase;
class PNode;
class PShaderInstance;
} // namespace Zaviz

class CSceneCharacter;

// The base of a character's two machines: the character and the animated
// object the machine plays on.
class CSceneCharacterAnimState : public CEntityAnimState {
public:
    static constexpr int32_t kNameSize = 64;

    KdAnimatedObject* GetAnimatedObject() override { return m_object; }
    KdLSVirtualMachineQORV* GetScriptMachine() override;

    virtual void Bind(CSceneCharacter* character) = 0;
    virtual void Unbind();
    // The clip of a state: the clip's name in the animated object, the
    // folder below "Character/<n>" and the file. False when the state names
    // no clip file (a facial name without "_", a name that is no path
    // component).
    virtual bool GetClipFile(const char* state, char* clip, char* folder, char* file) = 0;
    virtual void Reset() = 0;

    CSceneCharacter* GetCharacter() const { return m_character; }

protected:
    CSceneCharacter* m_character = nullptr;
    KdAnimatedObject* m_object = nullptr;
};

// The body: wanted = "<base>_<state>".
class CSceneCharacterAnimStateRoot : public CSceneCharacterAnimState {
public:
    const char* GetEntityName() override;
    const char* GetInitialState() override { return GetWantedState(); }
    const char* GetWantedState() override;
    bool IsStableState(const char* name) override;
    int32_t GetVariantCount(const char* name) override;
    bool IsLoopingState(const char* name) override;
    void OnOneShotFinished() override;
    bool ApplyPendingState() override;

    void Bind(CSceneCharacter* character) override;
    bool GetClipFile(const char* state, char* clip, char* folder, char* file) override;
    // Base and state from the table's default attitude and action.
    void Reset() override;

    void SetBase(const char* base);
    void SetState(const char* state);
    void SetPending(const char* base, const char* state);
    const char* GetBase() const { return m_base; }
    const char* GetState() const { return m_state; }

private:
    char m_wanted[2 * kNameSize] = {};
    char m_base[kNameSize] = {};
    char m_state[kNameSize] = {};
    char m_pendingBase[kNameSize] = {};
    char m_pendingState[kNameSize] = {};
};

// The face: plays a line's clip once, then "NoVoice".
class CSceneCharacterAnimStateFacial : public CSceneCharacterAnimState {
public:
    static constexpr const char* kNoVoice = "NoVoice";

    const char* GetEntityName() override { return m_facialName; }
    const char* GetInitialState() override { return GetWantedState(); }
    const char* GetWantedState() override { return m_wanted; }
    bool IsStableState(const char* name) override;
    int32_t GetVariantCount(const char*) override { return 0; }
    bool IsLoopingState(const char*) override { return true; }
    void OnOneShotFinished() override { SetClip(""); }
    bool ApplyPendingState() override;

    void Bind(CSceneCharacter* character) override;
    void Unbind() override;
    // "<folder>_<clip>": the folder "Facial/<folder>", the file "<clip>.ZAVZ".
    bool GetClipFile(const char* state, char* clip, char* folder, char* file) override;
    void Reset() override { SetClip(""); }

    // The part after the first "_" when the object has that clip, else
    // "NoVoice".
    void SetClip(const char* name);
    const char* GetClip() const { return m_clip; }

private:
    char m_wanted[kNameSize] = {};
    char m_clip[kNameSize] = {};
    char m_facialName[kNameSize + 8] = {};
};

class CSceneCharacter : public KdExternAnimObject, public CSceneEntity {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kMaxSubObjects = 16;
    static constexpr int32_t kMaxShaderRecords = 128;
    // The callers' lists of newly loaded clips.
    static constexpr int32_t kClipListSize = 16;
    enum Part : int32_t { kPartRoot = 0, kPartFacial = 1, kPartCount = 2 };

    // A clip a caller loaded and releases later.
    struct ClipEntry {
        Zaviz::PAnimation* clip = nullptr;
        int32_t part = kPartRoot;
    };
    struct SubObject {
        char name[32] = {};
        bool shown = false;
        Zaviz::PNode* node = nullptr;
    };
    struct ShaderRecord {
        Zaviz::PShaderInstance* shader = nullptr;
        Vector4 diffuse0;
        Vector4 diffuse1;
        Vector4 ambient;
    };

    CSceneCharacter();
    ~CSceneCharacter() override;

    // Loads "Character/<n>/<n>.ZAVZ", binds the machines, loads the body
    // clips (not "Dia_") and the facial clips of the slot's lines with
    // animations, and records lights, shader records and sub-objects.
    // False (logged) for a name that is no path component or a scene that
    // does not load.
    bool Load(const char* name, KdLSVirtualMachineQORV* machine, bool loadAnimations);
    // Detaches first when attached.
    void Unload() override;
    bool AttachToScene(int32_t lightingMode, ICharacterScene* scene);
    void DetachFromScene();
    // Mode 0: the scene's lights (the character's where the scene has
    // none); mode 1: the same in grey; mode 2: the character's own lights
    // and the authored colours.
    void UpdateLighting(int32_t mode);
    void SetFog(bool on);
    void ResetStates();

    void SetRootBase(const char* base);
    void SetRootState(const char* state, const char* facial);
    void SetRootStateOrNeutral(const char* prefix, const char* state, const char* facial);
    void SetPendingRootState(const char* base, const char* state);
    const char* GetRootBase() const;
    const char* GetRootState() const;
    const char* GetRootCurrentState() const;
    void SetBlend(bool blend);
    void SetEventsOn(bool on);
    void SetSkipBlendOnce(bool skip);

    // Unknown names are logged and change nothing (false).
    bool SetSubObjectShown(const char* name, bool shown);
    bool IsSubObjectShown(const char* name) const;

    void SetMount(const char* node, Zaviz::PDatabase* database);
    void ResetMount();
    const char* GetMountName() const { return m_mountName; }
    void SetFollowMount(bool follow) { m_followMount = follow; }
    bool IsFollowingMount() const { return m_followMount; }

    // Makes the clip of the state available on the part, with its numbered
    // variants "<state>-<k>" when asked: found when any try succeeds; each
    // clip newly loaded is appended to the list while it has room (a full
    // list is logged; the clip stays loaded).
    void LoadStateClips(int32_t part, const char* state, bool& found, ClipEntry* list, int32_t& count,
                        int32_t capacity, bool withVariants);
    void ReleaseClip(const ClipEntry& entry);
    static bool HasFacialClipFile(const char* character, const char* clip);

    const char* GetName() const { return m_name; }
    bool IsAttached() const { return m_attached; }
    ICharacterScene* GetScene() const { return m_scene; }
    Zaviz::PNode* GetMountedCopy() const { return m_mountedCopy; }
    Zaviz::PNode* GetOwnRootNode() const { return m_ownRoot; }
    CSceneCharacterAnimState* GetPart(int32_t part) const;
    CSceneCharacterAnimStateRoot& GetRootMachine() { return m_rootState; }
    CSceneCharacterAnimStateFacial& GetFacialMachine() { return m_facialState; }
    int32_t GetSubObjectCount() const { return m_subObjectCount; }
    int32_t GetShaderRecordCount() const { return m_shaderRecordCount; }
    const ShaderRecord* GetShaderRecord(int32_t index) const;
    const OmniLightPair& GetOwnLights() const { return m_ownLights; }
    const OmniLightPair& GetAttachedLights() const { return m_attachedLights; }
    // The row of the character in the manager's table (-1 when none).
    int32_t GetRow() const;
    // Back to the state of a character just taken from the pool.
    void Clear();

    // The entity's operations.
    void Update() override;
    void RenderWithCamera(Zaviz::PNode* camera) override;
    void Start() override;
    void Stop() override;
    void SetPaused(bool paused) override;
    Zaviz::PNode* GetNode() override;
    bool IsVisible() override;
    void SetVisible(bool visible) override;
    bool IsInteractive() override { return m_interactive; }
    void SetInteractive(bool interactive) override { m_interactive = interactive; }
    const char* GetInteractionTypeName() override { return "Speak"; }
    bool IsInteractiveLock() override { return m_interactiveLock; }
    void SetInteractiveLock(bool locked) override { m_interactiveLock = locked; }
    void GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity) override;
    // The shown flag the manager sets (the entity part's visibility).
    void SetShown(bool shown) { SetVisible(shown); }

    // The pool's link.
    CSceneCharacter* m_poolNext = nullptr;

private:
    void ResolveSubObjects(Zaviz::PNode* root);
    void CollectShaderRecords();
    void CollectSubObjects();
    static OmniLightPair FindLights(Zaviz::PNode* root, const char* name);
    void ApplyMount();
    // Tries one clip name on the part: found, and newly loaded or not.
    bool TryClip(int32_t part, const char* state, Zaviz::PAnimation** loaded);

    char m_name[kNameSize] = {};
    OmniLightPair m_ownLights;
    OmniLightPair m_attachedLights;
    bool m_attached = false;
    bool m_interactive = true;
    bool m_interactiveLock = false;
    Zaviz::PNode* m_mountedCopy = nullptr;
    Zaviz::PNode* m_ownRoot = nullptr;
    SubObject m_subObjects[kMaxSubObjects];
    int32_t m_subObjectCount = 0;
    CSceneCharacterAnimStateRoot m_rootState;
    CSceneCharacterAnimStateFacial m_facialState;
    CSceneCharacterAnimState* m_parts[kPartCount] = {};
    ShaderRecord m_shaderRecords[kMaxShaderRecords];
    int32_t m_shaderRecordCount = 0;
    char m_mountName[kNameSize] = {};
    Zaviz::PNode* m_mountNode = nullptr;
    bool m_followMount = false;
    ICharacterScene* m_scene = nullptr;
};

// The character pool, made at boot and destroyed at shutdown; Take answers
// null (logged) when all 16 are in use or no pool exists. A taken character
// is cleared.
void CreateCharacterPool();
void DestroyCharacterPool();
bool IsCharacterPoolCreated();
CSceneCharacter* TakeCharacter();
void GiveCharacter(CSceneCharacter* character);
