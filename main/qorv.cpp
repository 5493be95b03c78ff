// Entry point of the game executable: the engine application runs frames
// on the headless window until its command file (qorv @file), its input or
// a quit signal ends the run.
#include "app/application/KdApplicationZaviz.h"
#include "app/debug/FWDebugText.h"
#include "app/window/FWMain.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdOSManagerWin32.h"
#include "framework/core/KdRandom.h"
#include "platform/os/Environment.h"
#include "platform/os/FileSystem.h"

#include <cstdio>
#include <string>

namespace {

// Until the game's own application exists, the program runs the engine
// application: every frame clears the view and writes a status line.
class QorvApplication : public KdApplicationZaviz {
public:
    QorvApplication()
    {
        std::snprintf(m_settings.applicationName, sizeof m_settings.applicationName, "BrivandoleHub");
    }
    ~QorvApplication() override { ReleaseManagers(); }

    // The boot settings of the command line come first: they seed the one
    // random generator and place the data root.
    bool InitApplication(int32_t argumentCount, char** arguments) override
    {
        KdCreateSingleton<KdBootManager>()->LoadFile(nullptr, nullptr, arguments, argumentCount);
        const uint32_t seed = SeedRandom();
        Zaviz::printf("qorv: random seed %u (RandomSeed=%u repeats it)\n", seed, seed);
        if (!PlaceDataRoot())
            return false;
        return KdApplicationZaviz::InitApplication(argumentCount, arguments);
    }

    // The cleared view with a status line of debug text: how far the run (or
    // its command file) has come.
    bool Render() override
    {
        Zaviz::PRenderInterface* renderInterface = getRenderInterface();
        if (!KdApplicationZaviz::Render())
            return false;
        FWDebugText::SetCursor(0.0f, 0.0f);
        FWDebugText::SetColour(1.0f, 1.0f, 1.0f, 1.0f);
        FWDebugText::DrawTextf("qorv  frame %u  %.2f s", GetFrameCount(), GetElapsed());
        return !renderInterface || renderInterface->endScene();
    }

    bool ExitApplication() override
    {
        ReleaseManagers();
        return KdApplicationZaviz::ExitApplication();
    }

    void ShutDown() override { RunExitSequence(); }

private:
    // The data root: the boot setting "DataRoot", else the environment
    // variable QORV_DATA_ROOT, else
    // "GameRoot" beside the program. A root named on purpose must exist; the
    // default may be missing while the game reads no data of its own.
    bool PlaceDataRoot()
    {
        KdOSManagerQORVWin32* os = KdCreateSingleton<KdOSManagerQORVWin32>();
        char root[1024] = {};
        if (!os->GetRootFolder(root, sizeof root)) {
            Zaviz::printf("qorv: the data root cannot be placed\n");
            return false;
        }
        const char* named = nullptr;
        std::string environment;
        const bool given = (KdBootManager::GetString("DataRoot", named) && named && *named) ||
                           (qorv::os::getEnvironmentVariable("QORV_DATA_ROOT", environment) && !environment.empty());
        if (!qorv::os::folderExists(root)) {
            if (given) {
                Zaviz::printf("qorv: the data root \"%s\" (DataRoot=) is not a folder\n", root);
                return false;
            }
            Zaviz::printf("qorv: data root \"%s\" (not found; no game data is read)\n", root);
        } else {
            Zaviz::printf("qorv: data root \"%s\"\n", root);
        }
        qorv::os::setDataRoot(root);
        return true;
    }

    void ReleaseManagers()
    {
        if (KdOSManager::GetInstance()) {
            qorv::os::setDataRoot(nullptr);
            KdDestroySingleton<KdOSManager>();
        }
        KdDestroySingleton<KdBootManager>();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QorvApplication application;
    return FWMain(application, argc - 1, argv + 1);
}
