#include "tools/dataroot/KdDemoDataRoot.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "engine/render/text/PFont.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "platform/sound/SoundBankFile.h"
#include "tools/bank/SoundBankDescription.h"
#include "tools/dataroot/KdDemoComponentScenes.h"
#include "tools/dataroot/KdDemoGuideScene.h"
#include "tools/dataroot/KdDemoMenuScenes.h"
#include "tools/dataroot/KdDemoMiniGameScene.h"
#include "tools/dataroot/KdDemoTitleScene.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

// The start-up packs lie in the folders of the default search lists:
// platform "CrossPlatform", content "Common", group "Standard".
struct Entry {
    const char* file;   // relative to the root
    const char* source; // script pack text, relative to the source folder
};

const Entry kEntries[] = {
    {"CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", "Menu.lsa"},
    {"CrossPlatform/Common/Standard/Scenario/Pack/GameR.sccb", "Game.lsa"},
};

// Tables copied as they stand.
const Entry kTextEntries[] = {
    {"CrossPlatform/Common/Standard/Dictionary/Feature/TextTexture.txt", "TextTexture.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemMenu.txt", "ItemMenu.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/Character.txt", "Character.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/PostRender.txt", "PostRender.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/MiniGame.txt", "MiniGame.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/MiniGame_Note.txt", "MiniGame_Note.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/UI/Menu.txt", "Menu.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Dialog/Demo.txt", "Dialog.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameW1.txt", "ItemGameW1.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/Fact.txt", "Fact.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/UI/TFact.txt", "TFact.txt"},
    {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameDial.txt", "ItemGameDial.txt"},
};

constexpr char kStandard[] = "CrossPlatform/Common/Standard";

// The sound banks' description (tools/bank/SoundBankDescription.h), read
// from the source folder; the banks go below the standard folder.
constexpr char kSoundSource[] = "Sounds.txt";

// The shader databases the boot loads: in folder mode one database per group,
// named after it; packed, one database per kind. The world backdrop's two
// groups and the glow's two carry their programs (FillBackdropGroup,
// FillGlowGroup).
struct ShaderKind {
    const char* name;
    const char* groups[4];
};

const ShaderKind kShaderKinds[] = {
    {"Material", {"ScreenSpacePrelitTexturedAlpha", "ScreenSpacePrelitUntexturedAlpha", nullptr}},
    {"PostRender", {"GaussianBlur", "BoxBlur", "GlowComposite", nullptr}},
};

// The default font: DejaVu Sans, found along the engine's font folder.
constexpr char kFontFolder[] = "Font";
constexpr char kDefaultFont[] = "Default";
constexpr char kDefaultTypeFace[] = "DejaVuSans.ttf";
constexpr int32_t kDefaultFontSize = 24;

// The loading screens' UI scenes: "ILogo" (while the application loads) and
// "HLoad" (while a context loads). Each holds only its animated object
// "Root" with one looping progress animation, so that a load never waits for
// the screen, and nothing to draw.
const char* const kLoadingScreens[] = {"ILogo", "HLoad"};
constexpr char kProgressClip[] = "Root_Progress_Loop_0";

// The HUD groups the component manager loads with the application, and the
// profiler's own, one scene per layout letter ("UI/<group>/<group>-<letter>.ZAVZ"),
// each made like a loading screen's (the pages' groups with their nodes,
// KdDemoComponentScenes) but the centred question and choice pages, which
// the title's writer draws (see kComponentScreens); and the carousel's
// picture of an empty item.
struct HudGroup {
    const char* name;
    const char* letters[5];
};
const HudGroup kHudGroups[] = {
    {"HTimer", {"L", "R", nullptr}},
    {"HQuestion", {"L", "R", nullptr}},
    {"HMultipleChoice", {"L", "R", nullptr}},
    {"HCarousel", {"C", "H", "L", "R", nullptr}},
    {"HPhotoDetail", {"C", "L", "R", nullptr}},
    {"HProfiler", {"C", "L", "R", nullptr}},
};
const char* const kPageGroups[] = {"HCarousel", "HPhotoDetail", "HProfiler"};
constexpr char kEmptyCarousel[] = "HCarousel_Empty";
// The dialogue boxes ("UI/HDialog/HDialog-<variant>.ZAVZ") but "Normal" (see
// kComponentScreens) and the picture frame
// ("UI/HDialogPicture/HDialogPicture.ZAVZ"), made like a loading screen's.
const char* const kDialogVariants[] = {"Notepad"};
// The screens the demo's dialogue and multiple choice draw, by the title's
// writer; their boxes go to the layout file.
enum class ComponentScreen {
    kNone,
    kDialog,
    kQuestion,
    kChoice,
    kQuickTimeEvent,
    kCutScene,
    kTimeline,
    kCharacter,
    kCharacterClip,
    kWorldW1,
    kSelectorCursor,
    kNotepadBook,
    kNotepadFact,
    kBookBackPage
};
struct ComponentScreenFile {
    const char* folder;
    const char* file;
    ComponentScreen screen;
};
const ComponentScreenFile kComponentScreens[] = {
    {KdDemoTitleScene::kDialogFolder, KdDemoTitleScene::kDialogFileName, ComponentScreen::kDialog},
    {KdDemoTitleScene::kQuestionFolder, KdDemoTitleScene::kQuestionFileName, ComponentScreen::kQuestion},
    {KdDemoTitleScene::kChoiceFolder, KdDemoTitleScene::kChoiceFileName, ComponentScreen::kChoice},
};

// The demo's quick-time cutscene "Demo": its HUD with the keyboard's prompt,
// its scene and its timeline (sequences "Progress0", "Progress1" and
// "Fail0"; see FillTimeline), and its character "Anna" with her body clip.
constexpr char kCutsceneName[] = "Demo";
const ComponentScreenFile kCutsceneFiles[] = {
    {KdDemoTitleScene::kQuickTimeEventFolder, KdDemoTitleScene::kQuickTimeEventFileName,
     ComponentScreen::kQuickTimeEvent},
    {KdDemoTitleScene::kCutSceneFolder, KdDemoTitleScene::kCutSceneFileName, ComponentScreen::kCutScene},
    {"Cutscene/Demo", "Demo.ZAVZ", ComponentScreen::kTimeline},
    {KdDemoTitleScene::kCharacterFolder, KdDemoTitleScene::kCharacterFileName, ComponentScreen::kCharacter},
    {"Character/Anna/Animations", "Anna_Idle.ZAVZ", ComponentScreen::kCharacterClip},
};
// The selector's two HUD screens, made like a loading screen's.
const char* const kSelectorScreens[] = {"HSelector", "HSelectorUV"};
// The component manager's two books ("UI/HBook/HBook-<variant>.ZAVZ"), made
// like a loading screen's, and the book's tab and slot pictures.
const char* const kBookVariants[] = {"Notepad", "HQ"};
// The notepad's back pages, one a tab kind, and its facts page.
const char* const kBookBackPages[] = {"HBook_BackFact", "HBook_BackMap", "HBook_BackPeople",
                                      "HBook_BackProgress"};
struct BookPicture {
    const char* file;
    const char* texture;
};
const BookPicture kBookPictures[] = {{"TabSelected", "TabSelected.dds"},
                                     {"TabUnselected", "TabUnselected.dds"},
                                     {"TabLocked", "TabLocked.dds"},
                                     {"SlotNotPlayed", "SlotNotPlayed.dds"},
                                     {"SlotAlreadyPlayed", "SlotAlreadyPlayed.dds"},
                                     {"SlotAlreadyPlayedElimin", "SlotAlreadyPlayedElimin.dds"}};

// The dialogue stage the game area loads: one camera "Demo_Cam_Wide" and
// Kelm's spawn point, and the picture behind it when no other is found.
constexpr char kStageFolder[] = "World/StageComponentScene";
constexpr char kStageFile[] = "StageComponentScene.ZAVZ";
constexpr char kDefaultBack[] = "Default_Back";

// The demo's world, which the "Game" script plays before its dialogue: one
// view, the camera "View1", and nothing to draw; the world's fade-in shows
// the screens above it.
constexpr char kWorldName[] = "Demo";
constexpr char kWorldView[] = "View1";

// The input icons of the keyboard and mouse that the demo's hints show
// ("<input>_Medium", KdUIManager::GetInputIconTexture): the key "Enter" of
// the title's "Validate" hint; the menus' Cancel ("Backspace"), the pause
// ("Escape") and the focus's arrows ("Arrows").
const char* const kMouseIcons[] = {"Enter_Medium", "Backspace_Medium", "Escape_Medium", "Arrows_Medium"};

// A database file of the folder (relative to the root) and the objects fill
// makes in it.
struct DatabaseFile {
    std::string folder;
    std::string name;
    std::vector<const char*> shaderGroups = {};
    const char* fontName = nullptr;
    bool loadingScreen = false;
    // A texture of that name, 4 by 4.
    const char* texture = nullptr;
    bool titleScene = false;
    bool stageScene = false;
    bool worldScene = false;
    bool subtitleScreen = false;
    bool guideScene = false;
    bool miniGameScene = false;
    bool miniGameReward = false;
    ComponentScreen componentScreen = ComponentScreen::kNone;
    // Input icon textures (KdDemoGuideScene::FillIcon) of those names.
    std::vector<const char*> icons = {};
    // The page group whose nodes KdDemoComponentScenes adds.
    const char* page = nullptr;
    // A menu's screen (KdDemoMenuScenes::Screen), or -1.
    int32_t menuScreen = -1;
};

std::vector<DatabaseFile> DatabaseFiles()
{
    std::vector<DatabaseFile> files;
    for (const ShaderKind& kind : kShaderKinds) {
        DatabaseFile pack{std::string(kStandard) + "/Shader", std::string(kind.name) + ".ZAVZ", {}, nullptr};
        for (const char* const* group = kind.groups; *group; ++group) {
            files.push_back(DatabaseFile{std::string(kStandard) + "/Shader/" + kind.name,
                                         std::string(*group) + ".ZAVZ",
                                         {*group},
                                         nullptr});
            pack.shaderGroups.push_back(*group);
        }
        files.push_back(pack);
    }
    files.push_back(DatabaseFile{
        std::string(kStandard) + "/" + kFontFolder, std::string(kDefaultFont) + ".ZAVZ", {}, kDefaultFont});
    // A packed run loads the icon pack of the device's folder, a run from
    // files each icon's own database; the pad's folder is empty.
    for (const char* device : {"Pad", "Mouse"}) {
        const std::string folder = std::string(kStandard) + "/UI/DynamicTexture" + device;
        DatabaseFile pack{folder, "DynamicTexturePack.ZAVZ", {}, nullptr};
        if (std::strcmp(device, "Mouse") == 0) {
            for (const char* icon : KdDemoMiniGameScene::WithHintIcons(kMouseIcons)) {
                DatabaseFile single{folder, std::string(icon) + ".ZAVZ", {}, nullptr};
                single.icons.push_back(icon);
                files.push_back(single);
                pack.icons.push_back(icon);
            }
        }
        files.push_back(pack);
    }
    for (const char* screen : kLoadingScreens)
        files.push_back(DatabaseFile{
            std::string(kStandard) + "/UI/" + screen, std::string(screen) + ".ZAVZ", {}, nullptr, true});
    for (const HudGroup& group : kHudGroups) {
        for (const char* const* letter = group.letters; *letter; ++letter) {
            DatabaseFile hud{std::string(kStandard) + "/UI/" + group.name,
                             std::string(group.name) + "-" + *letter + ".ZAVZ",
                             {},
                             nullptr,
                             true};
            for (const char* page : kPageGroups)
                if (std::strcmp(page, group.name) == 0)
                    hud.page = page;
            files.push_back(hud);
        }
    }
    DatabaseFile photo{std::string(kStandard) + "/UI/HPhotoDetail",
                       std::string(KdDemoComponentScenes::kPhotoName) + ".ZAVZ",
                       {},
                       nullptr};
    photo.texture = "Demo_Photo.dds";
    files.push_back(photo);
    for (const char* variant : kDialogVariants)
        files.push_back(DatabaseFile{std::string(kStandard) + "/UI/HDialog",
                                     std::string("HDialog-") + variant + ".ZAVZ",
                                     {},
                                     nullptr,
                                     true});
    files.push_back(DatabaseFile{
        std::string(kStandard) + "/UI/HDialogPicture", "HDialogPicture.ZAVZ", {}, nullptr, true});
    for (const ComponentScreenFile& screen : kComponentScreens) {
        DatabaseFile file{std::string(kStandard) + "/" + screen.folder, screen.file};
        file.componentScreen = screen.screen;
        files.push_back(file);
    }
    // The selector's HUD: the cursor's scene (with the lamp's mask) by the
    // title's writer, the lamp's made like a loading screen's.
    for (const char* screen : kSelectorScreens) {
        DatabaseFile hud{std::string(kStandard) + "/UI/" + screen,
                         std::string(screen) + ".ZAVZ",
                         {},
                         nullptr,
                         screen != kSelectorScreens[0]};
        if (screen == kSelectorScreens[0])
            hud.componentScreen = ComponentScreen::kSelectorCursor;
        files.push_back(hud);
    }
    DatabaseFile empty{
        std::string(kStandard) + "/UI/HCarousel", std::string(kEmptyCarousel) + ".ZAVZ", {}, nullptr};
    empty.texture = "HCarousel_Empty.dds";
    files.push_back(empty);
    // The notepad's book by the title's writer, the HQ's like a loading screen's.
    for (const char* variant : kBookVariants) {
        DatabaseFile book{std::string(kStandard) + "/UI/HBook",
                          std::string("HBook-") + variant + ".ZAVZ",
                          {},
                          nullptr,
                          variant != kBookVariants[0]};
        if (variant == kBookVariants[0])
            book.componentScreen = ComponentScreen::kNotepadBook;
        files.push_back(book);
    }
    for (const char* page : kBookBackPages) {
        DatabaseFile back{std::string(kStandard) + "/UI/HBook", std::string(page) + ".ZAVZ"};
        back.componentScreen = ComponentScreen::kBookBackPage;
        files.push_back(back);
    }
    DatabaseFile facts{std::string(kStandard) + "/UI/HNotepadFact", "HNotepadFact.ZAVZ"};
    facts.componentScreen = ComponentScreen::kNotepadFact;
    files.push_back(facts);
    for (const BookPicture& book : kBookPictures) {
        DatabaseFile picture{
            std::string(kStandard) + "/UI/HBook", std::string(book.file) + ".ZAVZ", {}, nullptr};
        picture.texture = book.texture;
        files.push_back(picture);
    }
    DatabaseFile stage{std::string(kStandard) + "/" + kStageFolder, kStageFile};
    stage.stageScene = true;
    files.push_back(stage);
    DatabaseFile world{std::string(kStandard) + "/World/" + kWorldName, std::string(kWorldName) + ".ZAVZ"};
    world.worldScene = true;
    files.push_back(world);
    DatabaseFile back{std::string(kStandard) + "/" + kStageFolder, std::string(kDefaultBack) + ".ZAVZ"};
    back.texture = "Default_Back.dds";
    files.push_back(back);
    DatabaseFile title{std::string(kStandard) + "/" + KdDemoTitleScene::kFolder, KdDemoTitleScene::kFileName};
    title.titleScene = true;
    files.push_back(title);
    DatabaseFile subtitles{std::string(kStandard) + "/" + KdDemoTitleScene::kSubtitleFolder,
                           KdDemoTitleScene::kSubtitleFileName,
                           {}};
    subtitles.subtitleScreen = true;
    files.push_back(subtitles);
    for (const ComponentScreenFile& screen : kCutsceneFiles) {
        DatabaseFile file{std::string(kStandard) + "/" + screen.folder, screen.file};
        file.componentScreen = screen.screen;
        files.push_back(file);
    }
    DatabaseFile w1{std::string(kStandard) + "/" + KdDemoTitleScene::kWorldFolder,
                    KdDemoTitleScene::kWorldFileName};
    w1.componentScreen = ComponentScreen::kWorldW1;
    files.push_back(w1);
    DatabaseFile guide{std::string(kStandard) + "/" + KdDemoGuideScene::kFolder, KdDemoGuideScene::kFileName};
    guide.guideScene = true;
    files.push_back(guide);
    for (KdDemoMenuScenes::Screen screen :
         {KdDemoMenuScenes::Screen::kPause, KdDemoMenuScenes::Screen::kOption,
          KdDemoMenuScenes::Screen::kPopup, KdDemoMenuScenes::Screen::kTitle}) {
        DatabaseFile menu{std::string(kStandard) + "/" + KdDemoMenuScenes::Folder(screen),
                          KdDemoMenuScenes::FileName(screen)};
        menu.menuScreen = int32_t(screen);
        files.push_back(menu);
    }
    DatabaseFile dial{std::string(kStandard) + "/" + KdDemoMiniGameScene::kFolder,
                      KdDemoMiniGameScene::kFileName};
    dial.miniGameScene = true;
    files.push_back(dial);
    for (const char* gesture : KdDemoMiniGameScene::kHintGestures) {
        DatabaseFile texture{std::string(kStandard) + "/" + KdDemoGuideScene::kFolder,
                             std::string(gesture) + ".ZAVZ"};
        texture.icons.push_back(gesture);
        files.push_back(texture);
    }
    DatabaseFile reward{std::string(kStandard) + "/" + KdDemoMiniGameScene::kRewardFolder,
                        KdDemoMiniGameScene::kRewardFileName};
    reward.miniGameReward = true;
    files.push_back(reward);
    return files;
}

Zaviz::PObject* MakeObject(Zaviz::PDatabase* database, const Zaviz::PClassDescriptor* type, const char* name)
{
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PObject* object = database->createObject(type, name, &result);
    if (object && database->addObject(object) != Zaviz::P_OK) {
        delete object;
        object = nullptr;
    }
    return object;
}

template <class T> T* Make(Zaviz::PDatabase* database, const char* name)
{
    return static_cast<T*>(MakeObject(database, T::classDescriptor(), name));
}

// A user-attribute list of string attributes in the object's user data.
bool AddStrings(Zaviz::PDatabase* database, Zaviz::PObject* owner, const char* listName,
                const std::vector<std::pair<const char*, const char*>>& strings)
{
    auto* list = Make<Zaviz::PUserAttributeList>(database, listName);
    if (!list || list->resize(uint32_t(strings.size())) != Zaviz::P_OK)
        return false;
    for (uint32_t i = 0; i < strings.size(); ++i) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(i);
        attribute->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate(strings[i].first));
        if (attribute->setString(strings[i].second) != Zaviz::P_OK)
            return false;
    }
    return owner->addUserData(list, nullptr) == Zaviz::P_OK;
}

