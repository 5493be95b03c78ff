// Scenes written by the engine's writer into a data root and loaded by kind:
// their folders, the "LDItem" items (plain and animated, a node without a
// row skipped), the entity table's used slots, the character lights, the
// "GSI" fog objects, the render targets and their pass, world matrices
// against the mini-game scenes' picking meshes and trees, and the scene of
// an item among the contexts.
#include "game/scene/scene/CScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextRole.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/FuzzDamage.h"

// Declared here at global scope because the tests sit in a namespace, where the declaration would
// name another function. Its input is one block: the text of an item table, a zero byte, then the
// bytes of a scene database.
int SceneLoadFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace cscenewrittentest {

namespace {

using namespace Zaviz;
using qorvtest::TemplateScene;
using qorvtest::TemplateValue;

// Gives a node its two names. Templates point at the object name ("LampNode"), while items, lights
// and fog are looked up by the collada name ("Lamp"). A failure is recorded without stopping, so
// the result can be null.
PNode* NamedNode(TemplateScene& scene, const char* object, const char* collada, PNode* parent = nullptr)
{
    PNode* node = scene.AddNode(object, parent);
    EXPECT_TRUE(node && SetColladaNodeName(node, collada)) << collada;
    return node;
}

// A triangle's source with a float3 "Vertex" stream and 16-bit indices.
PRenderDataSource* TriangleSource(PDatabase* database, const char* name)
{
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()}};
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, name, 3, 3, PRenderIndexSource::kFormatUShort,
                                      PPrimitiveType::kTriangles, 1, streams, nullptr);
    EXPECT_NE(source, nullptr);
    if (!source)
        return nullptr;
    // Nine floats are three corners of 12 bytes each, copied in one go; this needs the stream to
    // be packed, with nothing between the vertices. The corners (0,0,0), (1,0,0) and (0,1,0) span
    // a real area.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    auto* indices = static_cast<uint16_t*>(source->getIndexSource()->getIndices());
    for (uint16_t i = 0; i < 3; ++i)
        indices[i] = i;
    return source;
}

// Hangs a new node under the parent, with one stream instance that draws the source. Passing the
// same source twice gives two nodes that share it, which the mesh counts rely on.
PRenderNode* RenderNodeOn(PNode* parent, const char* name, PRenderDataSource* source)
{
    PRenderNode* node = createChild<PRenderNode>(parent, name);
    auto* instance = createAndAddObject<PRenderStreamInstance>(parent->getDatabase(),
                                                               (std::string(name) + "Inst").c_str());
    EXPECT_TRUE(node && instance && instance->setSourceCount(1) == P_OK &&
                instance->setSource(0, source, nullptr) == P_OK && node->addRenderInstance(instance) == P_OK);
    return node;
}

