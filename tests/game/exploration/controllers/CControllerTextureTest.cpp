// The texture controller on a written scene with texture files in a data
// root: a removed target gets back the texture it had when it was added,
// whatever was set meanwhile; the scene's unload restores and drops every
// target; names that would leave the scene's folder, the 33rd target and
// nodes, shaders, parameters or textures that are not there are refused.
#include "game/exploration/controllers/CControllerTexture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/media/KdLoader.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"
#include "tests/support/TempDir.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollertexturetest {

namespace {

using namespace Zaviz;

// SaveTexture writes the files to this folder below the data root and the scene answers with it as
// its own, so the two have to agree or LoadTexture("Glow") finds no file.
constexpr const char* kFolder = "MiniGame/MG_Screen";

// The checks are EXPECT because an ASSERT can't be used in a function that returns a value. A
// failed creation is therefore recorded and null goes back to the caller.
PTexture* AddTexture(PDatabase* database, const char* name)
{
    PTexture* texture = createAndAddObject<PTexture>(database, name);
    EXPECT_NE(texture, nullptr) << name;
    if (texture) {
        EXPECT_EQ(texture->initialize2D(4, 4, PTexelFormat::kU8, 1), P_OK);
    }
    return texture;
}

// Matches a part of any kept line, so a test names only the telling words of a message and doesn't
// depend on what is printed around them.
bool Logged(const RecordingLog& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The constructor builds one drawable node with a known texture, saves two texture files and only
// then starts the file manager, the loader and the controller. The destructor's body runs before
// the members are destroyed, so the controller goes while the scene and the machine it was given
// still exist.
class CControllerTextureTest : public ::testing::Test {
protected:
    CControllerTextureTest()
    {
        PDatabase* database = m_scene.GetDatabase();
        // The node has two names: "screen" in the engine and "Screen" as its COLLADA name. The
        // tests pass the second one to the controller.
        m_screen = createChild<PRenderNode>(m_scene.m_scene.GetRoot(), "screen");
        EXPECT_TRUE(m_screen && SetColladaNodeName(m_screen, "Screen"));
        PShaderGroup* group = createAndAddObject<PShaderGroup>(database, "screenGroup");
        // "diffuseMap" is parameter 1, behind a float at 0, so neither the controller nor Bound
        // can get by with the first index. The chain stops at the first step that fails, and a
        // null group ends it before any call.
        EXPECT_TRUE(
            group && group->setParameterCount(2) == P_OK &&
            group->setParameterDefinition(0, "scale", 0, int32_t(getDataTypeIndex("float"))) == P_OK &&
            group->setParameterDefinition(1, "diffuseMap", 3, 37) == P_OK && group->setPassCount(1) == P_OK);
        PResult result = P_SYSTEM_ERROR;
        m_shader = createShaderInstance(database, "screenShader", group, &result);
        auto* instance = createAndAddObject<PRenderStreamInstance>(database, "screenInstance");
        EXPECT_TRUE(m_shader && instance);
        if (m_screen && m_shader && instance) {
            EXPECT_EQ(instance->setShaderInstance(m_shader, nullptr), P_OK);
            EXPECT_EQ(m_screen->addRenderInstance(instance), P_OK);
        }
        // Bound before the controller exists, so this is the texture a target finds when it is
        // added. Each restore is compared with this pointer.
        m_original = AddTexture(database, "Original.dds");
        EXPECT_EQ(m_shader->setTextureParameter("diffuseMap", m_original, 0, nullptr), P_OK);
        // A node that draws nothing, and one that draws with no shader.
        m_scene.AddNode("Plain");
        // "Bare" is a render node without a render instance, so AddTarget gets past the node
        // search and stops at the missing shader. "Plain" comes from AddNode and is already
        // refused as no render node.
        PRenderNode* bare = createChild<PRenderNode>(m_scene.m_scene.GetRoot(), "bare");
        EXPECT_TRUE(bare && SetColladaNodeName(bare, "Bare"));

        SaveTexture("Glow");
        SaveTexture("Dark");
        // The file manager is set up on the temporary data root before the loader and the
        // controller are made. The destructor takes the three down in the opposite order.
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists("", "", "");
        m_loader = new KdLoader();
        // Replaces the rig's default folder, "MiniGame/MG_Test", before Init hands the scene to
        // the controller.
        m_scene.m_folder = kFolder;
        m_controller = new CControllerTexture();
        m_controller->Init(&m_scene, &m_vm);
    }
    ~CControllerTextureTest() override
    {
        delete m_controller;
        delete m_loader;
        // The singleton is destroyed by the name KdFileManager, though it was created as
        // KdFileManagerZaviz.
        KdDestroySingleton<KdFileManager>();
    }

    // "<name>.ZAVZ" holding the texture "<name>.dds" in the scene's folder.
    void SaveTexture(const char* name)
    {
        const std::string folder = m_root.File(kFolder);
        // Succeeds as well when the folder is already there, which is the case for the second
        // texture.
        std::filesystem::create_directories(folder);
        PResult result = P_SYSTEM_ERROR;
        const std::string file = std::string(name) + ".ZAVZ";
        // For "Glow" the database is named "Glow.ZAVZ" and its texture "Glow.dds", so the tests
        // load by the bare name but compare getName with the ".dds" one.
        const uint32_t id = PDatabase::createDatabase(file.c_str(), ("file:" + folder).c_str(), &result);
        // A failed ASSERT leaves only SaveTexture; the fixture's constructor goes on with its next
        // step.
        ASSERT_EQ(result, P_OK) << name;
        PDatabase* database = PDatabase::lookupDatabase(id);
        AddTexture(database, (std::string(name) + ".dds").c_str());
        database->setLoaded();
        EXPECT_EQ(Extra::saveDatabaseToFile(id, true), P_OK) << name;
        // Releasing the database after the save means that a later LoadTexture has to read the
        // file and can't be served by the copy written here.
        EXPECT_EQ(Extra::releaseDatabase(id), P_OK) << name;
    }

    // The texture the screen's shader draws with now.
    PTexture* Bound() const
    {
        // The index is looked up on each call and is negative for an unknown parameter, so it is
        // tested before the cast to unsigned. Reading the shader itself shows what the controller
        // really wrote, not what it reports.
        const int32_t index = m_shader->findParameter("diffuseMap", 0);
        const PShaderParameterValue* value =
            index >= 0 ? m_shader->getParameterValue(uint32_t(index)) : nullptr;
        return value ? value->payload.texture : nullptr;
    }

    // Members are destroyed in reverse order, so the data root declared first outlives the scene
    // and the machine.
    qorvtest::TempDir m_root;
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm;
    PRenderNode* m_screen = nullptr;
    PShaderInstance* m_shader = nullptr;
    PTexture* m_original = nullptr;
    KdFileManagerZaviz* m_files = nullptr;
    KdLoader* m_loader = nullptr;
    CControllerTexture* m_controller = nullptr;
};

TEST_F(CControllerTextureTest, ARemovedTargetGetsBackTheTextureItHadWhenAdded)
{
    ASSERT_TRUE(m_controller->LoadTexture("Glow"));
    ASSERT_TRUE(m_controller->LoadTexture("Dark"));
    ASSERT_TRUE(m_controller->AddTarget("Screen", "diffuseMap"));
    ASSERT_TRUE(m_controller->SetTexture("Screen", "diffuseMap", "Glow"));
    PTexture* glow = Bound();
    ASSERT_NE(glow, m_original);
    EXPECT_STREQ(glow->getName(), "Glow.dds");
    // The second SetTexture makes the previous texture "Glow" and the one at adding time
    // m_original. A controller that remembered the latest texture instead of the first would fail
    // the check after RemoveTarget.
    ASSERT_TRUE(m_controller->SetTexture("Screen", "diffuseMap", "Dark"));
    EXPECT_STREQ(Bound()->getName(), "Dark.dds");
    ASSERT_TRUE(m_controller->RemoveTarget("Screen", "diffuseMap"));
    EXPECT_EQ(Bound(), m_original);
    EXPECT_EQ(m_controller->GetTargetCount(), 0);
    // A texture loaded twice is released with its second unload.
    ASSERT_TRUE(m_controller->LoadTexture("Glow"));
    // "Glow" was loaded at the start of the test and again just above, which makes two loads. The
    // first unload leaves one and the texture is still found; the second leaves none.
    EXPECT_TRUE(m_controller->UnloadTexture("Glow"));
    EXPECT_NE(m_controller->GetLoader().FindTexture("Glow"), nullptr);
    EXPECT_TRUE(m_controller->UnloadTexture("Glow"));
    EXPECT_EQ(m_controller->GetLoader().FindTexture("Glow"), nullptr);
}

TEST_F(CControllerTextureTest, UnloadingTheSceneRestoresAndDropsEveryTarget)
{
    ASSERT_TRUE(m_controller->LoadTexture("Glow"));
    ASSERT_TRUE(m_controller->AddTarget("Screen", "diffuseMap"));
    // The same pair may be added twice and takes two places. Both were added before SetTexture, so
    // both hold m_original and the order in which Uninit restores them doesn't matter.
    ASSERT_TRUE(m_controller->AddTarget("Screen", "diffuseMap"));
    ASSERT_TRUE(m_controller->SetTexture("Screen", "diffuseMap", "Glow"));
    // The fixture still deletes the controller afterwards, so destruction has to work after an
    // explicit Uninit.
    m_controller->Uninit();
    EXPECT_EQ(Bound(), m_original);
    EXPECT_EQ(m_controller->GetTargetCount(), 0);
    EXPECT_EQ(m_controller->GetScene(), nullptr);
    RecordingLog log;
    EXPECT_FALSE(m_controller->SetTexture("Screen", "diffuseMap", "Glow")) << "nothing left to write to";
    EXPECT_FALSE(m_controller->AddTarget("Screen", "diffuseMap")) << "no scene";
}

TEST_F(CControllerTextureTest, WhatIsNotThereOrLeavesTheFolderIsRefused)
{
    RecordingLog log;
    struct Case {
        const char* label;
        // Lambdas without captures convert to a plain function pointer, so each case gets the
        // controller as its argument.
        bool (*call)(CControllerTexture&);
        const char* logged;
    };
    // All cases run on one controller, and each one must be refused without leaving anything for
    // the next. "Glow" exists as a file here but is not loaded, so SetTexture and UnloadTexture
    // both have to report it as missing.
    const Case cases[] = {
        {"a parent folder", [](CControllerTexture& c) { return c.LoadTexture("../x"); },
         "\"../x\" is not a file name"},
        {"a sub-folder", [](CControllerTexture& c) { return c.LoadTexture("a/b"); },
         "\"a/b\" is not a file name"},
        {"no name", [](CControllerTexture& c) { return c.LoadTexture(""); }, "\"\" is not a file name"},
        {"no file", [](CControllerTexture& c) { return c.LoadTexture("Missing"); },
         "\"Missing.ZAVZ\" is not found"},
        {"no node", [](CControllerTexture& c) { return c.AddTarget("Lid", "diffuseMap"); },
         "no render node \"Lid\""},
        {"a plain node", [](CControllerTexture& c) { return c.AddTarget("Plain", "diffuseMap"); },
         "no render node \"Plain\""},
        {"no shader", [](CControllerTexture& c) { return c.AddTarget("Bare", "diffuseMap"); },
         "\"Bare\" draws with no shader"},
        {"no parameter", [](CControllerTexture& c) { return c.AddTarget("Screen", "glossMap"); },
         "has no parameter \"glossMap\""},
        {"no texture loaded",
         [](CControllerTexture& c) { return c.SetTexture("Screen", "diffuseMap", "Glow"); },
         "no texture \"Glow\" is loaded"},
        {"unloading what is not loaded", [](CControllerTexture& c) { return c.UnloadTexture("Glow"); },
         "no texture \"Glow\" is loaded"},
        {"removing no target", [](CControllerTexture& c) { return c.RemoveTarget("Screen", "diffuseMap"); },
         "RemoveTarget: no target"},
    };
    for (const Case& c : cases) {
        // Without this a message from an earlier case could satisfy the next one, as two of them
        // expect the same text.
        log.lines.clear();
        EXPECT_FALSE(c.call(*m_controller)) << c.label;
        EXPECT_TRUE(Logged(log, c.logged)) << c.label << ": " << (log.lines.empty() ? "" : log.lines[0]);
    }
    // Refused calls must use up neither a target nor a texture place.
    EXPECT_EQ(m_controller->GetTargetCount(), 0);
    EXPECT_EQ(m_controller->GetLoader().GetUsedCount(), 0u);

    // With "Dark" loaded, SetTexture can no longer fail for want of a texture, so the refusal
    // below has to come from the missing target.
    ASSERT_TRUE(m_controller->LoadTexture("Dark"));
    log.lines.clear();
    EXPECT_FALSE(m_controller->SetTexture("Plain", "diffuseMap", "Dark"));
    EXPECT_TRUE(Logged(log, "SetTexture: no target"));
    EXPECT_EQ(Bound(), m_original);

    // The limit counts entries, not different pairs: the same pair fills all 32 places and the
    // 33rd is refused.
    for (int i = 0; i < CControllerTexture::kMaxTargets; ++i)
        ASSERT_TRUE(m_controller->AddTarget("Screen", "diffuseMap")) << i;
    log.lines.clear();
    EXPECT_FALSE(m_controller->AddTarget("Screen", "diffuseMap"));
    EXPECT_TRUE(Logged(log, "32 targets are held"));
}

TEST_F(CControllerTextureTest, LongNamesAreCutAsTheyAreKept)
{
    // A node named with 130 characters is looked for, and kept, by its first 127.
    const std::string longName(130, 'S');
    // The node carries exactly 127 characters, so a search for the 130-character name finds it
    // only if the controller cuts the name first.
    PRenderNode* node = createChild<PRenderNode>(m_scene.m_scene.GetRoot(), "long");
    ASSERT_TRUE(node && SetColladaNodeName(node, longName.substr(0, 127).c_str()));
    RecordingLog log;
    // The refusal has to be about the shader. "no render node" would mean that the cut name had
    // not matched.
    EXPECT_FALSE(m_controller->AddTarget(longName.c_str(), "diffuseMap")) << "it draws with no shader";
    EXPECT_TRUE(Logged(log, "cut to 127"));
    EXPECT_TRUE(Logged(log, "draws with no shader"));
    // The parameter name has 10 + 60 = 70 characters and is cut to 63. What is left is still not
    // "diffuseMap", so the target is refused.
    EXPECT_FALSE(m_controller->AddTarget("Screen", ("diffuseMap" + std::string(60, 'x')).c_str()));
    EXPECT_TRUE(Logged(log, "cut to 63"));
}

} // namespace

} // namespace ccontrollertexturetest
