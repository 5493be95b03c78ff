// A written character "Anna": her folder's files found by name (body clips
// with their variants, facial clips through their prefix folder), the two
// machines with the face returning to "NoVoice", the lighting modes, the
// sub-objects, and the copy of her node tree that joins a scene and leaves
// it without leaving an object or a pending link request behind.
#include "game/scene/characters/CSceneCharacter.h"

#include <gtest/gtest.h>

#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PUserDataListElement.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cscenecharactertest {

namespace {

using chartest::CharacterTable;
using qorvtest::TableText;

// Writes one character's files and tables, loads them through the character manager and checks
// what the loaded object does. The constructor prepares the files before a test body runs, and
// LoadAnna then hands out the character kept in the manager's slot. A test drives that character
// directly or through the manager by table row, and reads the result back from nodes, shaders and
// the scene's database. The animation clock, the link recording switch and the current scene are
// shared by the whole process, so the tests that change them put them back.
class CSceneCharacterTest : public chartest::CharacterFixture {
protected:
    CSceneCharacterTest()
    {
        // Stand_Walk exists as -1 and -2 without a plain file, and there is no Dia_TalkNeutral or
        // Dia_ListenCalm. The tests below count on these gaps, so a clip added here can change
        // their results.
        WriteCharacter({"Anna",
                        {"Stand_Idle", "Stand_Walk-1", "Stand_Walk-2", "Dia_TalkCalm", "Dia_ListenNeutral"},
                        {"Lip_Hello", "Lip_Bye"},
                        {"PhoneAnna", "HatAnna"}});
        m_root.WriteTable("Dialog", "Lip",
                          TableText({{"UID", "CharacterID", "Text"},
                                     {"Lip_Hello", "Anna", "Hello."},
                                     {"Lip_Bye", "Anna", "Bye."}}));
        // Anna becomes row 0 and Bert row 1. In the animation list S marks a stable state, and the
        // number after U is the count of variants: Stand_Walk(U,2) stands for Stand_Walk-1 and
        // Stand_Walk-2. No files are written for Bert, which makes him the case of a known name
        // without a folder.
        LoadTables(
            CharacterTable({{"Anna", "Stand", "Idle",
                             "Stand_Idle(S),Stand_Walk(U,2),Dia_TalkCalm(U),Dia_ListenNeutral(S)", "1"},
                            {"Bert", "Sit", "Read", "", "0"}}));
    }
    // The load check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value. A failed load therefore comes back to the caller, which has to test the pointer
    // before using it.
    CSceneCharacter* LoadAnna(bool withAnimations = true)
    {
        EXPECT_TRUE(m_characters->LoadCharacter("Anna", nullptr, withAnimations));
        return m_characters->GetCharacter(m_characters->FindCharacter("Anna"));
    }
};

TEST_F(CSceneCharacterTest, LoadingFindsTheClipsOfTheFolderAndTheSlotsFacialLines)
{
    CSceneCharacter* anna = LoadAnna();
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->GetKind(), CSceneEntity::kKindCharacter);
    EXPECT_STREQ(GetEntityKindName(anna), "Character");
    EXPECT_STREQ(anna->GetInteractionTypeName(), "Speak");
    EXPECT_TRUE(anna->IsInteractive());
    KdAnimatedObject* body = anna->GetRootMachine().GetAnimatedObject();
    ASSERT_NE(body, nullptr);
    // "Dia_" clips wait for the stage; the others are loaded.
    EXPECT_NE(body->FindAnimation("Stand_Idle"), nullptr);
    EXPECT_NE(body->FindAnimation("Stand_Walk-2"), nullptr);
    EXPECT_EQ(body->FindAnimation("Dia_TalkCalm"), nullptr);
    // The facial clips of the slot's lines, by bare name on the head.
    ASSERT_NE(anna->GetPart(CSceneCharacter::kPartFacial), nullptr);
    KdAnimatedObject* face = anna->GetFacialMachine().GetAnimatedObject();
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetRootNode()->getName(), "AnnaHead");
    EXPECT_NE(face->FindAnimation("Hello"), nullptr);
    EXPECT_NE(face->FindAnimation("Bye"), nullptr);
    EXPECT_STREQ(anna->GetFacialMachine().GetEntityName(), "AnnaFacial");
    EXPECT_EQ(anna->GetSubObjectCount(), 2);
    EXPECT_EQ(anna->GetShaderRecordCount(), 1);
    EXPECT_NE(anna->GetOwnLights().light0, nullptr);
    EXPECT_NE(anna->GetOwnLights().light1, nullptr);

    // A body clip with variants: "Dia_TalkCalm" itself, then "Dia_ListenCalm"
    // absent; a state with numbered variants only.
    CSceneCharacter::ClipEntry list[CSceneCharacter::kClipListSize];
    // LoadStateClips appends to the list and moves `count` on, while `found` is set anew by the
    // call. Here `count` goes 1, 1, 1, 3: the first Dia_TalkCalm is added, the second is already
    // there, Dia_ListenCalm has no file, and Stand_Walk adds its two variants.
    int32_t count = 0;
    bool found = false;
    anna->LoadStateClips(CSceneCharacter::kPartRoot, "Dia_TalkCalm", found, list, count,
                         CSceneCharacter::kClipListSize, true);
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 1);
    anna->LoadStateClips(CSceneCharacter::kPartRoot, "Dia_TalkCalm", found, list, count,
                         CSceneCharacter::kClipListSize, true);
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 1) << "a clip already there is found, not listed";
    anna->LoadStateClips(CSceneCharacter::kPartRoot, "Dia_ListenCalm", found, list, count,
                         CSceneCharacter::kClipListSize, true);
    EXPECT_FALSE(found);
    // Both walk variants came in with the character. Unless they are unloaded first, the next call
    // would find them without listing them and `count` would stay at 1.
    anna->UnloadAnimations(body, "Stand_Walk", "");
    anna->LoadStateClips(CSceneCharacter::kPartRoot, "Stand_Walk", found, list, count,
                         CSceneCharacter::kClipListSize, true);
    EXPECT_TRUE(found) << "the variants -1 and -2";
    EXPECT_EQ(count, 3);
    EXPECT_NE(body->FindAnimation("Stand_Walk-1"), nullptr);
    EXPECT_NE(body->FindAnimation("Stand_Walk-2"), nullptr);
    for (int32_t i = 0; i < count; ++i)
        anna->ReleaseClip(list[i]);
    EXPECT_EQ(body->FindAnimation("Dia_TalkCalm"), nullptr);

    // Facial names map to "Facial/<prefix>/<rest>.ZAVZ"; names without "_"
    // or leaving the folder are no clips.
    struct Case {
        const char* character;
        const char* clip;
        bool exists;
    };
    // Lip_Hello is split at the underscore into Facial/Lip/Hello.ZAVZ. Lip_Nothing is well formed
    // but has no file, LipHello has no prefix to split off, and the two names with .. would lead
    // out of the prefix or character folder.
    const Case cases[] = {{"Anna", "Lip_Hello", true},  {"Anna", "Lip_Nothing", false},
                          {"Anna", "LipHello", false},  {"Anna", "Lip_../Hello", false},
                          {"Bert", "Lip_Hello", false}, {"../Anna", "Lip_Hello", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CSceneCharacter::HasFacialClipFile(c.character, c.clip), c.exists) << c.character << c.clip;

    // A second load of the same character is refused; the first stays.
    EXPECT_FALSE(m_characters->LoadCharacter("Anna", nullptr, false));
    EXPECT_TRUE(Logged("\"Anna\" is loaded already"));
    EXPECT_EQ(m_characters->GetCharacter(0), anna);
    m_characters->UnloadCharacter(0);
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    EXPECT_EQ(KdAnimatedObjectPool::GetInstance()->GetUsedCount(), 0u);
}

