// The common base of the two contexts in which the player explores a scene
// with the selection cursor (the world and the mini-game interactions): a
// scene interaction that owns the selector and drives it, keeps the scene's
// ultraviolet-lamp nodes ("UVLampInteractive" templates), and renders its
// scene in one pass, or in two while the lamp is the selector's tool: the
// scene without the lamp nodes, then the lamp nodes alone over it.
#pragma once

#include <memory>
#include <vector>

#include "game/scene/interaction/CSceneInteraction.h"

class CSelector;

namespace Zaviz {
class PCameraNode;
class PNode;
} // namespace Zaviz

class CSceneInteractionArena : public CSceneInteraction {
public:
    // The focus controller's grid of every arena.
    static constexpr int32_t kFocusGridSize = 32;

    CSceneInteractionArena();
    ~CSceneInteractionArena() override;

    // The base's update; while running, the selector's step with
    // CanInteract(true).
    void Update() override;
    // The base's render; with CanInteract(true), the selector's HUD.
    void Render() override;
    // The base's; with a scene, the selector is shown or hidden.
    void SetForeground(bool on) override;
    // One pass, or with the lamp as the tool (and plain false) two: the
    // scene without the lamp nodes, the lamp HUD, then the lamp nodes of
    // visible items (and of no item) alone. Every node's enabled flag after
    // the frame is the one it had before.
    void RenderScene(bool plain) override;
    // Whether the lamp may be used in this scene.
    virtual bool IsUVLampAvailable() = 0;

    CSelector* GetSelector() const { return m_selector.get(); }
    const std::vector<Zaviz::PNode*>& GetUVLampNodes() const { return m_uvLampNodes; }
    // lit false disables every lamp node; lit true enables each one whose
    // item is visible or that belongs to no item (the item named by the
    // node's COLLADA name, else its parent's, up to the root).
    void SetUVLampNodesEnabled(bool lit);

protected:
    // The lamp nodes collected again; the selector takes the scene.
    void OnSceneBound() override;
    // The selector lets the scene go.
    void OnSceneDetaching() override;
    // Renders the scene from the root through the camera on the
    // application's render interface.
    virtual void RenderPass(Zaviz::PNode* root, Zaviz::PCameraNode* camera);

private:
    void CollectUVLampNodes();

    std::unique_ptr<CSelector> m_selector;
    std::vector<Zaviz::PNode*> m_uvLampNodes;
    // The nodes enabled before the first pass, and each lamp node's own flag.
    std::vector<Zaviz::PNode*> m_enabledNodes;
    std::vector<bool> m_uvLampWasEnabled;
};