// "Hall": items Lamp (plain), Box (animated), Ghost (no row); the fog
// of "FogNode"; Anna's two lights (the second through a child), Bert's
// first only; the render target "Mirror" with its depth texture and
// camera, and a template naming no texture; two render nodes on one
// source and one on another.
std::string WriteHall()
{
    TemplateScene scene("HallScene");
    PDatabase* database = scene.GetDatabase();
    NamedNode(scene, "LampNode", "Lamp");
    PNode* box = NamedNode(scene, "BoxNode", "Box");
    // A set without clips is enough: attached to the node as user data, along with the
    // "Animation_Root" template, it makes the loader produce the animated object "Box".
    auto* set = createAndAddObject<PAnimationSet>(database, "BoxSet");
    EXPECT_NE(set, nullptr);
    set->rebuild();
    box->addUserData(set, nullptr);
    scene.AddTemplate("Animation_Root", "BoxNode", {});
    NamedNode(scene, "GhostNode", "Ghost");
    for (const char* item : {"LampNode", "BoxNode", "GhostNode", "nowhere"})
        scene.AddTemplate("LDItem", item, {});

    NamedNode(scene, "FogNode", "GSI");
    // Each name is the node's object name, an underscore and the suffix, such as "FogNode_bFog";
    // the node itself is found by its collada name "GSI". The test finds the first at index 0 and
    // the last at index 3.
    for (const char* suffix : {"bFog", "fFogStart", "fFogEnd", "colFogColor"})
        createAndAddObject<PShaderParameterObject>(database, (std::string("FogNode_") + suffix).c_str());

    auto* light = createChild<PLightNode>(scene.GetRoot(), "AnnaLight1");
    SetColladaNodeName(light, "Anna_Omni01");
    PNode* holder = NamedNode(scene, "AnnaLight2Holder", "Anna_Omni02");
    createChild<PLightNode>(holder, "AnnaLight2");
    auto* bert = createChild<PLightNode>(scene.GetRoot(), "BertLight1");
    SetColladaNodeName(bert, "Bert_Omni01");
    // Carries the name of Bert's second light without being a light or having one below it, so
    // that entry must stay null.
    NamedNode(scene, "BertNoLight", "Bert_Omni02");

    auto* mirror = createAndAddObject<PTexture>(database, "Mirror");
    auto* depth = createAndAddObject<PTexture>(database, "MirrorDepth");
    EXPECT_EQ(Extra::setupRenderTargetTexture(mirror, 64, 32, PTexelFormat::kU565, 1), P_OK);
    EXPECT_EQ(Extra::setupRenderTargetTexture(depth, 64, 32, PTexelFormat::kU565, 1), P_OK);
    PCameraNode* camera = Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5);
    // The target gets its depth texture and its camera through the texture's user data; the render
    // pass later sets "MirrorDepth" from here.
    mirror->addUserData(depth, nullptr);
    mirror->addUserData(camera, nullptr);
    scene.AddTemplate("RTTexture", "MirrorNode", {TemplateValue::T("TextureName", "Mirror")});
    scene.AddTemplate("RTTexture", "MirrorNode", {TemplateValue::T("TextureName", "NoSuchTexture")});

    PRenderDataSource* shared = TriangleSource(database, "SharedSource");
    RenderNodeOn(scene.GetRoot(), "ShapeA", shared);
    RenderNodeOn(scene.GetRoot(), "ShapeB", shared);
    RenderNodeOn(scene.GetRoot(), "ShapeC", TriangleSource(database, "OwnSource"));
    return scene.Save();
}

// The geometry utilities (the picking mesh's class) start with the engine,
// as in the running program.
struct GeometryHooks {
    GeometryHooks() { EXPECT_EQ(PGeometryEngine::addHooks(), P_OK); }
};

