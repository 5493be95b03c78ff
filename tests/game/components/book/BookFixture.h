// The book tests' world: a running engine over a temporary data root with
// the UI and text-texture managers, a 100 ms frame clock and the animation
// clock, a started game sound manager whose effects play in the group of the
// screen the test names, the dialogue manager, and the component manager. UI
// scenes are written by the engine's writer: a page HUD "HTestPage" whose
// "PointRoot" has the four slide clips, the question variants "C", "L", "R"
// and the timer variants "L", "R".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/CDialogManager.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/hud/CHBook.h"
#include "game/components/manager/CComponentManager.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/GameSoundTestSupport.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UIScene.h"
#include "tests/game/components/hud/HudScenes.h"

namespace qorvtest {

// The page HUD of the tests: "UI/HTestPage/HTestPage.ZAVZ".
class TestPageHud : public KdResourceUserInterface {
public:
    TestPageHud() : KdResourceUserInterface("HTestPage", 0, 1280, 1280) {}
    bool Load(KdLoadOptions options) override
    {
        return LoadFromFolder("UI/HTestPage", "HTestPage.ZAVZ", options);
    }
};

inline const std::vector<std::string>& SlideClips()
{
    static const std::vector<std::string> clips = {"LeftToCenter", "CenterToRight", "RightToCenter",
                                                   "CenterToLeft"};
    return clips;
}

class BookFixture : public MediaDataRoot {
protected:
    static constexpr float kStep = 100.0f;
    static constexpr const char* kSoundGroup = "Book";

    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        KdAnimatedObjectPool::Create();
        Zaviz::setAnimationClock(10.0f);
        m_root.Write("Common/Dictionary/UI/Menu.txt", "Key\tText\r\nNONE\t-\r\n");
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n64\t256\t32\r\n");
        m_root.Write("Common/Sound/SFX/Component/TimerCloseEnd.fsb",
                     soundtest::BankBytes({soundtest::Tone("TimerCloseEnd", 200)}));
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
        m_dialogs = KdCreateSingleton<CDialogManager>();
        QORVSoundManager::SetHost(&m_host);
        m_sound = new QORVSoundManager();
        m_sound->Start();
        m_sound->GetSFXPlayer()->AddGroup(kSoundGroup);
        m_host.stack = {kSoundGroup};
        m_manager = KdCreateSingleton<CComponentManager>();
        WriteScenes();
    }
    void TearDown() override
    {
        if (m_manager->AreInterfacesLoaded())
            m_manager->UnloadInterfaces();
        KdDestroySingleton<CComponentManager>();
        m_sound->Release();
        delete m_sound;
        QORVSoundManager::SetHost(nullptr);
        KdDestroySingleton<CDialogManager>();
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        MediaDataRoot::TearDown();
    }

    // "UI/<folder>/<file>.ZAVZ" without the root's phases, so that only the
    // clips the test plays run, and more.
    void SaveHud(const std::string& folder, const std::string& file,
                 const std::function<void(Zaviz::PDatabase*, UIScene&)>& more, bool phases = false)
    {
        UISceneOptions options;
        options.intro = options.wait = options.extro = phases;
        Save("UI/" + folder, (file + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
            UIScene scene = MakeUIScene(database, options);
            more(database, scene);
        });
    }
    void WriteScenes()
    {
        SaveHud("HTestPage", "HTestPage", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
        });
        for (const char* letter : {"C", "L", "R"}) {
            SaveHud("HQuestion", std::string("HQuestion-") + letter,
                    [](Zaviz::PDatabase* database, UIScene& scene) {
                        AddHudText(database, scene.sceneRoot, "Question_Text");
                        AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
                    });
        }
        for (const char* letter : {"L", "R"}) {
            SaveHud("HTimer", std::string("HTimer-") + letter,
                    [](Zaviz::PDatabase* database, UIScene& scene) {
                        std::vector<std::string> clips = SlideClips();
                        clips.push_back("Play");
                        AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", clips);
                    });
        }
    }
    // "UI/HBook/HBook-<variant>.ZAVZ" with the parts (and the root's
    // one-second "Intro", "Wait" and "Extro" with phases), and the book's
    // six pictures.
    void WriteBook(const std::string& variant, const BookSceneParts& parts = {}, bool phases = false)
    {
        SaveHud(
            "HBook", "HBook-" + variant,
            [&](Zaviz::PDatabase* database, UIScene& scene) {
                AddBookNodes(database, scene.sceneRoot, parts);
            },
            phases);
        for (const char* name : CHBook::kTextureNames) {
            Save("UI/HBook", (std::string(name) + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                auto* texture =
                    animtest::make<Zaviz::PTexture>(database, (std::string(name) + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
    }
    // A dialogue table "Dialog/<name>.txt" (UID, Block, Text), loaded.
    void WriteDialogs(const std::string& name, const std::vector<std::pair<std::string, std::string>>& lines)
    {
        std::string text = "UID\tBlock\tText\r\n";
        for (const auto& [uid, line] : lines)
            text += uid + "\tB\t" + line + "\r\n";
        m_root.Write("Common/Dictionary/Dialog/" + name + ".txt", text);
        m_dialogs->LoadTables();
    }
    // Animation time moves one step.
    void AdvanceAnimationClock(float seconds = kStep / 1000.0f)
    {
        m_animationTime += seconds;
        Zaviz::setAnimationClock(m_animationTime);
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : m_log.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    RecordingLog m_log;
    soundtest::StepClock m_clock{kStep};
    Zaviz::PRecordingRenderInterface m_device{128, 128};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    CDialogManager* m_dialogs = nullptr;
    soundtest::FakeSoundHost m_host;
    QORVSoundManager* m_sound = nullptr;
    CComponentManager* m_manager = nullptr;
    float m_animationTime = 10.0f;
};

} // namespace qorvtest