TEST_F(CSceneCharacterTest, TheRootMachineComposesItsStateAndTheFaceFallsSilentAfterALine)
{
    CSceneCharacter* anna = LoadAnna();
    ASSERT_NE(anna, nullptr);
    anna->ResetStates();
    CSceneCharacterAnimStateRoot& root = anna->GetRootMachine();
    EXPECT_STREQ(root.GetWantedState(), "Stand_Idle") << "the table's attitude and action";
    EXPECT_TRUE(root.IsStableState("Stand_Idle"));
    EXPECT_EQ(root.GetVariantCount("Stand_Walk"), 2);

    struct Case {
        const char* prefix;
        const char* state;
        const char* wanted;
    };
    anna->SetRootBase("Dia");
    // Dia_TalkCalm is in Anna's list and is taken as it is. Talk with Angry and Listen with Sad
    // are not, so the state part becomes Neutral while the prefix stays. Dia_TalkNeutral is wanted
    // although neither the list nor the folder has it: the fallback name does not have to be known
    // itself.
    const Case cases[] = {{"Talk", "Calm", "Dia_TalkCalm"},
                          {"Talk", "Angry", "Dia_TalkNeutral"},
                          {"Listen", "Sad", "Dia_ListenNeutral"}};
    for (const Case& c : cases) {
        anna->SetRootStateOrNeutral(c.prefix, c.state, "");
        EXPECT_STREQ(root.GetWantedState(), c.wanted) << c.prefix << c.state;
    }
    // A pending pose waits for the end of the one-shot.
    anna->SetPendingRootState("Stand", "Walk");
    EXPECT_STREQ(anna->GetRootBase(), "Dia");
    // After this call the root wants Stand_Walk even though the result is false, so false must not
    // be read as a pose that was lost.
    EXPECT_FALSE(root.ApplyPendingState());
    EXPECT_STREQ(root.GetWantedState(), "Stand_Walk");

    CSceneCharacterAnimStateFacial& face = anna->GetFacialMachine();
    anna->SetRootState("Idle", "Lip_Hello");
    EXPECT_STREQ(face.GetWantedState(), "Hello");
    EXPECT_FALSE(face.IsStableState("Hello"));
    anna->Start();
    anna->Update();
    EXPECT_STREQ(face.GetCurrentState(), "Hello");
    // The clip is empty: it has ended once the clock moves; the face goes
    // back to silence.
    Zaviz::setAnimationClock(1.0f);
    // The way back to silence may take more than one update, so up to four are allowed. The limit
    // keeps a face stuck in Hello from looping forever and lets the checks below report it.
    for (int step = 0; step < 4 && std::string(face.GetCurrentState()) != "NoVoice"; ++step)
        anna->Update();
    // The clock is reset before the checks, so that a later test starts from 0 again whatever they
    // find.
    Zaviz::setAnimationClock(0.0f);
    EXPECT_STREQ(face.GetCurrentState(), "NoVoice");
    EXPECT_STREQ(face.GetWantedState(), "NoVoice");
    // Unknown clips and names without "_" stay silent.
    for (const char* clip : {"Lip_Unknown", "Hello", ""}) {
        anna->SetRootState("Idle", clip);
        EXPECT_STREQ(face.GetWantedState(), "NoVoice") << clip;
    }
    anna->Stop();
}

