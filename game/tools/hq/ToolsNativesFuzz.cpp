// Fuzz target: what the scripts can ask of "HQToolPlayer",
// "ComponentPlayerBookConclusion", "RewardFinal", "RewardNewspaper",
// "ScorePlayer", "MiniRewardPlayer", "ComponentPlayerBookNotepad" and
// "InfoMonitor", in any order and with any arguments. The input is read as
// steps: a byte choosing one of the natives, a new conclusion, or frames of
// the context manager (a byte from 0xE0 chooses one of the notepad's twelve
// natives or the monitor's five, with texts from a list of the tab names),
// then its arguments, each of
// the type the native expects or, when the byte says so, another: texts from
// a list of the tool names, names that differ only in case, unknown,
// format-like, path-like and long names, bools, ints and floats. A new
// conclusion takes its number of Conclusion entries (up to 19, past the
// book's 16 tabs) and the questions of each theme (up to 65, past a step
// group's 64) from the bytes; its questions are placeholder pages that answer
// at once. The tool player runs its tools without their components, the
// conclusion book its themes, the result screens load, show and close
// without their HUDs, the score pop-up counts over an owner and the
// mini-reward shows and stops, the notepad opens its tabs on the component
// manager's kinds, the monitor plays over the context manager, and all stop
// as the frames go. Whatever the order, every native leaves at most its
// result on the stack, no tool outside the table becomes current, the book
// keeps at most sixteen tabs, the score pop-up never has more than four
// owners, the monitor stands at most once on the stack, and the run ends
// without a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/steps/CComponentStepGroups.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"
#include "game/tools/conclusion/ConclusionBookNatives.h"
#include "game/tools/hq/CHQTool.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "game/tools/hq/HQToolPlayerNatives.h"
#include "game/tools/infomonitor/CInfoMonitor.h"
#include "game/tools/infomonitor/InfoMonitorNatives.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"
#include "game/tools/notepad/NotepadNatives.h"
#include "game/tools/reward/CRewardFinal.h"
#include "game/tools/reward/CRewardNewspaper.h"
#include "game/tools/reward/RewardNatives.h"
#include "game/tools/score/CMiniRewardPlayer.h"
#include "game/tools/score/CScorePlayer.h"
#include "game/tools/score/ScoreNatives.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The argument types of the natives, in table order: 's' text, 'b' bool.
const char* const kArguments[] = {"", "", "b", "", "s", "", "b", "b", "s"};
const char* const kBookArguments[] = {"", "", "s", "", "", "", "", "", ""};
constexpr int kNativeCount = 18;
// A step byte: the natives, a new conclusion, frames, then the natives of
// the result screens and the pop-ups.
constexpr int kNewConclusion = kNativeCount;
constexpr int kFirstOther = kNativeCount + 4;
const char* const kOtherArguments[] = {"", "", "",             // RewardFinal
                                       "", "", "",             // RewardNewspaper
                                       "", "", "", "iis", "b", // ScorePlayer
                                       "", "", "s"};           // MiniRewardPlayer
constexpr int kOtherCount = int(sizeof(kOtherArguments) / sizeof(kOtherArguments[0]));
constexpr int kChoiceCount = kFirstOther + kOtherCount;
// A step byte from kTabsFirst: the notepad's natives, then the monitor's.
constexpr uint8_t kTabsFirst = 0xE0;
const char* const kNotepadArguments[] = {"", "", "s", "", "b", "s", "b", "sb", "sb", "i", "b", ""};
const char* const kMonitorArguments[] = {"", "", "", "b", "b"};
constexpr int kNotepadNativeCount = int(sizeof(kNotepadArguments) / sizeof(kNotepadArguments[0]));
constexpr int kMonitorNativeCount = int(sizeof(kMonitorArguments) / sizeof(kMonitorArguments[0]));

// The score pop-up's owner: a plain context on the manager's stack.
class Owner : public CContext {
public:
    Owner() { SetName("Owner"); }
};

// The natives of the result screens and the pop-ups in one table, in the
// order of kOtherArguments.
std::vector<KdLSNativeBinding> OtherBindings()
{
    std::vector<KdLSNativeBinding> all;
    for (auto get : {&RewardNatives::GetFinalBindings, &RewardNatives::GetNewspaperBindings,
                     &ScoreNatives::GetScoreBindings, &ScoreNatives::GetMiniRewardBindings}) {
        int count = 0;
        const KdLSNativeBinding* bindings = get(count);
        all.insert(all.end(), bindings, bindings + count);
    }
    return all;
}

const char* Text(uint8_t byte)
{
    static const std::string kLong(300, 'M');
    static const char* const kTexts[] = {"Analyzer", "Comparator", "ArchiveFile", "Map",  "map", "ANALYZER",
                                         "Map ",     "",           "%s%n%x",      "../x", "a/b", "hqMap",
                                         "BGM_Hq",   kLong.c_str()};
    return kTexts[byte % (sizeof(kTexts) / sizeof(kTexts[0]))];
}

