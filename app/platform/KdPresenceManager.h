// Rich presence: what a user is doing ("InMenu", "InGame"), shown by the
// platform to others. The desktop platform shows nothing.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdPresenceManager : public KdSingleton<KdPresenceManager> {
public:
    virtual void SetPresence(int32_t user, const char* value) = 0;
    // SetPresence for the user manager's active user; nothing without one.
    void SetActiveUserPresence(const char* value);
};

class KdPresenceManagerWin32 : public KdPresenceManager {
public:
    void SetPresence(int32_t, const char*) override {}
};
