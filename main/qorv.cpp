// Entry point of the game executable: the game application runs frames on
// the headless window until its command file (qorv @file), its own end or a
// quit signal ends the run; "qorv --help" prints the usage page.
#include "app/application/CQORVApplication.h"
#include "app/application/CQORVApplicationNatives.h"
#include "app/application/CQORVUsage.h"
#include "app/window/FWMain.h"
#include "game/common/CCommonBootObjects.h"
#include "game/components/CComponentsBootObjects.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/menus/CMenusBootObjects.h"
#include "game/scene/CSceneBootObjects.h"
#include "game/tools/CToolsBootObjects.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (CQORVUsage::IsAsked(argc - 1, argv + 1)) {
        CQORVUsage::Print(stdout);
        return 0;
    }
    // The boot table and the script natives are filled before anything
    // runs, one subsystem after the other.
    CQORVApplication::InstallBootObjects();
    CCommonBootObjects::Install();
    CComponentsBootObjects::Install();
    CSceneBootObjects::Install();
    CExplorationBootObjects::Install();
    CToolsBootObjects::Install();
    CMenusBootObjects::Install();
    CQORVApplicationNatives::InstallRegistrars();

    CQORVApplication application;
    return FWMain(application, argc - 1, argv + 1);
}
