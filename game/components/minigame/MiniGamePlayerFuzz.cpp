// Fuzz target: the mini-game player plays a mini-game or a theme choice of
// 0 to 5 themes, its script building a step group of kinds chosen by the
// bytes (through "LoadFromDialog" and steps of any kind), judging each ended
// step as the bytes say, and calling the "ComponentPlayerMiniGame" natives
// with indices and names from the bytes, possibly cancelling in the middle.
// Whatever the bytes, nothing crashes or reads out of bounds, the player
// ends, the value stack stays balanced, and every step, group and parameter
// goes back to the component pools.
//
// Input: a byte of set-up (the theme count, the theme choice, always-win),
// then the operations the script's handlers and the frames take one byte at
// a time.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVariables.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/components/steps/CStepComponentNatives.h"
#include "tools/pack/KdLSPackAssembler.h"

// Kept outside the unnamed namespace so that it has external linkage and another source file can
// call it, for instance when the libFuzzer entry at the end is compiled out.
int MiniGamePlayerFuzzOne(const uint8_t* data, size_t size);

namespace {

// Drops the game's log lines, which would otherwise be printed again for each input.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// Does the same for the engine's own print callback.
class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Used instead of assert because it still aborts when NDEBUG is defined, and an abort is what
// libFuzzer reports as a failed input.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Script source for the pack assembler. The handlers only store their two arguments, and the
// "take" routines also push true; the real work is done in FuzzMachine::ContinueTrigger. OnEndStep
// takes a StepComponent second, matching the parameters the runner sets. Only themes T0 to T2 have
// a machine here, so larger theme counts also reach themes without one.
const char kPack[] = R"(
extern class StepComponent
  method operator=
end
extern class ComponentPlayerMiniGame
  method SetPlayerMode
  method LoadFromDialog
  method SetDialogMachine
  method SetDialogListener
  method GetStep
  method GetLastStep
  method GetThemeIdFromMiniGameId
  method SetWantedBGM
  method GetWantedBGM
  method Cancel
  method SetMustAutoSave
  method GetCharacterName
end
machine MiniGameScript
  trigger OnBoot @takeTwo @bodyTwo
  trigger OnLoad @takeTwo @bodyTwo
  trigger OnUnload @takeTwo @bodyTwo
  trigger OnEndStep @takeEnd @bodyEnd
end
machine sceFuzz
  trigger OnNextContext @takeTwo @bodyTwo
end
global ComponentPlayerMiniGame player autonew
global sceFuzz sceFuzz autonew
global MiniGameScript mgdFuzz autonew
global MiniGameScript mgdT0 autonew
global MiniGameScript mgdT1 autonew
global MiniGameScript mgdT2 autonew
global MiniGameScript mgdThemeChoiceBoris autonew
code
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local StepComponent s
  store s
  bool true
  close
  return
bodyTwo:
  open
  local string a
  store a
  local string b
  store b
  close
  return
bodyEnd:
  open
  local string a
  store a
  local StepComponent s
  store s
  close
  return
)";

// A native and its arguments in call order: 's' text, 'i' integer, 'f' number, 'b' flag.
struct Native {
    const char* method;
    const char* arguments;
};
// Cancel has to stay last: kCallableCount leaves out the final entry, whichever it is.
const Native kNatives[] = {
    {"SetPlayerMode", "s"},
    {"LoadFromDialog", "ssf"},
    {"SetDialogMachine", "s"},
    {"SetDialogListener", "s"},
    {"GetStep", "i"},
    {"GetLastStep", ""},
    {"GetThemeIdFromMiniGameId", "s"},
    {"SetWantedBGM", "s"},
    {"GetWantedBGM", ""},
    {"SetMustAutoSave", "b"},
    {"GetCharacterName", "i"},
    {"Cancel", ""},
};
constexpr size_t kNativeCount = sizeof(kNatives) / sizeof(kNatives[0]);
// Cancel is left to its own operation.
constexpr size_t kCallableCount = kNativeCount - 1;

// Known block, kind and machine names are mixed with awkward ones: an empty text, a path that
// climbs a folder and "%s%n", which would be acted on if it were ever used as a format string.
const char* const kTexts[] = {
    "Gameplay", "NoGameplay", "Dialog",  "MultipleChoice", "Profiler", "Carousel", "R",
    "",         "mgd",        "mg",      "mgdT1",          "Boris",    "None",     "Theme",
    "%s%n",     "../x",       "Nothing", "DialogResult"};
