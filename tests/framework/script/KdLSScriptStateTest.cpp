// The game's script state through an episode buffer: which globals are
// saved, the round trip of numbers, strings and object graphs, extern
// objects that cannot write themselves, and damaged buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/GameMachineFixture.h"

namespace {

using qorvtest::GameMachine;

// Capacities of the episode's serializer: sections, objects, fix-ups, names.
constexpr uint32_t kSections = 32;
// SaveState, LoadState and MakeBuffer share these limits, so a state that fits when written also
// fits when read. ASaveBeyondTheSerializerCapacityFails replaces this one with 8 to make the save
// run out of objects.
constexpr uint32_t kObjects = 1024;
constexpr uint32_t kFixups = 512;
constexpr uint32_t kNames = 512;
constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint32_t kNameArea = 4096;

// Script source most of the tests load. Its globals mix names that are saved (sceMain, lowGame,
// sceCounter, hqLevel) with names that are not (aeaMenu, lowGadget), and its classes give Story
// two Note references, so one note can be reached by several paths. The object counts, "Def"
// strings and expected log texts below depend on these declarations; change them together.
const char* const StatePack = R"(
extern class Gadget
  method Ping
end
class Note
  property int n
  property Note next
end
machine Story
  property int count
  property float ratio
  property bool done
  property string title
  property Note first
  property Note second
  property Gadget gadget
end
global Story sceMain autonew
global Story lowGame autonew
global Story aeaMenu autonew
global int sceCounter
global float hqLevel
global Gadget lowGadget autonew
)";

// A machine whose "Gadget" is an extern class without "Serialize".
class StateMachine : public GameMachine {
public:
    // The base registration runs first, then Gadget gets a constructor and a destructor and
    // nothing else. Binding a "Gadget::Serialize" here would defeat the round-trip test, which
    // expects the save to report that a Gadget cannot write itself.
    void RegisterNatives() override
    {
        GameMachine::RegisterNatives();
        GetDefinitions().BindNative("Gadget::constructor", KdLSBuiltInNatives::ReturnZeroAddress);
        GetDefinitions().BindNative("Gadget::destructor", KdLSBuiltInNatives::PopArgumentsOnly);
    }
    KdLSGlobalVar* GlobalVar(const char* name) { return GetVariables().GetGlobals().Find(name); }
    // The property of that name of an instance.
    int32_t Get(KdLSInstance* instance, const char* name) { return instance->GetPropertyByName(name); }
    // Stores a raw 32-bit value: an int as it is, a float through FloatBits, a reference as the
    // handle from CreateInstance or GetIndex. A failed ASSERT_NE leaves only this helper, not the
    // calling test, so an unknown name records a failure and skips the store.
    void Set(KdLSInstance* instance, const char* name, int32_t value)
    {
        int32_t index = -1;
        ASSERT_NE(instance->FindProperty(name, &index), nullptr) << name;
        instance->SetProperty(index, value, this);
    }
    // Reads the property as a handle and resolves it to an instance, so the tests can walk a graph
    // link by link and compare instances by address.
    KdLSInstance* Object(KdLSInstance* instance, const char* name)
    {
        return GetInstance(Get(instance, name));
    }
};

