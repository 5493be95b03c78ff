// What a phase player asks of the cutscene that hosts it: the timeline (the
// sequence it plays, its time and length, the play speed and the timeline's
// database), the cutscene context (focus, its mini-game name, the replay
// request), its script events and its sounds. The game cutscene player is
// the host in the running program; tests stand a host of their own in, with
// a fixed clock.
#pragma once

namespace Zaviz {
class PDatabase;
} // namespace Zaviz

class CQORVPhasePlayerHost {
public:
    virtual ~CQORVPhasePlayerHost() = default;

    // Plays the sequence from its start (and sets every actor's state to
    // it); false when the timeline has no such sequence.
    virtual bool PlaySequence(const char* sequence) = 0;
    virtual bool IsSequencePlaying() const = 0;
    // Seconds of sequence time.
    virtual float GetSequenceTime() const = 0;
    virtual float GetSequenceLength() const = 0;
    // The timeline's database, whose animations name the sequences; null
    // when none is loaded.
    virtual Zaviz::PDatabase* GetTimelineDatabase() const = 0;
    virtual float GetPlaySpeed() const = 0;
    // Stores the play speed and applies it to the timeline and the actors.
    virtual void SetPlaySpeed(float speed) = 0;

    // Whether the cutscene context has the focus of the user's input.
    virtual bool HasFocus() const = 0;
    // The cutscene's mini-game name: the prefix of its phases' sound effects
    // and the first trigger parameter of its script events.
    virtual const char* GetMiniGameName() const = 0;
    virtual void SetReplayWanted(bool wanted) = 0;
    // Sets the two trigger parameters, raises the script event and resumes
    // the script when a handler ran.
    virtual void RaiseScriptEvent(const char* event, const char* param1, const char* param2) = 0;

    // The game sound manager's effect, not looped, in the group of the
    // topmost context that has one.
    virtual void PlaySFX(const char* name);
    // The music player's loop flag, then the sound on it.
    virtual void PlayMusic(const char* name, bool loop);
    virtual void StopMusic();
};
