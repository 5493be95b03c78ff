// What a guide group may use of the scene interaction its layout belongs to:
// the controllers whose hints BuildAndEnable adds, and the user-interface
// scene whose nodes can anchor a floating group. The scene interaction
// implements it; most layouts have none.
#pragma once

class ControllerContainer;

namespace Zaviz {
class PNode;
} // namespace Zaviz

class IGuideSceneContext {
public:
    virtual ~IGuideSceneContext() = default;

    // The scene's controllers; null when it has none.
    virtual ControllerContainer* GetControllerContainer() = 0;
    // The first node of the user-interface scene whose COLLADA name is the
    // name; null when there is none (or no user interface).
    virtual Zaviz::PNode* FindUserInterfaceNode(const char* name) = 0;
    // The node projected through the user interface's camera: x and y in
    // -0.5..0.5, x to the right and y up. False when it cannot be projected.
    virtual bool ProjectUserInterfaceNode(Zaviz::PNode* node, float& x, float& y) = 0;
};
