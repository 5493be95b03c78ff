// What the scene's character tests share: the engine with the animation
// classes, a data root with the character table "Feature/Character" and
// written character folders, the loader, the animated-object and character
// pools, the dialogue and character managers, and a scene to attach to (a
// written database standing for the scene, its lights and entity table).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CSceneCharacter.h"
#include "game/scene/characters/ICharacterScene.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/support/game/CharacterFiles.h"
#include "tests/support/game/TemplateScene.h"

namespace chartest {

// The table's header and rows: name, attitude, action, animation list, rig.
inline std::string CharacterTable(const std::vector<std::vector<std::string>>& rows)
{
    std::string text = "Name\tAttitude\tAction\tAnimations\tFacial\r\n";
    for (const std::vector<std::string>& row : rows) {
        for (size_t column = 0; column < row.size(); ++column)
            text += (column ? "\t" : "") + row[column];
        text += "\r\n";
    }
    return text;
}

// A scene for characters: a database with a root, lights for slots, fog off
// (no fog objects) and an entity list.
class TestScene : public ICharacterScene {
public:
    TestScene() : m_scene("Hall") {}
    Zaviz::PNode* GetFirstRootNode() override { return m_scene.GetRoot(); }
    OmniLightPair GetCharacterLights(int32_t slot) override
    {
        return slot == m_lightSlot ? m_lights : OmniLightPair{};
    }
    bool GetFogObjects(Zaviz::PShaderParameterObject**) override { return false; }
    CContext* GetEntityContext() override { return nullptr; }
    void AddEntity(CSceneEntity* entity) override { m_entities.push_back(entity); }
    void RemoveEntity(CSceneEntity* entity) override { std::erase(m_entities, entity); }

    qorvtest::TemplateScene m_scene;
    std::vector<CSceneEntity*> m_entities;
    int32_t m_lightSlot = -1;
    OmniLightPair m_lights;
};

// The engine with the animation classes, the loader, the animated-object
// and character pools and the character manager, for one test.
class CharacterWorld {
public:
    CharacterWorld()
    {
        EXPECT_TRUE(animtest::startMediaEngine());
        KdAnimatedObjectPool::Create();
        m_loader = new KdLoader();
        KdLoader::SetFatalLoadHook(&IgnoreFatal);
        m_characters = KdCreateSingleton<CCharacterManager>();
        CreateCharacterPool();
    }
    ~CharacterWorld()
    {
        KdDestroySingleton<CCharacterManager>();
        DestroyCharacterPool();
        KdLoader::SetFatalLoadHook(nullptr);
        delete m_loader;
        KdAnimatedObjectPool::Destroy();
        Zaviz::PDatabase::releaseAllApplicationHolds();
        while (Zaviz::PDatabase::destroyOneUnreferenced()) {
        }
        Zaviz::PUserAttributeSemantic::releaseAll();
        Zaviz::terminate();
    }
    CharacterWorld(const CharacterWorld&) = delete;
    CharacterWorld& operator=(const CharacterWorld&) = delete;
    static void IgnoreFatal(const char*) {}

    // The character's files in the data root.
    static void WriteCharacter(const qorvtest::DataRoot& root, const qorvtest::CharacterRecipe& recipe)
    {
        for (const auto& [path, bytes] : qorvtest::CharacterFiles(recipe))
            root.WriteFile(path, bytes);
    }

    animtest::MediaScratch m_scratch;
    KdLoader* m_loader = nullptr;
    CCharacterManager* m_characters = nullptr;
};

class CharacterFixture : public ::testing::Test {
protected:
    CharacterFixture() { m_dialogs = KdCreateSingleton<CDialogManager>(); }
    ~CharacterFixture() override
    {
        // The scene's end releases every database nobody holds: the
        // characters go first.
        m_characters->UnloadAllCharacters();
        m_scene.reset();
        KdDestroySingleton<CDialogManager>();
    }

    void WriteCharacter(const qorvtest::CharacterRecipe& recipe)
    {
        CharacterWorld::WriteCharacter(m_root, recipe);
    }
    // The table, and the dialogue tables loaded first (their facial lines).
    void LoadTables(const std::string& table)
    {
        m_root.WriteTable("Feature", "Character", table);
        m_dialogs->LoadTables();
        EXPECT_TRUE(m_characters->LoadTable());
    }
    TestScene& Scene()
    {
        if (!m_scene)
            m_scene = std::make_unique<TestScene>();
        return *m_scene;
    }
    bool Logged(const std::string& text) { return qorvtest::Logged(m_root.Log(), text); }

    qorvtest::DataRoot m_root;
    CharacterWorld m_world;
    CCharacterManager* m_characters = m_world.m_characters;
    CDialogManager* m_dialogs = nullptr;
    std::unique_ptr<TestScene> m_scene;
};

} // namespace chartest
