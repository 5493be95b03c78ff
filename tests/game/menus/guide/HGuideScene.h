// The guide HUD's scene for the tests and the fuzz seeds: a scene root
// holding the eight hint templates ("Slot_Normal_Right" ...) with their
// "Icon", "Gesture", "Selection", "Text" and "BottomRight" children, and the
// nine anchor nodes "Group_<anchor>". Options take parts away or add many
// hint templates, as damaged scenes do.
#pragma once

#include <string>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PRootNode.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/guide/CHGuide.h"
#include "tests/framework/media/UIScene.h"

namespace guidetest {

struct HGuideSceneOptions {
    // The slot layout whose template is left out (-1: none).
    int missingTemplate = -1;
    bool bottomRight = true;
    bool textTemplates = true;
    bool anchors = true;
    // Further nodes named as hint templates, each with only its corner.
    int extraTemplates = 0;
};

// Where a template's lower right corner lies from its origin, x to the
// right and z up.
inline Vector3 HGuideCorner()
{
    return Vector3::constructXYZ(120.0f, 0.0f, -30.0f);
}
inline Vector3 HGuideAnchorPlace(int anchor)
{
    return Vector3::constructXYZ(float(50 * anchor) - 200.0f, 0.0f, -300.0f + float(10 * anchor));
}

inline Matrix4 Translation(const Vector3& at)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.col[3].x = at.x;
    matrix.col[3].y = at.y;
    matrix.col[3].z = at.z;
    return matrix;
}

inline Zaviz::PNode* AddNamedNode(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& name,
                                  const char* collada, const Vector3& at)
{
    auto* node = animtest::make<Zaviz::PNode>(database, name.c_str());
    animtest::setColladaName(database, node, collada);
    node->setLocalTransform(Translation(at));
    parent->addChild(node);
    return node;
}

inline void AddHintTemplate(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot, const std::string& prefix,
                            const char* collada, const HGuideSceneOptions& options)
{
    Zaviz::PNode* node =
        AddNamedNode(database, sceneRoot, prefix, collada, Vector3::constructXYZ(10.0f, 0.0f, 20.0f));
    // Made first, so that it is the last child written: the engine's binary
    // reader refuses a node whose last written child is a text node.
    AddNamedNode(database, node, prefix + "Selection", "Selection", Vector3::constructSplat(0.0f));
    Zaviz::PRenderNode* part = nullptr;
    qorvtest::MakeTextLines(node, (prefix + "Icon").c_str(), 1, &part);
    animtest::setColladaName(database, part, "Icon");
    qorvtest::MakeTextLines(node, (prefix + "Gesture").c_str(), 1, &part);
    animtest::setColladaName(database, part, "Gesture");
    qorvtest::MakeTextLines(node, (prefix + "Text").c_str(), 1, &part);
    animtest::setColladaName(database, part, "Text");
    if (options.textTemplates)
        qorvtest::AddTextNodeTemplate(database, sceneRoot, (prefix + "Text").c_str(), "NONE");
    if (options.bottomRight)
        AddNamedNode(database, node, prefix + "BottomRight", "BottomRight", HGuideCorner());
}

inline void MakeHGuideScene(Zaviz::PDatabase* database, const HGuideSceneOptions& options = {})
{
    auto* sceneRoot = animtest::make<Zaviz::PRootNode>(database, "SceneRoot");
    EXPECT_EQ(database->addRootNode(sceneRoot), 0);
    for (int layout = 0; layout < kGuideSlotLayoutCount; ++layout)
        if (layout != options.missingTemplate)
            AddHintTemplate(database, sceneRoot, std::string(CHGuide::SlotTemplateNames[layout]) + "Node",
                            CHGuide::SlotTemplateNames[layout], options);
    for (int extra = 0; extra < options.extraTemplates; ++extra) {
        const std::string name = "Extra" + std::to_string(extra);
        Zaviz::PNode* node =
            AddNamedNode(database, sceneRoot, name, CHGuide::SlotTemplateNames[extra % kGuideSlotLayoutCount],
                         Vector3::constructSplat(0.0f));
        AddNamedNode(database, node, name + "BottomRight", "BottomRight", HGuideCorner());
    }
    if (options.anchors)
        for (int anchor = 0; anchor < kGuideAnchorCount; ++anchor)
            AddNamedNode(database, sceneRoot, std::string("Group_") + GuideAnchorNames[anchor] + "Node",
                         (std::string("Group_") + GuideAnchorNames[anchor]).c_str(),
                         HGuideAnchorPlace(anchor));
}

} // namespace guidetest
