/*
 * Runs the stage on which dialogues are shown: its scene, camera, back plane and up to kSlotCount
 * characters. Load sets up what lasts as long as the game area. For each use, the stage id and
 * characters are set and PrepareBackground run before LoadForPlayer, which loads characters, clips
 * and pictures; PlaceCharacters and Show then put them on view, and camera and poses change with
 * each line. The slots remember what the world had before and what the dialogue set, and
 * UnloadForPlayer uses both to give characters back. RenderScene draws only while the stage is
 * shown and has a camera.
 */
#include "game/components/stage/CStageComponentPlayer.h"

#include <cstdio>
#include <cstring>

#include "app/areas/CAreaGame.h"
#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/managers/CDialogManager.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/components/core/CComponent.h"
#include "game/components/dialog/CComponentDialog.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CIStageComponentBack.h"
#include "game/components/stage/CStageComponentBackGenerator.h"
#include "game/components/stage/IStageDialogSource.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/scene/characters/CCharacterManager.h"

namespace {

// The dialogue query of CComponent::Query: the component is a dialogue.
constexpr int32_t kQueryDialog = 0;
// Lighting modes of CSceneCharacter::UpdateLighting.
constexpr int32_t kSceneLighting = 0;
constexpr int32_t kOwnLighting = 2;

// A bounded, terminated copy (null copies as "").
template <size_t Size> void CopyText(char (&out)[Size], const char* text)
{
    // One place is kept for the terminator, so longer text is cut: with a buffer of four, "Talk"
    // becomes "Tal".
    size_t length = 0;
    for (; text && length + 1 < Size && text[length]; ++length)
        out[length] = text[length];
    out[length] = '\0';
}

bool Same(const char* a, const char* b)
{
    // Null and "" count as equal, so a missing stance, pose or spawn matches an empty stored copy.
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

CCharacterManager* Characters()
{
    return CCharacterManager::GetInstance();
}

} // namespace

void CStageCharacterSlot::Reset()
{
    *this = CStageCharacterSlot{};
}

CStageComponentPlayer::CStageComponentPlayer()
{
    // The glow around the stage is decided at load, by the generator.
    SetPostRenderAllowed(true);
}

CStageComponentPlayer::~CStageComponentPlayer()
{
    Unload();
}

// ---- the game area's load and unload ----

bool CStageComponentPlayer::Load()
{
    // The generator and the back plane are owned through plain pointers, so those of an earlier
    // Load are deleted before new ones are made.
    Unload();
    const char* generator = CConfigKeys::StageComponentPlayerBackGeneratorDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetStringDefault(CConfigKeys::StageComponentPlayerBackGenerator, generator,
                                 CConfigKeys::StageComponentPlayerBackGeneratorDefault);
    // Only "File" asks for the pictures; any other value keeps the rendered
    // backgrounds, the default.
    if (generator && std::strcmp(generator, "File") == 0)
        m_generator = new CStageComponentBackGeneratorFile(*this);
    else
        m_generator = new CStageComponentBackGeneratorRender(*this);
    // A stage that fails to load does not stop the setup: the generator and the back plane exist
    // all the same, and the return value reports the failure.
    if (!m_scene.LoadFromFolder(kFolder, kSceneFile, true, KdLoader::DefaultLoadOptions) ||
        !m_scene.IsLoaded())
        KdLog::Printf("CStageComponentPlayer::Load: the stage \"%s/%s\" is not loaded; dialogues show no "
                      "stage\n",
                      kFolder, kSceneFile);
    m_back = new CIStageComponentBack();
    if (!m_back->Init())
        KdLog::Printf("CStageComponentPlayer::Load: the back plane cannot be set up\n");
    // Rendered backgrounds go through RenderBlurred, which makes its own blur, so the stage's
    // post-render is on for file pictures only.
    SetPostRenderAllowed(m_generator->GetKind() == CStageComponentBackGenerator::kKindFile);
    KdLog::Printf("CStageComponentPlayer::Load: the stage is loaded with the %s backgrounds\n",
                  m_generator->GetKind() == CStageComponentBackGenerator::kKindFile ? "file" : "rendered");
    return m_scene.IsLoaded();
}

void CStageComponentPlayer::Unload()
{
    // Load and the destructor call this in any state; with nothing set up it returns before the
    // log line.
    if (!m_generator && !m_back && !m_scene.IsLoaded())
        return;
    // The generator's destructor gives back its textures. This comes before the scene is unloaded,
    // because the render targets were created in the stage's database.
    delete m_generator;
    m_generator = nullptr;
    if (m_back) {
        m_back->SetBackTexture(nullptr);
        m_back->Release();
        delete m_back;
        m_back = nullptr;
    }
    // The camera is a node of the stage scene, so the pointer must not outlive the scene.
    m_camera = nullptr;
    m_shown = false;
    m_scene.Unload();
    KdLog::Printf("CStageComponentPlayer::Unload: the stage is unloaded\n");
}

bool CStageComponentPlayer::IsLoaded() const
{
    return m_scene.IsLoaded();
}

Zaviz::PRenderInterface* CStageComponentPlayer::GetRenderInterface() const
{
    // The loader's interface stands in while the back plane has none. The result can still be
    // null.
    if (m_back && m_back->GetRenderInterface())
        return m_back->GetRenderInterface();
    KdLoader* loader = KdLoader::GetInstance();
    return loader ? loader->GetRenderInterface() : nullptr;
}

// ---- the characters ----

void CStageComponentPlayer::SetCharacters(const char* mainCharacter, const char* interlocutor)
{
    m_slotCount = 0;
    for (CStageCharacterSlot& slot : m_slots)
        slot.Reset();
    // Empty names take no slot, so an interlocutor without a main character lands in slot 0.
    AddCharacter(mainCharacter);
    AddCharacter(interlocutor);
}

void CStageComponentPlayer::AddCharacter(const char* name)
{
    if (!name || !name[0] || m_slotCount >= kSlotCount)
        return;
    CStageCharacterSlot& slot = m_slots[m_slotCount++];
    CopyText(slot.name, name);
    CCharacterManager* characters = Characters();
    if (!characters || !characters->IsCharacterLoaded(name))
        return;
    // A held character was loaded before the dialogue: LoadForPlayer does not load it again, and
    // UnloadForPlayer does not unload it.
    slot.held = true;
    slot.characterIndex = characters->FindCharacter(name);
    slot.character = characters->GetCharacter(slot.characterIndex);
    slot.shown = characters->IsCharacterShown(slot.characterIndex);
    // The prior values matter only for a character on view. A held one that was hidden is simply
    // hidden again at the unload.
    if (!slot.shown)
        return;
    CopyText(slot.priorSpawn, characters->GetSpawn(slot.characterIndex));
    CopyText(slot.priorStance, characters->GetStance(slot.characterIndex));
    // The stage copies start equal to the prior ones, so UnloadForPlayer has something valid to
    // compare even if PlaceCharacters never ran.
    CopyText(slot.stageStance, slot.priorStance);
    CopyText(slot.priorPose, characters->GetPose(slot.characterIndex));
    CopyText(slot.stagePose, slot.priorPose);
}

void CStageComponentPlayer::RequestGoDialog()
{
    CCharacterManager* characters = Characters();
    for (int32_t i = 0; characters && i < m_slotCount; ++i) {
        // Only characters the world already shows take this pose; the others come into view in
        // PlaceCharacters.
        if (m_slots[i].characterIndex >= 0 && m_slots[i].shown)
            characters->SetPose(m_slots[i].characterIndex, "GoDialog", "");
    }
}

void CStageComponentPlayer::SetStageId(const char* id)
{
    CopyText(m_stageId, id);
}

void CStageComponentPlayer::PrepareBackground()
{
    if (!m_generator)
        return;
    // Index 0 is shown until SelectBackground picks the picture of a camera. With the file
    // generator, Prepare settles just the source kind, and the pictures come with LoadForPlayer.
    m_generator->Prepare();
    if (m_back)
        m_back->SetBackTexture(m_generator->GetTexture(0));
}

void CStageComponentPlayer::ReleaseBackground()
{
    // The back plane must drop the texture before the generator destroys it, or it would be left
    // with a dead pointer.
    if (m_back)
        m_back->SetBackTexture(nullptr);
    if (m_generator)
        m_generator->Release();
}

void CStageComponentPlayer::LoadForPlayer()
{
    SetName(m_stageId);
    PreparePostRender();
    // With no previous camera, the first SelectCamera that finds one reports a change. Until then
    // RenderScene draws nothing.
    m_camera = nullptr;
    CCharacterManager* characters = Characters();
    const CAreaGame* game = CAreaGame::GetInstance();
    for (int32_t i = 0; characters && i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (slot.held)
            continue;
        characters->LoadCharacter(slot.name, game ? game->GetVirtualMachine() : nullptr, false);
        slot.characterIndex = characters->FindCharacter(slot.name);
        slot.character = characters->GetCharacter(slot.characterIndex);
    }
    // Clips come after the characters, because AddLineClips passes over a slot without a
    // character. The file generator reads the stage id and the steps, so both must be set by now.
    CollectClips();
    if (m_generator)
        m_generator->Load();
}

void CStageComponentPlayer::UnloadForPlayer()
{
    if (m_back)
        m_back->SetBackTexture(nullptr);
    if (m_generator)
        m_generator->Unload();
    // The clips are released through their characters, so this must come before the characters are
    // unloaded below.
    ReleaseClips();
    // The next load reads the lines selected for it, never these.
    m_fallbackLineCount = 0;
    CCharacterManager* characters = Characters();
    for (int32_t i = 0; characters && i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (!slot.character || slot.characterIndex < 0)
            continue;
        const int32_t index = slot.characterIndex;
        if (slot.shown) {
            // What the dialogue changed on its own is given back; what
            // changed since (a script's pose) stays.
            slot.character->SetSkipBlendOnce(true);
            slot.character->SetFog(true);
            slot.character->UpdateLighting(kSceneLighting);
            if (Same(characters->GetStance(index), slot.stageStance))
                characters->SetStance(index, slot.priorStance);
            // SetSpeaker refreshes stagePose, so the comparison is with the last pose the dialogue
            // set and not with the opening one.
            if (Same(characters->GetPose(index), slot.stagePose))
                characters->SetPose(index, slot.priorPose, "");
            char spawn[kIdSize + CStageCharacterSlot::kNameSize + 8];
            // The name is built as in PlaceCharacters, and the two formats must stay alike. A
            // character whose node was missing was never moved, so its spawn does not match and is
            // left alone.
            std::snprintf(spawn, sizeof spawn, "%s_Spawn_%s", m_stageId, slot.name);
            if (Same(characters->GetSpawn(index), spawn))
                characters->SetSpawn(index, slot.priorSpawn, nullptr);
        } else if (slot.held) {
            // A world character the world did not show goes back out of sight.
            characters->SetEntityShown(index, false);
        }
    }
    // Only what LoadForPlayer loaded is unloaded. The pointer is nulled because the other methods
    // test it before they use the character.
    for (int32_t i = 0; characters && i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (slot.held || slot.characterIndex < 0)
            continue;
        characters->UnloadCharacter(slot.characterIndex);
        slot.character = nullptr;
    }
    ReleasePostRender();
}

// ---- the clips of one use ----

void CStageComponentPlayer::CollectClips()
{
    // The counts are only set to zero here, so clips of an earlier use must already have gone
    // through ReleaseClips.
    for (CStageCharacterSlot& slot : m_slots)
        slot.clipCount = 0;
    if (m_source) {
        if (const CStepComponentGroup* group = m_source->GetStepGroup()) {
            for (int32_t i = 0; i < group->GetCount(); ++i)
                AddStepLines(group->GetStep(i));
        }
        for (int32_t i = 0; i < IStageDialogSource::kOwnStepCount; ++i)
            AddStepLines(m_source->GetOwnStep(i));
    }
    // The fallback lines come last: when a slot reaches kMaxClips, it is their clips that are left
    // out and not those of the steps.
    AddFallbackLines();
    for (int32_t i = 0; i < m_slotCount; ++i) {
        // The networks are made once all clips are loaded; ReleaseClips releases them again.
        if (m_slots[i].character)
            m_slots[i].character->InstantiateNetworks();
    }
}

void CStageComponentPlayer::AddStepLines(const CStepComponent* step)
{
    // A null step or one without parameters adds nothing, so CollectClips can pass on what it gets
    // untested.
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    for (int32_t i = 0; in && i < in->GetLineCount(); ++i)
        AddLineClips(in->GetLineUid(i), in->GetLineTalkerMood(i), in->GetLineListenerMood(i),
                     in->GetLineCharacterId(i));
}

void CStageComponentPlayer::SelectFallbackLines()
{
    // This must run before LoadForPlayer, whose AddFallbackLines reads the references stored here.
    m_fallbackLineCount = 0;
    const char* name = m_source ? m_source->GetCurrentInterlocutor() : nullptr;
    // Without a current interlocutor the fallback dialogues of the main character are taken.
    if (!name || !name[0])
        name = kMainCharacter;
    if (std::strcmp(name, kInformer) == 0)
        return;
    CDialogManager* dialogs = CDialogManager::GetInstance();
    if (!dialogs)
        return;
    char dialogName[CDialogManager::kNameSize];
    // Both dialogues share the kMaxFallbackLines places, so a long first one leaves less room for
    // the second.
    for (const char* kind : {"DialogResult", "DialogMultipleChoice"}) {
        CopyText(dialogName, dialogs->MakeDialogName(name, kind, "NoAnswer"));
        SelectDialogLines(*dialogs, dialogName);
    }
}

void CStageComponentPlayer::SelectDialogLines(CDialogManager& dialogs, const char* dialogName)
{
    dialogs.SelectDialog(dialogName);
    DialogLineRef line;
    while (dialogs.GetNextLine(line)) {
        // The test comes after a line was fetched, so the message appears only when a line is
        // really left out; exactly kMaxFallbackLines lines give none.
        if (m_fallbackLineCount == kMaxFallbackLines) {
            KdLog::Printf("CStageComponentPlayer::SelectFallbackLines: \"%s\" is cut; only %d fallback lines "
                          "are loaded\n",
                          dialogName, int(kMaxFallbackLines));
            return;
        }
        m_fallbackLines[m_fallbackLineCount++] = line;
    }
}

void CStageComponentPlayer::AddFallbackLines()
{
    // The cells are read, never the selection: the tables stay loaded with
    // the game area, through the load.
    const CDialogManager* dialogs = CDialogManager::GetInstance();
    for (int32_t i = 0; dialogs && i < m_fallbackLineCount; ++i) {
        const DialogLineRef& line = m_fallbackLines[i];
        AddLineClips(dialogs->GetLineUid(line), dialogs->GetLineTalkerMood(line),
                     dialogs->GetLineListenerMood(line), dialogs->GetLineCharacterId(line));
    }
}

void CStageComponentPlayer::AddClip(CStageCharacterSlot& slot, int32_t part, const char* state,
                                    bool withVariants, bool& found)
{
    // Cleared first because a full slot returns before LoadStateClips can set it. The caller would
    // otherwise read the result of the clip before.
    found = false;
    if (slot.clipCount >= CStageCharacterSlot::kMaxClips) {
        KdLog::Printf("CStageComponentPlayer::CollectClips: \"%s\" has %d clips already; \"%.63s\" is not "
                      "loaded\n",
                      slot.name, int(CStageCharacterSlot::kMaxClips), state);
        return;
    }
    // The character must not be null; AddLineClips has tested it. Nothing else raises clipCount,
    // and ReleaseClips relies on it to find what was loaded.
    slot.character->LoadStateClips(part, state, found, slot.clips, slot.clipCount,
                                   CStageCharacterSlot::kMaxClips, withVariants);
}

void CStageComponentPlayer::AddLineClips(const char* voiceId, const char* talkerMood,
                                         const char* listenerMood, const char* speaker)
{
    char state[CSceneCharacterAnimState::kNameSize];
    bool found = false;
    for (int32_t i = 0; i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (!slot.character)
            continue;
        // For a line with talker mood "Happy" and listener mood "Sad", the speaker gets
        // Dia_TalkHappy, Dia_ListenHappy and the facial clip of the voice; the other slot gets
        // Dia_ListenSad.
        const bool speaking = Same(slot.name, speaker);
        if (speaking) {
            std::snprintf(state, sizeof state, "Dia_Talk%s", talkerMood ? talkerMood : "");
            AddClip(slot, CSceneCharacter::kPartRoot, state, true, found);
        }
        // The speaker needs a listening clip in its own mood, because SetSpeaker puts it in
        // "Listen" with the talker mood once it is no longer talking.
        const char* listenMood = speaking ? talkerMood : listenerMood;
        std::snprintf(state, sizeof state, "Dia_Listen%s", listenMood ? listenMood : "");
        AddClip(slot, CSceneCharacter::kPartRoot, state, true, found);
        // AddClip resets the flag on each call, so it speaks of the listening clip just tried and
        // not of the talking one.
        if (!found)
            AddClip(slot, CSceneCharacter::kPartRoot, "Dia_ListenNeutral", true, found);
        if (speaking && voiceId && voiceId[0])
            AddClip(slot, CSceneCharacter::kPartFacial, voiceId, false, found);
    }
}

void CStageComponentPlayer::ReleaseClips()
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (slot.character) {
            for (int32_t clip = 0; clip < slot.clipCount; ++clip)
                slot.character->ReleaseClip(slot.clips[clip]);
            slot.character->ReleaseNetworks();
        }
        // With the count at zero, a second call releases no clip twice.
        slot.clipCount = 0;
    }
}