// The notepad's texts: its tab names, one in another case, none, format-like,
// path-like and long.
const char* TabText(uint8_t byte)
{
    static const std::string kLong(300, 'N');
    static const char* const kTexts[] = {
        "NotepadMap", "NotepadFact", "NotepadFACT", "NotepadObjective", "NotepadProgress", "Notepad",
        "",           "%s%n",        "../x",        kLong.c_str()};
    return kTexts[byte % (sizeof(kTexts) / sizeof(kTexts[0]))];
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void CallNative(Reader& in, KdLSVirtualMachineQORV& vm, const KdLSNativeBinding& binding, const char* types,
                const char* (*text)(uint8_t) = &Text)
{
    KdLSInstance instance;
    KdLSValueStack& stack = vm.GetValueStack();
    const int32_t top = stack.GetTop();
    const size_t count = std::strlen(types);
    for (size_t i = count; i-- > 0;) {
        const uint8_t byte = in.Byte();
        // The top bit gives an argument of another type.
        const char type = byte & 0x80 ? "sbif"[byte & 3] : types[i];
        if (type == 'b')
            stack.PushBool(byte & 1);
        else if (type == 'i')
            stack.PushInt(int32_t(int8_t(byte)) * 1000);
        else if (type == 'f')
            stack.PushFloat(float(int8_t(byte)) * 2.5f);
        else
            stack.PushString(text(byte & 0x7F));
    }
    stack.PushInt(int32_t(count));
    binding.m_native(&instance, &stack, int32_t(count), &vm);
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
}

// The data root the conclusion's tables are written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-tools-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/Dictionary/Feature");
        std::filesystem::create_directories(path + "/Common/Dictionary/UI");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path + "/Common/Dictionary/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    std::string path;
};

FuzzRoot& Root()
{
    static FuzzRoot root;
    return root;
}

// A conclusion of entries from the bytes, every one enabled, each with a
// theme of questions from the bytes (every third without a title); the
// book must be closed, as the game area's load is.
void NewConclusion(Reader& in, CInfoManager& info, CConclusionManager& conclusion,
                   CComponentManager& components, CComponentPlayerBookConclusion& book)
{
    if (book.GetStackPosition() >= 0)
        return;
    const int entries = in.Byte() % 20;
    std::string table = "Id\tPicture\r\n";
    std::string titles = "Key\tText\r\n";
    for (int entry = 0; entry < entries; ++entry) {
        const std::string id = "E" + std::to_string(entry);
        table += id + "\t" + Text(in.Byte()) + "\r\n";
        if (entry % 3 != 2)
            titles += id + "\tTitle " + id + "\r\n";
    }
    Root().Write("Feature/Conclusion.txt", table);
    Root().Write("UI/TConclusion.txt", titles);
    info.LoadTables();
    for (int32_t row = 0; row < info.GetRowCount(CInfoManager::kConclusion); ++row)
        info.SetEnabled(CInfoManager::kConclusion, row, true);
    conclusion.OnUnload();
    for (int entry = 0; entry < entries; ++entry) {
        const std::string id = "E" + std::to_string(entry);
        const int questions = in.Byte() % 66;
        if (!conclusion.AddGroup(id.c_str()))
            continue;
        CStepComponentGroup* group = conclusion.GetGroup(id.c_str());
        for (int question = 0; question < questions; ++question) {
            CStepComponent* step = components.MakeStep(question % 2 ? "TrueFalseChoice" : "MultipleChoice");
            if (!step)
                break;
            step->SetFlag(question % 3 == 0 ? 1 : 0);
            if (!group->Push(step)) {
                components.DestroyStep(step);
                break;
            }
        }
    }
}

void Frames(Reader& in, CQORVContextManager& manager, CHQToolPlayer& player,
            CComponentPlayerBookConclusion& book, CScorePlayer& score, CComponentPlayerBookNotepad& notepad,
            CInfoMonitor& monitor)
{
    const uint8_t byte = in.Byte();
    for (int frame = 0; frame < 1 + (byte & 15); ++frame) {
        manager.ProcessCommands();
        manager.Update();
    }
    if (byte & 0x10)
        player.SetFinishedWanted(true);
    if (byte & 0x20)
        book.SetFinishedWanted(true);
    if (byte & 0x40)
        book.SetCloseWanted(true);
    // Both finishing bits finish the notepad too.
    if ((byte & 0x30) == 0x30)
        notepad.SetFinishedWanted(true);
    Check(book.GetTabCount() <= CComponentPlayerBookConclusion::kMaxTabs);
    int entries = 0;
    for (int32_t position = 0; position <= manager.GetTopPosition(); ++position)
        entries += manager.GetActive(position) == &monitor ? 1 : 0;
    Check(entries <= 1);
    const CHQTool* current = player.GetCurrentTool();
    bool known = current == nullptr;
    for (int32_t index = 0; index < CHQToolPlayer::kToolCount; ++index)
        known = known || current == player.GetTool(index);
    Check(known);
    Check(score.GetOwnerCount() <= CScorePlayer::kOwnerCount);
    if (byte & 0x80) {
        // A second push of the owner, or a pop.
        if (byte & 1)
            score.PushOwner(score.GetOwner());
        else
            score.PopOwner();
    }
}