// Bases are constructed in the order listed, so GeometryHooks stays first: its hooks have to be
// added before CharacterFixture starts the engine.
class CSceneWrittenTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    // Sets up the item table, writes the scene files and then loads the character table.
    // m_itemTable is declared further down but has its initializer, so it is already filled when
    // this body runs.
    CSceneWrittenTest()
    {
        m_items = KdCreateSingleton<CItemManager>();
        CreateSceneItemPools();
        const int32_t group = m_items->CreateGroup("ItemGame");
        KdDictionary* table = KdDictionaryManager::GetInstance()->Add(
            KdDictionary::CopyOf(m_itemTable.data(), uint32_t(m_itemTable.size()), "ItemGameTest"));
        EXPECT_TRUE(m_items->AddTable(group, table));
        m_items->ResetGroupState(group);
        // Written first: a written scene's end releases every database that
        // nobody holds, the tables' among them.
        const std::string hall = WriteHall();
        for (const char* folder : {"World", "MiniGame", "UI"})
            m_root.WriteFile(std::string(folder) + "/Hall/Hall.ZAVZ", hall);
        // Mini and Loose hold the same bytes as Hall and differ in name only, so a lookup that
        // tells them apart goes by the scene's name, not by its contents.
        m_root.WriteFile("MiniGame/Mini/Mini.ZAVZ", hall);
        m_root.WriteFile("World/Loose/Loose.ZAVZ", hall);
        // The row order gives the character indexes: Anna 0, Bert 1, Cleo 2. The hall has no light
        // for Cleo.
        LoadTables(chartest::CharacterTable({{"Anna", "Stand", "Idle", "Idle(S)", "0"},
                                             {"Bert", "Stand", "Idle", "Idle(S)", "0"},
                                             {"Cleo", "Stand", "Idle", "Idle(S)", "0"}}));
    }
    ~CSceneWrittenTest() override
    {
        DestroySceneItemPools();
        KdDestroySingleton<CItemManager>();
    }

    int32_t CountOf(const CScene& scene, int32_t kind) const
    {
        int32_t count = 0;
        // Walks the used slots, not GetEntityCount() entries, since a slot in between can be empty
        // after a removal.
        for (int32_t i = 0; i < scene.GetUsedSlots(); ++i) {
            if (scene.GetEntity(i) && scene.GetEntity(i)->GetKind() == kind)
                ++count;
        }
        return count;
    }
    // The distinct picking meshes of the three shape nodes.
    static uint32_t CountMeshes(PDatabase* database)
    {
        // Compares by address, so a mesh shared by two nodes counts once, and a node without a
        // mesh adds nothing: 2 for a mini-game hall, 0 for a world one.
        std::vector<PObject*> meshes;
        for (const char* name : {"ShapeA", "ShapeB", "ShapeC"}) {
            PObject* node = database->findObject(name);
            PObject* mesh = node ? node->findUserDataOfType(PMesh::classDescriptor()) : nullptr;
            if (mesh && std::find(meshes.begin(), meshes.end(), mesh) == meshes.end())
                meshes.push_back(mesh);
        }
        return uint32_t(meshes.size());
    }
    // The second column names the item's scene, "Hall" for the lamp and the box and "mgiMini" for
    // the dial. Ghost has no row, which is what makes the loader skip its template.
    std::string m_itemTable = itemtest::ItemTable({{"Lamp", "Hall", "Look", "1", "1"},
                                                   {"Box", "Hall", "Use", "1", "1", "", "Closed(S),Open(S)"},
                                                   {"Dial", "mgiMini", "Look", "1", "1"}});
    ItemReference Item(const char* name)
    {
        ItemReference item;
        EXPECT_TRUE(m_items->FindItem(name, &item)) << name;
        return item;
    }

    CItemManager* m_items = nullptr;
};

} // namespace