// ---- placing and showing ----

void CStageComponentPlayer::PlaceCharacters()
{
    // The first line of the first dialogue step sets the opening camera and poses. Without such a
    // step the speaker is empty, so everyone takes a listening pose.
    const CStepComponent* step = m_source ? m_source->GetFirstDialogStep() : nullptr;
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    const char* speaker = in ? in->GetLineCharacterId(0) : "";
    const char* talkerMood = in ? in->GetLineTalkerMood(0) : "";
    const char* listenerMood = in ? in->GetLineListenerMood(0) : "";
    // SelectCamera builds the camera name from the suffix, so the suffix is set first.
    SetCameraSuffix(in ? in->GetLineCameraProfile(0) : "");
    SelectCamera();
    CCharacterManager* characters = Characters();
    for (int32_t i = 0; characters && i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (!slot.character || slot.characterIndex < 0)
            continue;
        // Lighting and fog are changed only for characters the world was showing, and
        // UnloadForPlayer changes them back for the same ones.
        if (slot.shown) {
            PoseForDialogue(slot, speaker, talkerMood, listenerMood);
            slot.character->UpdateLighting(kOwnLighting);
            slot.character->SetFog(false);
        } else {
            // A character that was out of sight starts from reset states, and is shown before it
            // is posed.
            slot.character->ResetStates();
            characters->SetEntityShown(slot.characterIndex, true);
            PoseForDialogue(slot, speaker, talkerMood, listenerMood);
        }
        char spawn[kIdSize + CStageCharacterSlot::kNameSize + 8];
        std::snprintf(spawn, sizeof spawn, "%s_Spawn_%s", m_stageId, slot.name);
        Zaviz::PDatabase* database = GetStageDatabase();
        Zaviz::PNode* node = database ? FindNodeByColladaName(database, spawn) : nullptr;
        // The pose is already set at this point, so a missing node costs only the position.
        if (!node) {
            KdLog::Printf(
                "CStageComponentPlayer::PlaceCharacters: the stage has no node \"%s\"; \"%s\" stays "
                "where it stands\n",
                spawn, slot.name);
            continue;
        }
        // The node's world matrix is brought up to date before the character is sent to it.
        node->updateWorldMatrix();
        characters->SetSpawn(slot.characterIndex, spawn, database);
    }
}