TEST_F(CSceneCharacterTest, LightingModesSetTheLitShadersColours)
{
    CSceneCharacter* anna = LoadAnna(false);
    ASSERT_NE(anna, nullptr);
    const CSceneCharacter::ShaderRecord* record = anna->GetShaderRecord(0);
    ASSERT_NE(record, nullptr);
    auto colour = [&](const char* parameter) { return GetShaderParameterVector4(record->shader, parameter); };
    // Her own lights are red and blue; the authored colours red.
    anna->UpdateLighting(0);
    EXPECT_FLOAT_EQ(colour("colDiffuseLightColor0").x, 1.0f);
    EXPECT_FLOAT_EQ(colour("colDiffuseLightColor1").z, 1.0f);
    anna->UpdateLighting(1);
    for (const char* parameter : {"colDiffuseLightColor0", "colDiffuseLightColor1", "colAmbientColor"}) {
        const Vector4 grey = colour(parameter);
        EXPECT_FLOAT_EQ(grey.x, 0.5f) << parameter;
        EXPECT_FLOAT_EQ(grey.y, 0.5f) << parameter;
        EXPECT_FLOAT_EQ(grey.z, 0.5f) << parameter;
        EXPECT_FLOAT_EQ(grey.w, 1.0f) << parameter;
    }
    anna->UpdateLighting(2);
    // Light 1 is the one to look at, because light 0 is red in mode 0 as well as in the authored
    // colours. Here z falling from 1 in mode 0 to 0 shows that her own blue light is no longer
    // used.
    EXPECT_FLOAT_EQ(colour("colDiffuseLightColor1").x, 1.0f) << "the authored red";
    EXPECT_FLOAT_EQ(colour("colDiffuseLightColor1").z, 0.0f);
}

