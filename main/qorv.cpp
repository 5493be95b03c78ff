// Entry point of the game executable: the engine application runs frames
// on the headless window until its command file (qorv @file) or its input
// ends the run.
#include "app/application/KdApplicationZaviz.h"
#include "app/window/FWMain.h"
#include "engine/render/PRenderInterface.h"

#include <cstdio>

namespace {

// Until the game's own application exists, the program runs the engine
// application: every frame clears the view.
class QorvApplication : public KdApplicationZaviz {
public:
    QorvApplication()
    {
        std::snprintf(m_settings.applicationName, sizeof m_settings.applicationName, "BrivandoleHub");
    }

    bool Render() override
    {
        Zaviz::PRenderInterface* renderInterface = getRenderInterface();
        return KdApplicationZaviz::Render() && (!renderInterface || renderInterface->endScene());
    }

    void ShutDown() override { RunExitSequence(); }
};

}  // namespace

int main(int argc, char** argv)
{
    QorvApplication application;
    return FWMain(application, argc - 1, argv + 1);
}
