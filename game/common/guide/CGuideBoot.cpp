/*
 * Registers the guide's pools, natives and layout functions with the program by passing function
 * pointers, so pools and layouts are made when their owners ask.
 */
#include "game/common/guide/CGuideBoot.h"

#include "app/application/CQORVBootObjects.h"
#include "app/context/CContextGuided.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/GuideNatives.h"

namespace CGuideBoot {

void Install()
{
    CQORVBootObjects::Set("CGuidePools", &CGuidePools::Create, &CGuidePools::Destroy);
    CGuideNatives::InstallRegistrars();
    CContextGuided::SetLayoutFunctions(&MakeLayout, &ReleaseLayout);
}

CGuideLayoutParam* MakeLayout(CContextGuided* owner)
{
    return new CGuideLayoutParam(owner);
}

// Pairs with the new in MakeLayout; a null layout does nothing.
void ReleaseLayout(CGuideLayoutParam* layout)
{
    delete layout;
}

} // namespace CGuideBoot
