// Fuzz target: the "Scene" natives called by a script machine with names,
// axes, numbers, flags and grids chosen by the bytes, on a world scene
// whose file (with its "ControlledNodes" templates, damaged or not) comes
// from the bytes too; controlled nodes are reset between calls and the
// scene may be unloaded under the bound object. Whatever the calls, nothing
// crashes or reads out of bounds, the value stack stays balanced, no node
// ends up in a parent cycle, and nothing the scene made is left behind.
//
// Input: the scene file's size (4 bytes, little-endian), the scene file,
// then the operations: a byte each (the native, or a reset or an unload),
// followed by a byte per argument.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVariables.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridNatives.h"
#include "game/scene/natives/CSceneNatives.h"
#include "game/scene/scene/CScene.h"
#include "tools/pack/KdLSPackAssembler.h"

// The entry, also called by the tests over their seeds.
int SceneNativesFuzzOne(const uint8_t* data, size_t size);

namespace {

// Bad names and numbers are the normal case under fuzzing, and the natives log each of them;
// dropping the text keeps the runs fast and the output readable.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// Does the same for the engine's own messages, which do not go through KdLog.
class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// A failed check ends the process with abort, which a fuzzer records as a crash together with the
// input. Unlike assert, it also works in builds that define NDEBUG.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The script image the machine loads, as assembler text. Each method in kNatives has to be
// declared here, because Run checks that CallMethod succeeds, and the "Scene" global is the object
// Run calls them on.
const char kPack[] = R"(
extern class Scene
  method AddAngle
  method SetAngle
  method ResetControlledNode
  method SetPositionOnNode
  method SetTransformOnNode
  method SetLocalTransformOnNode
  method SetParent
  method SetParentAndAlign
  method GetParent
  method SetRTTCamera
  method GetRTTCamera
  method SetWorldTranslation
  method GetWorldTranslation
  method SetLocalTranslation
  method GetLocalTranslation
end
extern class Grid
  method Create
end
extern class GridContainer
end
global Scene Scene autonew
global GridContainer GridContainer autonew
)";

// A native and its arguments in call order: 's' text, 'f' number, 'b'
// flag, 'g' grid.
struct Native {
    // The length of the arguments text is also the argument count that Run pushes: "ssf" stands
    // for three arguments.
    const char* method;
    const char* arguments;
};
const Native kNatives[] = {
    {"AddAngle", "ssf"},          {"SetAngle", "ssf"},           {"ResetControlledNode", "s"},
    {"SetPositionOnNode", "ss"},  {"SetTransformOnNode", "ss"},  {"SetLocalTransformOnNode", "ss"},
    {"SetParent", "ssb"},         {"SetParentAndAlign", "ss"},   {"GetParent", "s"},
    {"SetRTTCamera", "ss"},       {"GetRTTCamera", "s"},         {"SetWorldTranslation", "sg"},
    {"GetWorldTranslation", "s"}, {"SetLocalTranslation", "sg"}, {"GetLocalTranslation", "s"},
};
constexpr size_t kNativeCount = sizeof(kNatives) / sizeof(kNatives[0]);
// Run compares these two values before it takes the byte modulo the 15 natives. Without that order
// 0xFE would mean native 14 and 0xFF native 0. A byte of 0xFD gives 253 % 15 = 13,
// SetLocalTranslation.
constexpr uint8_t kOpReset = 0xFE;
constexpr uint8_t kOpUnload = 0xFF;

// One pool serves node, texture, camera and axis arguments alike, so an axis can get "Base" and a
// node can get "X". The misses are deliberate inputs: "W" and "x" are no axes, and the empty text
// has a meaning of its own in some natives.
const char* const kTexts[] = {
    "Base", "Arm", "Hand", "Post", "Crate", "Lid", "Lid_PIVOT", "Cam",  "Screen",    "Mirror",      "Nowhere",
    "X",    "Y",   "Z",    "W",    "",      "x",   "../Base",   "%s%n", "YardScene", "Crate_PIVOT", "Child",
};
constexpr size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// NaN and infinity must be turned away by the natives, while 1e30 and -1e-30 are finite and go all
// the way into the matrices.
const float kNumbers[] = {0.0f,
                          90.0f,
                          -45.0f,
                          360.0f,
                          1e30f,
                          -1e-30f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          12.5f};
