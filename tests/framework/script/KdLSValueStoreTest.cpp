// Stores into object-typed places: a number there would be counted as the
// handle of whatever instance has that index, so the script is stopped and
// every count stays as it was. Extern classes keep no property words, so a
// pack that gives one properties is refused.
#include <gtest/gtest.h>

#include <string>

#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSValue.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/ScriptFixture.h"

// This file's own names, apart from those of the files built with it.
namespace kdlsvaluestoretest {

namespace {

using qorvtest::RunningMachine;

std::string Joined(const RecordingLog& log)
{
    std::string text;
    for (const std::string& line : log.lines)
        text += line;
    return text;
}

// "Go" loads the handle kept in "victim" as the case's type and stores it
// into the case's object-typed place: property "box", a local or a global.
std::string ForgePack(const std::string& code)
{
    return "class Box\n"
           "  property int n\n"
           "end\n"
           "class Holder\n"
           "  property Box box\n"
           "  property int victim\n"
           "  property float victimFloat\n"
           "  method Go @go\n"
           "end\n"
           "global Holder holder autonew\n"
           "global Box spare autonew\n"
           "global Box kept autonew\n"
           "code\n"
           "go:\n"
           "  open\n" +
           code +
           "\n  close\n"
           "  return\n";
}

TEST(KdLSValueStoreTest, ANumberStoredIntoAnObjectPlaceStopsTheScript)
{
    struct Case {
        const char* label;
        const char* code;
        const char* logged;
    };
    const Case cases[] = {
        {"an int into a property", "this\nload victim\nstore box", "stored into the object \"box\""},
        {"a float into a property", "this\nload victimFloat\nstore box", "stored into the object \"box\""},
        {"a bool into a property", "bool true\nstore box", "stored into the object \"box\""},
        {"an int into another's property", "this\nload victim\nthis\nstoreto box",
         "stored into the object \"box\""},
        {"an int into a global", "this\nload victim\nstore spare", "stored into the object \"spare\""},
        {"an int into a local", "local Box b\nthis\nload victim\nstore b", "stored into the object \"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLog log;
        RunningMachine vm;
        ASSERT_TRUE(vm.LoadSource(ForgePack(c.code)));
        KdLSInstance* holder = vm.Global("holder");
        KdLSInstance* kept = vm.Global("kept");
        KdLSInstance* spare = vm.Global("spare");
        // "box" holds the spare box; the forged value names the kept one.
        int32_t boxIndex = -1;
        holder->FindProperty("box", &boxIndex);
        holder->SetProperty(boxIndex, spare->GetIndex(), &vm);
        int32_t victimIndex = -1;
        holder->FindProperty("victim", &victimIndex);
        holder->SetProperty(victimIndex, kept->GetIndex(), &vm);
        // The float's bits are the same handle.
        holder->FindProperty("victimFloat", &victimIndex);
        holder->SetProperty(victimIndex, kept->GetIndex(), &vm);

        ASSERT_TRUE(vm.Run(holder, "Go"));
        EXPECT_NE(Joined(log).find("script stopped"), std::string::npos) << Joined(log);
        EXPECT_NE(Joined(log).find(c.logged), std::string::npos) << Joined(log);
        // Nothing was counted or released: the kept box has its global's
        // reference only, the spare one its global's and the holder's.
        EXPECT_EQ(kept->GetReferenceCount(), 1);
        EXPECT_EQ(spare->GetReferenceCount(), 2);
        EXPECT_EQ(holder->GetPropertyByName("box"), spare->GetIndex());
        EXPECT_EQ(vm.Global("spare"), spare);
        EXPECT_EQ(vm.GetInstancePool().CountLive(), 3);
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
    }
}

TEST(KdLSValueStoreTest, ObjectsAndTheInvalidHandleStillStore)
{
    RunningMachine vm;
    ASSERT_TRUE(vm.LoadSource(ForgePack("this\nload kept\nstore box\n"
                                        "int -999999999\nstore spare\n")));
    KdLSInstance* holder = vm.Global("holder");
    KdLSInstance* kept = vm.Global("kept");
    ASSERT_TRUE(vm.Run(holder, "Go"));
    EXPECT_EQ(holder->GetPropertyByName("box"), kept->GetIndex());
    EXPECT_EQ(kept->GetReferenceCount(), 2);
    // The spare box lost its only reference.
    EXPECT_EQ(vm.Global("spare"), nullptr);
    EXPECT_EQ(vm.GetInstancePool().CountLive(), 2);
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
}

TEST(KdLSValueStoreTest, CanStoreTable)
{
    struct Case {
        uint8_t destination;
        uint8_t value;
        int32_t word;
        bool storable;
    };
    const Case cases[] = {
        {KdLSValueType_Int, KdLSValueType_Object, 3, true},
        {KdLSValueType_Float, KdLSValueType_Int, 3, true},
        {KdLSValueType_Bool, KdLSValueType_Bool, 1, true},
        {KdLSValueType_Object, KdLSValueType_Object, 3, true},
        {KdLSValueType_Object, KdLSValueType_Object, KdLSInvalidHandle, true},
        {KdLSValueType_Object, KdLSValueType_Int, KdLSInvalidHandle, true},
        {KdLSValueType_Object, KdLSValueType_Int, 3, false},
        {KdLSValueType_Object, KdLSValueType_Float, 3, false},
        {KdLSValueType_Object, KdLSValueType_Bool, 1, false},
        {KdLSValueType_Object, KdLSValueType_StringConstant, 3, false},
        {KdLSValueType_Object, KdLSValueType_Address, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.destination) << " <- " << int(c.value) << " " << c.word);
        EXPECT_EQ(KdLSValue::CanStore(c.destination, c.value, c.word), c.storable);
    }
}

TEST(KdLSValueStoreTest, AnExternClassWithPropertiesIsRefusedAtLoad)
{
    struct Case {
        const char* label;
        const char* source;
        bool loads;
    };
    const Case cases[] = {
        {"extern class with a property", "extern class Gadget\n  property int n\nend\n", false},
        {"extern class with an object property", "extern class Gadget\n  property Gadget other\nend\n",
         false},
        {"extern machine with a property", "extern machine Engine\n  property int n\nend\n", false},
        {"extern machine with a listener", "extern machine Engine\n  listener Ears\n  end\nend\n", false},
        {"extern class with methods only", "extern class Gadget\n  method Ping\nend\n", true},
        {"extern machine with its own active flag only", "extern machine Engine\n  method Ping\nend\n", true},
        {"script class with a property", "class Gadget\n  property int n\nend\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLog log;
        RunningMachine vm;
        EXPECT_EQ(vm.LoadSource(c.source), c.loads) << Joined(log);
        EXPECT_EQ(vm.IsLoaded(), c.loads);
        if (!c.loads) {
            EXPECT_NE(Joined(log).find("declares properties"), std::string::npos) << Joined(log);
        }
    }
}

} // namespace

} // namespace kdlsvaluestoretest
