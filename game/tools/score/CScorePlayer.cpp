#include "game/tools/score/CScorePlayer.h"

#include "framework/core/KdLog.h"

bool CScorePlayer::PushOwner(CContext* owner)
{
    if (owner == nullptr)
        return false;
    if (m_top + 1 >= kOwnerCount) {
        KdLog::Warning("ScorePlayer", "PushOwner: already %d owners; refused", static_cast<int>(kOwnerCount));
        return false;
    }
    m_owners[++m_top] = owner;
    return true;
}

void CScorePlayer::PopOwner()
{
    if (m_top < 0)
        return;
    m_owners[m_top--] = nullptr;
}

bool CScorePlayer::Play(int32_t base, int32_t delta)
{
    KdLog::Warning("ScorePlayer", "Play(%d, %d): no score pop-up to show it", static_cast<int>(base),
                   static_cast<int>(delta));
    return false;
}