// Copies the bit pattern instead of converting the number, because script cells hold floats in an
// int32_t. 2.5f becomes 0x40200000, not 2, and comparing the patterns checks the round trip
// exactly, without a tolerance.
int32_t FloatBits(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Lines are run together with no separator, so an expected text is found wherever it was logged.
std::string Joined(const RecordingLog& log)
{
    std::string text;
    for (const std::string& line : log.lines)
        text += line;
    return text;
}

// A buffer written by the machine's SaveScriptState as the episode's only section.
std::vector<uint8_t> SaveState(KdLSVirtualMachineQORV& vm, bool* saved = nullptr)
{
    // The vector starts zero-filled and is returned at its full 64 KiB, not cut to what was
    // written. The resealing test relies on those trailing zeros.
    std::vector<uint8_t> buffer(kBufferSize);
    KdSerializer serializer(kSections, kObjects, kFixups, kNames);
    // The 1 stands for the single section written here; MakeBuffer passes 2 for its two. The check
    // is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(serializer.BeginWrite(buffer.data(), kBufferSize, 1, kNameArea));
    bool written = vm.SaveScriptState(serializer);
    // EndWrite is called even when SaveScriptState has failed, and *saved becomes true only when
    // both succeed.
    bool ended = serializer.EndWrite();
    if (saved)
        *saved = written && ended;
    return buffer;
}

// The result of BeginRead is not looked at, so a buffer it refuses still reaches LoadScriptState,
// which then has to fail by itself. The damaged-buffer cases count on that and expect "has no
// section". Passing the vector's own size lets a cut buffer be presented at its cut length.
bool LoadState(KdLSVirtualMachineQORV& vm, const std::vector<uint8_t>& buffer)
{
    KdSerializer serializer(kSections, kObjects, kFixups, kNames);
    serializer.BeginRead(buffer.data(), uint32_t(buffer.size()));
    return vm.LoadScriptState(serializer);
}

TEST(KdLSScriptStateTest, SavedGlobalsFollowTheirNames)
{
    struct Case {
        const char* name;
        bool saved;
    };
    // The table pins down how names are matched. "scene" and a bare "hq" are saved, so a prefix is
    // enough for them, while "Sce" shows that case matters. "lowObject" and "lowObjectDoor" are
    // left out although other "low" names are saved. Of the "aea" names only "aeaGame" is saved,
    // and "aeaGameExtra" shows that it must match in full.
    const Case cases[] = {
        {"sceMain", true},   {"lowMain", true},    {"lowIPopUpCallback", true}, {"hqAnalyzer", true},
        {"aeaGame", true},   {"lowObject", false}, {"lowObjectDoor", false},    {"aeaMenu", false},
        {"aeaDebug", false}, {"mgiCommon", false}, {"aeaGameExtra", false},     {"scene", true},
        {"Sce", false},      {"hq", true},
    };
    // One empty machine class serves as the type of each global, since only the names matter here.
    std::string pack = "machine M\nend\n";
    for (const Case& c : cases)
        pack += std::string("global M ") + c.name + "\n";
    GameMachine vm;
    ASSERT_TRUE(vm.LoadSource(pack));
    KdLSGlobalVarArray& globals = vm.GetVariables().GetGlobals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // IsSavedGlobal takes a slot, not a name, so the slot is searched for by name, passing
        // over free slots before their entry is read.
        int32_t slot = -1;
        for (int32_t i = 0; i < globals.GetCount(); ++i) {
            if (!globals.IsFree(i) && std::strcmp(globals.GetAt(i)->GetName(), c.name) == 0)
                slot = i;
        }
        // Stopping here matters: IsSavedGlobal(-1) is false, so a global that was not found would
        // otherwise pass as a correctly unsaved one.
        ASSERT_GE(slot, 0);
        EXPECT_EQ(vm.IsSavedGlobal(slot), c.saved);
    }
    // Valid slots run from 0 to GetCount() - 1, so these two calls probe the nearest slot outside
    // each end.
    EXPECT_FALSE(vm.IsSavedGlobal(-1));
    EXPECT_FALSE(vm.IsSavedGlobal(globals.GetCount()));
}

