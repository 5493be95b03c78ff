// A UI scene for the resource screens' tests, made in a database that the
// engine's writer then saves: a first root node whose user data hold the
// templates, the animated object "Root" with its clips "Root_Intro",
// "Root_Wait" and "Root_Extro" (one second each), two text nodes and an
// icon node whose "texBase" holds a texture of the scene's own.
#pragma once

#include <string>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "tests/framework/media/UITextLines.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"

namespace qorvtest {

struct UISceneOptions {
    // Which of the root's clips the scene has; no "Animation_Root" template
    // at all without root.
    bool root = true;
    bool intro = true;
    bool wait = true;
    bool extro = true;
    // "DynamicTexture" templates on the icon node.
    int dynamicTextures = 1;
    // Templates naming an object that is not there and one that is not a
    // render node, of each bound kind.
    bool damagedTemplates = false;
    // "Pose": a clip the screen never plays.
    bool pose = true;
    // More clips of the root's, by name ("Root_<name>"), one second each.
    std::vector<std::string> clips;
};

struct UIScene {
    Zaviz::PRootNode* sceneRoot = nullptr;
    Zaviz::PNode* root = nullptr;
    Zaviz::PRenderNode* title = nullptr;
    Zaviz::PRenderNode* body = nullptr;
    Zaviz::PRenderNode* icon = nullptr;
    Zaviz::PTexture* artwork = nullptr;
};

// A template "kind" on the object name with string attributes, then
// integer and float ones, in the scene root's user data.
inline void AddUITemplate(Zaviz::PDatabase* database, Zaviz::PNode* owner, const std::string& listName,
                          const char* kind, const char* objectName,
                          const std::vector<std::pair<const char*, std::string>>& texts,
                          const std::vector<std::pair<const char*, int32_t>>& ints = {},
                          const std::vector<std::pair<const char*, float>>& floats = {})
{
    using Zaviz::PUserAttributeSemantic;
    auto* list = animtest::make<Zaviz::PUserAttributeList>(database, listName.c_str());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->resize(uint32_t(2 + texts.size() + ints.size() + floats.size())), 0);
    uint32_t index = 0;
    auto text = [&](const char* name, const std::string& value) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(name));
        attribute->setString(value.c_str());
    };
    text("Template", kind);
    text("ObjectName", objectName);
    for (const auto& [name, value] : texts)
        text(name, value);
    for (const auto& [name, value] : ints) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(name));
        attribute->setInt(value);
    }
    for (const auto& [name, value] : floats) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(name));
        attribute->setFloat(value);
    }
    owner->addUserData(list, nullptr);
}

inline void AddTextNodeTemplate(Zaviz::PDatabase* database, Zaviz::PNode* owner, const char* objectName,
                                const char* textId)
{
    AddUITemplate(database, owner, std::string(objectName) + "TextTemplate", "TextNode", objectName,
                  {{"TextID", textId}, {"AlignH", "Left"}, {"AlignV", "Top"}, {"FontName", "Default"}},
                  {{"FontSize", 30}}, {{"Width", 400.0f}, {"Height", 60.0f}});
}

inline void AddDynamicTextureTemplate(Zaviz::PDatabase* database, Zaviz::PNode* owner,
                                      const std::string& listName, const char* objectName)
{
    AddUITemplate(database, owner, listName, "DynamicTexture", objectName,
                  {{"TextureName", "Icon"}, {"ProfileName", "P"}});
}

inline UIScene MakeUIScene(Zaviz::PDatabase* database, const UISceneOptions& options = {})
{
    using namespace Zaviz;
    UIScene scene;
    scene.sceneRoot = animtest::make<PRootNode>(database, "SceneRoot");
    EXPECT_EQ(database->addRootNode(scene.sceneRoot), 0);

    scene.root = animtest::make<PNode>(database, "RootNode");
    animtest::setColladaName(database, scene.root, "Root");
    scene.sceneRoot->addChild(scene.root);
    auto* bone = animtest::make<PNode>(database, "RootBone");
    scene.root->addChild(bone);
    auto* set = animtest::make<PAnimationSet>(database, "RootSet");
    if (options.pose)
        set->addAnimation(animtest::makeMoveClip(database, "Root_Pose", "RootBone", {0, 0}));
    if (options.intro)
        set->addAnimation(animtest::makeMoveClip(database, "Root_Intro", "RootBone", {0, 10}));
    if (options.wait)
        set->addAnimation(animtest::makeMoveClip(database, "Root_Wait", "RootBone", {10, 20}));
    if (options.extro)
        set->addAnimation(animtest::makeMoveClip(database, "Root_Extro", "RootBone", {20, 0}));
    for (const std::string& clip : options.clips)
        set->addAnimation(animtest::makeMoveClip(database, "Root_" + clip, "RootBone", {0, 5}));
    set->rebuild();
    scene.root->addUserData(set, nullptr);
    if (options.root)
        animtest::addTemplate(database, scene.sceneRoot, "Animation_Root", "RootNode");

    std::vector<PTextKadris*> lines = MakeTextLines(scene.sceneRoot, "TitleNode", 1, &scene.title);
    animtest::setColladaName(database, scene.title, "Title");
    lines = MakeTextLines(scene.sceneRoot, "BodyNode", 2, &scene.body);
    animtest::setColladaName(database, scene.body, "Body");
    // Template order, not scene order: the body first.
    AddTextNodeTemplate(database, scene.sceneRoot, "BodyNode", "Greeting");
    AddTextNodeTemplate(database, scene.sceneRoot, "TitleNode", "Title");

    lines = MakeTextLines(scene.sceneRoot, "IconNode", 1, &scene.icon);
    animtest::setColladaName(database, scene.icon, "Icon");
    scene.artwork = animtest::make<PTexture>(database, "Artwork.dds");
    EXPECT_EQ(scene.artwork->initialize2D(4, 4, PTexelFormat::kU8, 0), 0);
    lines[0]->bindTexBase(scene.artwork);
    for (int i = 0; i < options.dynamicTextures; ++i)
        AddDynamicTextureTemplate(database, scene.sceneRoot, "IconTemplate" + std::to_string(i), "IconNode");

    if (options.damagedTemplates) {
        AddTextNodeTemplate(database, scene.sceneRoot, "NoSuchNode", "Greeting");
        AddTextNodeTemplate(database, scene.sceneRoot, "RootNode", "Greeting");
        AddDynamicTextureTemplate(database, scene.sceneRoot, "MissingIconTemplate", "NoSuchIcon");
        AddDynamicTextureTemplate(database, scene.sceneRoot, "PlainIconTemplate", "RootBone");
    }
    return scene;
}

} // namespace qorvtest
