// Fuzz target: dialogue blocks and choices made of any bytes. The input's
// first three bytes choose the block's line count (0 to 40), the commented
// step's answer (0 to 31, its count of answers too) and flags (the "NoAnswer"
// and true/false dialogues present, AutoNextDialog, the player mode, the
// commented step won and validated); the rest, cut at each zero byte, gives
// the lines' texts, long or not valid UTF-8 as they come. Every dialogue kind
// and both choices play the block with the player validating every other
// frame, are asked to close and stop. Nothing may crash, hang, read outside
// the block or stay taken from the pools.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/context/CContext.h"
#include "app/managers/CDialogManager.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdRandom.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/components/choice/CComponentMultipleChoice.h"
#include "game/components/dialog/CComponentDialog.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class FuzzCommands : public KdUserCommandManagerQORV {
public:
    // Only command 2, the dialogue's kValidationCommand, is ever reported as pressed.
    bool IsSpecialCommandPressed(int32_t type) override { return type == 2 && validate; }
    bool validate = false;
};

// One step serves as both the remembered and the previous one. The empty name for index 1 forces
// the default speaker, so the fallbacks look for the "Kelm" dialogues written below.
class FuzzSource : public IDialogStepSource {
public:
    CStepComponent* GetRememberedStep() const override { return step; }
    CStepComponent* GetPreviousStep() const override { return step; }
    const char* GetCharacterName(int32_t index) const override { return index == 1 ? "" : "Anna"; }
    CStepComponent* step = nullptr;
};

struct FuzzRoot {
    FuzzRoot()
    {
        // The process id keeps fuzzers running side by side out of each other's folders.
        path = (std::filesystem::temp_directory_path() / ("qorv-dialog-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/Dictionary/Dialog");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the tables are loaded. Binary mode keeps the line ends as given.
        std::ofstream(path + "/Common/Dictionary/Dialog/" + name + ".txt", std::ios::binary | std::ios::trunc)
            << text;
    }
    void Remove(const std::string& name) const
    {
        std::error_code ignored;
        std::filesystem::remove(path + "/Common/Dictionary/Dialog/" + name + ".txt", ignored);
    }
    std::string path;
};

constexpr int kFrames = 24;

// A cell keeps its row: tabs and line ends become spaces.
std::string Cell(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

void Play(CComponent& component, CStepComponent* step, int32_t mode, CContext& owner, FuzzCommands& commands)
{
    component.SetStep(step);
    component.SetPlayerMode(mode);
    component.SetOwner(&owner, nullptr);
    component.Start();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Odd frames validate, which gives nine presses before the close is requested at frame 18
        // and leaves six frames for the box to go.
        commands.validate = frame % 2 == 1;
        if (component.IsReady())
            component.SetAdvance(true);
        if (frame == kFrames - 6)
            component.RequestClose(true);
        component.Update();
        component.Render();
    }
    commands.validate = false;
    // Those six frames may not be enough, for example while a choice is still waiting, so a
    // component still running is stopped by force.
    if (component.IsRunning())
        component.Stop();
    // The caller destroys the step next, so the component must not keep pointing at it.
    component.SetStep(nullptr);
}

} // namespace

// The entry, also called by the replay of the seeds.
int DialogComponentFuzzOne(const uint8_t* data, size_t size);

