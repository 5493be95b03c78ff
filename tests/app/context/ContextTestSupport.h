// Helpers of the context tests: a manager and command pool made for one
// test, a context that records what the tree tells it, and a sound player
// that keeps its owner and its calls.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/context/CContextQORV.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "tests/framework/core/RecordingLog.h"

// What the recording contexts were told, in order ("A+" activate, "A-"
// deactivate, "F+"/"F-" foreground, "S+"/"S-" suspend, "U" update, "R" render).
struct ContextJournal {
    std::vector<std::string> entries;
    void Add(const char* name, const char* what) { entries.push_back(std::string(name) + ":" + what); }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(entries);
        return taken;
    }
};

class RecordingContext : public CContextQORV {
public:
    RecordingContext(ContextJournal& journal, const char* name, CContextRole role = CContextRole_Other)
        : m_journal(journal), m_role(role)
    {
        SetName(name);
    }

    void Activate(bool flag) override
    {
        CContextQORV::Activate(flag);
        m_journal.Add(GetName(), flag ? "A+" : "A-");
    }
    void SetForeground(bool flag) override { m_journal.Add(GetName(), flag ? "F+" : "F-"); }
    void Suspend(bool flag) override
    {
        CContextQORV::Suspend(flag);
        m_journal.Add(GetName(), flag ? "S+" : "S-");
    }
    void Update() override
    {
        m_journal.Add(GetName(), "U");
        CContextQORV::Update();
    }
    void Render() override
    {
        m_journal.Add(GetName(), "R");
        CContextQORV::Render();
    }
    bool IsIdle() const override { return idle; }
    bool IsLoading() const override { return loading; }
    bool CanFinish() const override { return canFinish; }
    CContextRole GetContextRole() const override { return m_role; }
    int32_t GetPlayMode() const override { return playMode; }

    bool idle = true;
    bool loading = false;
    bool canFinish = true;
    int32_t playMode = 0;

private:
    ContextJournal& m_journal;
    CContextRole m_role;
};

// The command pool and the game's manager for the length of a test.
class ContextTreeTest : public ::testing::Test {
protected:
    ContextTreeTest()
    {
        CreateContextCommandPool();
        CreateContextManager();
        manager = CQORVContextManager::GetInstance();
    }
    ~ContextTreeTest() override
    {
        contexts.clear();
        DestroyContextManager();
        DestroyContextCommandPool();
    }

    RecordingContext& Make(const char* name, CContextRole role = CContextRole_Other)
    {
        contexts.push_back(std::make_unique<RecordingContext>(journal, name, role));
        return *contexts.back();
    }
    // The names on the manager's active stack, bottom first.
    std::vector<std::string> Stack() const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i <= manager->GetTopPosition(); ++i)
            names.push_back(manager->GetActive(i)->GetName());
        return names;
    }
    // Pushes the contexts directly, bottom first, and forgets the notifications.
    void Stand(std::initializer_list<RecordingContext*> list)
    {
        for (RecordingContext* context : list)
            manager->PushTop(context->GetChildIndex(), true);
        journal.Take();
    }

    RecordingLog log;
    ContextJournal journal;
    CQORVContextManager* manager = nullptr;
    std::vector<std::unique_ptr<RecordingContext>> contexts;
};

class FakeSoundPlayer : public CContextSoundPlayer {
public:
    void SetWantedSound(const char* name) override { wanted = name ? name : ""; }
    const char* GetWantedSound() const override { return wanted.c_str(); }
    void PlayWanted() override
    {
        playing = wanted;
        paused = false;
        calls.push_back("play " + wanted);
    }
    void FadeVolumeTo(float volume, bool, float) override
    {
        target = volume;
        fading = !instantFades;
        calls.push_back(volume > 0.5f ? "fade up" : "fade down");
    }
    void StopFade() override
    {
        fading = false;
        calls.push_back("stop fade");
    }
    void Stop() override
    {
        playing.clear();
        calls.push_back("stop");
    }
    void SetPaused(bool flag) override
    {
        paused = flag;
        calls.push_back(flag ? "pause" : "resume");
    }
    bool IsPaused() const override { return paused; }
    bool IsFading() const override { return fading; }
    bool PauseForOwner(const CContext* context, bool flag) override
    {
        if (context != owner)
            return false;
        SetPaused(flag);
        return true;
    }
    void SetVolumeFactor(float factor) override { volumeFactor = factor; }
    CContext* GetOwner() const override { return owner; }
    void SetOwner(CContext* context) override { owner = context; }

    std::string wanted;
    std::string playing;
    bool paused = false;
    bool fading = false;
    // Fades end at once unless the test holds them.
    bool instantFades = true;
    float target = 0.0f;
    float volumeFactor = 1.0f;
    CContext* owner = nullptr;
    std::vector<std::string> calls;
};
