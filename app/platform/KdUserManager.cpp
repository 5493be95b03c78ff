/*
 * Switches the active user and tells the subclass. The new index is stored before the callbacks
 * run, so GetActiveUser already answers with it inside OnUserLeft.
 */
#include "app/platform/KdUserManager.h"

void KdUserManager::SetActiveUser(int32_t index)
{
    const int32_t previous = m_activeUser;
    m_activeUser = index;
    if (previous == index)
        return;
    if (previous != kNoUser)
        OnUserLeft(previous);
    if (index != kNoUser)
        OnUserEntered(index);
}

bool KdUserManager::IsActiveUserSignedIn()
{
    return m_activeUser != kNoUser && IsSignedIn(m_activeUser);
}