// Builds a state in one machine, saves it, loads it into a second machine made from the same
// source and compares the two. The second machine starts with its own instances, so what matches
// afterwards came through the buffer.
TEST(KdLSScriptStateTest, NumbersStringsAndSharedCyclicGraphsRoundTrip)
{
    // Declared ahead of both machines, so it is destroyed after them and outlives whatever they
    // log on the way down.
    RecordingLog log;
    StateMachine saver;
    ASSERT_TRUE(saver.LoadSource(StatePack));
    KdLSInstance* main = saver.Global("sceMain");
    KdLSInstance* game = saver.Global("lowGame");
    KdLSInstance* menu = saver.Global("aeaMenu");
    saver.Set(main, "count", 7);
    saver.Set(main, "ratio", FloatBits(2.5f));
    saver.Set(main, "done", 1);
    saver.SetGlobalMemberString("sceMain", "title", "the lighthouse keeper");
    // first -> a, a.next -> b, b.next -> a (a cycle); second and lowGame.first -> b (shared).
    KdLSInstance* a = saver.GetInstance(saver.CreateInstance("Note"));
    KdLSInstance* b = saver.GetInstance(saver.CreateInstance("Note"));
    saver.Set(a, "n", 1);
    saver.Set(b, "n", 2);
    saver.Set(main, "first", a->GetIndex());
    saver.Set(a, "next", b->GetIndex());
    saver.Set(b, "next", a->GetIndex());
    saver.Set(main, "second", b->GetIndex());
    saver.Set(game, "first", b->GetIndex());
    saver.Set(main, "gadget", saver.CreateInstance("Gadget"));
    // aeaMenu is not a saved name. The 9 set here must neither appear in the buffer nor reach the
    // loader, whose own menu count is compared before and after the load.
    saver.Set(menu, "count", 9);
    saver.GlobalVar("sceCounter")->SetValue(42, &saver, false);
    saver.GlobalVar("hqLevel")->SetValue(FloatBits(-0.25f), &saver, false);

    bool saved = false;
    std::vector<uint8_t> buffer = SaveState(saver, &saved);
    ASSERT_TRUE(saved) << Joined(log);
    // Extern objects that cannot write themselves are reported, not called.
    EXPECT_NE(Joined(log).find("a \"Gadget\" cannot write itself"), std::string::npos) << Joined(log);

    // Each instance is one object, whoever references it: sceMain, lowGame,
    // the two notes, the title, and the two primitive globals.
    KdSerializer reader(kSections, kObjects, kFixups, kNames);
    // BeginRead returns the number of sections, 1 for a buffer from SaveState. The buffer is
    // opened directly here to examine what was written, before a machine interprets it.
    ASSERT_EQ(reader.BeginRead(buffer.data(), kBufferSize), 1);
    KdSerializerSection* section = reader.FindSection("KdLSVirtualMachine");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->GetObjectCount(), 7u);
    EXPECT_EQ(section->FindObject("aeaMenu"), nullptr);
    EXPECT_EQ(section->FindObject("lowGadget"), nullptr);

    StateMachine loader;
    ASSERT_TRUE(loader.LoadSource(StatePack));
    // Taken before the load, to show later that loading fills the existing machines instead of
    // replacing them; a pointer held elsewhere to such a machine stays good.
    KdLSInstance* loadedMain = loader.Global("sceMain");
    KdLSInstance* loadedGame = loader.Global("lowGame");
    int32_t menuCount = loader.Get(loader.Global("aeaMenu"), "count");
    ASSERT_TRUE(LoadState(loader, buffer)) << Joined(log);

    // The globals keep their instances; only the properties change.
    EXPECT_EQ(loader.Global("sceMain"), loadedMain);
    EXPECT_EQ(loader.Global("lowGame"), loadedGame);
    EXPECT_EQ(loader.Get(loadedMain, "count"), 7);
    EXPECT_EQ(loader.Get(loadedMain, "ratio"), FloatBits(2.5f));
    EXPECT_EQ(loader.Get(loadedMain, "done"), 1);
    KdLSString* title = loader.GetString(loader.Get(loadedMain, "title"));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->GetText(), "the lighthouse keeper");
    EXPECT_EQ(loader.GlobalVar("sceCounter")->GetValue(), 42);
    EXPECT_EQ(loader.GlobalVar("hqLevel")->GetValue(), FloatBits(-0.25f));
    EXPECT_EQ(loader.Get(loader.Global("aeaMenu"), "count"), menuCount);

    // "first" leads to a and "second" to b, as in the saver. The notes get new instances in the
    // loader, so they are recognised by their "n" values and then by address.
    KdLSInstance* loadedA = loader.Object(loadedMain, "first");
    KdLSInstance* loadedB = loader.Object(loadedMain, "second");
    ASSERT_NE(loadedA, nullptr);
    ASSERT_NE(loadedB, nullptr);
    EXPECT_EQ(loader.Get(loadedA, "n"), 1);
    EXPECT_EQ(loader.Get(loadedB, "n"), 2);
    // Comparing addresses, not contents, proves that the cycle and the sharing survived: a loader
    // that made a fresh note for each reference would still get the numbers right but fail here.
    EXPECT_EQ(loader.Object(loadedA, "next"), loadedB);
    EXPECT_EQ(loader.Object(loadedB, "next"), loadedA);
    EXPECT_EQ(loader.Object(loadedGame, "first"), loadedB);
    // Counted like the saver's: a by sceMain and b; b by sceMain, lowGame and a.
    EXPECT_EQ(loadedA->GetReferenceCount(), 2);
    EXPECT_EQ(loadedB->GetReferenceCount(), 3);
    // The gadget was saved as no object: the property keeps what it held.
    EXPECT_EQ(loader.Get(loadedMain, "gadget"), KdLSInvalidHandle);
    // Three machines, the global gadget, two notes and the title.
    EXPECT_EQ(loader.GetInstancePool().CountLive(), 7);
    // Whatever the load pushed to run script code must have been popped again.
    EXPECT_TRUE(loader.GetValueStack().IsEmpty());
}

