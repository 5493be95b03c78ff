// Fuzz target: what the menus' scripts can ask of the generic, pop-up, pause,
// option and indication menus, the loaded UI screen, the explanation, the
// input listener, the credits and "UIInteraction", in any order and with
// any arguments. The input is read as steps: a byte choosing a native of
// the classes' tables (or, above the natives, frames of the context
// manager), the object it is called on (one of the nine screens, none, or
// an address that is no screen), then its arguments, each of the type the native
// expects or, when the byte says so, another: ints small or huge (bad
// indices), bools, floats, and texts from a list of the menus' names,
// unknown names, format directives, path-like names and a long text. The
// menus start, appear, play and stop as the frames go. Whatever the order,
// every native leaves at most its result on the stack, the pop-up holds at
// most four answers, the option values of unknown names stay unread, and the
// run ends without a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/menus/credits/CCreditsPlayer.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/menus/indication/CMenuInteractionIndication.h"
#include "game/menus/interaction/CMenuInteractionGeneric.h"
#include "game/menus/interaction/MenuInteractionNatives.h"
#include "game/menus/listener/CInputListener.h"
#include "game/menus/loaded/CUIInteractionLoaded.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/menus/popup/CMenuInteractionPopup.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const char* const kClasses[] = {"UIInteraction",         "MenuInteractionGeneric",
                                "MenuInteractionPopup",  "MenuInteractionPause",
                                "MenuInteractionOption", "MenuInteractionIndication",
                                "UIInteractionLoaded",   "Explanation",
                                "InputListener",         "CreditsPlayer"};

struct Native {
    const KdLSNativeBinding* binding;
    // The argument types, first argument first: 's' text, 'i' int, 'b'
    // bool, 'f' float.
    const char* arguments;
};

// The argument types by the member's name.
const char* ArgumentsOf(const char* name)
{
    struct Entry {
        const char* member;
        const char* arguments;
    };
    static const Entry entries[] = {
        {"::SetFinishedWanted", "b"},
        {"::SetUIText", "ss"},
        {"::SetUITextByValue", "ss"},
        {"::SetUITextColor", "siii"},
        {"::SetUITextAlpha", "si"},
        {"::SetUITextShadowVisible", "sb"},
        {"::SetMenuNodeVisible", "sb"},
        {"::AlignMenuNodeToNode", "ss"},
        {"::GetMenuNodeZ", "s"},
        {"::SetMenuNodeZ", "sf"},
        {"::SetMenuUIText", "ssb"},
        {"::LoadMenu", "s"},
        {"::UnloadMenu", "s"},
        {"::SetGuideContinuityEnabled", "b"},
        {"::SetChoice", "s"},
        {"::GetElementId", "i"},
        {"::GetElementTextId", "i"},
        {"::GetPropertyByName", "s"},
        {"::SetPropertyByName", "si"},
        {"::SetSampleVolumeReference", "si"},
        {"::PlaySoundSample", "s"},
        {"::StopSoundSample", "s"},
        {"::SetGameStringVarByName", "sss"},
        {"::SetTalkInformer", "b"},
        {"::SetStackTransitionByName", "sb"},
        {"::SetWantedDialog", "s"},
        {"::SetWantedUID", "s"},
    };
    const char* member = std::strstr(name, "::");
    if (!member)
        return "";
    if (std::strcmp(name, "MenuInteractionPopup::Play") == 0)
        return "sss";
    if (std::strcmp(name, "MenuInteractionGeneric::Play") == 0 ||
        std::strcmp(name, "MenuInteractionIndication::Play") == 0)
        return "s";
    if (std::strcmp(name, "UIInteractionLoaded::Play") == 0 || std::strcmp(name, "InputListener::Play") == 0)
        return "ss";
    if (std::strcmp(name, "Explanation::Play") == 0)
        return "sss";
    if (std::strcmp(name, "CreditsPlayer::Play") == 0)
        return "b";
    for (const Entry& entry : entries) {
        if (std::strcmp(member, entry.member) == 0)
            return entry.arguments;
    }
    return "";
}

std::vector<Native> AllNatives()
{
    std::vector<Native> natives;
    for (const char* name : kClasses) {
        int32_t count = 0;
        const KdLSNativeBinding* bindings = MenuInteractionNatives::GetBindings(name, count);
        for (int32_t i = 0; i < count; ++i)
            natives.push_back({&bindings[i], ArgumentsOf(bindings[i].m_name)});
    }
    return natives;
}

const char* Text(uint8_t byte)
{
    static const std::string kLong(300, 'L');
    static const char* const kTexts[] = {
        "HPause",         "IPopUp", "HOption", "IAdvert",  "BGM", "SFX",        "Voice", "Ambience",
        "AutoNextDialog", "YesNo",  "Ok",      "Question", "Yes", "No",         "",      "%s%n%x",
        "../x",           "a/b",    "Music",   "Title",    "mnu", kLong.c_str()};
    constexpr uint8_t kCount = sizeof(kTexts) / sizeof(kTexts[0]);
    return kTexts[byte % kCount];
}

