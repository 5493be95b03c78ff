// The dialogue stage's test world: the characters' world (engine, loader,
// character and dialogue managers) with the recording render interface as
// the loader's, the render-target table, the back plane's two shader groups,
// the component manager's pools, a written stage scene
// "World/StageComponentScene/StageComponentScene.ZAVZ" with the cameras
// "Hall_Cam_Close" and "Hall_Cam_Wide" and the spawn points of Anna and
// Kelm, the two characters' folders and the dialogue tables, and a fake
// player that hands the stage its steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServicesZaviz.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdShaderManager.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CIStageComponentBack.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/stage/IStageDialogSource.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/scene/CharacterFixture.h"

namespace stagetest {

using chartest::CharacterTable;
using qorvtest::TableText;

// The data type of texture parameters.
constexpr uint32_t kTextureType = 37;

// A dialogue kind: its steps speak a block; Query(0) says it is a dialogue.
class DialogKind : public CComponent {
public:
    // The step takes a dialogue block as input and gives a result, which is why Step can call
    // SetBlock on its input parameter. A step made here has to go back through DestroyStep of the
    // same component.
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    bool Query(int32_t kind) const override { return kind == 0; }
    int32_t GetType() const override { return 0; }
    // Does nothing, so a test moves from one dialogue to the next only by calling SetStep itself.
    void Advance() override {}
};

// The mini-game player as the stage reads it.
class FakePlayer : public IStageDialogSource {
public:
    CStepComponentGroup* GetStepGroup() const override { return group; }
    CStepComponent* GetOwnStep(int32_t index) const override
    {
        // An index out of range gives null just like an own step that was never set, so the stage
        // sees the same answer for both.
        return index >= 0 && index < kOwnStepCount ? own[index] : nullptr;
    }
    CStepComponent* GetShownStep() const override { return shown; }
    CStepComponent* GetFirstDialogStep() const override { return first; }
    // The pointer belongs to the string below and is good only until a test assigns another
    // interlocutor.
    const char* GetCurrentInterlocutor() const override { return interlocutor.c_str(); }
    bool IsRunning() const override { return running; }

    // Tests set these fields directly. The steps are borrowed: the fixture's m_steps owns them and
    // frees them at the end, so the player never deletes one.
    CStepComponentGroup* group = nullptr;
    CStepComponent* own[kOwnStepCount] = {};
    CStepComponent* shown = nullptr;
    CStepComponent* first = nullptr;
    std::string interlocutor;
    bool running = true;
};

// A node with an artist's name below the scene's root.
inline Zaviz::PNode* NamedNode(qorvtest::TemplateScene& scene, const char* object, const char* collada)
{
    // The node carries two names: the object name in the scene's database and the artist's name,
    // which is the one the stage looks for, such as "Hall_Spawn_Anna".
    Zaviz::PNode* node = scene.AddNode(object);
    EXPECT_TRUE(node && SetColladaNodeName(node, collada)) << collada;
    return node;
}

// AddNode makes plain nodes, so a camera is created directly as a child of the root. A failed
// check is only reported, and the caller gets the pointer either way.
inline Zaviz::PCameraNode* NamedCamera(qorvtest::TemplateScene& scene, const char* object,
                                       const char* collada)
{
    auto* camera = Zaviz::createChild<Zaviz::PCameraNode>(scene.GetRoot(), object);
    EXPECT_TRUE(camera && SetColladaNodeName(camera, collada)) << collada;
    return camera;
}

// A scene whose cameras bear the names, in that order.
inline std::string CameraScene(const char* name, const std::vector<std::string>& cameras)
{
    // The object names "Camera0", "Camera1" and so on only keep the nodes distinct; the given
    // names are set as artist's names. The result is the saved scene, ready for WriteFile.
    qorvtest::TemplateScene scene(name);
    for (size_t i = 0; i < cameras.size(); ++i)
        NamedCamera(scene, ("Camera" + std::to_string(i)).c_str(), cameras[i].c_str());
    return scene.Save();
}

// Builds the whole world in the constructor, files first and managers after, and takes it down in
// the destructor. A test calls MakeStage, sets the steps in m_player and then wraps each use in
// BeginUse and EndUse.
class StageFixture : public chartest::CharacterFixture {
protected:
    // Chosen above the 64 clips a character may gather, so that some are refused; in blocks of 32
    // lines it makes blocks of 32, 32 and 6.
    static constexpr int kMoodCount = 70;

