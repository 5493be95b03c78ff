// Helpers of the save and load tests: the options' dialogue part, a desktop
// save manager on a temporary root whose file operations can be made to
// fail with chosen error codes, a pop-up that opens a context at layer 7
// and answers from a script, and a context tree with the save/load
// context, the options and the sound manager.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/options/CDialogOptionServices.h"
#include "app/options/COption.h"
#include "app/platform/CPopupServices.h"
#include "app/platform/KdUserManagerWin32.h"
#include "app/saveload/CContextSaveLoad.h"
#include "framework/core/KdSaveManagerWin32.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdSoundPlayer.h"
#include "framework/media/QORVSoundManager.h"
#include "platform/os/ErrorCode.h"
#include "tests/app/platform/PlatformScreenSupport.h"
#include "tests/support/TempDir.h"

// The dialogue option as the components keep it: one flag, its section.
class FakeDialogOptions : public CDialogOptionServices {
public:
    FakeDialogOptions() { CDialogOptionServices::Install(this); }
    ~FakeDialogOptions() override { CDialogOptionServices::Install(nullptr); }

    bool SaveOptions(KdSerializer& serializer) override
    {
        KdSerializerSection* section = serializer.BeginSection("ComponentDialogSection", 1);
        KdSerializerObject* object = section ? section->AddObject("Parameters") : nullptr;
        return object && object->WriteBool("AutoNextDialog", autoNext);
    }
    void LoadOptions(KdSerializer& serializer) override
    {
        KdSerializerSection* section = serializer.FindSection("ComponentDialogSection");
        KdSerializerObject* object = section ? section->FindObject("Parameters") : nullptr;
        if (object)
            object->ReadBool("AutoNextDialog", autoNext);
    }
    void ResetOptions() override
    {
        autoNext = defaultAutoNext;
        ++resets;
    }

    bool autoNext = false;
    bool defaultAutoNext = true;
    int resets = 0;
};

// The desktop's one user, whose sign-in a test may take away.
class TestUserManager : public KdUserManagerWin32 {
public:
    bool IsSignedIn(int32_t) override { return signedIn; }
    bool signedIn = true;
};

// The desktop manager whose next writes and reads fail with the queued codes.
class ScriptedSaveManager : public KdSaveManagerWin32 {
public:
    explicit ScriptedSaveManager(const char* root) : KdSaveManagerWin32(root) {}
    ~ScriptedSaveManager() override
    {
        HoldWrites(false);
        Stop();
    }

    // While held, a write waits (the job stays in progress) until released.
    void HoldWrites(bool hold)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = hold;
        }
        m_released.notify_all();
    }

    void FailWrites(std::vector<uint32_t> codes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeFailures.assign(codes.begin(), codes.end());
    }
    void FailReads(std::vector<uint32_t> codes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readFailures.assign(codes.begin(), codes.end());
    }
    bool IsStorageAvailable() override { return storageAvailable; }

    std::atomic<int> writes{0};
    std::atomic<bool> storageAvailable{true};

protected:
    uint32_t WriteWholeFile(const char* path, const void* data, uint32_t size) override
    {
        ++writes;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [&] { return !m_hold; });
        }
        if (const uint32_t code = Next(m_writeFailures))
            return code;
        return KdSaveManagerWin32::WriteWholeFile(path, data, size);
    }
    uint32_t ReadWholeFile(const char* path, void* data, uint32_t size) override
    {
        if (const uint32_t code = Next(m_readFailures))
            return code;
        return KdSaveManagerWin32::ReadWholeFile(path, data, size);
    }

private:
    uint32_t Next(std::deque<uint32_t>& failures)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failures.empty())
            return 0;
        const uint32_t code = failures.front();
        failures.pop_front();
        return code;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
    std::deque<uint32_t> m_writeFailures;
    std::deque<uint32_t> m_readFailures;
};

// Opens a context at layer 7 for each message and answers the questions
// with the queued answer ids; the test's frames close it once it is on top.
class AnsweringPopup : public CPopupServices {
public:
    explicit AnsweringPopup(CContext& context) : m_context(context) { CPopupServices::Install(this); }
    ~AnsweringPopup() override { CPopupServices::Install(nullptr); }

    void Play(int32_t mode, const char* messageId, const char* popupId) override
    {
        plays.push_back(std::to_string(mode) + " " + messageId + " " + popupId);
        CQORVContextManager::GetInstance()->PostStart(m_context.GetChildIndex(), 7);
    }
    void PlayQuestion(int32_t mode, const char* messageId, const char* popupId, const char* const* answers,
                      int32_t answerCount, const char* detail) override
    {
        // The question's id is both the message and the pop-up's id.
        std::string line = std::to_string(mode) + " " + messageId;
        if (std::string(popupId) != messageId)
            line += std::string(" popup ") + popupId;
        for (int32_t index = 0; index < answerCount; ++index)
            line += std::string(" ") + (answers[index] ? answers[index] : "-");
        if (detail)
            line += std::string(" [") + detail + "]";
        plays.push_back(line);
        m_chosen = nullptr;
        if (!answersToGive.empty()) {
            // The worker compares answers by text, so any copy of the id will do.
            m_chosenText = answersToGive.front();
            answersToGive.pop_front();
            m_chosen = m_chosenText.c_str();
        }
        CQORVContextManager::GetInstance()->PostStart(m_context.GetChildIndex(), 7);
    }
    const char* GetChosenAnswer() const override { return m_chosen; }

    std::vector<std::string> plays;
    std::deque<std::string> answersToGive;

private:
    CContext& m_context;
    std::string m_chosenText;
    const char* m_chosen = nullptr;
};

class SaveLoadTest : public PlatformScreenTest {
protected:
    SaveLoadTest()
        : saves(std::make_unique<ScriptedSaveManager>(root.Path().c_str())), popupContext(Make("popup")),
          popup(popupContext), saveLoad(std::make_unique<CContextSaveLoad>())
    {
    }
    ~SaveLoadTest() override
    {
        saveLoad.reset();
        saves.reset();
    }

    // One frame; a pop-up that came to the top is answered and closed.
    void Frame()
    {
        PlatformScreenTest::Frame();
        if (manager->GetTop() == &popupContext)
            manager->PostStop(popupContext.GetChildIndex());
        std::this_thread::yield();
    }
    // Frames until the condition holds. The save worker runs at its own
    // pace, so the wait is bounded by a watchdog rather than a frame count.
    template <class Condition> bool RunUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frame();
        }
        return true;
    }
    // Frames until the save/load context's operation has ended.
    bool RunOperation()
    {
        return RunUntil([&] { return !saveLoad->IsBusy(); });
    }
    std::string OptionsPath() const { return root.File("OPTIONS/OPTIONS.SAV"); }

    qorvtest::TempDir root;
    TestUserManager users;
    QORVSoundManager sound;
    FakeDialogOptions dialog;
    COption options;
    std::unique_ptr<ScriptedSaveManager> saves;
    RecordingContext& popupContext;
    AnsweringPopup popup;
    std::unique_ptr<CContextSaveLoad> saveLoad;
};
