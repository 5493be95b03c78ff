// A running engine with the framework loader, file and dictionary managers
// over a temporary data root (search folder "<root>/Common"), for the tests
// of the managers that load fonts, shaders, icons and tables. Database files
// are made by the engine's own writer; fatal loads are noted, not run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PObject.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/text/PFont.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/media/KdLoader.h"
#include "platform/os/FileSystem.h"
#include "tests/support/TempDir.h"

namespace qorvtest {

class MediaDataRoot : public ::testing::Test {
protected:
    using Fill = std::function<void(Zaviz::PDatabase*)>;

    void SetUp() override
    {
        Zaviz::PRenderEngine::addHooks();
        ASSERT_EQ(Zaviz::initialise(), 0);
        m_loader = new KdLoader();
        KdLoader::SetFatalLoadHook(&NoteFatal);
        Fatal().clear();
        KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
        files->Init(m_root.Path().c_str());
        files->SetSearchLists("", "Common", "");
        KdCreateSingleton<KdDictionaryManagerZaviz>();
    }
    void TearDown() override
    {
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        KdLoader::SetFatalLoadHook(nullptr);
        delete m_loader;
        qorv::os::setDataRoot("");
        Zaviz::PDatabase::releaseAllApplicationHolds();
        while (Zaviz::PDatabase::destroyOneUnreferenced()) {
        }
        Zaviz::terminate();
    }

    // The path of a file below the search folder.
    std::string Data(const std::string& relative) const { return m_root.File("Common/" + relative); }

    // A database file "<folder>/<name>" below the search folder, made by
    // fill and saved (binary) by the engine: its path.
    std::string Save(const std::string& folder, const char* name, const Fill& fill)
    {
        std::filesystem::create_directories(Data(folder));
        Zaviz::PResult result = -1;
        const uint32_t id = Zaviz::PDatabase::createDatabase(name, ("file:" + Data(folder)).c_str(), &result);
        EXPECT_EQ(result, 0) << name;
        Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
        fill(database);
        database->setLoaded();
        EXPECT_EQ(Zaviz::Extra::saveDatabaseToFile(id, true), 0) << name;
        EXPECT_EQ(Zaviz::Extra::releaseDatabase(id), 0) << name;
        return Data(folder + "/" + name);
    }

    static Zaviz::PObject* Make(Zaviz::PDatabase* database, const Zaviz::PClassDescriptor* type,
                                const char* name)
    {
        Zaviz::PResult result = -1;
        Zaviz::PObject* object = database->createObject(type, name, &result);
        if (object && database->addObject(object) != Zaviz::P_OK) {
            delete object;
            object = nullptr;
        }
        EXPECT_NE(object, nullptr) << name;
        return object;
    }
    // A font database: one font object of that name on DejaVu Sans.
    std::string SaveFont(const std::string& folder, const char* fileName, const char* fontName)
    {
        return Save(folder, fileName, [fontName](Zaviz::PDatabase* database) {
            auto* font =
                static_cast<Zaviz::PFont*>(Make(database, Zaviz::PFont::classDescriptor(), fontName));
            if (font) {
                EXPECT_EQ(font->setTypeFace("DejaVuSans.ttf", 16), 0) << fontName;
            }
        });
    }
    // A shader database holding empty groups of those names.
    std::string SaveShaders(const std::string& folder, const char* fileName, std::vector<const char*> groups)
    {
        return Save(folder, fileName, [groups](Zaviz::PDatabase* database) {
            for (const char* group : groups)
                Make(database, Zaviz::PShaderGroup::classDescriptor(), group);
        });
    }

    static uint32_t FindDatabase(const char* name)
    {
        uint32_t id = 0;
        return Zaviz::PDatabase::findDatabase(&id, name, nullptr, false) == Zaviz::P_OK ? id : 0;
    }

    static std::vector<std::string>& Fatal()
    {
        static std::vector<std::string> names;
        return names;
    }
    static void NoteFatal(const char* name) { Fatal().push_back(name ? name : ""); }

    TempDir m_root;
    KdLoader* m_loader = nullptr;
};

} // namespace qorvtest
