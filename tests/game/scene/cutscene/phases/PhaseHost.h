// The phase players' test host: a timeline of named sequences whose time
// moves by a fixed step times the play speed each frame, a context with
// focus, and every sound, music and script event recorded in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"

namespace qorvtest {

class PhaseHost : public CQORVPhasePlayerHost {
public:
    // Seconds of sequence time per frame at speed 1.
    static constexpr float kFrame = 1.0f / 30.0f;

    bool PlaySequence(const char* sequence) override
    {
        record.push_back(std::string("play ") + sequence);
        const auto found = lengths.find(sequence);
        if (found == lengths.end()) {
            playing = false;
            return false;
        }
        this->sequence = sequence;
        length = found->second;
        time = 0.0f;
        playing = true;
        return true;
    }
    bool IsSequencePlaying() const override { return playing; }
    float GetSequenceTime() const override { return time; }
    float GetSequenceLength() const override { return length; }
    Zaviz::PDatabase* GetTimelineDatabase() const override { return database; }
    float GetPlaySpeed() const override { return speed; }
    void SetPlaySpeed(float value) override
    {
        speed = value;
        speeds.push_back(value);
    }
    bool HasFocus() const override { return focus; }
    const char* GetMiniGameName() const override { return "Chase"; }
    void SetReplayWanted(bool wanted) override { replayWanted = wanted; }
    void RaiseScriptEvent(const char* event, const char* param1, const char* param2) override
    {
        record.push_back(std::string("event ") + event + " " + param1 + " " + param2);
        if (script)
            script(event, param2);
    }
    void PlaySFX(const char* name) override { record.push_back(std::string("sfx ") + name); }
    void PlayMusic(const char* name, bool loop) override
    {
        record.push_back(std::string("music ") + name + (loop ? " loop" : " once"));
    }
    void StopMusic() override { record.push_back("stop music"); }

    // One frame of the timeline: the time moves on, the sequence ends past
    // its length.
    void Advance()
    {
        if (!playing)
            return;
        time += kFrame * speed;
        if (time > length)
            playing = false;
    }
    // The records that begin with the prefix.
    std::vector<std::string> Records(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : record) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        }
        return found;
    }

    std::map<std::string, float> lengths;
    Zaviz::PDatabase* database = nullptr;
    std::string sequence;
    float time = 0.0f;
    float length = 0.0f;
    bool playing = false;
    float speed = 1.0f;
    std::vector<float> speeds;
    bool focus = true;
    bool replayWanted = false;
    std::vector<std::string> record;
    // Stands for the cutscene's script: called with the event and the phase.
    std::function<void(const std::string& event, const std::string& phase)> script;
};

} // namespace qorvtest
