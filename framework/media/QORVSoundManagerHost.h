// What the game's sound manager needs of the layers above it: the window's
// inactive flag and the names on the context stack (the application fills
// the host at start-up), and the mini-game interaction screen, whose effects
// raise "OnSoundFinished" (the screen registers itself while it exists). The
// sound manager sits below both and reaches them only through these.
#pragma once

#include <cstdint>

class QORVSoundManagerHost {
public:
    virtual ~QORVSoundManagerHost() = default;

    // Set while the game window is deactivated.
    virtual bool IsWindowInactive() = 0;
    // The name of the context at that depth of the active stack, counted
    // from its top (0); null below its bottom.
    virtual const char* GetActiveContextName(int32_t depth) = 0;
};

class QORVSoundMiniGameScreen {
public:
    virtual ~QORVSoundMiniGameScreen() = default;

    // The screen's context name: its effects play in the group of that name.
    virtual const char* GetMiniGameContextName() const = 0;
    // Set once the screen is asked to finish: its effects then end silently.
    virtual bool IsMiniGameFinishWanted() const = 0;
};