TEST_F(CSceneWrittenTest, EachKindLoadsFromItsFolderWithItsItemsFogLightsAndRenderTargets)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(CScene::kKindWorld, "Hall", nullptr, nullptr));
    EXPECT_STREQ(scene.GetFolder(), "World/Hall");
    EXPECT_EQ(scene.GetUserInterface(), nullptr);
    // Lamp and Box; Ghost has no row and "nowhere" is no node.
    EXPECT_EQ(scene.GetEntityCount(), 2);
    EXPECT_EQ(CountOf(scene, CSceneEntity::kKindItem), 1);
    EXPECT_EQ(CountOf(scene, CSceneEntity::kKindItemAnimStates), 1) << "column 6 lists the box's states";
    EXPECT_TRUE(Logged("the item \"Ghost\" is in no item table; skipped"));
    ItemReference lamp;
    ASSERT_TRUE(m_items->FindItem("Lamp", &lamp));
    ASSERT_NE(scene.FindSceneItem(lamp), nullptr);
    EXPECT_EQ(scene.FindSceneItem(lamp)->GetNode(), scene.FindNode("Lamp"));
    EXPECT_EQ(scene.FindEntityByNode(scene.FindNode("Lamp")), 0);

    // The fog of "FogNode" through "GSI", all four objects.
    PShaderParameterObject* fog[ICharacterScene::kFogObjectCount] = {};
    ASSERT_TRUE(scene.GetFogObjects(fog));
    EXPECT_STREQ(fog[0]->getName(), "FogNode_bFog");
    EXPECT_STREQ(fog[3]->getName(), "FogNode_colFogColor");

    // Anna's lights (the second through its holder's child), Bert's first.
    const OmniLightPair anna = scene.GetCharacterLightsByName("Anna");
    ASSERT_NE(anna.light0, nullptr);
    EXPECT_STREQ(anna.light0->getName(), "AnnaLight1");
    ASSERT_NE(anna.light1, nullptr);
    EXPECT_STREQ(anna.light1->getName(), "AnnaLight2");
    const OmniLightPair bert = scene.GetCharacterLights(1);
    EXPECT_NE(bert.light0, nullptr);
    EXPECT_EQ(bert.light1, nullptr) << "a node that is no light, without a light child";
    // Three ways to have no lights: Cleo, index 2, who has none in the hall; a name in no row; and
    // index 16, past the table. Each gives a pair of null pointers.
    for (const OmniLightPair& none : {scene.GetCharacterLights(2), scene.GetCharacterLightsByName("Nobody"),
                                      scene.GetCharacterLights(16)}) {
        EXPECT_EQ(none.light0, nullptr);
        EXPECT_EQ(none.light1, nullptr);
    }

    // One render target; the template naming no texture is skipped.
    ASSERT_EQ(scene.GetRenderTargetCount(), 1);
    EXPECT_STREQ(scene.GetRenderTarget(0)->getName(), "Mirror");
    EXPECT_TRUE(Logged("an \"RTTexture\" names no texture (\"NoSuchTexture\")"));

    // World matrices only: no picking data.
    EXPECT_EQ(CountMeshes(scene.GetDatabase()), 0u);
    // Loaded, possibly on a loading thread, the scene is not the characters'
    // yet: binding it to its script machine, on the main thread, makes it so.
    EXPECT_NE(ICharacterScene::GetCurrent(), &scene);
    // A null script object will do, since the call itself makes the scene current.
    scene.SetScriptObject(nullptr);
    EXPECT_EQ(ICharacterScene::GetCurrent(), &scene);
    scene.Unload();
    EXPECT_EQ(ICharacterScene::GetCurrent(), nullptr);
    EXPECT_EQ(scene.GetEntityCount(), 0);
    EXPECT_STREQ(scene.GetFolder(), "");
    EXPECT_EQ(GetFirstSceneItem(), nullptr) << "the items went back to their pools";
    EXPECT_EQ(GetFirstSceneItemAnimState(), nullptr);
}

TEST_F(CSceneWrittenTest, AMiniGameSceneBuildsOneMeshAndTreePerSourceAndAUserInterfaceSceneNoLights)
{
    {
        // The scope destroys this scene before the same database is loaded as a screen, so the
        // zero mesh count further down is the screen's own.
        CScene scene;
        ASSERT_TRUE(scene.Load(CScene::kKindMiniGame, "Hall", nullptr, nullptr));
        EXPECT_STREQ(scene.GetFolder(), "MiniGame/Hall");
        PDatabase* database = scene.GetDatabase();
        EXPECT_EQ(CountMeshes(database), 2u) << "two sources, three nodes";
        auto meshOf = [&](const char* name) {
            PObject* node = database->findObject(name);
            return node ? node->findUserDataOfType(PMesh::classDescriptor()) : nullptr;
        };
        ASSERT_NE(meshOf("ShapeA"), nullptr);
        EXPECT_EQ(meshOf("ShapeA"), meshOf("ShapeB")) << "nodes on one source share its mesh";
        EXPECT_NE(meshOf("ShapeC"), meshOf("ShapeA"));
        // The tree is not on the node: it hangs as user data on the mesh, which in turn is user
        // data of the node.
        EXPECT_NE(meshOf("ShapeA")->findUserDataOfType(PABTriangleTree::classDescriptor()), nullptr);
    }
    // The same database as a user-interface scene keeps no lights.
    CScene screen;
    ASSERT_TRUE(screen.Load(CScene::kKindUserInterface, "Hall", nullptr, nullptr));
    EXPECT_NE(screen.GetUserInterface(), nullptr);
    EXPECT_EQ(screen.GetCharacterLightsByName("Anna").light0, nullptr);
    EXPECT_EQ(CountMeshes(screen.GetDatabase()), 0u);
    EXPECT_EQ(ICharacterScene::GetCurrent(), nullptr) << "characters are never attached to a screen";
}