// Drives the pool's own Save, without SaveScriptState choosing the globals. Two notes are marked
// by hand and both point at a third, which is not marked and can enter the buffer only by being
// reached through them.
TEST(KdLSScriptStateTest, ThePoolWritesASharedInstanceOnceForEveryReferenceToIt)
{
    StateMachine vm;
    ASSERT_TRUE(vm.LoadSource(StatePack));
    KdLSInstance* left = vm.GetInstance(vm.CreateInstance("Note"));
    KdLSInstance* right = vm.GetInstance(vm.CreateInstance("Note"));
    KdLSInstance* shared = vm.GetInstance(vm.CreateInstance("Note"));
    vm.Set(left, "next", shared->GetIndex());
    vm.Set(right, "next", shared->GetIndex());
    vm.Set(shared, "n", 4);
    KdLSInstancePool& pool = vm.GetInstancePool();
    // Clears the serialization entries before the marks below are set; calling it after them would
    // wipe the marks.
    pool.ResetSerialization();
    // The entry carries the state that asks for saving and the name the object gets in the
    // section, which is how FindObject("left") finds it below.
    left->GetSerialization() = {KdLSInstance::SerializeToSave, nullptr, "left"};
    right->GetSerialization() = {KdLSInstance::SerializeToSave, nullptr, "right"};

    std::vector<uint8_t> buffer(kBufferSize);
    KdSerializer writer(kSections, kObjects, kFixups, kNames);
    ASSERT_TRUE(writer.BeginWrite(buffer.data(), kBufferSize, 1, kNameArea));
    ASSERT_TRUE(pool.Save(writer));
    ASSERT_TRUE(writer.EndWrite());

    KdSerializer reader(kSections, kObjects, kFixups, kNames);
    ASSERT_EQ(reader.BeginRead(buffer.data(), kBufferSize), 1);
    KdSerializerSection* section = reader.FindSection("KdLSVirtualMachine");
    ASSERT_NE(section, nullptr);
    // left, right and one shared note make 3; writing the shared note once per reference would
    // give 4.
    ASSERT_EQ(section->GetObjectCount(), 3u);
    KdSerializerObject* fromLeft = nullptr;
    KdSerializerObject* fromRight = nullptr;
    ASSERT_TRUE(section->FindObject("left")->ReadObjectRef("next", fromLeft));
    ASSERT_TRUE(section->FindObject("right")->ReadObjectRef("next", fromRight));
    ASSERT_NE(fromLeft, nullptr);
    // Both references resolve to the same object of the buffer, so the sharing is held in the
    // references themselves.
    EXPECT_EQ(fromLeft, fromRight);
    EXPECT_STREQ(fromLeft->GetName(), "");
    int32_t n = 0;
    EXPECT_TRUE(fromLeft->ReadInt("n", n));
    EXPECT_EQ(n, 4);
    KdSerializerObject* none = nullptr;
    // A reference that was never set is written as a null one: reading it succeeds and yields no
    // object, which differs from a failed read.
    EXPECT_TRUE(fromLeft->ReadObjectRef("next", none));
    EXPECT_EQ(none, nullptr);
}

// Two kinds of absence behave differently. A field absent from an object that is present loads as
// zero, so "done" goes from 1 to 0; an object absent from the section is left alone, so lowGame
// keeps its count of 3. Neither makes the load fail.
TEST(KdLSScriptStateTest, AMissingPrimitiveFieldLoadsAsZeroAndAMissingObjectKeepsItsState)
{
    StateMachine vm;
    ASSERT_TRUE(vm.LoadSource(StatePack));
    KdLSInstance* main = vm.Global("sceMain");
    vm.Set(main, "count", 5);
    vm.Set(main, "done", 1);
    KdLSInstance* game = vm.Global("lowGame");
    vm.Set(game, "count", 3);
    // Only "sceMain" with one field: count.
    std::vector<uint8_t> buffer(kBufferSize);
    KdSerializer writer(kSections, kObjects, kFixups, kNames);
    ASSERT_TRUE(writer.BeginWrite(buffer.data(), kBufferSize, 1, kNameArea));
    KdSerializerSection* section = writer.BeginSection("KdLSVirtualMachine", 1);
    KdSerializerObject* object = section->AddObject("sceMain");
    // "Def" names the object's class and has to match the class of the global; without it the
    // object is refused, as the "no class name" case shows.
    object->WriteString("Def", "Story");
    object->WriteInt("count", 11);
    ASSERT_TRUE(writer.EndWrite());

    ASSERT_TRUE(LoadState(vm, buffer));
    EXPECT_EQ(vm.Get(main, "count"), 11);
    EXPECT_EQ(vm.Get(main, "done"), 0);
    EXPECT_EQ(vm.Get(game, "count"), 3);
}