// A key block of the key type holding the floats.
Zaviz::PAnimationChannelDataBlock* MakeKeys(Zaviz::PDatabase* database, const char* name, const char* keyType,
                                            const std::vector<float>& keys)
{
    Zaviz::PAnimationKeyType* type = Zaviz::findAnimationKeyType(keyType);
    auto* block = Make<Zaviz::PAnimationChannelDataBlock>(database, name);
    if (!type || !block ||
        block->setKeyType(type, uint32_t(keys.size() / type->getComponentCount())) != Zaviz::P_OK)
        return nullptr;
    std::memcpy(block->getKeys(), keys.data(), keys.size() * sizeof(float));
    return block;
}

// A loading screen's or HUD element's scene: the scene root, the animated object "Root"
// named by an "Animation_Root" template, its set of one progress clip that
// holds its bone still for a second.
bool FillLoadingScreen(Zaviz::PDatabase* database)
{
    auto* sceneRoot = Make<Zaviz::PRootNode>(database, "UIRoot");
    auto* root = Make<Zaviz::PNode>(database, "RootNode");
    auto* bone = Make<Zaviz::PNode>(database, "RootBone");
    if (!sceneRoot || !root || !bone || database->addRootNode(sceneRoot) != Zaviz::P_OK)
        return false;
    sceneRoot->addChild(root);
    root->addChild(bone);
    if (!AddStrings(database, root, "RootAttributes", {{"COLLADANodeName", "Root"}}) ||
        !AddStrings(database, sceneRoot, "RootTemplate",
                    {{"Template", "Animation_Root"}, {"ObjectName", "RootNode"}}))
        return false;
    Zaviz::PAnimationChannelDataBlock* times = MakeKeys(database, "ProgressTime", "Time", {0.0f, 1.0f});
    Zaviz::PAnimationChannelDataBlock* values =
        MakeKeys(database, "ProgressValues", "Translation", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    auto* channel = Make<Zaviz::PAnimationChannel>(database, "ProgressMove");
    auto* clip = Make<Zaviz::PAnimation>(database, kProgressClip);
    auto* set = Make<Zaviz::PAnimationSet>(database, "RootSet");
    if (!times || !values || !channel || !clip || !set ||
        channel->setTimeBlock(times, nullptr) != Zaviz::P_OK ||
        channel->setValueBlock(values, nullptr) != Zaviz::P_OK ||
        clip->addChannel(channel, "RootBone") != Zaviz::P_OK)
        return false;
    set->addAnimation(clip);
    set->rebuild();
    return root->addUserData(set, nullptr) == Zaviz::P_OK;
}

// The stage scene: a scene root holding the camera and the spawn point, each
// named by its COLLADA name.
bool FillStageScene(Zaviz::PDatabase* database)
{
    auto* sceneRoot = Make<Zaviz::PRootNode>(database, "StageRoot");
    auto* camera = Make<Zaviz::PCameraNode>(database, "StageCamera");
    auto* spawn = Make<Zaviz::PNode>(database, "StageSpawnKelm");
    if (!sceneRoot || !camera || !spawn || database->addRootNode(sceneRoot) != Zaviz::P_OK)
        return false;
    sceneRoot->addChild(camera);
    sceneRoot->addChild(spawn);
    return AddStrings(database, camera, "StageCameraAttributes", {{"COLLADANodeName", "Demo_Cam_Wide"}}) &&
           AddStrings(database, spawn, "StageSpawnAttributes", {{"COLLADANodeName", "Demo_Spawn_Kelm"}});
}

// The cutscene's timeline. "Progress0" (4 s): the action music, the wide
// camera and the subtitle "Demo_Cut_1"; the input window opens at its end.
// "Progress1" (3 s, the last: it asks for nothing): the close camera and the
// box shown ("SetVisible" "True" of the actor "Box"), whose "Box_Progress1"
// lifts the lid. "Fail0" (2 s): the subtitle cleared. The box's clips of the
// other sequences hold the lid closed (the quick-time player counts the
// progress sequences by their clips).
bool FillTimeline(Zaviz::PDatabase* database)
{
    struct Event {
        float time;
        const char* actor;
        const char* method;
        const char* param1;
        const char* param2;
    };
    const auto records = [](const std::vector<Event>& events) {
        std::vector<KdCutsceneEventRecord> made;
        for (const Event& event : events) {
            KdCutsceneEventRecord record;
            record.time = event.time;
            const char* values[kCutsceneAttributeCount] = {event.actor,  "Demo",       "Main",      "",
                                                           event.method, event.param1, event.param2};
            for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i)
                record.values[i] = values[i];
            made.push_back(record);
        }
        return made;
    };
    if (!KdWriteCutsceneSequence(database, kCutsceneName, "Progress0", 4.0f,
                                 records({{0.0f, "", "PlaySoundBGM", "BGM_Action", "Yes"},
                                          {0.0f, "", "SetCamera", "Cam_Wide", ""},
                                          {0.2f, "", "PlayDialog", "Demo_Cut_1", "No"}})) ||
        !KdWriteCutsceneSequence(database, kCutsceneName, "Progress1", 3.0f,
                                 records({{0.0f, "", "SetCamera", "Cam_Close", ""},
                                          {0.0f, "", "StopDialog", "", ""},
                                          {0.1f, "Box", "SetVisible", "True", ""}})) ||
        !KdWriteCutsceneSequence(database, kCutsceneName, "Fail0", 2.0f,
                                 records({{0.0f, "", "StopDialog", "", ""}})))
        return false;
    // The lid: closed, or lifted over the first second.
    const struct {
        const char* name;
        float lift;
    } clips[] = {{"Box_Progress0", 0.0f}, {"Box_Progress1", KdDemoTitleScene::kLidLift}, {"Box_Fail0", 0.0f}};
    // Anna's clips, by which the cutscene makes her an actor: she stands still.
    for (const char* still : {"Anna_Progress0", "Anna_Progress1"})
        if (!Make<Zaviz::PAnimation>(database, still))
            return false;
    for (const auto& clip : clips) {
        const std::string name = clip.name;
        Zaviz::PAnimationChannelDataBlock* times =
            MakeKeys(database, (name + "Time").c_str(), "Time", {0.0f, 1.0f});
        Zaviz::PAnimationChannelDataBlock* values = MakeKeys(
            database, (name + "Values").c_str(), "Translation", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, clip.lift});
        auto* channel = Make<Zaviz::PAnimationChannel>(database, (name + "Move").c_str());
        auto* animation = Make<Zaviz::PAnimation>(database, clip.name);
        if (!times || !values || !channel || !animation ||
            channel->setTimeBlock(times, nullptr) != Zaviz::P_OK ||
            channel->setValueBlock(values, nullptr) != Zaviz::P_OK ||
            animation->addChannel(channel, "Lid") != Zaviz::P_OK)
            return false;
    }
    return true;
}

