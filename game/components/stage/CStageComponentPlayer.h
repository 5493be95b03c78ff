// The 3D stage the dialogues of the mini-game player are played on: the
// stage scene "World/StageComponentScene/StageComponentScene.ZAVZ" with its
// cameras "<stage>_Cam_<profile>" and spawn points "<stage>_Spawn_<name>",
// two characters (the main character and the interlocutor) taken over from
// the world or loaded for the dialogue, a camera and the characters' talk
// and listen poses chosen per line, and a background behind them (the back
// plane and its generator). Loaded with the game area; each use of the
// mini-game player borrows it and gives the world its characters back as
// it found them.
#pragma once

#include <cstdint>

#include "app/managers/CDialogManager.h"
#include "framework/core/KdSingleton.h"
#include "framework/media/KdMultiAnimObject.h"
#include "game/scene/characters/CSceneCharacter.h"
#include "game/scene/scene/CPostRenderedScene.h"

class CIStageComponentBack;
class CStageComponentBackGenerator;
class CStepComponent;
class IStageDialogSource;
class KdLSVirtualMachineQORV;

namespace Zaviz {
class PCameraNode;
class PDatabase;
class PRenderInterface;
} // namespace Zaviz

// One character on the stage and what the stage must give back afterwards.
struct CStageCharacterSlot {
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kSpawnSize = 128;
    static constexpr int32_t kMaxClips = 64;

    int32_t characterIndex = -1;
    CSceneCharacter* character = nullptr;
    char name[kNameSize] = {};
    char priorStance[kNameSize] = {};
    char priorPose[kNameSize] = {};
    char priorSpawn[kSpawnSize] = {};
    char stageStance[kNameSize] = {};
    char stagePose[kNameSize] = {};
    // The manager held the character when the slot was filled: the world
    // owns it; otherwise the stage loads and unloads it.
    bool held = false;
    // The world scene showed it.
    bool shown = false;
    CSceneCharacter::ClipEntry clips[kMaxClips];
    int32_t clipCount = 0;

    void Reset();
};

class CStageComponentPlayer : public CPostRenderedScene, public KdSingleton<CStageComponentPlayer> {
public:
    static constexpr int32_t kIdSize = 128;
    static constexpr int32_t kSlotCount = 2;
    // The fallback lines kept for one load; more are left out (logged).
    static constexpr int32_t kMaxFallbackLines = 32;
    static constexpr const char* kFolder = "World/StageComponentScene";
    static constexpr const char* kSceneFile = "StageComponentScene.ZAVZ";
    static constexpr const char* kStance = "Dia";
    static constexpr const char* kMainCharacter = "Kelm";
    static constexpr const char* kInformer = "Informer";
    static constexpr const char* kGeneratorRender = "Render";

    CStageComponentPlayer();
    ~CStageComponentPlayer() override;

    // ---- the game area's load and unload ----
    // The stage scene, the back generator the configuration names and the
    // back plane. False (logged) when the scene does not load; the stage
    // then shows nothing.
    bool Load();
    void Unload();
    bool IsLoaded() const;

    // ---- one use by the player ----
    // The player the stage reads its steps and state from (null: none).
    void SetDialogSource(IStageDialogSource* source) { m_source = source; }
    IStageDialogSource* GetDialogSource() const { return m_source; }
    void SetCharacters(const char* mainCharacter, const char* interlocutor);
    void AddCharacter(const char* name);
    void RequestGoDialog();
    // Cut to 127 characters.
    void SetStageId(const char* id);
    const char* GetStageId() const { return m_stageId; }
    // The generator's Prepare, and its first texture behind the characters.
    void PrepareBackground();
    void ReleaseBackground();
    // On the main thread, before the load: the lines of the interlocutor's
    // two "NoAnswer" dialogues, walked through the shared dialogue manager,
    // whose clips the load then gathers after the steps' own.
    void SelectFallbackLines();
    // On the loading thread: it reads the lines chosen before and selects
    // nothing in the dialogue manager, which the main thread goes on using.
    void LoadForPlayer();
    void UnloadForPlayer();
    void CollectClips();
    void ReleaseClips();
    void PlaceCharacters();
    void Show();
    void Hide();
    void PauseCharacters(bool paused);
    void Update();

    // ---- per dialogue line ----
    void SetCameraSuffix(const char* suffix);
    const char* GetCameraSuffix() const { return m_cameraSuffix; }
    // "<stage>_Cam_<suffix>" made current: true when the current camera
    // changed. Without such a node the previous camera stays (logged).
    bool SelectCamera();
    void SelectBackground();
    void SetSpeaker(const char* speaker, const char* talkerMood, const char* listenerMood, bool talking,
                    bool cameraUnchanged, const char* voiceId);

    const char* GetCharacterName(int32_t index) const;
    int32_t GetSlotCount() const { return m_slotCount; }
    const CStageCharacterSlot* GetSlot(int32_t index) const;
    Zaviz::PCameraNode* GetCurrentCamera() const { return m_camera; }
    KdEmbedAnimObject& GetStageScene() { return m_scene; }
    Zaviz::PDatabase* GetStageDatabase() const { return m_scene.GetDatabase(); }
    CIStageComponentBack* GetBack() const { return m_back; }
    CStageComponentBackGenerator* GetGenerator() const { return m_generator; }
    Zaviz::PRenderInterface* GetRenderInterface() const;
    bool IsShown() const { return m_shown; }

protected:
    // Nothing without a camera or while hidden; the Render generator's
    // blurred path or the File generator's plain one.
    bool RenderScene(bool intoTexture) override;
    // The slot's character drawn with the current camera.
    virtual void DrawCharacter(CStageCharacterSlot& slot);

private:
    void RenderBlurred();
    void RenderPlain();
    void AddStepLines(const CStepComponent* step);
    void AddLineClips(const char* voiceId, const char* talkerMood, const char* listenerMood,
                      const char* speaker);
    void SelectDialogLines(CDialogManager& dialogs, const char* dialogName);
    void AddFallbackLines();
    void AddClip(CStageCharacterSlot& slot, int32_t part, const char* state, bool withVariants, bool& found);
    void PoseForDialogue(CStageCharacterSlot& slot, const char* speaker, const char* talkerMood,
                         const char* listenerMood);
    void StopCameraAnimation();
    CStageCharacterSlot* FindSlot(const char* name);
    void UpdateStagePose(CStageCharacterSlot& slot);

    char m_stageId[kIdSize] = {};
    CStageCharacterSlot m_slots[kSlotCount];
    int32_t m_slotCount = 0;
    char m_cameraSuffix[kIdSize] = {};
    Zaviz::PCameraNode* m_camera = nullptr;
    KdEmbedAnimObject m_scene;
    CIStageComponentBack* m_back = nullptr;
    CStageComponentBackGenerator* m_generator = nullptr;
    bool m_shown = false;
    IStageDialogSource* m_source = nullptr;
    DialogLineRef m_fallbackLines[kMaxFallbackLines];
    int32_t m_fallbackLineCount = 0;
};