void CStageComponentPlayer::PoseForDialogue(CStageCharacterSlot& slot, const char* speaker,
                                            const char* talkerMood, const char* listenerMood)
{
    CCharacterManager* characters = Characters();
    characters->SetStance(slot.characterIndex, kStance);
    // The stance set by the dialogue is noted here and the pose in UpdateStagePose;
    // UnloadForPlayer needs both to tell the dialogue's changes from later ones. Callers have
    // already tested the manager and the index.
    CopyText(slot.stageStance, kStance);
    if (Same(slot.name, speaker))
        characters->SetMoodPose(slot.characterIndex, "Talk", talkerMood, "");
    else
        characters->SetMoodPose(slot.characterIndex, "Listen", listenerMood, "");
    UpdateStagePose(slot);
}

void CStageComponentPlayer::UpdateStagePose(CStageCharacterSlot& slot)
{
    // The pose is read back from the manager, because SetMoodPose was given only a kind and a mood
    // and not the final pose name.
    if (CCharacterManager* characters = Characters())
        CopyText(slot.stagePose, characters->GetPose(slot.characterIndex));
}

void CStageComponentPlayer::Show()
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].character)
            m_slots[i].character->Start();
    }
    m_shown = true;
}

void CStageComponentPlayer::Hide()
{
    // Only render data is let go here. Characters, clips and textures stay until UnloadForPlayer
    // and ReleaseBackground.
    if (m_back)
        m_back->ReleaseRenderData();
    if (m_generator)
        m_generator->ReleaseDeviceData();
    for (int32_t i = 0; i < m_slotCount; ++i) {
        const CStageCharacterSlot& slot = m_slots[i];
        // A character the world was showing keeps its render data, since the world goes on drawing
        // it.
        if (slot.character && !slot.shown)
            slot.character->UnbindRenderData();
    }
    m_shown = false;
}

