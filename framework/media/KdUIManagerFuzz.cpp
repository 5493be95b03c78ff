// Fuzz target: any bytes as every file the user-interface services read at
// boot: the "TextTexture" table, a font database of "Font", a shader database
// of a folder and a packed one, an icon database and an icon pack, and the
// "Menu" text table. The text-texture, font, shader and UI managers load
// them, use what they got and unload it: a damaged file must fail cleanly,
// never crash or hang, and leave no database behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path =
            (std::filesystem::temp_directory_path() / ("qorv-ui-fuzz-" + std::to_string(getpid()))).string();
        for (const char* folder :
             {"Dictionary/Feature", "Dictionary/UI", "Font", "Shader/Material", "UI/DynamicTexture"})
            std::filesystem::create_directories(path + "/" + folder);
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void UseTextTextures()
{
    KdTextTextureManager textures;
    textures.Init();
    int32_t width = 0;
    int32_t height = 0;
    if (textures.ChooseSize(0, 0, width, height)) {
        Zaviz::PTexture* first = textures.Acquire(width, height);
        Zaviz::PTexture* second = textures.Acquire(width, height);
        textures.Release(first);
        textures.Release(second);
        textures.Release(second);
    }
    textures.Shutdown();
}

void UseFonts()
{
    KdFontManager fonts;
    fonts.LoadAllFonts();
    fonts.SetFontSubstitution("Fuzz", fonts.GetFont("Default"), -5, 0, 2);
    fonts.GetSubstituteFont("Fuzz");
    fonts.UnloadAllFonts();
}

void UseShaders(bool packed, Zaviz::PDatabase* target)
{
    KdShaderManager shaders;
    shaders.SetPacked(packed);
    KdShaderManager::DatabaseList* list = shaders.LoadShaders(packed ? "Fuzz" : "Material");
    for (uint32_t id : *list) {
        Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
        Zaviz::PObject* first = database ? database->getFirstObject() : nullptr;
        const char* name = packed ? (first ? first->getName() : nullptr) : "Fuzz";
        if (Zaviz::PShaderInstance* instance = shaders.CreateShaderInstance(name, nullptr, target))
            delete instance;
    }
    shaders.UnloadShaders(list);
}

void UseUI(bool packed)
{
    KdUIManager ui;
    ui.Init(nullptr, packed);
    ui.GetDynamicTexture("Fuzz", "");
    ui.GetDynamicTexture("FuzzButton", "P");
    ui.Shutdown();
}

} // namespace

// The entry, also called by the replay of the seeds.
int KdUIManagerFuzzOne(const uint8_t* data, size_t size);

int KdUIManagerFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    for (const char* file : {"Dictionary/Feature/TextTexture.txt", "Dictionary/UI/Menu.txt", "Font/Fuzz.ZAVZ",
                             "Shader/Material/Fuzz.ZAVZ", "Shader/Fuzz.ZAVZ", "UI/DynamicTexture/Fuzz_.ZAVZ",
                             "UI/DynamicTexture/DynamicTexturePack.ZAVZ"})
        WriteInput(root.path + "/" + file, data, size);

    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "", "");
    }
    KdDictionaryManagerZaviz* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();

    UseTextTextures();
    UseFonts();
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t target = Zaviz::PDatabase::createDatabase("FuzzTarget", "", &result);
    UseShaders(false, Zaviz::PDatabase::lookupDatabase(target));
    UseShaders(true, Zaviz::PDatabase::lookupDatabase(target));
    Zaviz::PDatabase::destroyDatabase(target);
    UseUI(false);
    UseUI(true);

    // Whatever the bytes, nothing they made is left behind.
    if (Zaviz::PDatabase::getDatabaseCount() != before)
        __builtin_trap();
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdUIManagerFuzzOne(data, size);
}
#endif