TEST_F(CSceneCharacterTest, SubObjectsKeepTheirFlagAndUnknownNamesChangeNothing)
{
    CSceneCharacter* anna = LoadAnna(false);
    ASSERT_NE(anna, nullptr);
    EXPECT_FALSE(anna->IsSubObjectShown("PhoneAnna")) << "hidden after load";
    Zaviz::PNode* phone = FindChildByColladaName(anna->GetOwnRootNode(), "PhoneAnna");
    ASSERT_NE(phone, nullptr);
    EXPECT_FALSE(phone->isEnabled());
    const int32_t row = m_characters->FindCharacter("Anna");
    m_characters->SetSubObjectVisible(row, "PhoneAnna", true);
    EXPECT_TRUE(m_characters->GetSubObjectVisible(row, "PhoneAnna"));
    EXPECT_TRUE(phone->isEnabled());
    EXPECT_TRUE(phone->getFirstChild()->isEnabled());
    EXPECT_FALSE(anna->SetSubObjectShown("Umbrella", true));
    EXPECT_FALSE(anna->IsSubObjectShown("Umbrella"));
    EXPECT_TRUE(Logged("has no sub-object \"Umbrella\""));
    // Showing the character again keeps a hidden sub-object hidden.
    anna->SetVisible(false);
    // Turning the character on must apply the sub-object flags again. The phone was shown and
    // comes back, the hat was not and stays off; enabling the whole tree in one go would bring out
    // both.
    anna->SetVisible(true);
    EXPECT_TRUE(phone->isEnabled());
    EXPECT_FALSE(FindChildByColladaName(anna->GetOwnRootNode(), "HatAnna")->isEnabled());
}