void CStageComponentPlayer::PauseCharacters(bool paused)
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].character)
            m_slots[i].character->SetPaused(paused);
    }
}

void CStageComponentPlayer::Update()
{
    // The stage's own animations run even while no dialogue does; the characters are updated only
    // with a running source.
    m_scene.UpdateAnimations(true);
    if (!m_source || !m_source->IsRunning())
        return;
    for (int32_t i = 0; i < m_slotCount; ++i) {
        if (CSceneCharacter* character = m_slots[i].character) {
            character->Update();
            character->UpdateAnimations(true);
        }
    }
}

// ---- per line ----

void CStageComponentPlayer::SetCameraSuffix(const char* suffix)
{
    CopyText(m_cameraSuffix, suffix);
}

void CStageComponentPlayer::StopCameraAnimation()
{
    if (!m_camera)
        return;
    if (KdAnimatedObject* object = m_scene.FindAnimatedObject(GetColladaNodeName(m_camera)))
        object->Stop();
}

bool CStageComponentPlayer::SelectCamera()
{
    char name[2 * kIdSize + 8];
    // Stage "Hall" and suffix "Two" give the camera "Hall_Cam_Two", and SelectBackground pairs it
    // with the picture "Hall_Back_Two".
    std::snprintf(name, sizeof name, "%s_Cam_%s", m_stageId, m_cameraSuffix);
    Zaviz::PCameraNode* camera = m_scene.FindCamera(name);
    if (!camera) {
        KdLog::Printf(
            "CStageComponentPlayer::SelectCamera: the stage has no camera \"%s\"; the camera stays\n", name);
        return false;
    }
    // This works on m_camera, so it must come before the new camera is stored. Choosing the same
    // camera again stops its animation and plays it once more.
    StopCameraAnimation();
    Zaviz::PCameraNode* previous = m_camera;
    m_camera = camera;
    m_camera->setAspect(KdMultiAnimObject::GetAspectRatio());
    m_camera->updateWorldMatrix();
    if (KdAnimatedObject* object = m_scene.FindAnimatedObject(GetColladaNodeName(m_camera))) {
        if (Zaviz::PAnimation* animation = object->GetAnimation(0))
            object->PlayAnimation(animation, true, false);
    }
    SelectBackground();
    // False means the same camera as before, or, from the return above, a name that was not found.
    // In that second case camera, animation and background all stay.
    return m_camera != previous;
}