    // With many moods, Mona has a talk clip for each of 70 moods.
    explicit StageFixture(bool manyMoods = false)
    {
        // Written first: a written scene's end releases every database
        // nobody holds.
        WriteStageScene();
        // The shader files have to exist before LoadShaders reads the "Stage" folder further down.
        WriteShaders();
        // Two world scenes under the dialogue: a hall whose views of the
        // stage are the first and third cameras, and a crowd of eight views.
        m_root.WriteFile("World/Hall/Hall.ZAVZ",
                         CameraScene("HallWorld", {"Hall_Back_Close", "Other_View", "Hall_Back_AnnaClose"}));
        std::vector<std::string> views;
        for (int i = 0; i < 8; ++i)
            views.push_back("Hall_Back_View" + std::to_string(i));
        m_root.WriteFile("World/Crowd/Crowd.ZAVZ", CameraScene("CrowdWorld", views));
        m_root.WriteFile("MiniGame/Dial/Dial.ZAVZ", CameraScene("DialGame", {"DialCamera"}));
        // The file generator's picture of the close view and the default one.
        WritePicture("Hall_Back_Close");
        WritePicture("Default_Back");
        // Anna has her calm talk clip only as the variants "-1" and "-2" and no listening clip but
        // the neutral one. "Dia_TalkSad" serves the fallback line in her own table, and the next
        // list holds the facial clip of the line "Demo_Talk_0_01".
        WriteCharacter(
            {"Anna",
             {"Stand_Idle", "Dia_TalkCalm-1", "Dia_TalkCalm-2", "Dia_ListenNeutral", "Dia_TalkSad"},
             {"Demo_Talk_0_01"},
             {}});
        // Kelm has the calm talk clip without variants. "Dia_TalkOdd" is there so that a test can
        // show it is not gathered from the informer's line.
        WriteCharacter({"Kelm", {"Stand_Idle", "Dia_TalkCalm", "Dia_ListenNeutral", "Dia_TalkOdd"}, {}, {}});
        std::vector<std::vector<std::string>> moodLines;
        if (manyMoods) {
            // Starts with the two clips that are not for talking; the loop adds "Dia_TalkM0" to
            // "Dia_TalkM69" before the character is written.
            qorvtest::CharacterRecipe mona{"Mona", {"Stand_Idle", "Dia_ListenNeutral"}, {}, {}};
            for (int mood = 0; mood < kMoodCount; ++mood) {
                const std::string name = "M" + std::to_string(mood);
                mona.bodyStates.push_back("Dia_Talk" + name);
                char uid[32];
                // Blocks of 32 lines, the most a block keeps.
                std::snprintf(uid, sizeof uid, "Mona_Moods_%d_%02d", mood / 32, mood);
                // The cells follow the order of the header below. The line number in the UID runs
                // on across the blocks: mood 31 is "Mona_Moods_0_31", mood 32 is "Mona_Moods_1_32"
                // and mood 69 is "Mona_Moods_2_69".
                moodLines.push_back({uid, "...", name, "", "", "Mona"});
            }
            WriteCharacter(mona);
        }
        const char* header[] = {"UID",           "Text",       "TalkerMoodID", "ListenerMoodID",
                                "CameraProfile", "CharacterID"};
        const std::vector<std::string> columns(std::begin(header), std::end(header));
        // The header goes in front in any case, so without the moods the table "Mona" is still
        // written, with the column names as its only row.
        moodLines.insert(moodLines.begin(), columns);
        std::string moods;
        for (const std::vector<std::string>& line : moodLines) {
            // An empty cell keeps its tab, otherwise the character would slide into the wrong
            // column: mood 0 gives the UID, "...", "M0", two empty cells and "Mona".
            for (size_t i = 0; i < line.size(); ++i)
                moods += (i ? "\t" : "") + line[i];
            moods += "\r\n";
        }
        m_root.WriteTable("Dialog", "Mona", moods);
        // "Demo_Talk_0" changes speaker and camera between its two lines, "Demo_Quiet_0" has no
        // camera profile and "Demo_Back_0" returns to "Close". "Demo_Views_0" has eight lines but
        // seven different profiles, since "V1" comes back in the third line.
        m_root.WriteTable("Dialog", "Demo",
                          TableText({columns,
                                     {"Demo_Talk_0_01", "Hello.", "Calm", "Wary", "Close", "Anna"},
                                     {"Demo_Talk_0_02", "Yes?", "Calm", "", "Wide", "Kelm"},
                                     {"Demo_Quiet_0_01", "...", "Calm", "", "", "Anna"},
                                     {"Demo_Back_0_01", "Again.", "Calm", "", "Close", "Anna"},
                                     {"Demo_Views_0_01", "A.", "Calm", "", "V1", "Anna"},
                                     {"Demo_Views_0_02", "B.", "Calm", "", "V2", "Anna"},
                                     {"Demo_Views_0_03", "C.", "Calm", "", "V1", "Anna"},
                                     {"Demo_Views_0_04", "D.", "Calm", "", "V3", "Anna"},
                                     {"Demo_Views_0_05", "E.", "Calm", "", "V4", "Anna"},
                                     {"Demo_Views_0_06", "F.", "Calm", "", "V5", "Anna"},
                                     {"Demo_Views_0_07", "G.", "Calm", "", "V6", "Anna"},
                                     {"Demo_Views_0_08", "H.", "Calm", "", "V7", "Anna"}}));
        // The dialogue is named after the interlocutor. Its mood "Sad" occurs in no other table
        // here, so the clip "Dia_TalkSad" shows that this line was used.
        m_root.WriteTable(
            "Dialog", "Anna",
            TableText({columns, {"Anna_DialogResult_NoAnswer_01", "No.", "Sad", "", "", "Anna"}}));
        m_root.WriteTable(
            "Dialog", "Informer",
            TableText({columns, {"Informer_DialogResult_NoAnswer_01", "Hm.", "Odd", "", "", "Kelm"}}));
        // Loaded after all the tables are written. In the state lists "Dia_TalkCalm(U,2)" stands
        // for a state with two variants, matching the clips "-1" and "-2" in Anna's folder.
        LoadTables(CharacterTable(
            {{"Anna", "Stand", "Idle",
              "Stand_Idle(S),Dia_TalkCalm(U,2),Dia_ListenNeutral(S),Dia_TalkSad(U),Dia_ListenWary(S)", "1"},
             {"Kelm", "Stand", "Idle", "Stand_Idle(S),Dia_TalkCalm(U),Dia_ListenNeutral(S)", "1"},
             {"Informer", "Stand", "Idle", "Stand_Idle(S)", "0"},
             {"Mona", "Stand", "Idle", "Stand_Idle(S)", "0"}}));

        // From here on the order counts: the loader gets its render interface and the services are
        // installed before the engine is created, and the shader groups are loaded before
        // DefineShaderParameters looks for them.
        m_world.m_loader->SetRenderInterface(&m_device);
        CRenderEngineServices::Install(&m_services);
        m_engine = KdCreateSingleton<CRenderEngine>();
        EXPECT_TRUE(m_engine->Create(1280, 720));
        m_shaders = KdCreateSingleton<KdShaderManager>();
        m_list = m_shaders->LoadShaders("Stage");
        DefineShaderParameters();
        m_manager = KdCreateSingleton<CComponentManager>();
    }
    // Takes things down roughly in reverse. The stage goes first because it borrows the player and
    // works with the managers, then the steps go back to the component that made them. The shader
    // list is unloaded while its manager still exists, and the engine is released before its
    // services are removed.
    ~StageFixture() override
    {
        if (m_stage) {
            m_stage->Unload();
            delete m_stage;
        }
        for (CStepComponent* step : m_steps)
            m_dialog.DestroyStep(step);
        KdDestroySingleton<CComponentManager>();
        if (m_config)
            KdDestroySingleton<CConfigManager>();
        if (m_list)
            m_shaders->UnloadShaders(m_list);
        KdDestroySingleton<KdShaderManager>();
        m_engine->Release();
        KdDestroySingleton<CRenderEngine>();
        CRenderEngineServices::Install(nullptr);
        // The recording device is a member of this class and is destroyed before the base class
        // with its loader, so the loader must let go of it here.
        m_world.m_loader->SetRenderInterface(nullptr);
    }

