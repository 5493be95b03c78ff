// The shader manager over a "Shader" folder made by the engine's writer: a
// folder of databases and a packed database, how groups are found in each,
// shader instances by group name, the register and unloading.
#include "framework/media/KdShaderManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "tests/framework/media/MediaDataRoot.h"

using Zaviz::PShaderGroup;

namespace {

// Creates the shader manager over the temporary data root and destroys it before that root is
// taken down, so the manager never outlives the databases' home.
class KdShaderManagerTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_shaders = KdCreateSingleton<KdShaderManager>();
    }
    void TearDown() override
    {
        KdDestroySingleton<KdShaderManager>();
        MediaDataRoot::TearDown();
    }
    // The number of shader databases the register links to.
    uint32_t Registered() const
    {
        // The links hang as user data on the register's first object, its root node, and are
        // counted by walking that chain. Without a register database, or without a root, the count
        // is 0.
        Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(m_shaders->GetRegister().GetDatabase());
        if (!database)
            return 0;
        auto* root = static_cast<Zaviz::PNode*>(database->getFirstObject());
        uint32_t count = 0;
        for (Zaviz::PObject* data = root ? root->getFirstUserData() : nullptr; data;
             data = root->getNextUserData(data))
            ++count;
        return count;
    }

    KdShaderManager* m_shaders = nullptr;
};

} // namespace

TEST_F(KdShaderManagerTest, AFolderLoadsItsDatabasesAndFindsGroupsByDatabaseName)
{
    SaveShaders("Shader/Material", "ScreenSpacePrelitTexturedAlpha.ZAVZ", {"ScreenSpacePrelitTexturedAlpha"});
    // Two groups in one database, neither named like the file, to show which of them a lookup by
    // the database's name returns.
    SaveShaders("Shader/Material", "CharacterSkin.ZAVZ", {"CharacterSkinGroup", "CharacterSkinOther"});
    m_root.Write("Common/Shader/Material/Readme.txt", "not a shader");
    m_root.Write("Common/Shader/Material/Notes.ZAVZ.txt", "not a shader either");
    // With the two files above, this makes three decoys: a foreign extension, ".ZAVZ" in the
    // middle of a name, and a directory whose name ends like a database. None of them may be
    // loaded or cause a fatal error.
    std::filesystem::create_directories(Data("Shader/Material/Old.ZAVZ"));

    KdShaderManager::DatabaseList* list = m_shaders->LoadShaders("Material");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Fatal().empty());
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(Registered(), 2u);
    // Databases from a folder stay off the packed list, and that is what decides how their groups
    // are looked up.
    EXPECT_EQ(m_shaders->GetPackedCount(), 0u);

    PShaderGroup* prelit = m_shaders->FindShaderGroup("ScreenSpacePrelitTexturedAlpha");
    ASSERT_NE(prelit, nullptr);
    EXPECT_STREQ(prelit->getName(), "ScreenSpacePrelitTexturedAlpha");
    // In a folder a group is found through the database named after it.
    ASSERT_NE(m_shaders->FindShaderGroup("CharacterSkin"), nullptr);
    // "CharacterSkin" leads to the database CharacterSkin.ZAVZ and from there to its group
    // "CharacterSkinGroup". The group's own name finds nothing, as no database is called that.
    EXPECT_STREQ(m_shaders->FindShaderGroup("CharacterSkin")->getName(), "CharacterSkinGroup");
    EXPECT_EQ(m_shaders->FindShaderGroup("CharacterSkinGroup"), nullptr);
    EXPECT_EQ(m_shaders->FindShaderGroup("Missing"), nullptr);

    // Unloading a list must remove its register links, its databases and the groups found through
    // them.
    m_shaders->UnloadShaders(list);
    EXPECT_EQ(Registered(), 0u);
    EXPECT_EQ(FindDatabase("CharacterSkin.ZAVZ"), 0u);
    EXPECT_EQ(m_shaders->FindShaderGroup("ScreenSpacePrelitTexturedAlpha"), nullptr);
}

TEST_F(KdShaderManagerTest, APackedDatabaseFindsGroupsByTheirOwnNames)
{
    SaveShaders("Shader", "PostRender.ZAVZ", {"GaussianBlur", "BoxBlur", "GlowComposite"});
    SaveShaders("Shader", "Material.ZAVZ", {"ScreenSpacePrelitTexturedAlpha"});
    // Has to come before LoadShaders: from here on "Material" means the single file
    // Shader/Material.ZAVZ and not a folder of that name.
    m_shaders->SetPacked(true);
    KdShaderManager::DatabaseList* material = m_shaders->LoadShaders("Material");
    KdShaderManager::DatabaseList* postRender = m_shaders->LoadShaders("PostRender");
    EXPECT_TRUE(Fatal().empty());
    // One database although it holds three groups: the list counts files, not groups.
    ASSERT_EQ(postRender->GetCount(), 1u);
    EXPECT_EQ(m_shaders->GetPackedCount(), 2u);
    EXPECT_EQ(Registered(), 2u);
    for (const char* name : {"GaussianBlur", "BoxBlur", "GlowComposite", "ScreenSpacePrelitTexturedAlpha"}) {
        ASSERT_NE(m_shaders->FindShaderGroup(name), nullptr) << name;
        EXPECT_STREQ(m_shaders->FindShaderGroup(name)->getName(), name);
    }
    EXPECT_EQ(m_shaders->FindShaderGroup("PostRender"), nullptr) << "a database's name names no group";

    // A missing pack is a fatal load.
    KdShaderManager::DatabaseList* missing = m_shaders->LoadShaders("Character");
    // Even a failed load returns a list, an empty one, and the caller still hands it back to
    // UnloadShaders.
    EXPECT_EQ(missing->GetCount(), 0u);
    EXPECT_EQ(Fatal().size(), 1u);
    m_shaders->UnloadShaders(missing);

    // Released databases leave the packed list: their groups are not found.
    m_shaders->UnloadShaders(postRender);
    EXPECT_EQ(m_shaders->GetPackedCount(), 1u);
    EXPECT_EQ(m_shaders->FindShaderGroup("BoxBlur"), nullptr);
    // Unloading one pack must leave the groups of the other reachable.
    EXPECT_NE(m_shaders->FindShaderGroup("ScreenSpacePrelitTexturedAlpha"), nullptr);
    m_shaders->UnloadShaders(material);
    EXPECT_EQ(m_shaders->GetPackedCount(), 0u);
    EXPECT_EQ(Registered(), 0u);
}