TEST_F(CSceneCharacterTest, AttachCopiesUnderTheSceneAndDetachLeavesNothingBehind)
{
    CSceneCharacter* anna = LoadAnna(false);
    ASSERT_NE(anna, nullptr);
    chartest::TestScene& scene = Scene();
    Zaviz::PDatabase* database = scene.m_scene.GetDatabase();
    // A node of the scene that will link to her copy.
    Zaviz::PNode* watcher = scene.m_scene.AddNode("Watcher");
    // The watcher and its entry are made before the objects are counted. They stay in the scene
    // after the detach, so made later they could push the final count above `objectsBefore`.
    Zaviz::PUserDataListElement* watched = watcher->appendUserDataEntry();
    ASSERT_NE(watched, nullptr);
    const uint32_t objectsBefore = database->getObjectCount();
    const int32_t row = m_characters->FindCharacter("Anna");
    m_characters->SetSubObjectVisible(row, "PhoneAnna", true);
    ASSERT_TRUE(m_characters->AddToScene(row, 1, &scene));
    EXPECT_TRUE(anna->IsAttached());
    Zaviz::PNode* copy = anna->GetMountedCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDatabase(), database);
    EXPECT_EQ(copy->getParent(), scene.m_scene.GetRoot());
    // While she is attached, GetNode and the animated object point to the copy, so that animation
    // moves the nodes that stand in the scene. RemoveFromScene has to turn both back to her own
    // tree.
    EXPECT_EQ(anna->GetNode(), copy);
    EXPECT_EQ(anna->GetFirstAnimatedObject()->GetRootNode(), copy);
    EXPECT_FALSE(anna->IsVisible()) << "hidden until something shows it";
    EXPECT_EQ(scene.m_entities, std::vector<CSceneEntity*>{anna});
    EXPECT_NE(anna->GetAttachedLights().light0, nullptr);
    EXPECT_EQ(anna->GetAttachedLights().light0->getDatabase(), database);
    m_characters->SetEntityShown(row, true);
    EXPECT_TRUE(m_characters->IsCharacterShown(row));
    EXPECT_TRUE(FindChildByColladaName(copy, "PhoneAnna")->isEnabled());
    EXPECT_FALSE(FindChildByColladaName(copy, "HatAnna")->isEnabled());
    EXPECT_FALSE(anna->AttachToScene(0, &scene)) << "one scene at a time";

    // A link request of the copy that never resolved.
    Zaviz::PNode* body = FindChildByColladaName(copy, "AnnaBody");
    ASSERT_NE(body, nullptr);
    Zaviz::PUserDataListElement* entry = body->appendUserDataEntry();
    ASSERT_NE(entry, nullptr);
    // Asking for a name that does not exist still returns P_OK; the request waits in the resolver
    // with the address of `entry->object`. That field dies with the copy, so a request left behind
    // could later write to freed memory.
    ASSERT_EQ(Zaviz::requestFieldLink(body, "#NotThereYet", &entry->object), Zaviz::P_OK);
    EXPECT_EQ(Zaviz::PLinkResolver::countPendingLinks(database->getID()), 1u);
    // And a kept link from the scene to the copy.
    Zaviz::PLinkResolver::setRecordLinkTexts(true);
    // The watcher outlives the copy, so the detach has to null this field or it would point to a
    // deleted node. Recording stays on until the detach is done and is switched off after it.
    ASSERT_EQ(Zaviz::setFieldLinkRecorded<Zaviz::PObject>(watcher, body, &watched->object), Zaviz::P_OK);

    m_characters->RemoveFromScene(row);
    EXPECT_EQ(watched->object, nullptr) << "the link to the deleted copy is removed";
    Zaviz::PLinkResolver::setRecordLinkTexts(false);
    EXPECT_FALSE(anna->IsAttached());
    EXPECT_EQ(anna->GetMountedCopy(), nullptr);
    EXPECT_EQ(Zaviz::PLinkResolver::countPendingLinks(database->getID()), 0u) << "the request is cancelled";
    EXPECT_EQ(database->getObjectCount(), objectsBefore) << "no object of hers is left in the scene";
    EXPECT_TRUE(scene.m_entities.empty());
    EXPECT_EQ(anna->GetNode(), anna->GetOwnRootNode());
    EXPECT_EQ(anna->GetFirstAnimatedObject()->GetRootNode(), anna->GetOwnRootNode());
    m_characters->RemoveFromScene(row);
    // Attached again and unloaded while attached: detached on the way.
    ASSERT_TRUE(m_characters->AddToScene(row, 2, &scene));
    m_characters->UnloadCharacter(row);
    EXPECT_EQ(database->getObjectCount(), objectsBefore);
    EXPECT_TRUE(scene.m_entities.empty());
}

TEST_F(CSceneCharacterTest, WithoutASceneOrWithABadNameNothingHappens)
{
    CSceneCharacter* anna = LoadAnna(false);
    ASSERT_NE(anna, nullptr);
    EXPECT_FALSE(anna->AttachToScene(0, nullptr)) << "no current scene";
    EXPECT_FALSE(anna->IsAttached());
    anna->DetachFromScene();
    ICharacterScene::SetCurrent(&Scene());
    EXPECT_TRUE(anna->AttachToScene(0, nullptr)) << "the current scene";
    EXPECT_EQ(anna->GetScene(), &Scene());
    // The current scene is cleared while she is still attached, so the detach has to work without
    // it. Clearing it also keeps the static pointer from outliving the scene.
    ICharacterScene::SetCurrent(nullptr);
    anna->DetachFromScene();
    // A row whose name leaves the character folder is refused before any file opens.
    m_characters->UnloadTable();
    // The new rows take the place of Anna's table: ../x becomes row 0 and Ghost row 1. The first
    // is stopped by its name; the second has a good name but no folder, and its slot stays null.
    LoadTables(CharacterTable({{"../x", "", "", "", "0"}, {"Ghost", "", "", "", "0"}}));
    EXPECT_FALSE(m_characters->LoadCharacter("../x", nullptr, false));
    EXPECT_TRUE(Logged("cannot name a folder"));
    EXPECT_FALSE(m_characters->LoadCharacter("Ghost", nullptr, false)) << "no files";
    EXPECT_EQ(m_characters->GetCharacter(1), nullptr);
}

} // namespace

} // namespace cscenecharactertest