// The world: a scene root holding the view's camera.
bool FillWorldScene(Zaviz::PDatabase* database)
{
    auto* sceneRoot = Make<Zaviz::PRootNode>(database, kWorldName);
    if (!sceneRoot || database->addRootNode(sceneRoot) != Zaviz::P_OK)
        return false;
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(sceneRoot, 0.0f, 0.0f, 5.0f);
    return camera && camera->setName("DemoView1") == Zaviz::P_OK &&
           AddStrings(database, camera, "DemoView1Attributes", {{"COLLADANodeName", kWorldView}});
}

// The glow's groups carry the parameters the glow pass sets and one pass
// (whose blend the pass sets): the blur's source texture and texel size, the
// composite's two textures and three tuning values by index.
bool FillPostRenderGroup(Zaviz::PShaderGroup* group)
{
    struct Parameter {
        const char* name;
        int32_t type;
        const char* dataType; // null: a texture
    };
    static const Parameter kBlur[] = {{"BlurTexture", 3, nullptr}, {"TexelSize", 0, "float4"}};
    static const Parameter kComposite[] = {{"SceneTexture", 3, nullptr},
                                           {"GlowTexture", 3, nullptr},
                                           {"GlowScale", 0, "float"},
                                           {"GlowTint", 0, "float4"},
                                           {"SceneDim", 0, "float"}};
    // The data type of a texture parameter.
    constexpr int32_t kTextureFormat = 37;
    const char* name = group->getName();
    const Parameter* parameters = nullptr;
    uint32_t count = 0;
    if (std::strcmp(name, "BoxBlur") == 0) {
        parameters = kBlur;
        count = sizeof kBlur / sizeof kBlur[0];
    } else if (std::strcmp(name, "GlowComposite") == 0) {
        parameters = kComposite;
        count = sizeof kComposite / sizeof kComposite[0];
    } else {
        return true;
    }
    if (group->setParameterCount(count) != Zaviz::P_OK)
        return false;
    for (uint32_t index = 0; index < count; ++index) {
        const int32_t format = parameters[index].dataType
                                   ? int32_t(Zaviz::getDataTypeIndex(parameters[index].dataType))
                                   : kTextureFormat;
        if (group->setParameterDefinition(index, parameters[index].name, parameters[index].type, format) !=
            Zaviz::P_OK)
            return false;
    }
    return group->setPassCount(1) == Zaviz::P_OK;
}