int32_t Int(uint8_t byte)
{
    static const int32_t kInts[] = {0, 1, 2, 3, 4, 5, 7, 10, 255, 256, -1, -5, 1000000, INT32_MAX, INT32_MIN};
    return kInts[byte % (sizeof(kInts) / sizeof(kInts[0]))];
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

struct Menus {
    CMenuInteractionGeneric* generic;
    CMenuInteractionPopup* popup;
    CMenuInteractionPause* pause;
    CMenuInteractionOption* option;
    CMenuInteractionIndication* indication;
    CUIInteractionLoaded* loaded;
    CExplanation* explanation;
    CInputListener* listener;
    CCreditsPlayer* credits;
};

void* Target(uint8_t byte, const Menus& menus)
{
    static int notAMenu = 0;
    switch (byte % 11) {
    case 0:
        return static_cast<CUIInteraction*>(menus.generic);
    case 1:
        return static_cast<CUIInteraction*>(menus.popup);
    case 2:
        return static_cast<CUIInteraction*>(menus.pause);
    case 3:
        return static_cast<CUIInteraction*>(menus.option);
    case 4:
        return static_cast<CUIInteraction*>(menus.indication);
    case 5:
        return static_cast<CUIInteraction*>(menus.loaded);
    case 6:
        return menus.explanation;
    case 7:
        return menus.listener;
    case 8:
        return menus.credits;
    case 9:
        return nullptr;
    default:
        return &notAMenu;
    }
}

void CallNative(Reader& in, KdLSVirtualMachineQORV& vm, const Native& native, const Menus& menus)
{
    KdLSInstance instance;
    instance.SetNativeData(Target(in.Byte(), menus));
    KdLSValueStack& stack = vm.GetValueStack();
    const int32_t top = stack.GetTop();
    const std::string types = native.arguments;
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
        const uint8_t byte = in.Byte();
        // The top bit gives an argument of another type.
        const char type = byte & 0x80 ? "sibf"[byte & 3] : *it;
        if (type == 'i')
            stack.PushInt(Int(byte));
        else if (type == 'b')
            stack.PushBool(byte & 1);
        else if (type == 'f')
            stack.PushFloat(float(int8_t(byte)) * 3.5f);
        else
            stack.PushString(Text(byte & 0x7F));
    }
    stack.PushInt(int32_t(types.size()));
    native.binding->m_native(&instance, &stack, int32_t(types.size()), &vm);
    // A native leaves at most its result.
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
}

void Frames(Reader& in, CQORVContextManager& manager, const Menus& menus)
{
    const uint8_t byte = in.Byte();
    for (int frame = 0; frame < 1 + (byte & 7); ++frame) {
        manager.ProcessCommands();
        manager.Update();
    }
    if (byte & 0x08)
        menus.popup->SetFinishedWanted(true);
    if (byte & 0x10) {
        const bool options[CMenuInteractionPause::kModeCount] = {true, false, true, bool(byte & 0x20)};
        CMenuInteractionPause::TakeLaunchModes(options);
    }
    Check(menus.popup->GetElementCount() >= 0 &&
          menus.popup->GetElementCount() <= CMenuInteractionPopup::kMaxAnswers);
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
    CreateContextCommandPool();
    CreateContextManager();
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    {
        Menus menus{new CMenuInteractionGeneric,
                    new CMenuInteractionPopup,
                    new CMenuInteractionPause,
                    new CMenuInteractionOption,
                    new CMenuInteractionIndication,
                    new CUIInteractionLoaded,
                    new CExplanation,
                    new CInputListener,
                    new CCreditsPlayer};
        for (CUIInteraction* menu :
             {static_cast<CUIInteraction*>(menus.generic), static_cast<CUIInteraction*>(menus.popup),
              static_cast<CUIInteraction*>(menus.pause), static_cast<CUIInteraction*>(menus.option),
              static_cast<CUIInteraction*>(menus.indication), static_cast<CUIInteraction*>(menus.loaded)})
            menu->SetScriptMachine(&vm);
        // The explanation plays over the manager's stack here.
        menus.explanation->AttachTo(manager);
        // Loads run where the frames run.
        menus.loaded->SetUseLoadThread(false);
        const std::vector<Native> natives = AllNatives();
        Reader in(data, size);
        for (int steps = 0; steps < 4096 && !in.AtEnd(); ++steps) {
            // Most steps call a native, the others (the choices above the
            // natives' count) run frames.
            const uint8_t choice = in.Byte() % 128;
            if (choice < natives.size())
                CallNative(in, vm, natives[choice], menus);
            else
                Frames(in, *manager, menus);
        }
        delete menus.credits;
        delete menus.listener;
        delete menus.explanation;
        delete menus.loaded;
        delete menus.indication;
        delete menus.option;
        delete menus.pause;
        delete menus.popup;
        delete menus.generic;
    }
    DestroyContextManager();
    DestroyContextCommandPool();
}

} // namespace

// The entry, also called by the tests over their seeds.
int MenusNativesFuzzOne(const uint8_t* data, size_t size);

int MenusNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    Run(data, size);
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return MenusNativesFuzzOne(data, size);
}
#endif