int DialogComponentFuzzOne(const uint8_t* data, size_t size)
{
    // The three leading bytes are required; the upper limit is 65536 bytes, itself still accepted.
    if (size < 3 || size > 1 << 16)
        return 0;
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);

    // A byte of 45 gives 4 lines, and 0 or 41 gives the empty block.
    const int32_t lineCount = data[0] % 41;
    const int32_t answer = data[1] % 32;
    // Bit values: 1 writes the fallback dialogues, 2 turns the option on, 4 and 8 form the player
    // mode, 16 is the win, 32 the validation, and 64 forbids automatic advance on the step. A
    // value of 42 means option on, mode 2 and validated.
    const uint8_t flags = data[2];
    std::vector<std::string> texts;
    std::string piece;
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(piece);
            piece.clear();
        } else {
            piece += char(data[i]);
        }
    }
    // Added even when empty, so the list has at least one text; the modulo, front() and back()
    // below depend on that.
    texts.push_back(piece);

    std::string table = "UID\tCharacterID\tText\tDelay\r\n";
    const char* const speakers[] = {"Anna", "Anna", "Bert", ""};
    for (int32_t line = 0; line < lineCount; ++line) {
        char uid[32];
        std::snprintf(uid, sizeof uid, "Fuzz_Block_0_%02d", int(line + 1));
        table += std::string(uid) + "\t" + speakers[line % 4] + "\t" +
                 Cell(texts[size_t(line) % texts.size()]) + "\t\r\n";
    }
    root.Write("Fuzz", table);
    if (flags & 1) {
        root.Write("Kelm", "UID\tText\r\nKelm_DialogResult_NoAnswer_01\tNo.\r\n"
                           "Kelm_DialogMultipleChoice_NoAnswer_01\t" +
                               Cell(texts.back()) + "\r\n");
        root.Write("Generic", "UID\tText\r\nGeneric_ComponentTrueFalseChoice_True_01\tTrue\r\n"
                              "Generic_ComponentTrueFalseChoice_False_01\tFalse\r\n");
    } else {
        // The folder outlives a single input, so files written for an earlier one have to be
        // removed here.
        root.Remove("Kelm");
        root.Remove("Generic");
    }

    // Each manager is made only when none is alive, and its pointer stays null otherwise, so the
    // deletes at the end touch only what this call made.
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManagerZaviz* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    CDialogManager* ownDialogs = CDialogManager::GetInstance() ? nullptr : new CDialogManager();
    // Loaded anew for each input, after its files have been written.
    CDialogManager::GetInstance()->LoadTables();
    CComponentManager* ownManager = CComponentManager::GetInstance() ? nullptr : new CComponentManager();
    CComponentManager* manager = CComponentManager::GetInstance();
    FuzzCommands commands;
    // The seed depends on the input alone, so a replay draws the same random numbers.
    SeedRandom(uint32_t(size));
    {
        // This scope destroys the components and contexts before the pools are counted and the
        // managers deleted.
        CContext parent;
        CContext owner;
        parent.AddChild(&owner);
        // The lines do not move on unless their owner is on top.
        parent.PushTop(owner.GetChildIndex(), false);
        owner.SetFinishedWanted(false);

        // The commented step: a multiple choice's answer and a profile's slots.
        CComponentMultipleChoice commented;
        FuzzSource source;
        source.step = commented.CreateStep();
        // Without a step the source answers null, and the commenting dialogues take their branch
        // for no previous step.
        if (source.step) {
            source.step->GetParamOut()->SetResult(answer);
            source.step->GetParamOut()->SetValidated((flags & 32) != 0);
            source.step->SetWin((flags & 16) != 0);
        }
        CComponentDialog::SetStepSource(&source);
        // The option is process-wide, so its value is kept and put back after the run.
        const bool autoNext = CComponentDialog::GetAutoNextDialog();
        CComponentDialog::SetAutoNextDialog((flags & 2) != 0);
        const int32_t mode = (flags >> 2) & 3;

        CComponentDialog dialog;
        CComponentDialogResult result;
        CComponentDialogMultipleChoiceAnswer comment;
        CComponentDialogProfilerResult profile;
        CComponentDialogPicture picture;
        CComponentMultipleChoice choice;
        CComponentTrueFalseChoice trueFalse;
        CComponent* kinds[] = {&dialog, &result, &comment, &profile, &picture, &choice, &trueFalse};
        for (CComponent* kind : kinds) {
            CStepComponent* step = kind->CreateStep();
            if (!step)
                continue;
            step->GetParamIn()->SetBlock("Fuzz_Block_0");
            step->GetParamIn()->SetAutoNext((flags & 64) == 0);
            step->GetParamIn()->SetId(texts.front().c_str());
            const int32_t before = step->GetParamIn()->GetLineCount();
            Play(*kind, step, mode, owner, commands);
            // The true/false choice must leave the block with the line count it found. Other kinds
            // may change it, as the "NoAnswer" fallback sets it to 1.
            if (kind == &trueFalse && step->GetParamIn()->GetLineCount() != before)
                __builtin_trap();
            kind->DestroyStep(step);
        }
        if (source.step)
            commented.DestroyStep(source.step);
        // The source is a local object, so the static pointer is cleared before it goes out of
        // scope.
        CComponentDialog::SetStepSource(nullptr);
        CComponentDialog::SetAutoNextDialog(autoNext);
        parent.RemoveChild(owner.GetChildIndex());
    }
    if (ownManager) {
        CComponentPools& pools = manager->GetPools();
        // Every step and parameter must be back by now. The check needs a manager made here, since
        // an existing one may have elements in use elsewhere.
        if (pools.GetStepsInUse() || pools.GetParamsInUse())
            __builtin_trap();
        delete ownManager;
    }
    // Managers go in the reverse order of their making, and the log is restored last so their
    // messages stay quiet too.
    delete ownDialogs;
    delete ownDictionaries;
    delete ownFiles;
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return DialogComponentFuzzOne(data, size);
}
#endif
