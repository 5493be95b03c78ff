// What the menus reach above their own library: the libraries that own the
// score pop-up and the mini-game interaction fill this table at boot (menus
// sit below them). An entry left unfilled answers as if its owner were absent.
#pragma once

#include <cstdint>

class CContext;
class CController;
class CGridFocus;

struct CMenuServices {
    // Lends the score pop-up to owner while it is active / gives it back.
    using ScorePushOwner = bool (*)(CContext* owner);
    using ScorePopOwner = void (*)();
    // Shows the score counting from base by delta over its current owner.
    using ScorePlay = bool (*)(int32_t base, int32_t delta);
    // The current menu name (location) of a mini-game interaction context;
    // "" when context is not one.
    using MiniGameLocation = const char* (*)(const CContext* context);
    // The grid focus of a focus controller (kind 0) of a controller set;
    // null for any other controller.
    using ControllerFocusGrid = CGridFocus* (*)(CController* controller);

    ScorePushOwner scorePushOwner = nullptr;
    ScorePopOwner scorePopOwner = nullptr;
    ScorePlay scorePlay = nullptr;
    MiniGameLocation miniGameLocation = nullptr;
    ControllerFocusGrid controllerFocusGrid = nullptr;

    // The one table of the running program.
    static CMenuServices& Get()
    {
        static CMenuServices services;
        return services;
    }
};