// The full-screen geometry's vertex program of the backdrop's and the
// glow's groups: its "ScreenVertex" positions through the camera's
// projection.
const char kFullScreenVertex[] =
    "void main(float4 ScreenVertex : POSITION, float2 ST : TEXCOORD0, uniform float4x4 worldViewProj,\n"
    "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
    "{ oPosition = mul(worldViewProj, ScreenVertex); oST = ST; }\n";

// The blur of "GaussianBlur" and "BoxBlur": "BlurTexture" by nine taps of
// the binomial weights along "TexelSize".
const char kNineTapBlurPixel[] =
    "float4 main(float2 ST : TEXCOORD0, uniform sampler2D BlurTexture, uniform float4 TexelSize) : "
    "COLOR\n"
    "{\n"
    "    const float weights[5] = {70.0 / 256.0, 56.0 / 256.0, 28.0 / 256.0, 8.0 / 256.0, 1.0 / 256.0};\n"
    "    float4 sum = tex2D(BlurTexture, ST) * weights[0];\n"
    "    for (int i = 1; i < 5; ++i) {\n"
    "        sum += tex2D(BlurTexture, ST + TexelSize.xy * i) * weights[i];\n"
    "        sum += tex2D(BlurTexture, ST - TexelSize.xy * i) * weights[i];\n"
    "    }\n"
    "    return sum;\n"
    "}\n";

