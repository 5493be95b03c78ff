// What a controller needs of the scene it works on: the scene's database, its
// folder, its root node, its animated object, its grids and resource, the
// script machine of its context, and the scene-interaction context that
// loaded it. The game's scene implements it, so the controllers never reach
// above the common game parts.
#pragma once

namespace Zaviz {
class PCameraNode;
class PDatabase;
} // namespace Zaviz
class CGridContainer;
class KdResource;
class KdSceneNode;
class CAnimatedObject;
class KdLSVirtualMachineQORV;

class IControllerScene {
public:
    virtual ~IControllerScene() = default;

    // The loaded scene's database, where controllers find nodes by name.
    virtual Zaviz::PDatabase* GetDatabase() = 0;
    // The scene's folder below the data root ("MiniGame/<name>", "World/<name>"
    // or "UI/<name>"), where files the scene uses are looked for.
    virtual const char* GetFolder() = 0;
    virtual KdSceneNode* GetRootNode() = 0;
    virtual CAnimatedObject* GetAnimatedObject() = 0;
    virtual KdLSVirtualMachineQORV* GetScriptMachine() = 0;

    // The owning context's answer: may the player interact now?
    virtual bool CanInteract(bool allowWhileBusy) = 0;
    // The owning context asked to finish.
    virtual bool IsOwnerFinishedWanted() = 0;

    // The scene's grids; null when it has none.
    virtual CGridContainer* GetGridContainer() { return nullptr; }
    // The loaded scene, whose level-design templates controllers read.
    virtual const KdResource* GetResource() { return nullptr; }
    // The scene was loaded as a menu scene (the kind the menu, option,
    // indication, pause and pop-up screens load theirs with).
    virtual bool IsMenuScene() { return false; }
    // The camera the scene is seen through; null when it has none.
    virtual Zaviz::PCameraNode* GetCamera() { return nullptr; }
    // The owning context's name; "" when it has none.
    virtual const char* GetOwnerName() { return ""; }
};
