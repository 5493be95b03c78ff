// The score pop-up: shows the game score counting from a base by a delta over
// whatever context owns it (the world interaction, the notepad or the
// indication menu while one of them is open). Until its screen lands it keeps
// only its owners, so that the screens that lend themselves to it can already
// do so; Play is refused with a log line.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class CContext;

class CScorePlayer : public KdSingleton<CScorePlayer> {
public:
    static constexpr int32_t kOwnerCount = 4;

    CScorePlayer() = default;
    ~CScorePlayer() override = default;

    // Makes owner the pop-up's current owner, above the earlier ones; false
    // (logged) when owner is null or the stack already holds kOwnerCount.
    bool PushOwner(CContext* owner);
    // Gives the pop-up back to the owner below the current one.
    void PopOwner();
    // The current owner, or null.
    CContext* GetOwner() const { return m_top >= 0 ? m_owners[m_top] : nullptr; }
    int32_t GetOwnerCount() const { return m_top + 1; }

    // Shows base counting by delta over the current owner; false when there
    // is no owner or nothing to show it with.
    bool Play(int32_t base, int32_t delta);

private:
    CContext* m_owners[kOwnerCount] = {};
    int32_t m_top = -1;
};
