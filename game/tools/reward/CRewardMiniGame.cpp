#include "game/tools/reward/CRewardMiniGame.h"

#include "framework/core/KdLog.h"

bool CRewardMiniGame::Play(const char* name)
{
    KdLog::Warning("RewardMiniGame", "Play(\"%s\"): no result screen to show", name != nullptr ? name : "");
    return false;
}
