/*
 * Builds a character's files in memory and returns their bytes keyed by relative path; nothing is
 * written to disk here. The main scene is put together first by the Add helpers, which all work on
 * the one TemplateScene they are given, and is saved when complete. Each body or facial clip then
 * gets a scene of its own through ClipFile. Failures are reported through gtest, so the code has
 * to run inside a test.
 */
#include "tests/support/game/CharacterFiles.h"

#include <gtest/gtest.h>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/support/game/TemplateScene.h"

namespace qorvtest {

using namespace Zaviz;

namespace {

Vector4 Red()
{
    return Vector4::constructXYZW(1.0f, 0.0f, 0.0f, 1.0f);
}

PNode* NamedNode(TemplateScene& scene, const std::string& name, PNode* parent = nullptr)
{
    // The same name is given twice, as the object's own name and as its COLLADA name.
    PNode* node = scene.AddNode(name.c_str(), parent);
    EXPECT_TRUE(node && SetColladaNodeName(node, name.c_str())) << name;
    return node;
}

void AddSet(TemplateScene& scene, PNode* node, const std::string& name)
{
    auto* set = createAndAddObject<PAnimationSet>(scene.GetDatabase(), name.c_str());
    // ASSERT leaves only this helper, not CharacterFiles: the test is marked as failed while the
    // rest of the character is still built. It also needs a void function, so helpers that return
    // a value use EXPECT.
    ASSERT_NE(set, nullptr);
    set->rebuild();
    EXPECT_EQ(node->addUserData(set, nullptr), P_OK);
}

void AddLight(TemplateScene& scene, const std::string& name, const Vector4& colour)
{
    auto* light = createChild<PLightNode>(scene.GetRoot(), name.c_str());
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(SetColladaNodeName(light, name.c_str()));
    light->setLightType(PLightNode::kPoint);
    light->setColor(colour);
}

void AddShader(TemplateScene& scene, const std::string& name, const std::string& drawnBy)
{
    PDatabase* database = scene.GetDatabase();
    PShaderGroup* group = createAndAddObject<PShaderGroup>(database, (name + "CharacterGroup").c_str());
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    const bool drawn = !drawnBy.empty();
    // The count must agree with the definitions that follow: indices 0 to 2 are the colours, and
    // index 3, "bGreyscale", exists only for a drawn character, as a float despite its prefix. The
    // null check on the group comes first because && stops there.
    ASSERT_TRUE(group && group->setParameterCount(drawn ? 4 : 3) == P_OK &&
                group->setParameterDefinition(0, "colDiffuseLightColor0", 1, float4) == P_OK &&
                group->setParameterDefinition(1, "colDiffuseLightColor1", 1, float4) == P_OK &&
                group->setParameterDefinition(2, "colAmbientColor", 1, float4) == P_OK &&
                (!drawn || group->setParameterDefinition(3, "bGreyscale", 0,
                                                         int32_t(getDataTypeIndex("float"))) == P_OK) &&
                group->setPassCount(1) == P_OK);
    PResult result = P_SYSTEM_ERROR;
    PShaderInstance* shader = createShaderInstance(database, name.c_str(), group, &result);
    ASSERT_NE(shader, nullptr);
    // These names repeat the definitions above and must change with them. "bGreyscale" is given no
    // value here.
    for (const char* parameter : {"colDiffuseLightColor0", "colDiffuseLightColor1", "colAmbientColor"})
        EXPECT_EQ(shader->setVectorParameter(parameter, Red(), 0), P_OK) << parameter;
    // Added before the early return, so a shader that nothing draws with is still listed as
    // "CharacterNormal".
    scene.AddTemplate("CharacterNormal", name.c_str(), {});
    if (!drawn)
        return;
    // The chain is node, render instance, shader instance: the node draws with the shader only
    // through the instance that joins them.
    auto* mesh = createChild<PRenderNode>(scene.GetRoot(), drawnBy.c_str());
    auto* instance = createAndAddObject<PRenderStreamInstance>(database, (drawnBy + "Instance").c_str());
    ASSERT_TRUE(mesh && instance);
    EXPECT_TRUE(SetColladaNodeName(mesh, drawnBy.c_str()));
    EXPECT_EQ(instance->setShaderInstance(shader, nullptr), P_OK);
    EXPECT_EQ(mesh->addRenderInstance(instance), P_OK);
}

// A scene file holding one empty animation of that name.
std::string ClipFile(const std::string& clip)
{
    TemplateScene scene(("Clip" + clip).c_str());
    EXPECT_NE(createAndAddObject<PAnimation>(scene.GetDatabase(), clip.c_str()), nullptr);
    return scene.Save();
}

} // namespace

std::map<std::string, std::string> CharacterFiles(const CharacterRecipe& recipe)
{
    std::map<std::string, std::string> files;
    const std::string& name = recipe.name;
    const std::string folder = "Character/" + name + "/";
    {
        // The enclosing block ends this scene before ClipFile makes the next, so the scenes built
        // here never overlap.
        TemplateScene scene((name + "Scene").c_str());
        PNode* root = scene.GetRoot();
        EXPECT_TRUE(SetColladaNodeName(root, name.c_str()));
        AddSet(scene, root, name + "Set");
        NamedNode(scene, name + "Body");
        PNode* head = NamedNode(scene, name + "Head");
        // The head has a set apart from the root's, and "Animation_Root" names the head node as
        // the one it belongs to.
        AddSet(scene, head, name + "HeadSet");
        scene.AddTemplate("Animation_Root", (name + "Head").c_str(), {});
        for (const std::string& subObject : recipe.subObjects) {
            PNode* node = NamedNode(scene, subObject);
            NamedNode(scene, subObject + "Mesh", node);
            scene.AddTemplate("CharacterSubObject", subObject.c_str(), {});
        }
        if (recipe.lights) {
            AddLight(scene, name + "_Omni01", Red());
            AddLight(scene, name + "_Omni02", Vector4::constructXYZW(0.0f, 0.0f, 1.0f, 1.0f));
        }
        // The empty name is what tells AddShader to leave out the mesh and "bGreyscale". Without
        // recipe.shader, recipe.drawn has no effect.
        if (recipe.shader)
            AddShader(scene, name + "Skin", recipe.drawn ? name + "Mesh" : std::string());
        files[folder + name + ".ZAVZ"] = scene.Save();
    }
    // A body clip's animation keeps the character's name in front, as its file does; a facial
    // clip's animation below is named by the part after the underscore alone.
    for (const std::string& state : recipe.bodyStates)
        files[folder + "Animations/" + name + "_" + state + ".ZAVZ"] = ClipFile(name + "_" + state);
    for (const std::string& clip : recipe.facialClips) {
        // The first underscore splits the name: "Lip_Big_Smile" gives the folder "Lip" and the
        // clip "Big_Smile". With no underscore, npos + 1 wraps to 0, so "Hello" becomes
        // "Facial/Hello/Hello.ZAVZ".
        const size_t underscore = clip.find('_');
        const std::string rest = clip.substr(underscore + 1);
        files[folder + "Facial/" + clip.substr(0, underscore) + "/" + rest + ".ZAVZ"] = ClipFile(rest);
    }
    return files;
}

} // namespace qorvtest