// A Cg program of the kind (vertex 1, pixel 2) with its entry "main".
Zaviz::PShaderProgram* MakeProgram(Zaviz::PDatabase* database, const std::string& name, const char* source,
                                   int32_t kind)
{
    auto* program = Make<Zaviz::PShaderProgram>(database, name.c_str());
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PShaderProgramCode* code = program ? program->addCode(&result) : nullptr;
    const bool made = code &&
                      code->setCode(source, uint32_t(std::strlen(source) + 1),
                                    Zaviz::findShaderCodeType("CgSource"), kind, 0) == Zaviz::P_OK &&
                      code->setCodeEntry("main") == Zaviz::P_OK;
    return made ? program : nullptr;
}

// The world backdrop's groups draw the full-screen geometry, whose
// "ScreenVertex" positions are in clip space already, through the
// full-screen camera's projection (the identity on screen, turned upside
// down into a texture as every scene draw is, so that the picture keeps
// its way up through the passes), with one pass without depth:
// - "ScreenSpacePrelitTexturedAlpha": its "texBase" tinted by
//   "colEmissive" (the pixel program's colour), blended by its alpha;
// - "GaussianBlur": its "BlurTexture" blurred along "TexelSize" by nine
//   taps of the binomial weights, as the software draw reads a pixel
//   program with a texel-size constant.
// Other groups are left alone.
bool FillBackdropGroup(Zaviz::PDatabase* database, Zaviz::PShaderGroup* group)
{
    static const char kPrelitPixel[] =
        "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase, uniform float4 colEmissive : COLOR) "
        ": COLOR\n"
        "{ return tex2D(texBase, ST) * colEmissive; }\n";
    const char* name = group->getName();
    const bool prelit = std::strcmp(name, "ScreenSpacePrelitTexturedAlpha") == 0;
    if (!prelit && std::strcmp(name, "GaussianBlur") != 0)
        return true;
    const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
    const char* texture = prelit ? "texBase" : "BlurTexture";
    const char* vector = prelit ? "colEmissive" : "TexelSize";
    if (group->setParameterStreamCount(2) != Zaviz::P_OK ||
        group->setParameterStream(0, "ScreenVertex", Zaviz::PRenderDataType::screenVertex()) != Zaviz::P_OK ||
        group->setParameterStream(1, "ST", Zaviz::PRenderDataType::st()) != Zaviz::P_OK ||
        group->setParameterCount(2) != Zaviz::P_OK ||
        group->setParameterDefinition(0, texture, Zaviz::PShaderParameterType::kTexture,
                                      int32_t(Zaviz::kNoDataType)) != Zaviz::P_OK ||
        group->setParameterDefinition(1, vector, prelit ? Zaviz::PShaderParameterType::kColor : 0, float4) !=
            Zaviz::P_OK ||
        group->setPassCount(1) != Zaviz::P_OK)
        return false;
    Zaviz::PShaderGroupPass* pass = group->getPass(0);
    Zaviz::PShaderProgram* vertex = MakeProgram(database, std::string(name) + "Vertex", kFullScreenVertex, 1);
    Zaviz::PShaderProgram* pixel =
        MakeProgram(database, std::string(name) + "Pixel", prelit ? kPrelitPixel : kNineTapBlurPixel, 2);
    if (!pass || !vertex || !pixel || pass->setVertexProgram(group, vertex, nullptr) != Zaviz::P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != Zaviz::P_OK ||
        pass->setDepthTest(false, Zaviz::PShaderGroupPass::LESS) != Zaviz::P_OK ||
        pass->setDepthMask(false) != Zaviz::P_OK ||
        (prelit && pass->setBlend(true, Zaviz::PShaderGroupPass::SRC_ALPHA,
                                  Zaviz::PShaderGroupPass::ONE_MINUS_SRC_ALPHA) != Zaviz::P_OK))
        return false;
    group->updatePassMask();
    return true;
}