// A hand-made script-state buffer: the section "KdLSVirtualMachine" with an
// object "sceMain" whose fields the case writes, then a section "Other" with
// one object that references may wrongly point at.
using FieldWriter = std::function<void(KdSerializerObject* main, KdSerializerSection* section)>;

// "Other" is written first, which fixes the object indices the cases use: 0 is "stranger", 1 is
// "sceMain", and objects the callback adds follow from 2. extraObjects has to equal the number the
// callback adds, because the section is opened with its object count.
std::vector<uint8_t> MakeBuffer(const char* sectionName, uint32_t extraObjects, const FieldWriter& write)
{
    std::vector<uint8_t> buffer(kBufferSize);
    KdSerializer writer(kSections, kObjects, kFixups, kNames);
    EXPECT_TRUE(writer.BeginWrite(buffer.data(), kBufferSize, 2, kNameArea));
    KdSerializerSection* other = writer.BeginSection("Other", 1);
    KdSerializerObject* stranger = other->AddObject("stranger");
    stranger->WriteString("Def", "Note");
    stranger->WriteInt("n", 66);
    KdSerializerSection* section = writer.BeginSection(sectionName, 1 + extraObjects);
    KdSerializerObject* main = section->AddObject("sceMain");
    // The callback runs while the section is still open, so it can write the fields of main and
    // also add objects.
    write(main, section);
    EXPECT_TRUE(writer.EndWrite());
    return buffer;
}