    void WriteStageScene()
    {
        qorvtest::TemplateScene scene("StageScene");
        NamedCamera(scene, "CamClose", "Hall_Cam_Close");
        NamedCamera(scene, "CamWide", "Hall_Cam_Wide");
        // This camera gets no rig, unlike the two above, so a test can switch from a moving view
        // to a still one.
        NamedCamera(scene, "CamAnna", "Hall_Cam_AnnaClose");
        // The close and wide views move: a rig of each camera's name.
        for (const char* view : {"Close", "Wide"}) {
            const std::string rig = std::string("Rig") + view;
            // The rig's object is named like the camera, "Hall_Cam_Close" or "Hall_Cam_Wide",
            // because that name is how a camera's rig is found. The template added below refers to
            // the rig by its other name, "RigClose" or "RigWide".
            animtest::Hero hero =
                animtest::makeHero(scene.GetDatabase(), rig, std::string("Hall_Cam_") + view);
            scene.GetRoot()->addChild(hero.root);
            scene.AddTemplate("Animation_Root", rig.c_str(), {});
        }
        // Spawn nodes are named by stage id and character. Only "Hall" has them, so with another
        // id such as "Cellar" the stage finds none.
        NamedNode(scene, "SpawnAnna", "Hall_Spawn_Anna");
        NamedNode(scene, "SpawnKelm", "Hall_Spawn_Kelm");
        m_root.WriteFile(std::string(CStageComponentPlayer::kFolder) + "/" +
                             CStageComponentPlayer::kSceneFile,
                         scene.Save());
    }
    void WritePicture(const char* name)
    {
        qorvtest::TemplateScene picture((std::string(name) + "Picture").c_str());
        // The picture is a scene file with one small texture, 4 by 4 texels, named after the view:
        // "Hall_Back_Close.dds" lies in "Hall_Back_Close.ZAVZ".
        auto* texture = Zaviz::createAndAddObject<Zaviz::PTexture>(picture.GetDatabase(),
                                                                   (std::string(name) + ".dds").c_str());
        EXPECT_TRUE(texture && texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 1) == Zaviz::P_OK);
        m_root.WriteFile(PicturePath(name), picture.Save());
    }
    static std::string PicturePath(const char* name)
    {
        // Pictures lie in the same folder as the stage scene, so a test can use this path to find
        // or replace one.
        return std::string(CStageComponentPlayer::kFolder) + "/" + name + ".ZAVZ";
    }
    void WriteShaders()
    {
        // Each group is written to a file of its own name and without parameters or passes;
        // DefineShaderParameters adds those to the loaded groups.
        for (const char* group : {CIStageComponentBack::kPlaneGroup, CIStageComponentBack::kBlurGroup}) {
            qorvtest::TemplateScene shaders((std::string(group) + "Shaders").c_str());
            EXPECT_NE(Zaviz::createAndAddObject<Zaviz::PShaderGroup>(shaders.GetDatabase(), group), nullptr);
            m_root.WriteFile(std::string("Shader/Stage/") + group + ".ZAVZ", shaders.Save());
        }
    }
    void DefineShaderParameters()
    {
        const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
        if (Zaviz::PShaderGroup* plane = m_shaders->FindShaderGroup(CIStageComponentBack::kPlaneGroup)) {
            // The count is set first, as it makes room for the definitions at index 0 and 1. Each
            // of these calls returns 0 on success.
            EXPECT_EQ(plane->setParameterCount(2), 0);
            EXPECT_EQ(plane->setParameterDefinition(0, "texBase", 3, kTextureType), 0);
            EXPECT_EQ(plane->setParameterDefinition(1, "colEmissive", 0, float4), 0);
            EXPECT_EQ(plane->setPassCount(1), 0);
        } else {
            // A missing group is reported as a failure instead of being used as a null pointer,
            // and the other group is still set up.
            ADD_FAILURE() << "no plane group";
        }
        if (Zaviz::PShaderGroup* blur = m_shaders->FindShaderGroup(CIStageComponentBack::kBlurGroup)) {
            EXPECT_EQ(blur->setParameterCount(2), 0);
            EXPECT_EQ(blur->setParameterDefinition(0, "BlurTexture", 3, kTextureType), 0);
            EXPECT_EQ(blur->setParameterDefinition(1, "TexelSize", 0, float4), 0);
            EXPECT_EQ(blur->setPassCount(1), 0);
        } else {
            ADD_FAILURE() << "no blur group";
        }
    }