// The glow's groups draw the full-screen geometry as the backdrop's do
// (FillBackdropGroup's vertex program), with one pass without depth whose
// blend the glow pass sets:
// - "BoxBlur": its "BlurTexture" blurred along "TexelSize" by the same nine
//   taps as "GaussianBlur";
// - "GlowComposite": the scene ("SceneTexture") dimmed by "SceneDim" (p5)
//   plus the glow ("GlowTexture", the half-size blur) tinted by "GlowTint"
//   (p1 to p3: each channel times 1 + its value) and scaled by "GlowScale"
//   (p4), as the software draw reads a pixel program with a glow-scale
//   constant. All five at 0 give the scene as it is.
// Other groups are left alone.
bool FillGlowGroup(Zaviz::PDatabase* database, Zaviz::PShaderGroup* group)
{
    static const char kCompositePixel[] =
        "float4 main(float2 ST : TEXCOORD0, uniform sampler2D SceneTexture, uniform sampler2D GlowTexture,\n"
        "            uniform float GlowScale, uniform float4 GlowTint, uniform float SceneDim) : COLOR\n"
        "{\n"
        "    float4 scene = tex2D(SceneTexture, ST);\n"
        "    float3 glow = saturate(tex2D(GlowTexture, ST).rgb * (1.0 + GlowTint.rgb));\n"
        "    return float4(saturate(scene.rgb * (1.0 - SceneDim) + glow * GlowScale), scene.a);\n"
        "}\n";
    const char* name = group->getName();
    const bool blur = std::strcmp(name, "BoxBlur") == 0;
    if (!blur && std::strcmp(name, "GlowComposite") != 0)
        return true;
    if (group->setParameterStreamCount(2) != Zaviz::P_OK ||
        group->setParameterStream(0, "ScreenVertex", Zaviz::PRenderDataType::screenVertex()) != Zaviz::P_OK ||
        group->setParameterStream(1, "ST", Zaviz::PRenderDataType::st()) != Zaviz::P_OK)
        return false;
    Zaviz::PShaderGroupPass* pass = group->getPass(0);
    Zaviz::PShaderProgram* vertex = MakeProgram(database, std::string(name) + "Vertex", kFullScreenVertex, 1);
    Zaviz::PShaderProgram* pixel =
        MakeProgram(database, std::string(name) + "Pixel", blur ? kNineTapBlurPixel : kCompositePixel, 2);
    if (!pass || !vertex || !pixel || pass->setVertexProgram(group, vertex, nullptr) != Zaviz::P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != Zaviz::P_OK ||
        pass->setDepthTest(false, Zaviz::PShaderGroupPass::LESS) != Zaviz::P_OK ||
        pass->setDepthMask(false) != Zaviz::P_OK)
        return false;
    group->updatePassMask();
    return true;
}