TEST_F(CSceneWrittenTest, TheEntityTableTrimsItsUsedSlotsAndFillsTheFirstHole)
{
    struct Entity : CSceneItemListElement {};
    std::vector<Entity> entities(6);
    CScene scene;
    for (Entity& entity : entities)
        scene.AddEntity(&entity);
    scene.AddEntity(&entities[0]);
    EXPECT_EQ(scene.GetUsedSlots(), 6);
    EXPECT_EQ(scene.GetEntityCount(), 6) << "an entity already in the table is not added twice";
    // Slots 1 and 4 become holes, but slot 5 is still taken, so the used length stays 6. Removing
    // entity 5 then trims slots 5 and 4 together and leaves 4; the hole at slot 1 is not at the
    // end and stays.
    scene.RemoveEntity(&entities[1]);
    scene.RemoveEntity(&entities[4]);
    EXPECT_EQ(scene.GetUsedSlots(), 6);
    scene.RemoveEntity(&entities[5]);
    EXPECT_EQ(scene.GetUsedSlots(), 4) << "trailing holes are trimmed";
    EXPECT_EQ(scene.GetEntity(4), nullptr);
    Entity late;
    scene.AddEntity(&late);
    EXPECT_EQ(scene.GetEntity(1), &late) << "the first hole";
    EXPECT_EQ(scene.GetEntityCount(), 4);
    // Slots 3 and 2 are trimmed while late still holds slot 1, so the used length is 2 until it
    // goes; its removal takes slot 1 and the hole at slot 0 with it.
    for (int32_t i : {0, 2, 3})
        scene.RemoveEntity(&entities[size_t(i)]);
    scene.RemoveEntity(&late);
    EXPECT_EQ(scene.GetUsedSlots(), 0);
    EXPECT_EQ(scene.GetEntityCount(), 0);

    // 512 at most.
    std::vector<Entity> many(CScene::kMaxEntities + 1);
    // There is one entity more than the table holds, so the last AddEntity is the refused one.
    for (Entity& entity : many)
        scene.AddEntity(&entity);
    EXPECT_EQ(scene.GetEntityCount(), CScene::kMaxEntities);
    EXPECT_TRUE(Logged("the table holds 512 entities; refused"));
    // many is declared after the scene and so is destroyed before it; the table must let go of its
    // pointers first. The loop also removes the refused entity, which was never in the table, and
    // that changes nothing.
    for (Entity& entity : many)
        scene.RemoveEntity(&entity);
    EXPECT_EQ(scene.GetUsedSlots(), 0);
}

TEST_F(CSceneWrittenTest, StartEntitiesPairsTheEntitiesObjectsFirstThenTheDatabasesOthers)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(CScene::kKindWorld, "Hall", nullptr, nullptr));
    KdAnimatedObject* boxObject = scene.FindAnimatedObject("Box");
    ASSERT_NE(boxObject, nullptr);
    scene.StartEntities();
    ASSERT_EQ(scene.GetAnimatedObjectListCount(), scene.GetAnimatedObject()->GetAnimatedObjectCount());
    // The box is the only entity with an animated object, so it fills pair 0, and the pairs from 1
    // on are objects of the database without an entity.
    EXPECT_EQ(scene.GetAnimatedPair(0).object, boxObject);
    ASSERT_NE(scene.GetAnimatedPair(0).entity, nullptr);
    EXPECT_EQ(scene.GetAnimatedPair(0).entity->GetKind(), CSceneEntity::kKindItemAnimStates);
    for (uint32_t i = 1; i < scene.GetAnimatedObjectListCount(); ++i)
        EXPECT_EQ(scene.GetAnimatedPair(i).entity, nullptr);
    // Updated without a context: every entity is updated.
    scene.Update();
    for (int32_t i = 0; i < scene.GetUsedSlots(); ++i)
        EXPECT_TRUE(scene.GetEntity(i)->GetUpdateFlag());
    EXPECT_TRUE(scene.IsIdle());
}

