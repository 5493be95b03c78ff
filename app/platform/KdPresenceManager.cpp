/*
 * Passes a presence value on for the active user; without a user manager or an active user it is
 * dropped.
 */
#include "app/platform/KdPresenceManager.h"

#include "app/platform/KdUserManager.h"

void KdPresenceManager::SetActiveUserPresence(const char* value)
{
    KdUserManager* users = KdUserManager::GetInstance();
    if (!users || users->GetActiveUser() == KdUserManager::kNoUser)
        return;
    SetPresence(users->GetActiveUser(), value);
}