void CStageComponentPlayer::SelectBackground()
{
    if (!m_generator || !m_back)
        return;
    switch (m_generator->GetSourceKind()) {
    case CStageComponentBackGenerator::kSourceWorld: {
        char name[2 * kIdSize + 8];
        std::snprintf(name, sizeof name, "%s_Back_%s", m_stageId, m_cameraSuffix);
        // A picture that is not found gives null, which clears the plane, so the picture of the
        // previous camera does not linger.
        m_back->SetBackTexture(m_generator->FindTexture(name));
        break;
    }
    case CStageComponentBackGenerator::kSourceMiniGame:
        // A mini-game has one picture, so the camera suffix plays no part. With no source at all
        // the plane keeps what it has.
        m_back->SetBackTexture(m_generator->GetTexture(0));
        break;
    default:
        break;
    }
}

CStageCharacterSlot* CStageComponentPlayer::FindSlot(const char* name)
{
    for (int32_t i = 0; name && i < m_slotCount; ++i) {
        if (std::strcmp(m_slots[i].name, name) == 0)
            return &m_slots[i];
    }
    return nullptr;
}

void CStageComponentPlayer::SetSpeaker(const char* speaker, const char* talkerMood, const char* listenerMood,
                                       bool talking, bool cameraUnchanged, const char* voiceId)
{
    CCharacterManager* characters = Characters();
    if (!characters)
        return;
    // Null when the speaker is not on the stage; every slot then takes the listening pose below.
    CStageCharacterSlot* speaking = FindSlot(speaker);
    // After a camera cut the next pose change plays without blending.
    const bool noBlend = !cameraUnchanged;
    if (speaking && speaking->characterIndex >= 0) {
        const int32_t index = speaking->characterIndex;
        characters->SetNoBlendOnce(index, noBlend);
        if (talking) {
            characters->SetMoodPose(index, "Talk", talkerMood, voiceId);
        } else {
            const CStepComponent* shown = m_source ? m_source->GetShownStep() : nullptr;
            const CComponent* component = shown ? shown->GetComponent() : nullptr;
            const CComponentParamIn* in = shown ? shown->GetParamIn() : nullptr;
            const bool dialog = component && component->Query(kQueryDialog);
            // A dialogue that runs on by itself keeps its speaker talking.
            const bool autoNext = dialog && CComponentDialog::GetAutoNextDialog() && in && in->IsAutoNext();
            // The line is no longer being voiced, so no voice id is passed. The talker mood stays,
            // and AddLineClips has loaded the listening clip for it.
            characters->SetMoodPose(index, autoNext ? "Talk" : "Listen", talkerMood, "");
        }
    }
    for (int32_t i = 0; i < m_slotCount; ++i) {
        CStageCharacterSlot& slot = m_slots[i];
        if (&slot == speaking || slot.characterIndex < 0)
            continue;
        characters->SetNoBlendOnce(slot.characterIndex, noBlend);
        characters->SetMoodPose(slot.characterIndex, "Listen", listenerMood, "");
    }
    // The poses are noted after all the changes, so that UnloadForPlayer recognises them as the
    // dialogue's own.
    for (int32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].characterIndex >= 0)
            UpdateStagePose(m_slots[i]);
    }
}