TEST_F(CSceneWrittenTest, ARenderTargetIsDrawnInItsOwnPassWithItsCameraAndNoGlow)
{
    PRecordingRenderInterface device(1280, 720);
    // The scene reaches the recording device through the UI manager, so the manager exists before
    // the scene and, by the inner scope, is destroyed after it.
    KdUIManager* ui = KdCreateSingleton<KdUIManager>();
    ui->Init(&device, false);
    {
        CScene scene;
        ASSERT_TRUE(scene.Load(CScene::kKindWorld, "Hall", nullptr, nullptr));
        // Remembered because the pass puts the target's camera in its place for a while; the last
        // check wants this one back.
        PCameraNode* camera = scene.GetAnimatedObject()->GetCamera();
        device.ClearCalls();
        scene.Update();
        const std::vector<std::string>& calls = device.GetCalls();
        // Gives the index of the first recorded call with the prefix, or -1 for none, so the
        // results show order as well as presence.
        auto at = [&](const std::string& prefix) {
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].rfind(prefix, 0) == 0)
                    return int(i);
            }
            return -1;
        };
        const int begin = at("beginRenderPass Scene::UpdateRenderTarget 2");
        const int end = at("endRenderPass Scene::UpdateRenderTarget 2");
        ASSERT_GE(begin, 0) << ::testing::PrintToString(calls);
        EXPECT_GT(end, begin);
        EXPECT_GE(at("setColorTarget 0 Mirror"), 0);
        EXPECT_GE(at("setDepthTarget MirrorDepth"), 0);
        EXPECT_EQ(at("beginRenderPass Capture"), -1) << "no glow while rendering into a texture";
        EXPECT_TRUE(scene.IsPostRenderAllowed()) << "allowed again after the pass";
        EXPECT_EQ(scene.GetAnimatedObject()->GetCamera(), camera) << "the scene's camera is back";
    }
    KdDestroySingleton<KdUIManager>();
}

