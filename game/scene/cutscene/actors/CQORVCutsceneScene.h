// What the cutscene actors ask of the cutscene's scene: the node and the
// animated object of an item by name, the entities it updates, and the game
// area's script machine. The game cutscene player answers through its scene
// in the running program; tests stand a scene of their own in.
#pragma once

class CSceneEntity;
class KdAnimatedObject;
class KdLSVirtualMachineQORV;

namespace Zaviz {
class PNode;
} // namespace Zaviz

class CQORVCutsceneScene {
public:
    virtual ~CQORVCutsceneScene() = default;

    // By COLLADA name; null when the scene has none.
    virtual Zaviz::PNode* FindNode(const char* name) = 0;
    virtual KdAnimatedObject* FindAnimatedObject(const char* name) = 0;
    virtual void AddEntity(CSceneEntity* entity) = 0;
    virtual void RemoveEntity(CSceneEntity* entity) = 0;
    virtual KdLSVirtualMachineQORV* GetScriptMachine() = 0;
};
