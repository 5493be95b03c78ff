// Pieces of the HUD elements' UI scenes for the tests and the fuzz seeds,
// added to a fixture UI scene: text nodes by COLLADA name with their
// "TextNode" templates, picture nodes with a "texBase" of their own, the
// timer's "PointRoot" with its clip "Play", and a grid "List" of rows.
#pragma once

#include <cstdio>
#include <string>

#include "tests/framework/media/UIScene.h"

namespace qorvtest {

inline void AddHudText(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot, const std::string& collada)
{
    Zaviz::PRenderNode* node = nullptr;
    const std::string object = collada + "Node";
    MakeTextLines(sceneRoot, object.c_str(), 1, &node);
    animtest::setColladaName(database, node, collada);
    AddTextNodeTemplate(database, sceneRoot, object.c_str(), "NONE");
}

inline void AddHudPicture(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot, const std::string& collada,
                          const std::string& texture)
{
    Zaviz::PRenderNode* node = nullptr;
    std::vector<Zaviz::PTextKadris*> lines = MakeTextLines(sceneRoot, (collada + "Node").c_str(), 1, &node);
    animtest::setColladaName(database, node, collada);
    auto* made = animtest::make<Zaviz::PTexture>(database, texture.c_str());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
    lines[0]->bindTexBase(made);
}

// A picture node by COLLADA name with a "texBase" texture of its own, at the
// local position, x extent width (0: no bounds); the node.
inline Zaviz::PRenderNode* MakeHudPicture(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot,
                                          const std::string& collada, const std::string& texture,
                                          Vector3 position = Vector3::constructSplat(0.0f),
                                          float width = 0.0f)
{
    Zaviz::PRenderNode* node = nullptr;
    std::vector<Zaviz::PTextKadris*> lines = MakeTextLines(sceneRoot, (collada + "Node").c_str(), 1, &node);
    animtest::setColladaName(database, node, collada);
    auto* made = animtest::make<Zaviz::PTexture>(database, texture.c_str());
    EXPECT_EQ(made->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
    lines[0]->bindTexBase(made);
    Matrix4 local = node->getLocalTransform();
    local.setTranslation(position);
    node->setLocalTransform(local);
    if (width > 0.0f)
        node->setBounds(Vector3::constructXYZ(-width / 2, -5.0f, 0.0f),
                        Vector3::constructXYZ(width / 2, 5.0f, 0.0f));
    return node;
}

// What a book scene ("HBook-<variant>") holds; the fuzz seeds drop parts.
struct BookSceneParts {
    int tabs = 4;
    int slots = 12;
    bool responsePanel = true;
    bool counter = true;
};

// The book's nodes: "Tab%02d" pictures with their "Tab%02d_Txt" texts,
// "TabCounter", "Background", "ActiveAreaCenter", the handle
// "HBook_StateSlotHandle" with the slots "StateSlot%02d" 30 apart and 20
// wide under it, "StateSlotCurrent", and "ReponsePanel" over "StateSlotSpecial".
inline void AddBookNodes(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot,
                         const BookSceneParts& parts = {})
{
    char name[32];
    for (int tab = 0; tab < parts.tabs; ++tab) {
        std::snprintf(name, sizeof name, "Tab%02d", tab);
        MakeHudPicture(database, sceneRoot, name, std::string(name) + ".dds");
        std::snprintf(name, sizeof name, "Tab%02d_Txt", tab);
        AddHudText(database, sceneRoot, name);
    }
    if (parts.counter)
        AddHudText(database, sceneRoot, "TabCounter");
    MakeHudPicture(database, sceneRoot, "Background", "BackgroundInitial.dds");
    MakeHudPicture(database, sceneRoot, "ActiveAreaCenter", "ActiveArea.dds");
    auto* handle = animtest::make<Zaviz::PNode>(database, "HandleNode");
    animtest::setColladaName(database, handle, "HBook_StateSlotHandle");
    Matrix4 local = handle->getLocalTransform();
    local.setTranslation(Vector3::constructXYZ(500.0f, 40.0f, 2.0f));
    handle->setLocalTransform(local);
    sceneRoot->addChild(handle);
    for (int slot = 0; slot < parts.slots; ++slot) {
        std::snprintf(name, sizeof name, "StateSlot%02d", slot);
        MakeHudPicture(database, handle, name, std::string(name) + ".dds",
                       Vector3::constructXYZ(30.0f * float(slot), 0.0f, 0.0f), 20.0f);
    }
    MakeHudPicture(database, handle, "StateSlotCurrent", "Current.dds");
    if (parts.responsePanel) {
        auto* panel = animtest::make<Zaviz::PNode>(database, "PanelNode");
        animtest::setColladaName(database, panel, "ReponsePanel");
        sceneRoot->addChild(panel);
        MakeHudPicture(database, panel, "StateSlotSpecial", "Special.dds");
    }
}

// An "Animation_Root" of that COLLADA name with one-second clips
// "<name>_<clip>" for each clip.
inline void AddAnimatedPoint(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot, const std::string& collada,
                             const std::vector<std::string>& clips)
{
    const std::string node = collada + "Node";
    auto* point = animtest::make<Zaviz::PNode>(database, node.c_str());
    animtest::setColladaName(database, point, collada);
    sceneRoot->addChild(point);
    const std::string boneName = collada + "Bone";
    auto* bone = animtest::make<Zaviz::PNode>(database, boneName.c_str());
    point->addChild(bone);
    auto* set = animtest::make<Zaviz::PAnimationSet>(database, (collada + "Set").c_str());
    for (const std::string& clip : clips)
        set->addAnimation(animtest::makeMoveClip(database, collada + "_" + clip, boneName, {0, 10}));
    set->rebuild();
    point->addUserData(set, nullptr);
    animtest::addTemplate(database, sceneRoot, "Animation_Root", node.c_str());
}

// "PointRoot" (an "Animation_Root") with its one-second clip "PointRoot_Play".
inline void AddTimerPoint(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot)
{
    auto* point = animtest::make<Zaviz::PNode>(database, "PointRootNode");
    animtest::setColladaName(database, point, "PointRoot");
    sceneRoot->addChild(point);
    auto* bone = animtest::make<Zaviz::PNode>(database, "PointBone");
    point->addChild(bone);
    auto* set = animtest::make<Zaviz::PAnimationSet>(database, "PointSet");
    set->addAnimation(animtest::makeMoveClip(database, "PointRoot_Play", "PointBone", {0, 10}));
    set->rebuild();
    point->addUserData(set, nullptr);
    animtest::addTemplate(database, sceneRoot, "Animation_Root", "PointRootNode");
}

// The grids "List" (one text row a cell, "Row<n>") and "Other" (empty).
inline void AddListGrid(Zaviz::PDatabase* database, Zaviz::PNode* sceneRoot, int rows)
{
    AddUITemplate(database, sceneRoot, "ListGrid", "LDGrid", "SceneRoot", {{"GridName", "List"}});
    AddUITemplate(database, sceneRoot, "OtherGrid", "LDGrid", "SceneRoot", {{"GridName", "Other"}});
    for (int row = 0; row < rows; ++row) {
        const std::string name = "Row" + std::to_string(row);
        AddHudText(database, sceneRoot, name);
        AddUITemplate(database, sceneRoot, "Cell" + std::to_string(row), "LDGridCell",
                      (name + "Node").c_str(), {{"GridName", "List"}}, {{"CoordX", 0}, {"CoordY", row}});
    }
}

} // namespace qorvtest