// Fills the database; false (with the reason, where there is one) when an
// object cannot be made.
bool FillDatabase(Zaviz::PDatabase* database, const DatabaseFile& file,
                  const KdDemoComponentScenes::PhotoLayout& layout, KdDemoTitleScene::Layout& boxes,
                  std::string& error)
{
    switch (file.componentScreen) {
    case ComponentScreen::kDialog:
        return KdDemoTitleScene::FillDialogBox(database, boxes, error);
    case ComponentScreen::kQuestion:
        return KdDemoTitleScene::FillQuestionScreen(database, boxes, error);
    case ComponentScreen::kChoice:
        return KdDemoTitleScene::FillChoiceScreen(database, boxes, error);
    case ComponentScreen::kQuickTimeEvent:
        return KdDemoTitleScene::FillQuickTimeEventHud(database, boxes, error);
    case ComponentScreen::kCutScene:
        return KdDemoTitleScene::FillCutsceneScene(database, boxes, error);
    case ComponentScreen::kTimeline:
        return FillTimeline(database);
    case ComponentScreen::kCharacter:
        return KdDemoTitleScene::FillCharacter(database, error);
    case ComponentScreen::kCharacterClip:
        // Her one body clip ("Feature/Character"'s "Idle"), still.
        return Make<Zaviz::PAnimation>(database, "Anna_Idle") != nullptr;
    case ComponentScreen::kWorldW1:
        return KdDemoTitleScene::FillWorldScene(database, boxes, error);
    case ComponentScreen::kSelectorCursor:
        return KdDemoTitleScene::FillSelectorScreen(database, error);
    case ComponentScreen::kNotepadBook:
        return KdDemoTitleScene::FillNotepadBook(database, boxes, error);
    case ComponentScreen::kNotepadFact:
        return KdDemoTitleScene::FillNotepadFactScreen(database, boxes, error);
    case ComponentScreen::kBookBackPage:
        return KdDemoTitleScene::FillBookBackPage(database, file.name.substr(0, file.name.size() - 5).c_str(),
                                                  error);
    case ComponentScreen::kNone:
        break;
    }
    if (file.menuScreen >= 0)
        return KdDemoMenuScenes::Fill(database, KdDemoMenuScenes::Screen(file.menuScreen), boxes, error);
    if (file.titleScene)
        return KdDemoTitleScene::Fill(database, error);
    if (file.subtitleScreen)
        return KdDemoTitleScene::FillSubtitleScreen(database, boxes, error);
    if (file.guideScene)
        return KdDemoGuideScene::Fill(database, KdDemoGuideScene::Options(), error);
    if (file.miniGameScene)
        return KdDemoMiniGameScene::Fill(database, KdDemoMiniGameScene::Options(), error, &boxes);
    if (file.miniGameReward)
        return KdDemoMiniGameScene::FillRewardScreen(database, boxes, error);
    for (const char* icon : file.icons)
        if (!KdDemoGuideScene::FillIcon(database, icon, error))
            return false;
    if (file.loadingScreen && !FillLoadingScreen(database))
        return false;
    if (file.page && !KdDemoComponentScenes::Fill(database, file.page, layout, error))
        return false;
    if (file.stageScene && !FillStageScene(database))
        return false;
    if (file.worldScene && !FillWorldScene(database))
        return false;
    for (const char* group : file.shaderGroups) {
        auto* made = static_cast<Zaviz::PShaderGroup*>(
            MakeObject(database, Zaviz::PShaderGroup::classDescriptor(), group));
        if (!made || !FillPostRenderGroup(made) || !FillBackdropGroup(database, made) ||
            !FillGlowGroup(database, made))
            return false;
    }
    if (file.texture) {
        auto* texture = Make<Zaviz::PTexture>(database, file.texture);
        if (!texture || texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0) != Zaviz::P_OK)
            return false;
    }
    if (file.fontName) {
        const std::string objectName = std::string(file.fontName) + ".ttf";
        auto* font = static_cast<Zaviz::PFont*>(
            MakeObject(database, Zaviz::PFont::classDescriptor(), objectName.c_str()));
        if (!font || font->setTypeFace(kDefaultTypeFace, kDefaultFontSize) != Zaviz::P_OK)
            return false;
    }
    return true;
}

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return false;
    std::stringstream bytes;
    bytes << input.rdbuf();
    text = bytes.str();
    return true;
}

} // namespace