constexpr size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// One forward-only reader shared by the script handlers and the frame loop, so the order in which
// they run decides what each byte means.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    // Past the end it yields 0 instead of failing. Boot then adds no steps and Judge marks the
    // ended step as lost, so a short input still plays on to an end.
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The data root the tables are written into, removed at exit.
struct FuzzRoot {
    // The process id in the name keeps fuzzers running side by side from writing into each other's
    // tables.
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-minigame-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/Dictionary/Feature");
        std::filesystem::create_directories(path + "/Common/Dictionary/Dialog");
    }
    // The error_code overload is used so that a failed removal does not throw out of a destructor.
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Truncating replaces the table of the previous input, and binary mode keeps the \r\n line
    // ends exactly as given.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path + "/Common/Dictionary/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    std::string path;
};

// The script machine: its handlers take their work from the bytes.
class FuzzMachine : public KdLSVirtualMachineQORV {
public:
    // Only a reference to the reader is kept, so the reader has to outlive the machine.
    FuzzMachine(Bytes& bytes) : KdLSVirtualMachineQORV(64, 256, false), m_bytes(bytes) {}

    void ContinueTrigger(bool runNow) override
    {
        const KdLSTriggerDef* trigger = GetPendingTrigger();
        // The name is copied before the base class runs the trigger, since running it may change
        // which trigger is pending. Boot and Judge follow in the same call, so a verdict on
        // OnEndStep is in place when the runner goes on to its repeat rules.
        const std::string name = trigger ? trigger->GetName() : "";
        KdLSVirtualMachineQORV::ContinueTrigger(runNow);
        if (name == "OnBoot")
            Boot();
        else if (name == "OnEndStep")
            Judge();
    }

    // The natives the bytes choose, count of them.
    void CallNatives(int32_t count, bool withCancel)
    {
        KdLSGlobalVar* global = GetVariables().GetGlobals().Find("player");
        KdLSInstance* object = global ? GetInstance(global->GetValue()) : nullptr;
        // The "player" global is declared autonew in the pack, so a missing instance counts as a
        // failure and not as a case to skip.
        Check(object != nullptr);
        KdLSValueStack& stack = GetValueStack();
        // No new call starts once the bytes are used up, but a call already begun fills its
        // remaining arguments from zeros.
        for (int32_t call = 0; call < count && !m_bytes.AtEnd(); ++call) {
            // Byte 23 picks entry 11, Cancel, out of 12 when cancelling is allowed, and entry 1,
            // LoadFromDialog, out of 11 when it is not.
            const Native& native = kNatives[m_bytes.Next() % (withCancel ? kNativeCount : kCallableCount)];
            const int32_t top = stack.GetTop();
            const int32_t arguments = int32_t(std::strlen(native.arguments));
            // Arguments are pushed last to first and their count goes on top. LoadFromDialog gets
            // its number first, then its second text, its first text and finally a 3.
            for (int32_t i = arguments - 1; i >= 0; --i) {
                const uint8_t byte = m_bytes.Next();
                switch (native.arguments[i]) {
                case 's':
                    stack.PushString(kTexts[byte % kTextCount]);
                    break;
                case 'i':
                    // Gives -64 to 191, so index natives see negative positions and ones far
                    // beyond the group as well as valid ones.
                    stack.PushInt(int32_t(byte) - 64);
                    break;
                case 'f':
                    stack.PushFloat(float(byte) / 16.0f);
                    break;
                default:
                    stack.PushBool((byte & 1) != 0);
                    break;
                }
            }
            stack.PushInt(arguments);
            Check(object->CallMethod(native.method, this));
            // A native that returns a value leaves it above the old top. Dropping it here lets one
            // check serve natives with and without a result.
            if (stack.GetTop() > top)
                stack.Pop(true);
            Check(stack.GetTop() == top && !stack.HasFault());
        }
    }

private:
    // The step group: steps of any kind and the natives' own, up to 24.
    void Boot()
    {
        CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
        CStepComponentGroup* group = player ? player->GetStepGroup() : nullptr;
        CComponentManager* manager = CComponentManager::GetInstance();
        // At most 11 rounds, each either calling a native or making one step.
        const int32_t count = m_bytes.Next() % 12;
        for (int32_t i = 0; group && manager && i < count; ++i) {
            const uint8_t byte = m_bytes.Next();
            // The top bit selects a native call, which reads further bytes of its own. Cancel is
            // held back here.
            if (byte & 0x80) {
                CallNatives(1, false);
                continue;
            }
            // The same byte picks the kind and the block text: 42 gives kind 0 (42 % 21) and text
            // 6 (42 % 18), which is "R".
            CStepComponent* step = manager->MakeStep(CComponentManager::GetKindName(byte % 21));
            if (!step)
                continue;
            if (step->GetParamIn())
                step->GetParamIn()->SetBlock(kTexts[byte % kTextCount]);
            // A step the group refuses still belongs to this loop. Unless it is destroyed here,
            // the pool check at the end of the run would count it as in use.
            if (!group->Push(step))
                manager->DestroyStep(step);
        }
    }

