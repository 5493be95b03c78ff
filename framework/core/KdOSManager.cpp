/*
 * Turns platform codes into names through a table in PlatformCode order; other codes give "".
 */
#include "framework/core/KdOSManager.h"

const char* KdOSManager::GetPlatformName()
{
    return GetPlatformName(GetPlatformCode());
}

const char* KdOSManager::GetPlatformName(int32_t code)
{
    static const char* const kNames[] = {"PS3", "Xbox360", "Windows"};
    return code >= 0 && code < 3 ? kNames[code] : "";
}