TEST_F(KdShaderManagerTest, InstancesAreMadeByGroupNameAndAMissingGroupGivesNone)
{
    SaveShaders("Shader", "PostRender.ZAVZ", {"BoxBlur"});
    m_shaders->SetPacked(true);
    KdShaderManager::DatabaseList* list = m_shaders->LoadShaders("PostRender");
    Zaviz::PResult result = -1;
    // The instances need a database of their own to live in, apart from the one that holds their
    // shader group.
    const uint32_t id = Zaviz::PDatabase::createDatabase("Scene", "", &result);
    Zaviz::PDatabase* scene = Zaviz::PDatabase::lookupDatabase(id);
    ASSERT_NE(scene, nullptr);

    // With a null name the instance is called after its group. The second call finds that name in
    // use and gets a different one, while an explicit name is taken as given.
    Zaviz::PShaderInstance* first = m_shaders->CreateShaderInstance("BoxBlur", nullptr, scene);
    Zaviz::PShaderInstance* second = m_shaders->CreateShaderInstance("BoxBlur", nullptr, scene);
    Zaviz::PShaderInstance* named = m_shaders->CreateShaderInstance("BoxBlur", "Blur", scene);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(first->getName(), "BoxBlur");
    EXPECT_STRNE(second->getName(), "BoxBlur") << "the group's name made unique";
    EXPECT_STREQ(named->getName(), "Blur");
    EXPECT_EQ(first->getShaderGroup(), m_shaders->FindShaderGroup("BoxBlur"));
    // Three ways to get null: an unknown group, an explicit name already used in the scene, which
    // is not altered to fit, and no database to put the instance in.
    EXPECT_EQ(m_shaders->CreateShaderInstance("Missing", nullptr, scene), nullptr);
    EXPECT_EQ(m_shaders->CreateShaderInstance("BoxBlur", "Blur", scene), nullptr) << "the name is taken";
    EXPECT_EQ(m_shaders->CreateShaderInstance("BoxBlur", nullptr, nullptr), nullptr);

    // Taken down in reverse: the instances refer to the scene and to the shader group, so they go
    // first, then the scene, and the shader database last.
    delete named;
    delete second;
    delete first;
    Zaviz::PDatabase::destroyDatabase(id);
    m_shaders->UnloadShaders(list);
}

TEST_F(KdShaderManagerTest, ADatabaseUnderTheSecondRootKindHasItsSdatNamedZavz)
{
    const std::string path = SaveShaders("Shader/Glow", "Glow.sdat", {"Glow"});
    // The "fils:" prefix selects the second root kind, for which Glow.sdat is registered as
    // Glow.ZAVZ. The same call with "file:" below keeps Halo.sdat.
    PShaderGroup* group = m_shaders->LoadShaderDatabase(("fils:" + path).c_str());
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->getDatabase()->getName(), "Glow.ZAVZ");
    // SetPacked was not called, so the lookup goes by database name, and the changed extension is
    // what lets "Glow" match.
    EXPECT_EQ(m_shaders->FindShaderGroup("Glow"), group) << "found as a folder database";

    // Under the first kind the name stays.
    const std::string other = SaveShaders("Shader/Glow", "Halo.sdat", {"Halo"});
    PShaderGroup* halo = m_shaders->LoadShaderDatabase(("file:" + other).c_str());
    ASSERT_NE(halo, nullptr);
    EXPECT_STREQ(halo->getDatabase()->getName(), "Halo.sdat");

    // A packed database may be named after its file.
    const std::string packed = SaveShaders("Shader", "Bloom.pack", {"Bloom"});
    // With true the database takes its file's name with the extension replaced: Bloom.pack becomes
    // Bloom.ZAVZ. The result is a database id, where 0 means failure.
    const uint32_t bloom = m_shaders->LoadShaderDatabaseFile(packed.c_str(), true);
    ASSERT_NE(bloom, 0u);
    EXPECT_STREQ(Zaviz::PDatabase::lookupDatabase(bloom)->getName(), "Bloom.ZAVZ");

    // These databases were loaded one by one and belong to no list, so each needs its own unload,
    // by one of its groups or by its id.
    m_shaders->UnloadShaderDatabaseOf(group);
    m_shaders->UnloadShaderDatabaseOf(halo);
    m_shaders->UnloadShaderDatabase(bloom);
    EXPECT_EQ(Registered(), 0u);
    EXPECT_EQ(FindDatabase("Glow.ZAVZ"), 0u);
}