// Each case damages one thing and is loaded into a fresh machine. The load must return false and
// log the reason, and it must leave no new instances, no changed references and an empty value
// stack.
TEST(KdLSScriptStateTest, DamagedBuffersAreRefusedWithoutHarm)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> buffer;
        const char* logged;
        // Whether the object was refused whole (its primitive fields are not read).
        bool refusedWhole;
    };
    std::vector<uint8_t> good =
        MakeBuffer("KdLSVirtualMachine", 0, [](KdSerializerObject* main, KdSerializerSection*) {
            main->WriteString("Def", "Story");
            main->WriteInt("count", 11);
        });
    std::vector<uint8_t> corrupt = good;
    // XOR with a nonzero value is certain to change the byte. The checksum is not recomputed, so
    // the buffer is turned away before its script section can be found.
    corrupt[200] ^= 0x5a;
    std::vector<Case> cases;
    cases.push_back({"a byte changed", corrupt, "has no section", true});
    cases.push_back(
        {"a cut buffer", std::vector<uint8_t>(good.begin(), good.begin() + 100), "has no section", true});
    cases.push_back({"no script section",
                     MakeBuffer("Elsewhere", 0,
                                [](KdSerializerObject* main, KdSerializerSection*) {
                                    main->WriteString("Def", "Story");
                                    main->WriteInt("count", 11);
                                }),
                     "has no section", true});
    cases.push_back({"an object of another class",
                     MakeBuffer("KdLSVirtualMachine", 0,
                                [](KdSerializerObject* main, KdSerializerSection*) {
                                    main->WriteString("Def", "Note");
                                    main->WriteInt("count", 11);
                                }),
                     "holds a \"Note\", not the \"Story\"", true});
    cases.push_back(
        {"no class name",
         MakeBuffer("KdLSVirtualMachine", 0,
                    [](KdSerializerObject* main, KdSerializerSection*) { main->WriteInt("count", 11); }),
         "not the \"Story\"", true});
    cases.push_back({"a reference past the buffer's objects",
                     MakeBuffer("KdLSVirtualMachine", 0,
                                [](KdSerializerObject* main, KdSerializerSection*) {
                                    main->WriteString("Def", "Story");
                                    // Writing a plain int where a reference belongs forges the
                                    // stored object index; 999 is far beyond the two objects
                                    // present.
                                    main->WriteInt("first", 999);
                                }),
                     "names no object of the buffer", false});
    // The buffer holds objects 0 ("stranger") and 1 ("sceMain").
    cases.push_back({"a reference one past the buffer's objects",
                     MakeBuffer("KdLSVirtualMachine", 0,
                                [](KdSerializerObject* main, KdSerializerSection*) {
                                    main->WriteString("Def", "Story");
                                    main->WriteInt("first", 2);
                                }),
                     "names no object of the buffer", false});
    cases.push_back({"a reference into another section",
                     MakeBuffer("KdLSVirtualMachine", 0,
                                [](KdSerializerObject* main, KdSerializerSection*) {
                                    main->WriteString("Def", "Story");
                                    // Index 0 exists and is even a "Note", the class "first"
                                    // declares. Only the check that a reference stays within its
                                    // own section can refuse it.
                                    main->WriteInt("first", 0);
                                }),
                     "leaves the section", false});
    cases.push_back({"a reference to an object of another class",
                     MakeBuffer("KdLSVirtualMachine", 1,
                                [](KdSerializerObject* main, KdSerializerSection* section) {
                                    main->WriteString("Def", "Story");
                                    // The field has to be written before its target exists, so it
                                    // starts as a null reference and SetObjectRef fills it in once
                                    // the object has been added.
                                    main->WriteNullRef("first");
                                    KdSerializerObject* wrong = section->AddObject("");
                                    wrong->WriteString("Def", "Story");
                                    main->SetObjectRef("first", wrong);
                                }),
                     "refers to a \"Story\" where a \"Note\" is declared", false});
    cases.push_back({"a primitive global of another type",
                     MakeBuffer("KdLSVirtualMachine", 1,
                                [](KdSerializerObject* main, KdSerializerSection* section) {
                                    main->WriteString("Def", "Story");
                                    KdSerializerObject* counter = section->AddObject("sceCounter");
                                    // sceCounter is declared int, so the class name "float" makes
                                    // only this global fail; sceMain itself is well formed.
                                    counter->WriteString("Def", "float");
                                    counter->WriteInt("", 5);
                                }),
                     "object \"sceCounter\" is no \"int\"", false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLog log;
        StateMachine vm;
        ASSERT_TRUE(vm.LoadSource(StatePack));
        KdLSInstance* main = vm.Global("sceMain");
        // Taken before the load, since the checks below compare against the machine's own starting
        // state and not against fixed numbers.
        int32_t countBefore = vm.Get(main, "count");
        int32_t liveBefore = vm.GetInstancePool().CountLive();
        EXPECT_FALSE(LoadState(vm, c.buffer));
        EXPECT_NE(Joined(log).find(c.logged), std::string::npos) << Joined(log);
        EXPECT_EQ(vm.Global("sceMain"), main);
        EXPECT_EQ(vm.Get(main, "first"), KdLSInvalidHandle);
        // This is what the global holds when nothing has set it, so a value taken from the refused
        // "sceCounter" object would show.
        EXPECT_EQ(vm.GlobalVar("sceCounter")->GetValue(), KdLSInvalidHandle);
        EXPECT_EQ(vm.GetInstancePool().CountLive(), liveBefore);
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
        // Only an object refused whole promises an untouched count. In the other cases its
        // primitive fields may have been loaded before the bad reference was met, so count is not
        // checked.
        if (c.refusedWhole) {
            EXPECT_EQ(vm.Get(main, "count"), countBefore);
        }
    }
}

// The sum of the bytes after the checksum word, stored in it: a damaged
// buffer that still passes the checksum reaches the script-state reader.
void Reseal(std::vector<uint8_t>& buffer)
{
    // The sum starts at byte 4 so that the checksum does not include itself, and wraps modulo
    // 2^32. It is stored low byte first: a sum of 0x00012345 gives the bytes 45 23 01 00. The
    // buffer must hold at least those four bytes.
    uint32_t sum = 0;
    for (size_t i = 4; i < buffer.size(); ++i)
        sum += buffer[i];
    for (int shift = 0; shift < 4; ++shift)
        buffer[size_t(shift)] = uint8_t(sum >> (8 * shift));
}

