// What a game context asks of the sound manager's one-sound players (the
// background music, the ambience and the ambience sound effects). The sound
// manager's players implement it; a player remembers one owner context and
// ignores pause requests that name another.
#pragma once

class CContext;

class CContextSoundPlayer {
public:
    virtual ~CContextSoundPlayer() = default;

    virtual void SetWantedSound(const char* name) = 0;
    // The wanted sound's name, "" when none.
    virtual const char* GetWantedSound() const = 0;
    // Plays the wanted sound, or only resumes it when it is already the current one.
    virtual void PlayWanted() = 0;
    // time -1 means the player's default fade time.
    virtual void FadeVolumeTo(float volume, bool start, float time) = 0;
    virtual void StopFade() = 0;
    virtual void Stop() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsFading() const = 0;
    // Acts only when the context owns the player; answers whether it did.
    virtual bool PauseForOwner(const CContext* context, bool paused) = 0;
    virtual void SetVolumeFactor(float factor) = 0;
    virtual CContext* GetOwner() const = 0;
    virtual void SetOwner(CContext* owner) = 0;
};