// Runs without a fixture, so it starts the engine itself and takes it down at the end. The
// undamaged input has to load first; otherwise surviving the damaged ones would say little.
TEST(SceneLoadDamage, DamagedScenesAndTablesLoadAsEveryKindSafely)
{
    // The written hall and its table, whole, cut and with bytes inverted.
    ASSERT_EQ(PGeometryEngine::addHooks(), P_OK);
    ASSERT_TRUE(animtest::startMediaEngine());
    const std::string hall = WriteHall();
    const std::string table = itemtest::ItemTable({{"Lamp", "Hall", "Look", "1", "1"},
                                                   {"Box", "Hall", "Use", "1", "1", "", "Closed(S),Open(S)"},
                                                   {"Ghost", "mgiHall", "Look", "0", "1", "", "Gone"}});
    // The zero is added as a character: a "\0" literal would end at once and add nothing. It marks
    // where the table ends and the database begins.
    const std::string input = table + '\0' + hall;
    EXPECT_EQ(SceneLoadFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
    // The last argument grows with the input, 201 for 8000 bytes, and the added 1 keeps it above
    // zero for inputs shorter than 40 bytes.
    qorvtest::expectDamageSurvived(input, &SceneLoadFuzzOne, input.size() / 40 + 1);
    // The holds are released first, as a held database does not count as unreferenced. The loop
    // then destroys them one at a time until none is left to find, and terminate comes last.
    PDatabase::releaseAllApplicationHolds();
    while (PDatabase::destroyOneUnreferenced()) {
    }
    PUserAttributeSemantic::releaseAll();
    terminate();
}

TEST_F(CSceneWrittenTest, TheScenesOfItemsAndTheCurrentSceneAreFoundAmongTheContextsThatShowScenes)
{
    // Two contexts that show scenes and one that does not, stacked.
    struct SceneContext : CContext {
        // Accepts one kind more than the base class and leaves the rest to it; this answer is what
        // makes a context count as showing scenes.
        bool AcceptsRequest(int32_t kind) const override
        {
            return kind == ContextRequestKind_SceneInteraction || CContext::AcceptsRequest(kind);
        }
    };
    SceneContext world, game;
    CContext other;
    CContextManager* manager = KdCreateSingleton<CContextManager>();
    {
        // The stack ends up as world, game, other from bottom to top. The casts give the braced
        // list a single type, since &world and &game are pointers to SceneContext.
        for (CContext* context : {static_cast<CContext*>(&world), static_cast<CContext*>(&game), &other}) {
            ASSERT_GE(manager->AddChild(context), 0);
            manager->PushTop(context->GetChildIndex(), false);
        }
        CScene hall, mini, loose;
        ASSERT_TRUE(hall.Load(CScene::kKindWorld, "Hall", &world, nullptr));
        ASSERT_TRUE(mini.Load(CScene::kKindMiniGame, "Mini", &game, nullptr));
        ASSERT_TRUE(loose.Load(CScene::kKindWorld, "Loose", &other, nullptr));
        // other is on top with a loaded scene of its own, but it does not accept the request, so
        // the search goes on to game.
        EXPECT_EQ(CScene::GetCurrentScene(), &mini) << "the topmost context that shows scenes";
        EXPECT_EQ(CScene::FindSceneOfItem(Item("Lamp")), &hall) << "from the bottom of the stack";
        EXPECT_EQ(CScene::FindSceneOfItem(Item("Dial")), &mini) << "\"mgiMini\" names \"Mini\"";
        ItemReference none;
        EXPECT_EQ(CScene::FindSceneOfItem(none), nullptr);
        hall.Unload();
        EXPECT_EQ(CScene::FindSceneOfItem(Item("Lamp")), nullptr) << "the loose scene's context shows none";
        mini.Unload();
        EXPECT_EQ(CScene::GetCurrentScene(), nullptr) << "a context that does not show scenes is passed over";
    }
    // The manager goes first: its children forget it.
    KdDestroySingleton<CContextManager>();
}

TEST_F(CSceneWrittenTest, TheControllersSeeTheScenesGridsResourceKindAndOwner)
{
    CContext owner;
    owner.SetName("MiniGameInteraction");
    for (const int32_t kind : {CScene::kKindMiniGame, CScene::kKindUserInterface}) {
        CScene scene;
        // Taken before the load and used through the whole pass: the view reads the scene's
        // present state, so it answers null and empty first and the loaded values later.
        IControllerScene* view = scene.GetControllerScene();
        EXPECT_EQ(view->GetResource(), nullptr) << "nothing loaded yet";
        EXPECT_STREQ(view->GetOwnerName(), "");
        ASSERT_TRUE(scene.Load(kind, "Hall", &owner, nullptr)) << kind;
        // The focus finds its grids in the scene's own container.
        EXPECT_EQ(view->GetGridContainer(), &scene.GetGridContainer());
        EXPECT_EQ(view->GetResource(), scene.GetAnimatedObject());
        EXPECT_NE(view->GetResource(), nullptr);
        EXPECT_EQ(view->IsMenuScene(), kind == CScene::kKindUserInterface);
        EXPECT_STREQ(view->GetOwnerName(), "MiniGameInteraction");
        scene.Unload();
    }
}

} // namespace cscenewrittentest
