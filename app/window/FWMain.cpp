#include "app/window/FWMain.h"

#include "app/application/FWApplication.h"
#include "app/window/FWD3DWindow.h"

int FWMain(FWApplication& application, int32_t argumentCount, char** arguments, PlatformWindow* window,
           D3D9Object* direct3D)
{
    FWD3DWindow* main = new FWD3DWindow(argumentCount, arguments, &application, window, direct3D);
    PlatformWindow* platform = main->GetPlatformWindow();
    for (;;) {
        if (platform->PeekMessage()) {
            PlatformWindowMessage message;
            if (!platform->GetMessage(message))
                break;
            platform->DispatchMessage(message);
        } else {
            main->Update();
            main->Tick();
        }
    }
    platform->Destroy();
    delete main;
    return application.HasFailed() ? 1 : 0;
}
