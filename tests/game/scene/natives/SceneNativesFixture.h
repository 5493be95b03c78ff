// The "Yard" scene of the "Scene" natives' tests and fuzz seeds, written by
// the engine's writer: "Base" at (10, 0, 0) with "Arm" at (0, 5, 0) below it
// and "Hand" below that; "Post" at (0, 0, 7); the controlled node "Crate"
// (at the origin below the root, its template putting it under "Base" at
// CrateMatrix's translation) and "Lid", whose template sits on its child
// "Lid_PIVOT"; the camera "Cam"; the textures "Screen" (no camera) and
// "Mirror" (the camera "Cam"). The damaged yard's templates: "Crate" (below
// "Base") wants its own child "Child" as parent and has an integer for its
// matrix; "Base" wants the parent "Nowhere"; "Post" has two templates, the
// first wanting itself as parent with a float for its matrix; one template
// names an object the scene lacks, one names none.
#pragma once

#include <string>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/support/game/TemplateScene.h"

namespace scenenatives {

// The stored placements: rows are the transform's columns, the
// translation is floats 12-14.
constexpr float kCrateMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
constexpr float kLidMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};

inline Zaviz::PNode* YardNode(qorvtest::TemplateScene& scene, const char* name, Zaviz::PNode* parent, float x,
                              float y, float z)
{
    Zaviz::PNode* node = scene.AddNode(name, parent);
    SetColladaNodeName(node, name);
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, y, z));
    node->setLocalTransform(local);
    return node;
}

// A "ControlledNodes" template of the object with its parent and matrix.
inline void ControlledTemplate(qorvtest::TemplateScene& scene, const char* object, const char* parent,
                               const float matrix[16])
{
    using qorvtest::TemplateValue;
    Zaviz::PUserAttributeList* list = scene.AddTemplate(
        "ControlledNodes", object,
        {TemplateValue::T("ControlledNodeParent", parent), TemplateValue::I("ControlledNodeMatrix", 0)});
    if (list)
        list->getAttribute(3)->setMatrix(matrix);
}

inline std::string WriteYard()
{
    qorvtest::TemplateScene scene("YardScene");
    Zaviz::PNode* base = YardNode(scene, "Base", nullptr, 10, 0, 0);
    Zaviz::PNode* arm = YardNode(scene, "Arm", base, 0, 5, 0);
    YardNode(scene, "Hand", arm, 0, 0, 1);
    YardNode(scene, "Post", nullptr, 0, 0, 7);
    YardNode(scene, "Crate", nullptr, 0, 0, 0);
    Zaviz::PNode* lid = YardNode(scene, "Lid", nullptr, 0, 0, 0);
    YardNode(scene, "Lid_PIVOT", lid, 0, 0, 0);
    ControlledTemplate(scene, "Crate", "Base", kCrateMatrix);
    ControlledTemplate(scene, "Lid_PIVOT", "", kLidMatrix);
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5);
    SetColladaNodeName(camera, "Cam");
    auto* screen = Zaviz::createAndAddObject<Zaviz::PTexture>(scene.GetDatabase(), "Screen");
    auto* mirror = Zaviz::createAndAddObject<Zaviz::PTexture>(scene.GetDatabase(), "Mirror");
    if (screen && mirror) {
        screen->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 1);
        mirror->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 1);
        mirror->addUserData(camera, nullptr);
    }
    return scene.Save();
}

inline std::string WriteDamagedYard()
{
    using qorvtest::TemplateValue;
    qorvtest::TemplateScene scene("YardScene");
    Zaviz::PNode* base = YardNode(scene, "Base", nullptr, 10, 0, 0);
    Zaviz::PNode* crate = YardNode(scene, "Crate", base, 0, 0, 2);
    YardNode(scene, "Child", crate, 0, 1, 0);
    YardNode(scene, "Post", nullptr, 0, 0, 7);
    scene.AddTemplate(
        "ControlledNodes", "Crate",
        {TemplateValue::T("ControlledNodeParent", "Child"), TemplateValue::I("ControlledNodeMatrix", 7)});
    scene.AddTemplate("ControlledNodes", "Base", {TemplateValue::T("ControlledNodeParent", "Nowhere")});
    scene.AddTemplate(
        "ControlledNodes", "Post",
        {TemplateValue::T("ControlledNodeParent", "Post"), TemplateValue::F("ControlledNodeMatrix", 2)});
    ControlledTemplate(scene, "Post", "Base", kLidMatrix);
    scene.AddTemplate("ControlledNodes", "YardScene", {});
    scene.AddTemplate("ControlledNodes", "", {TemplateValue::T("ControlledNodeParent", "Base")});
    return scene.Save();
}

} // namespace scenenatives