bool KdDemoDataRoot::WriteDatabases(const std::string& sourceFolder, const std::string& root)
{
    const std::string layoutSource = sourceFolder + "/" + KdDemoComponentScenes::kLayoutFile;
    std::string layoutText;
    KdDemoComponentScenes::PhotoLayout layout;
    std::string layoutError;
    if (!ReadText(layoutSource, layoutText)) {
        m_error = "cannot read " + layoutSource;
        return false;
    }
    if (!KdDemoComponentScenes::ReadPhotoLayout(layoutText, layout, layoutError)) {
        m_error = layoutSource + ": " + layoutError;
        return false;
    }
    // The engine writes the databases; a caller that runs it keeps it.
    const bool start = !Zaviz::isInitialised();
    if (start && (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PGeometryEngine::addHooks() != Zaviz::P_OK || Zaviz::initialise() != Zaviz::P_OK)) {
        m_error = "the engine does not start";
        return false;
    }
    bool written = true;
    KdDemoTitleScene::Layout boxes;
    for (const DatabaseFile& file : DatabaseFiles()) {
        const std::string folder = root + "/" + file.folder;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        Zaviz::PResult result = Zaviz::P_OK;
        const uint32_t id =
            Zaviz::PDatabase::createDatabase(file.name.c_str(), ("file:" + folder).c_str(), &result);
        Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
        if (!database) {
            m_error = "cannot make the database " + file.name;
            written = false;
            break;
        }
        // Fixed creation fields, so that every build writes the same bytes.
        database->setCreationInfo("qorv", "dataroot", "fixed");
        std::string reason;
        const bool filled = FillDatabase(database, file, layout, boxes, reason);
        database->setLoaded();
        if (!filled || Zaviz::Extra::saveDatabaseToFile(id, true) != Zaviz::P_OK) {
            m_error = "cannot write " + folder + "/" + file.name + (reason.empty() ? "" : ": " + reason);
            written = false;
        } else {
            m_written.push_back(file.folder + "/" + file.name);
        }
        Zaviz::Extra::releaseDatabase(id);
        if (!written)
            break;
    }
    if (start)
        Zaviz::terminate();
    if (!written)
        return false;
    const std::string text = KdDemoTitleScene::FormatLayout(boxes);
    return WriteRootFile(root, kLayoutFile, std::vector<uint8_t>(text.begin(), text.end()));
}

bool KdDemoDataRoot::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        output.close();
        if (!output) {
            m_error = "cannot write " + temporary;
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        m_error = "cannot replace " + path;
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool KdDemoDataRoot::WriteRootFile(const std::string& root, const std::string& file,
                                   const std::vector<uint8_t>& bytes)
{
    if (!WriteFile(root + "/" + file, bytes))
        return false;
    m_written.push_back(file);
    return true;
}

bool KdDemoDataRoot::WriteSoundBanks(const std::string& sourceFolder, const std::string& root)
{
    const std::string source = sourceFolder + "/" + kSoundSource;
    std::string text;
    if (!ReadText(source, text)) {
        m_error = "cannot read " + source;
        return false;
    }
    std::vector<SoundBankDescription> banks;
    std::string error;
    if (!ParseSoundBankDescriptions(text, banks, error)) {
        m_error = source + ": " + error;
        return false;
    }
    for (const SoundBankDescription& bank : banks) {
        std::vector<uint8_t> image;
        if (!qorv::sound::WriteSoundBank(bank.subSounds, image, error)) {
            m_error = source + ": " + bank.path + ": " + error;
            return false;
        }
        if (!WriteRootFile(root, std::string(kStandard) + "/" + bank.path, image))
            return false;
        if (bank.writeIndex) {
            const std::string table = MakeSoundBankIndexTable(bank);
            if (!WriteRootFile(root, std::string(kStandard) + "/" + SoundBankIndexPath(bank.path),
                               std::vector<uint8_t>(table.begin(), table.end())))
                return false;
        }
    }
    return true;
}

bool KdDemoDataRoot::Build(const std::string& sourceFolder, const std::string& root)
{
    m_error.clear();
    m_written.clear();
    for (const Entry& entry : kEntries) {
        const std::string source = sourceFolder + "/" + entry.source;
        std::string text;
        if (!ReadText(source, text)) {
            m_error = "cannot read " + source;
            return false;
        }
        KdLSPackAssembler assembler;
        std::vector<uint8_t> image;
        if (!assembler.Assemble(text, image)) {
            m_error = source + ":" + assembler.GetError();
            return false;
        }
        if (!WriteRootFile(root, entry.file, image))
            return false;
    }
    for (const Entry& entry : kTextEntries) {
        const std::string source = sourceFolder + "/" + entry.source;
        std::string text;
        if (!ReadText(source, text)) {
            m_error = "cannot read " + source;
            return false;
        }
        if (!WriteRootFile(root, entry.file, std::vector<uint8_t>(text.begin(), text.end())))
            return false;
    }
    return WriteSoundBanks(sourceFolder, root) && WriteDatabases(sourceFolder, root);
}