    // The configuration "Feature/Config" with the rows "key\tvalue\r\n".
    void WriteConfig(const std::string& rows)
    {
        // The header row is added here, so the caller passes only the rows, each with its own tab
        // and line end. A test may call this again with other rows; the old manager is then
        // replaced.
        m_root.WriteTable("Feature", "Config", "Key\tValue\r\n" + rows);
        // A new manager: the dictionary manager keeps a table it holds.
        if (m_config)
            KdDestroySingleton<CConfigManager>();
        m_config = KdCreateSingleton<CConfigManager>();
        m_config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
    }
    // A step of the dialogue kind speaking the block.
    CStepComponent* Step(const char* block)
    {
        // The step belongs to the fixture, which frees it in the destructor, so a test must not
        // destroy it. The block is the UID without the line number: "Demo_Talk_0" covers
        // "Demo_Talk_0_01" and "Demo_Talk_0_02". The null check is needed because a failed EXPECT
        // does not end the function.
        CStepComponent* step = m_dialog.CreateStep();
        EXPECT_NE(step, nullptr);
        if (!step)
            return nullptr;
        step->SetComponent(&m_dialog);
        step->GetParamIn()->SetBlock(block);
        m_steps.push_back(step);
        return step;
    }
    // The stage loaded with the game area, borrowed by the fake player.
    template <class Stage = CStageComponentPlayer> Stage* MakeStage()
    {
        // Meant for one call per test, since m_stage holds the one stage that the destructor
        // unloads and deletes. The result keeps the derived type, so a MarkingStage can be asked
        // for RenderNow.
        Stage* stage = new Stage();
        m_stage = stage;
        EXPECT_TRUE(stage->Load());
        stage->SetDialogSource(&m_player);
        return stage;
    }
    // One use up to the first line: characters, stage id, load, place, show.
    void BeginUse(const char* mainCharacter, const char* interlocutor)
    {
        // Needs MakeStage first, and m_player.first if a first line is to choose the camera and
        // poses. The characters are named before anything is loaded, the stage id before nodes are
        // looked up by it, and the fallback lines are chosen before the load that gathers their
        // clips.
        m_player.interlocutor = interlocutor;
        m_stage->SetCharacters(mainCharacter, interlocutor);
        m_stage->RequestGoDialog();
        m_stage->SetStageId("Hall");
        m_stage->PrepareBackground();
        m_stage->SelectFallbackLines();
        m_stage->LoadForPlayer();
        m_stage->PlaceCharacters();
        m_stage->Show();
    }
    void EndUse()
    {
        // The stage is hidden before the characters are unloaded or given back, so it is no longer
        // on show when they go.
        m_stage->Hide();
        m_stage->UnloadForPlayer();
        m_stage->ReleaseBackground();
    }
    // A world character: loaded with its clips, shown and started.
    int32_t ShowInWorld(const char* name)
    {
        EXPECT_TRUE(m_characters->LoadCharacter(name, nullptr, true));
        const int32_t index = m_characters->FindCharacter(name);
        CSceneCharacter* character = m_characters->GetCharacter(index);
        // The character is reset, shown, started and updated once, so that it stands in a running
        // state with a stance and pose of its own before a dialogue takes it over. The returned
        // index is what the character manager's calls expect.
        character->ResetStates();
        m_characters->SetEntityShown(index, true);
        character->Start();
        character->Update();
        return index;
    }
    CSceneCharacter* Character(const char* name) const
    {
        return m_characters->GetCharacter(m_characters->FindCharacter(name));
    }
    bool HasClip(const char* name, const char* clip, int32_t part = CSceneCharacter::kPartRoot) const
    {
        // Each link may be missing, so false can mean that the character is not loaded, that it
        // lacks the part or that the clip is not there. The name has to match in full, including a
        // variant's "-1".
        CSceneCharacter* character = Character(name);
        CSceneCharacterAnimState* machine = character ? character->GetPart(part) : nullptr;
        KdAnimatedObject* object = machine ? machine->GetAnimatedObject() : nullptr;
        return object && object->FindAnimation(clip);
    }

