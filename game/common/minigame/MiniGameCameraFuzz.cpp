// Fuzz target: any bytes as a mini-game scene. Every "LDCamera" template of
// the scene is read as the camera's speed and limits; then the mini-game
// camera is made in the scene and binds each of the scene's cameras by its
// COLLADA name (and one name that names none), turning it in Observation
// with arrows taken from the bytes, following it in Fixed and settling.
// Damaged templates and cameras must leave the angles finite and within a
// turn, and the camera node must go with DestroyCamera.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/common/minigame/CMiniGameCamera.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

void CheckAngles(const CMiniGameCamera& camera)
{
    const float turn = CMiniGameCamera::kPi;
    const float angles[] = {camera.GetLongitude(), camera.GetLatitude()};
    for (float angle : angles) {
        if (!std::isfinite(angle) || angle > turn || angle < -turn)
            __builtin_trap();
    }
}

CMiniGameCamera::Arrows ArrowsFrom(uint8_t bits)
{
    CMiniGameCamera::Arrows arrows;
    arrows.up = bits & 1;
    arrows.right = bits & 2;
    arrows.down = bits & 4;
    arrows.left = bits & 8;
    return arrows;
}

void BindCameras(const uint8_t* data, size_t size, Zaviz::PDatabase* database)
{
    KdMultiAnimObject scene;
    scene.SetDatabase(database);
    // The scene root is the database's last root node, as a loaded scene's.
    Zaviz::PNode* root = nullptr;
    for (Zaviz::PListIterator it(database->getRootNodes()); it.isValid(); it.next()) {
        if (it.get())
            root = static_cast<Zaviz::PNode*>(it.get());
    }
    scene.SetSceneRoot(root);

    CMiniGameCamera camera;
    camera.Create(&scene);
    KdLLETemplateWalk walk;
    walk.Begin(database, "LDCamera", true);
    while (walk.Next())
        camera.ReadTemplate(walk.GetCurrent());

    // The names first: binding makes and moves camera nodes of the database.
    std::vector<std::string> names;
    for (Zaviz::PDatabaseListableIterator<Zaviz::PCameraNode> it(database); it.isValid(); it.preIncrement()) {
        if (it.current() != camera.GetCamera())
            names.emplace_back(GetColladaNodeName(it.current()));
    }
    names.emplace_back(reinterpret_cast<const char*>(data), size < 80 ? size : 80);
    size_t at = 0;
    for (const std::string& name : names) {
        camera.SetNextCameraName(name.c_str());
        camera.StartObservation();
        for (int frame = 0; frame < 4; ++frame) {
            const uint8_t bits = size ? data[at++ % size] : 0;
            camera.Update(ArrowsFrom(bits), float(bits) * 0.5f);
            CheckAngles(camera);
        }
        camera.SetNextCameraName(name.c_str());
        camera.StartFixed();
        camera.Update({}, 16.0f);
        camera.StartSettle();
        camera.Update({}, 16.0f);
        CheckAngles(camera);
    }
    camera.DestroyCamera();
    if (camera.GetCamera() || camera.GetLevelDesignCamera())
        __builtin_trap();
}

} // namespace

// The entry, also called by the tests over their seeds.
int MiniGameCameraFuzzOne(const uint8_t* data, size_t size);

int MiniGameCameraFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QuietLog log;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&log);
    Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    // The engine as the program starts it, once; the tests may have started
    // it already.
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised() && Zaviz::initialise() != 0)
        __builtin_trap();
    {
        Zaviz::PFuzzDatabase database("fuzzedMiniGameCamera");
        if (database.get()) {
            database.loadAndResolve(data, size);
            BindCameras(data, size, database.get());
        }
    }
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return MiniGameCameraFuzzOne(data, size);
}
#endif
