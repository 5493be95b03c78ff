// A scene the menu area shows: the scene library's user-interface scene
// ("UI/<name>", a CScene of kind 2), which stands above this library. The
// boot gives the menu area the maker; without one the menu keeps its scene
// slots by name only and draws nothing.
#pragma once

class CContext;
class KdLSVirtualMachineQORV;

class CAreaMenuScene {
public:
    // Made and loaded: the scene's user interface stays loaded when it has
    // disappeared. Null (logged) when the scene cannot be made.
    using Maker = CAreaMenuScene* (*)(const char* name, CContext* owner, KdLSVirtualMachineQORV* machine);

    // Deleting the scene unloads it.
    virtual ~CAreaMenuScene() = default;
    // The user interface appears (Intro, then Wait) and the scene's
    // animated objects start.
    virtual void Appear() = 0;
    // The animated objects stop and the user interface disappears.
    virtual void Disappear() = 0;
    // Once a frame while the menu runs.
    virtual void Update() = 0;
    // Draws the scene.
    virtual void Render() = 0;

    static void SetMaker(Maker maker);
    static Maker GetMaker();
    // The maker's scene; null without a maker.
    static CAreaMenuScene* Make(const char* name, CContext* owner, KdLSVirtualMachineQORV* machine);
};