// The pack holds the prelude's classes, "string" among them.
const char* const kPack = "code\nstart:\n  open\n  close\n  return\n";

void Run(const uint8_t* data, size_t size)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    Check(assembler.Assemble(kPack, image));
    KdLSVirtualMachineQORV vm(64, 256, false);
    Check(vm.LoadFromMemory(image.data(), image.size()));
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(Root().path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    Root().Write("Feature/MiniGame.txt", "Id\tMaxScore\tTime\r\nConclusion\t0\t0\r\n");
    {
        CComponentManager components;
        CInfoManager info;
        CMiniGameManager games;
        games.LoadTables();
        CConclusionManager conclusion;
        conclusion.SetStepGroupServices(&CComponentStepGroups::Get());
        CreateContextCommandPool();
        CreateContextManager();
        CQORVContextManager* manager = CQORVContextManager::GetInstance();
        {
            auto* player = new CHQToolPlayer();
            player->SetMachine(&vm);
            player->SetUseLoadThread(false);
            auto* book = new CComponentPlayerBookConclusion();
            book->SetMachine(&vm);
            book->SetUseLoadThread(false);
            int count = 0;
            const KdLSNativeBinding* bindings = HQToolPlayerNatives::GetBindings(count);
            Check(count == int(sizeof(kArguments) / sizeof(kArguments[0])));
            int bookCount = 0;
            const KdLSNativeBinding* bookBindings = ConclusionBookNatives::GetBindings(bookCount);
            Check(bookCount == int(sizeof(kBookArguments) / sizeof(kBookArguments[0])));
            Check(count + bookCount == kNativeCount);
            auto* final = new CRewardFinal();
            auto* newspaper = new CRewardNewspaper();
            for (CRewardLoaded* screen :
                 {static_cast<CRewardLoaded*>(final), static_cast<CRewardLoaded*>(newspaper)}) {
                screen->SetMachine(&vm);
                screen->SetUseLoadThread(false);
            }
            auto* score = new CScorePlayer();
            auto* miniReward = new CMiniRewardPlayer();
            Owner owner;
            manager->PushTop(owner.GetChildIndex(), true);
            score->PushOwner(&owner);
            const std::vector<KdLSNativeBinding> others = OtherBindings();
            Check(int(others.size()) == kOtherCount);
            // The notepad's tabs are steps of the component manager's kinds.
            auto* notepad = new CComponentPlayerBookNotepad();
            notepad->SetMachine(&vm);
            notepad->SetUseLoadThread(false);
            notepad->LoadPages();
            notepad->Reset();
            auto* monitor = new CInfoMonitor();
            int tabsCount = 0;
            const KdLSNativeBinding* notepadBindings = NotepadNatives::GetBindings(tabsCount);
            Check(tabsCount == kNotepadNativeCount);
            const KdLSNativeBinding* monitorBindings = InfoMonitorNatives::GetBindings(tabsCount);
            Check(tabsCount == kMonitorNativeCount);
            Reader in(data, size);
            for (int steps = 0; steps < 4096 && !in.AtEnd(); ++steps) {
                const uint8_t byte = in.Byte();
                if (byte >= kTabsFirst) {
                    const int tab = (byte - kTabsFirst) % (kNotepadNativeCount + kMonitorNativeCount);
                    if (tab < kNotepadNativeCount)
                        CallNative(in, vm, notepadBindings[tab], kNotepadArguments[tab], &TabText);
                    else
                        CallNative(in, vm, monitorBindings[tab - kNotepadNativeCount],
                                   kMonitorArguments[tab - kNotepadNativeCount]);
                    continue;
                }
                const uint8_t choice = byte % kChoiceCount;
                if (choice < count)
                    CallNative(in, vm, bindings[choice], kArguments[choice]);
                else if (choice < kNativeCount)
                    CallNative(in, vm, bookBindings[choice - count], kBookArguments[choice - count]);
                else if (choice == kNewConclusion)
                    NewConclusion(in, info, conclusion, components, *book);
                else if (choice >= kFirstOther)
                    CallNative(in, vm, others[choice - kFirstOther], kOtherArguments[choice - kFirstOther]);
                else
                    Frames(in, *manager, *player, *book, *score, *notepad, *monitor);
            }
            delete monitor;
            notepad->UnloadPages();
            delete notepad;
            delete miniReward;
            delete score;
            delete newspaper;
            delete final;
            delete book;
            delete player;
        }
        DestroyContextManager();
        DestroyContextCommandPool();
        conclusion.OnUnload();
        CComponentPools& pools = components.GetPools();
        Check(!pools.GetStepsInUse() && !pools.GetGroupsInUse());
        info.UnloadTables();
        games.UnloadTables();
    }
    delete ownDictionaries;
    delete ownFiles;
}

} // namespace

// The entry, also called by the tests over their seeds.
int ToolsNativesFuzzOne(const uint8_t* data, size_t size);

int ToolsNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Run(data, size);
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ToolsNativesFuzzOne(data, size);
}
#endif
