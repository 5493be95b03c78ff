#include "game/tools/CToolsBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/tools/CComponentPlayerBookConclusion.h"
#include "game/tools/CComponentPlayerBookNotepad.h"
#include "game/tools/CHQToolPlayer.h"
#include "game/tools/CInfoMonitor.h"
#include "game/tools/CMiniRewardPlayer.h"
#include "game/tools/CRewardFinal.h"
#include "game/tools/CRewardMiniGame.h"
#include "game/tools/CRewardNewspaper.h"
#include "game/tools/CScorePlayer.h"

namespace CToolsBootObjects {

void Install()
{
    CQORVBootObjects::SetSingleton<CComponentPlayerBookConclusion>("CComponentPlayerBookConclusion");
    CQORVBootObjects::SetSingleton<CComponentPlayerBookNotepad>("CComponentPlayerBookNotepad");
    CQORVBootObjects::SetSingleton<CHQToolPlayer>("CHQToolPlayer");
    CQORVBootObjects::SetSingleton<CInfoMonitor>("CInfoMonitor");
    CQORVBootObjects::SetSingleton<CMiniRewardPlayer>("CMiniRewardPlayer");
    CQORVBootObjects::SetSingleton<CRewardFinal>("CRewardFinal");
    CQORVBootObjects::SetSingleton<CRewardMiniGame>("CRewardMiniGame");
    CQORVBootObjects::SetSingleton<CRewardNewspaper>("CRewardNewspaper");
    CQORVBootObjects::SetSingleton<CScorePlayer>("CScorePlayer");
}

} // namespace CToolsBootObjects
