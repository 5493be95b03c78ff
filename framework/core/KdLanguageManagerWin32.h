// The desktop language manager (the name of the Windows build, which the
// boot sequence creates by name): the system language comes from the user's
// locale through platform/os, the region is always "Default".
#pragma once

#include "framework/core/KdLanguageManager.h"

class KdLanguageManagerWin32 : public KdLanguageManager {
public:
    const char* GetSystemLanguage() override;
    const char* GetSystemRegion() override { return "Default"; }

    // The language of an ISO 639 code ("fr" -> "French"); "English" for a code
    // that is not in the table.
    static const char* LanguageFromCode(const char* code);
};