constexpr size_t kNumberCount = sizeof(kNumbers) / sizeof(kNumbers[0]);

// The data root the scene is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        // The process number in the name keeps fuzzers that run side by side from overwriting each
        // other's scene file.
        path =
            (std::filesystem::temp_directory_path() / ("qorv-scene-natives-fuzz-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(path + "/Common/World/Fuzz");
    }
    ~FuzzRoot()
    {
        // The overload with an error code is used because an exception must not leave a
        // destructor. After an abort no destructor runs, and the directory stays behind.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const char* bytes, size_t size) const
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the scene is loaded. Truncation removes what a longer earlier input
        // left.
        std::ofstream(path + "/Common/World/Fuzz/Fuzz.ZAVZ", std::ios::binary | std::ios::trunc)
            .write(bytes, static_cast<std::streamsize>(size));
    }
    std::string path;
};

// Reads the operations from the input without owning it. Past the end Next gives 0, so an
// operation cut short still gets all its arguments: "Base", 0.0, false or a 3 x 1 grid.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Pushes one argument of the kind from the next byte.
void PushArgument(KdLSVirtualMachineQORV& vm, char kind, uint8_t byte)
{
    KdLSValueStack& stack = vm.GetValueStack();
    switch (kind) {
    case 's':
        stack.PushString(kTexts[byte % kTextCount]);
        break;
    case 'f':
        stack.PushFloat(kNumbers[byte % kNumberCount]);
        break;
    case 'b':
        stack.PushBool((byte & 1) != 0);
        break;
    default: {
        // A grid of 3 x 1 or 1 x 1 cells, a string, or an integer.
        const uint8_t choice = byte % 4;
        // The same byte picks the kind and the content. Byte 24 gives 24 % 4 = 0, a 3 x 1 grid,
        // whose first cell is number 24 % 9 = 6, NaN. Byte 6 gives the string, and byte 7 the
        // integer 7.
        if (choice >= 2) {
            if (choice == 2)
                stack.PushString("{1.0,2.0,3.0}");
            else
                stack.PushInt(int32_t(byte));
            break;
        }
        KdLSInstance* grid = vm.GetInstance(vm.CreateInstance("Grid"));
        auto* cells = grid ? static_cast<CGrid*>(grid->GetNativeData()) : nullptr;
        if (CGridPools::IsInUse(cells)) {
            if (choice == 0)
                cells->SetFromVector(Vector3::constructXYZ(kNumbers[byte % kNumberCount], 1.0f, -2.0f));
            else
                cells->SetFromLiteral("{1.0}");
        }
        // The object is pushed even when it is null, so the number of values on the stack still
        // matches the count pushed after them.
        stack.PushObject(grid);
        break;
    }
    }
}

// No named node of the scene sits in a parent cycle.
void CheckNoCycles(CScene& scene)
{
    // Starts at each name the scene knows and climbs to the root. In a ring the climb would not
    // end, so the 4096th step counts as a failure; a name that is not found gives null and is
    // passed over.
    for (const char* name : kTexts) {
        int32_t depth = 0;
        for (Zaviz::PNode* node = scene.FindNode(name); node; node = node->getParent())
            Check(++depth < 4096);
    }
}

void Run(Bytes& bytes, KdLSVirtualMachineQORV& vm, CScene& scene)
{
    KdLSGlobalVar* global = vm.GetVariables().GetGlobals().Find("Scene");
    KdLSInstance* object = global ? vm.GetInstance(global->GetValue()) : nullptr;
    Check(object != nullptr);
    KdLSValueStack& stack = vm.GetValueStack();
    // At most 256 operations run, which bounds the time one input can take.
    for (int32_t operation = 0; operation < 256 && !bytes.AtEnd(); ++operation) {
        const uint8_t op = bytes.Next();
        if (op == kOpReset) {
            scene.ResetControlledNodes();
            continue;
        }
        if (op == kOpUnload) {
            // The loop goes on after an unload, so that the following natives meet an object whose
            // scene is gone.
            scene.Unload();
            continue;
        }
        const Native& native = kNatives[op % kNativeCount];
        // The height of the stack before the arguments are pushed is what the call has to restore.
        const int32_t top = stack.GetTop();
        const int32_t count = int32_t(std::strlen(native.arguments));
        // The last argument goes first, so the first one lies nearest the top, where the natives
        // read it at depth 0. The argument count goes on top of them all.
        for (int32_t i = count - 1; i >= 0; --i)
            PushArgument(vm, native.arguments[i], bytes.Next());
        stack.PushInt(count);
        // A native that refuses its arguments has still been called: only a method that cannot be
        // called at all fails here.
        Check(object->CallMethod(native.method, &vm));
        // One value above the old height is taken as the native's result and removed. If anything
        // remains after that, or too much was popped, the next check fails.
        if (stack.GetTop() > top)
            stack.Pop(true);
        Check(stack.GetTop() == top && !stack.HasFault());
        if (scene.IsLoaded())
            CheckNoCycles(scene);
    }
    // The final reset also runs when an operation has unloaded the scene, but the nodes are walked
    // only while there are some.
    scene.ResetControlledNodes();
    if (scene.IsLoaded())
        CheckNoCycles(scene);
}

} // namespace

