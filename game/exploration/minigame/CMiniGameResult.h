// Where a finished mini-game shows its result: the library that owns the
// result screen fills this table at boot; the mini-game interaction calls it
// from its Result state. Unfilled, the Result state closes with a log line.
#pragma once

struct CMiniGameResult {
    // Starts the result screen of the mini-game named miniGameName over the
    // current context; false when it could not start (the caller then goes
    // on as if the screen had closed).
    using Play = bool (*)(const char* miniGameName);

    Play play = nullptr;

    // The one table of the running program.
    static CMiniGameResult& Get()
    {
        static CMiniGameResult table;
        return table;
    }
};