// Shifts one byte at a time and repairs the checksum, so the damage gets past that check and into
// the code that reads sections, names, indices and values. The graph is small but holds a note
// that refers to itself, a shared reference, a string and a primitive global.
TEST(KdLSScriptStateTest, EveryChangedByteOfAResealedSaveIsLoadedOrRefusedSafely)
{
    StateMachine saver;
    ASSERT_TRUE(saver.LoadSource(StatePack));
    KdLSInstance* main = saver.Global("sceMain");
    KdLSInstance* a = saver.GetInstance(saver.CreateInstance("Note"));
    saver.Set(main, "first", a->GetIndex());
    saver.Set(a, "next", a->GetIndex());
    saver.Set(main, "second", a->GetIndex());
    saver.SetGlobalMemberString("sceMain", "title", "tide");
    saver.GlobalVar("sceCounter")->SetValue(3, &saver, false);
    bool saved = false;
    std::vector<uint8_t> good = SaveState(saver, &saved);
    ASSERT_TRUE(saved);
    // Bytes 4 to 7 hold the used size, low byte first: 10 02 00 00 would mean 0x210, or 528 bytes.
    uint32_t used =
        uint32_t(good[4]) | uint32_t(good[5]) << 8 | uint32_t(good[6]) << 16 | uint32_t(good[7]) << 24;
    ASSERT_LT(used, kBufferSize);
    // The bytes past the used size are zeros: they add nothing to the sum.
    good.resize(used);

    RecordingLog log;
    // One machine takes all the damaged loads in turn, so anything a failed load leaves behind
    // would pile up and upset a later round or the final sound load.
    StateMachine vm;
    ASSERT_TRUE(vm.LoadSource(StatePack));
    // Starts past the checksum word, which Reseal rewrites anyway; the size word in bytes 4 to 7
    // is among those changed.
    for (uint32_t i = 4; i < used; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> damaged = good;
        // The addition wraps at 256 and never gives the old value back: 0x00 becomes 0x7F and 0xFF
        // becomes 0x7E.
        damaged[i] = uint8_t(damaged[i] + 0x7F);
        Reseal(damaged);
        // The result is ignored on purpose: a byte inside a plain number gives another loadable
        // value, while one inside an index or a name may be refused. Both outcomes are fine as
        // long as the checks below hold.
        LoadState(vm, damaged);
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
        EXPECT_TRUE(vm.GetCallStack().IsEmpty());
        // An instance still marked for loading would mean that a load gave up without clearing its
        // marks.
        EXPECT_EQ(vm.GetInstancePool().CountInState(KdLSInstance::SerializeToLoad), 0);
        ASSERT_NE(vm.Global("sceMain"), nullptr);
    }
    // The sound save still loads into the machine the damaged ones went through.
    EXPECT_TRUE(LoadState(vm, good));
    EXPECT_NE(vm.Object(vm.Global("sceMain"), "first"), nullptr);
    EXPECT_EQ(vm.GlobalVar("sceCounter")->GetValue(), 3);
}

TEST(KdLSScriptStateTest, ASaveBeyondTheSerializerCapacityFails)
{
    StateMachine vm;
    ASSERT_TRUE(vm.LoadSource(StatePack));
    // A chain of notes longer than a small serializer's object capacity.
    KdLSInstance* previous = vm.Global("sceMain");
    // The chain hangs from sceMain: the first note goes into its "first" property, and from then
    // on each note goes into the "next" of the one before.
    const char* link = "first";
    for (int32_t i = 0; i < 20; ++i) {
        int32_t note = vm.CreateInstance("Note");
        vm.Set(previous, link, note);
        previous = vm.GetInstance(note);
        link = "next";
    }
    std::vector<uint8_t> buffer(kBufferSize);
    // sceMain and its 20 notes alone need 21 objects and only 8 fit. The other capacities stay as
    // usual, so the object limit is the one that gives way.
    KdSerializer serializer(kSections, 8, kFixups, kNames);
    ASSERT_TRUE(serializer.BeginWrite(buffer.data(), kBufferSize, 1, kNameArea));
    RecordingLog log;
    bool saved = vm.SaveScriptState(serializer);
    // The overflow may be reported by either step. If the save has already failed, the && skips
    // EndWrite and the expectation holds.
    EXPECT_FALSE(saved && serializer.EndWrite());
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
}

} // namespace