int SceneNativesFuzzOne(const uint8_t* data, size_t size)
{
    // Four bytes are needed for the size field, and inputs above 1 MiB (1048576 bytes) are passed
    // over.
    if (size < 4 || size > 1 << 20)
        return 0;
    uint32_t sceneSize =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    // The size in the input is not bound to the truth. With 100 bytes in all and a size of 500,
    // the scene file gets the 96 bytes after the header, and no operations are left.
    if (sceneSize > size - 4)
        sceneSize = uint32_t(size - 4);
    // Created at the first input and kept for the life of the process, so later inputs only
    // rewrite the file.
    static FuzzRoot root;
    root.Write(reinterpret_cast<const char*>(data + 4), sceneSize);

    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    Zaviz::PGeometryEngine::addHooks();
    KdMediaEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // The tests may call this where such objects exist already. A non-null pointer, or a true flag
    // further down, marks what was made here, and only that is destroyed at the end.
    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    const bool ownPool = !KdAnimatedObjectPool::GetInstance();
    if (ownPool)
        KdAnimatedObjectPool::Create();
    const bool ownGrids = !CGridPools::AreCreated();
    if (ownGrids)
        CGridPools::CreateGridPools();
    // The registrar table is shared by the whole process, so the three entries replaced here are
    // remembered and put back at the end.
    const KdLSNativeRegistrar previousScene = KdLSNativeRegistrars::Get(KdLSNativeRegistrar_Scene);
    const KdLSNativeRegistrar previousGrid = KdLSNativeRegistrars::Get(KdLSNativeRegistrar_Grid);
    const KdLSNativeRegistrar previousContainer =
        KdLSNativeRegistrars::Get(KdLSNativeRegistrar_GridContainer);
    CSceneNatives::InstallRegistrar();
    CGridNatives::InstallRegistrars();
    // Called before the count is taken, so that the internal database is not mistaken for a leak
    // if it first comes into being here.
    Zaviz::PDatabase::getInternalDatabase();
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();

    {
        // The script image is the same for every input and is assembled only once.
        static const std::vector<uint8_t> image = [] {
            KdLSPackAssembler assembler;
            std::vector<uint8_t> made;
            Check(assembler.Assemble(kPack, made));
            return made;
        }();
        // The inner block ends the scene and then the machine before the databases are counted.
        // The scene is declared after the machine, so it is destroyed while the machine it was
        // loaded with still exists.
        KdLSVirtualMachineQORV vm(64, 256, false);
        Check(vm.LoadFromMemory(image.data(), image.size()));
        CScene scene;
        // A damaged file may fail to load. Its operations are then skipped, but the database count
        // below is still checked.
        if (scene.Load(CScene::kKindWorld, "Fuzz", nullptr, &vm)) {
            scene.SetScriptObject(&vm);
            scene.ResetControlledNodes();
            // The operations start right behind the scene file: with a scene of 16 bytes they
            // begin at offset 20.
            Bytes bytes(data + 4 + sceneSize, size - 4 - sceneSize);
            Run(bytes, vm, scene);
            scene.Unload();
        }
    }

    Check(Zaviz::PDatabase::getDatabaseCount() == before);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Scene, previousScene);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, previousGrid);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, previousContainer);
    // What was made here is taken down in the reverse order of its creation, from the grid pools
    // to the loader.
    if (ownGrids)
        CGridPools::DestroyGridPools();
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    // The log comes back last, so messages from the destruction above are dropped as well.
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return SceneNativesFuzzOne(data, size);
}
#endif
