// The application's side of the game's sound manager: the window's inactive
// flag and the names on the context manager's active stack.
#pragma once

#include "framework/media/QORVSoundManagerHost.h"

class CQORVSoundManagerHost : public QORVSoundManagerHost {
public:
    // Makes the one host the sound manager's (null again at Uninstall).
    static void Install();
    static void Uninstall();

    bool IsWindowInactive() override;
    const char* GetActiveContextName(int32_t depth) override;
};