    // The ended step won, lost or left ended, and natives called in the handler.
    void Judge()
    {
        CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
        // The runner has not moved its index yet while the handler runs, so the current step is
        // the one that just ended.
        CStepComponent* step = player ? player->GetRunner().GetCurrentStep() : nullptr;
        const uint8_t byte = m_bytes.Next();
        // The low two bits decide: 0 is lost, 1 and 3 are won, and 2 leaves the win flag as it
        // was.
        if (step && (byte & 3) != 2)
            step->SetWin((byte & 1) != 0);
        // This native runs while the runner is still inside EndStep, before NextStep chooses what
        // follows.
        if (byte & 4)
            CallNatives(1, false);
    }

    Bytes& m_bytes;
};

// Makes a header and one row per theme with an empty label: a count of 2 gives T0 and T1, and 0
// gives the header alone.
std::string ThemeTable(int32_t count)
{
    std::string table = "Id\tLabel\tCharacter\r\n";
    for (int32_t i = 0; i < count; ++i)
        table += "T" + std::to_string(i) + "\t\tBoris\r\n";
    return table;
}

} // namespace

int MiniGamePlayerFuzzOne(const uint8_t* data, size_t size)
{
    // The set-up byte is required, and inputs above 65536 bytes are turned away before anything
    // global is touched.
    if (size < 1 || size > 1 << 16)
        return 0;
    // Static, so one folder serves all inputs of the process and is removed at exit.
    static FuzzRoot root;
    const uint8_t setUp = data[0];
    // The theme count and the flags share one byte, so they are not independent. 0x1A is 26: 26 %
    // 6 gives 2 themes, and bits 0x08 and 0x10 turn on both the theme choice and always-win.
    const int32_t themes = setUp % 6;
    const bool themeChoice = (setUp & 0x08) != 0;
    const bool alwaysWin = (setUp & 0x10) != 0;
    // The tables must be on disk before the managers below call LoadTables.
    root.Write("Feature/Theme.txt", ThemeTable(themes));
    // Of the themes only T1 has a mini-game row, so choosing another one exercises the path where
    // none is listed.
    root.Write("Feature/MiniGame.txt", "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n"
                                       "mgdFuzz\t0\t\t\t1\tMgdDialog\t\t\t1\t\r\n"
                                       "mgdT1\t0\t\t\t1\tMgdDialog\t\t\t1\t\r\n");
    // T0, T1 and T3 have a text and T2 and T4 do not, so both cases occur once enough themes are
    // enabled.
    root.Write("Dialog/Boris.txt", "UID\tCharacterID\tText\tBlock\r\n"
                                   "Boris_Theme_Question_0\tBoris\tWhich?\tBoris_Theme_Question\r\n"
                                   "Boris_Theme_T0_0\tKelm\tZero\tT0\r\n"
                                   "Boris_Theme_T1_0\tKelm\tOne\tT1\r\n"
                                   "Boris_Theme_T3_0\tKelm\tThree\tT3\r\n");
    root.Write("Dialog/mgdFuzz.txt", "UID\tCharacterID\tText\tBlock\r\n"
                                     "mgdFuzz_None_Intro_0\tKelm\tHello\tmgdFuzz_None_Intro\r\n"
                                     "mgdFuzz_None_Extro_0\tKelm\tBye\tmgdFuzz_None_Extro\r\n");

    // The log and the print callback are locals installed globally, so both are taken out again
    // before this function returns.
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    // Brought up by the first input only; later inputs find it running.
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    // A file manager that already exists is used as it is. The pointer then stays null, and the
    // delete at the end does nothing.
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    // The registrar table outlives this call, so the previous entries are saved here and put back
    // at the end.
    const KdLSNativeRegistrar previousStep = KdLSNativeRegistrars::Get(KdLSNativeRegistrar_StepComponent);
    const KdLSNativeRegistrar previousPlayer =
        KdLSNativeRegistrars::Get(KdLSNativeRegistrar_ComponentPlayerMiniGame);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, &CStepComponentNatives::RegisterStep);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerMiniGame,
                              &CComponentPlayerMiniGame::RegisterNatives);
    {
        const std::string settings =
            std::string("GlobalUseThreadLoading 0\nAlwaysWinComponentPlayerMiniGame ") +
            (alwaysWin ? "1" : "0");
        // The boot settings have to be read before the player is made, because the runner looks up
        // always-win in its constructor.
        KdBootManager boot;
        boot.ReadSettingText(settings.c_str(), uint32_t(settings.size()));
        CComponentManager manager;
        CDialogManager dialogs;
        dialogs.LoadTables();
        CInfoManager info;
        info.LoadTables();
        // Enables the rows just written to the theme table, T0 up to the theme count.
        for (int32_t i = 0; i < themes; ++i)
            info.SetEnabled(CInfoManager::kTheme, i, true);
        CMiniGameManager games;
        games.LoadTables();
        CreateContextCommandPool();
        CreateContextManager();
        CQORVContextManager* contexts = CQORVContextManager::GetInstance();
        {
            // The script source never changes, so it is assembled once and the same image is
            // loaded for each input.
            static const std::vector<uint8_t> image = [] {
                KdLSPackAssembler assembler;
                std::vector<uint8_t> made;
                Check(assembler.Assemble(kPack, made));
                return made;
            }();
            // Starts after the set-up byte, and is declared before the machine so that it is
            // destroyed after it.
            Bytes bytes(data + 1, size - 1);
            FuzzMachine vm(bytes);
            Check(vm.LoadFromMemory(image.data(), image.size()));
            for (const char* global :
                 {"sceFuzz", "mgdFuzz", "mgdT0", "mgdT1", "mgdT2", "mgdThemeChoiceBoris"})
                vm.SetGlobalActive(global, true);
            {
                // The inner scope destroys the player while the machine it was given is still
                // loaded.
                CComponentPlayerMiniGame player;
                player.SetMachine(&vm);
                player.SetStage(nullptr);
                // Confirms that the setting travelled from the boot text to the runner.
                Check(player.GetRunner().IsAlwaysWin() == alwaysWin);
                if (themeChoice)
                    player.PlayTheme("Boris", "Fuzz");
                else
                    player.Play("mgdFuzz", "Kelm", "Boris", "Fuzz");
                // Every frame may call a native (Cancel among them) before the tree runs.
                int32_t frame = 0;
                // The frame limit turns a player that never finishes into a failed check instead
                // of a hang.
                for (; frame < 4000; ++frame) {
                    contexts->ProcessCommands();
                    // A negative stack position alone is not enough, since a start may still be
                    // waiting in the queue.
                    if (player.GetStackPosition() < 0 && !contexts->HasQueuedStartOrPending())
                        break;
                    // One byte value in 16 calls a native. Once the bytes run out this is true in
                    // each frame, but CallNatives then returns without calling any.
                    if ((bytes.Next() & 0x0F) == 0)
                        vm.CallNatives(1, true);
                    contexts->Update();
                }
                Check(frame < 4000);
                // Up to 16 more natives are called on the finished player, as far as bytes remain.
                vm.CallNatives(16, false);
            }
            vm.Unload();
        }
        // Taken down in the reverse order of creation, the manager before the command pool.
        DestroyContextManager();
        DestroyContextCommandPool();
        CComponentPools& pools = manager.GetPools();
        // Checked once the player and the machine are gone but while the manager that owns the
        // pools still exists, so anything left in use was not given back.
        Check(!pools.GetStepsInUse() && !pools.GetGroupsInUse() && !pools.GetParamsInUse());
        games.UnloadTables();
        info.UnloadTables();
        dialogs.UnloadTables();
    }
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, previousStep);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerMiniGame, previousPlayer);
    // The dictionaries go before the files, the reverse of the order in which they were made.
    delete ownDictionaries;
    delete ownFiles;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The entry point libFuzzer looks up by its unmangled name, hence extern "C". Defining
// QORV_FUZZ_REPLAY leaves it out, so a program with its own main can feed inputs to
// MiniGamePlayerFuzzOne directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return MiniGamePlayerFuzzOne(data, size);
}
#endif
