// Everything in a scene that has behaviour: plain and animated items,
// characters and cutscene actors. The scene, the selector, the controllers,
// the dialogue stage and the cutscene player drive entities through this
// interface without knowing their kind.
#pragma once

#include <cstdint>

namespace Zaviz {
class PNode;
} // namespace Zaviz

class CContext;
class KdAnimatedObject;
class KdLSVirtualMachineQORV;

class CSceneEntity {
public:
    // The kind word: -1 for the base, then the four concrete kinds.
    enum Kind : int32_t {
        kKindNone = -1,
        kKindItem = 0,
        kKindItemAnimStates = 1,
        kKindCharacter = 2,
        kKindActorAnimStates = 3,
    };

    CSceneEntity() = default;
    virtual ~CSceneEntity() = default;
    CSceneEntity(const CSceneEntity&) = delete;
    CSceneEntity& operator=(const CSceneEntity&) = delete;

    virtual void Update() {}
    virtual void RenderWithCamera(Zaviz::PNode* camera) = 0;
    // Stores the context and the machine and forgets the interactive node.
    virtual void Init(CContext* context, KdLSVirtualMachineQORV* machine);
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual Zaviz::PNode* GetNode() = 0;
    virtual bool IsVisible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsInteractive() = 0;
    virtual void SetInteractive(bool interactive) = 0;
    virtual const char* GetInteractionTypeName() = 0;
    virtual bool IsInteractiveLock() = 0;
    virtual void SetInteractiveLock(bool locked) = 0;
    virtual bool IsAlwaysAnimated() { return false; }
    virtual bool IsIdle() { return true; }
    // Writes at most capacity animated objects into out; count is how many.
    virtual void GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity)
    {
        (void)out;
        (void)capacity;
        count = 0;
    }

    // The interactive node: the entity's node when it is marked
    // "InteractiveNodes" itself, else the first child so marked (or a
    // "_PIVOT" grandchild so marked) that is no item of its own; null when
    // none. Run when an item or a character is set up.
    void FindInteractiveNode();
    // Sets the enabled flag of the node and of every node below it, except
    // the nodes marked "InteractiveNodes" or "InvisibleNode", which keep
    // theirs (their children are still visited).
    static void SetSubtreeVisible(Zaviz::PNode* node, bool visible);
    // Whether a level-design template of that kind marks the node: one in
    // the node's own user data, or one of the scene's templates (in its first
    // root node) whose object is the node.
    static bool NodeHasTemplate(const Zaviz::PNode* node, const char* kind);

    int32_t GetKind() const { return m_kind; }
    Zaviz::PNode* GetInteractiveNode() const { return m_interactiveNode; }
    CContext* GetContext() const { return m_context; }
    KdLSVirtualMachineQORV* GetMachine() const { return m_machine; }
    // Written by the scene every frame: whether the entity's animated
    // objects are evaluated this frame.
    bool GetUpdateFlag() const { return m_updateFlag != 0; }
    void SetUpdateFlag(bool flag) { m_updateFlag = flag ? 1 : 0; }

protected:
    int32_t m_kind = kKindNone;

private:
    Zaviz::PNode* m_interactiveNode = nullptr;
    CContext* m_context = nullptr;
    uint8_t m_updateFlag = 0;
    KdLSVirtualMachineQORV* m_machine = nullptr;
};

// "Item", "ItemAnimStates", "Character", "ActorAnimStates"; "" for the base
// kind and for a null entity.
const char* GetEntityKindName(const CSceneEntity* entity);