const char* CStageComponentPlayer::GetCharacterName(int32_t index) const
{
    return index >= 0 && index < m_slotCount ? m_slots[index].name : "";
}

const CStageCharacterSlot* CStageComponentPlayer::GetSlot(int32_t index) const
{
    return index >= 0 && index < m_slotCount ? &m_slots[index] : nullptr;
}

// ---- rendering ----

bool CStageComponentPlayer::RenderScene(bool)
{
    if (!m_camera || !m_shown || !m_generator)
        return false;
    // The kind of generator chooses the way of drawing, not the source it found. A false return
    // above means that nothing was drawn.
    if (m_generator->GetKind() == CStageComponentBackGenerator::kKindRender)
        RenderBlurred();
    else
        RenderPlain();
    return true;
}

void CStageComponentPlayer::DrawCharacter(CStageCharacterSlot& slot)
{
    Zaviz::PRenderInterface* renderInterface = GetRenderInterface();
    if (slot.character && renderInterface)
        slot.character->Render(renderInterface, m_camera);
}

void CStageComponentPlayer::RenderBlurred()
{
    // One flag governs both the start of the blur capture and its composite, so the two calls stay
    // paired.
    const bool background =
        m_back && m_generator->GetSourceKind() != CStageComponentBackGenerator::kSourceNone;
    if (background) {
        m_back->BeginBlurCapture();
        m_back->DrawBack();
    }
    // A slot named in the camera profile is in focus; the last other one
    // listens, blurred with the background while someone is in focus.
    int32_t main = -1;
    int32_t listener = -1;
    // With slots "Hero" and "Guard", the profile "Hero_Close" gives main 0 and listener 1, and
    // Guard is blurred. The profile "Wide" names neither, so main stays -1 and both are drawn
    // sharp.
    for (int32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].name[0] && std::strstr(m_cameraSuffix, m_slots[i].name))
            main = i;
        else
            listener = i;
    }
    const bool blurListener = main >= 0 && listener >= 0;
    // Drawn before BlurAndComposite, the listener is blurred with the back. Without a background
    // there is no blur, and it is merely drawn first.
    if (blurListener)
        DrawCharacter(m_slots[listener]);
    if (background)
        m_back->BlurAndComposite();
    Zaviz::PRenderPassScope pass(GetRenderInterface(), Zaviz::PRenderPassScope::kPlainPass, "MainCharacter",
                                 true);
    for (int32_t i = 0; i < m_slotCount; ++i) {
        // The listener is already in the composite; drawing it again would lay a sharp copy over
        // the blurred one.
        if (!(blurListener && i == listener))
            DrawCharacter(m_slots[i]);
    }
    pass.close();
}

void CStageComponentPlayer::RenderPlain()
{
    // The back goes first so that the characters are drawn over it. This way has no focus and no
    // blur, so slot order is enough.
    if (m_back)
        m_back->DrawBack();
    for (int32_t i = 0; i < m_slotCount; ++i)
        DrawCharacter(m_slots[i]);
}