    // The size is the same as the one given to the engine's Create. The loader and the render
    // services hold on to this member and the next, which is why the destructor detaches both.
    Zaviz::PRecordingRenderInterface m_device{1280, 720};
    CRenderEngineServicesZaviz m_services;
    CRenderEngine* m_engine = nullptr;
    KdShaderManager* m_shaders = nullptr;
    KdShaderManager::DatabaseList* m_list = nullptr;
    CComponentManager* m_manager = nullptr;
    DialogKind m_dialog;
    // Every step made by Step, kept so that the destructor can return each to m_dialog.
    std::vector<CStepComponent*> m_steps;
    FakePlayer m_player;
    CStageComponentPlayer* m_stage = nullptr;
    // Stays null until a test calls WriteConfig, and the destructor destroys the manager only if
    // it was made.
    CConfigManager* m_config = nullptr;
};

// A stage whose characters' draws are markers among the recorded calls.
class MarkingStage : public CStageComponentPlayer {
public:
    // Opens the protected Render to tests, so that one frame can be recorded at a chosen moment.
    void RenderNow() { Render(false); }

protected:
    // Replaces the real draw with a marker such as "draw Anna", so that the recorded calls show
    // when a character's turn comes among the other draws. Without a render interface nothing is
    // recorded.
    void DrawCharacter(CStageCharacterSlot& slot) override
    {
        if (Zaviz::PRenderInterface* renderInterface = GetRenderInterface())
            renderInterface->setMarker((std::string("draw ") + slot.name).c_str());
    }
};

} // namespace stagetest
