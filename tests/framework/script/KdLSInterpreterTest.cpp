/*
 * Runs short script packs through the interpreter and compares what they leave behind with tables
 * of expected results. CalcPack and GuardPack wrap a snippet into a method of a global object; the
 * machine loads the pack and runs the method, and Drain turns the remaining value stack into text.
 * The success cases check results and operand order, while the stop cases check that a fault is
 * logged, unwinds the stacks and leaves the machine usable. Two tests step by hand to watch the
 * code index and the frames. Jumps out of the code table are tried with translation on and off.
 */
#include "framework/script/KdLSInterpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::RunningMachine;

// A class whose method "Eval" runs the snippet; what it leaves on the value
// stack is the case's result.
std::string CalcPack(const std::string& snippet)
{
    // The snippet goes between eval's own "open" and "close", so its locals belong to that scope,
    // and its labels share one pack with "eval" and "twice". Values it does not consume survive
    // the return, and those are what Drain reads.
    return "class Calc\n"
           "  property int count\n"
           "  property Calc other\n"
           "  method Eval @eval\n"
           "  method Twice @twice\n"
           "end\n"
           "global Calc calc autonew\n"
           "global int total\n"
           "code\n"
           "eval:\n"
           "  open\n" +
           snippet +
           "\n  close\n"
           "  return\n"
           // Twice(n): a local per argument, the result left on the stack.
           "twice:\n"
           "  open\n"
           "  local int n\n"
           "  store n\n"
           "  this\n"
           "  load n\n"
           "  this\n"
           "  load n\n"
           "  add\n"
           "  close\n"
           "  return\n";
}

// Every cell left on the stack, top first, released as it is read.
std::string Drain(RunningMachine& vm)
{
    // The cell pushed last comes first in the text: pushing 1 and then 2 yields "int 2, int 1".
    std::string cells;
    while (!vm.GetValueStack().IsEmpty()) {
        if (!cells.empty())
            cells += ", ";
        cells += qorvtest::PopAsText(vm);
    }
    return cells;
}

struct EvalCase {
    const char* label;
    const char* snippet;
    const char* expected;
};

TEST(KdLSInterpreterTest, OperationsLeaveTheirResults)
{
    // The operand pushed first is the left one: "int 2, int 5, sub" is 2 - 5 = -3. An operation
    // with no meaning for its operand types leaves both cells in place, as with ordered bools. An
    // unresolved load takes its object and pushes nothing, while an unresolved store leaves its
    // value. In a call the target is pushed before the arguments: Twice of 21 gives 42, and the
    // add after it makes 43.
    const EvalCase cases[] = {
        {"int subtract", "int 2\nint 5\nsub", "int -3"},
        {"int less", "int 2\nint 5\nlt", "bool true"},
        {"int greater", "int 2\nint 5\ngt", "bool false"},
        {"int signed compare", "int -1\nint 1\nlt", "bool true"},
        {"int division truncates", "int 7\nint 2\ndiv", "int 3"},
        {"negative division truncates toward zero", "int -7\nint 2\ndiv", "int -3"},
        {"int product", "int 3\nint -4\nmul", "int -12"},
        {"int sum wraps", "int 2147483647\nint 1\nadd", "int -2147483648"},
        {"lowest int by -1 wraps", "int -2147483648\nint -1\ndiv", "int -2147483648"},
        {"float sum", "float 1.5\nfloat 2\nadd", "float 3.5"},
        {"float quotient", "float 1\nfloat 4\ndiv", "float 0.25"},
        {"float greater or equal", "float 1.5\nfloat 2.5\nge", "bool false"},
        {"float less or equal when equal", "float 2.5\nfloat 2.5\nle", "bool true"},
        {"bool equal", "bool true\nbool false\neq", "bool false"},
        {"bool not equal", "bool true\nbool false\nne", "bool true"},
        {"bools are not ordered", "bool true\nbool false\ngt", "bool false, bool true"},
        {"and", "bool true\nbool false\nand", "bool false"},
        {"or", "bool true\nbool false\nor", "bool true"},
        {"not", "bool false\nnot", "bool true"},
        {"string sum", "str ab\nstr cd\nadd", "string \"abcd\""},
        {"string equal", "str ab\nstr ab\neq", "bool true"},
        {"string not equal", "str ab\nstr ab\nne", "bool false"},
        {"string against no object", "str ab\nnull\neq", "bool false"},
        {"no object against a string", "null\nstr ab\nne", "bool true"},
        {"same instance", "this\nthis\neq", "bool true"},
        {"same instance differs", "this\nthis\nne", "bool false"},
        {"instance against no object", "this\nnull\neq", "bool false"},
        {"global read from the current instance", "this\nthis\nload calc\neq", "bool true"},
        {"different instances", "this\nthis\nload other\neq", "bool false"},
        {"store and load a property", "int 4\nstore count\nthis\nload count", "int 4"},
        {"store into a member of an object", "int 5\nthis\nstoreto count\nthis\nload count", "int 5"},
        {"store into a global", "int 8\nstore total\nthis\nload total", "int 8"},
        {"an unresolved store leaves its value", "int 9\nstore nothing", "int 9"},
        {"an unresolved load pushes nothing", "int 1\nthis\nload nothing", "int 1"},
        {"a local hides nothing outside its scope",
         "open\nlocal int x\nint 3\nstore x\nthis\nload x\nclose\nthis\nload x", "int 3"},
        {"a name may be a string object", "int 6\nstore count\nthis\nstr co\nstr unt\nadd\nop 2", "int 6"},
        {"a jump of 0 goes on", "jump @next\nnext:\nint 1", "int 1"},
        {"a jump skips", "jump @skip\nint 1\nskip:\nint 2", "int 2"},
        {"jump if false when false", "bool false\njumpifnot @skip\nint 1\nskip:\nint 2", "int 2"},
        {"jump if false when true", "bool true\njumpifnot @skip\nint 1\nskip:\nint 2", "int 2, int 1"},
        {"a script call returns its result", "this\nint 21\ncall 1 Twice\nint 1\nadd", "int 43"},
        {"other types are left alone", "this\nload other\nint 1\nint 2\nop 20", "int 2, int 1, object none"},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new machine for each case, so that a property or global stored by one snippet cannot
        // reach the next.
        RunningMachine vm;
        ASSERT_TRUE(vm.LoadSource(CalcPack(c.snippet)));
        ASSERT_TRUE(vm.Run(vm.Global("calc"), "Eval"));
        EXPECT_TRUE(vm.GetCallStack().IsEmpty());
        EXPECT_EQ(Drain(vm), c.expected);
        // -1 is the top of an empty locals stack: the closed scopes took their locals with them.
        EXPECT_EQ(vm.GetVariables().GetLocals().GetTop(), -1);
    }
}

TEST(KdLSInterpreterTest, ALongStringIsBuiltPieceByPiece)
{
    // 200,000 appends of two characters, then the string appended to
    // itself: the text comes out whole, and the buffer that holds it is at
    // most twice its length (appends double it as they outgrow it).
    constexpr int32_t kPieces = 200000;
    RunningMachine vm;
    // The script sets s to "a", appends "xy" while i is below kPieces, then appends s to itself,
    // where source and target are the same text. The length is 1 + 2 * 200000 = 400001, doubled to
    // 800002.
    ASSERT_TRUE(vm.LoadSource(CalcPack("local string s\nstr a\nstore s\n"
                                       "local int i\nint 0\nstore i\n"
                                       "loop:\n"
                                       "this\nload i\nint " +
                                       std::to_string(kPieces) +
                                       "\nlt\njumpifnot @done\n"
                                       "this\nload s\nstr xy\ncall 1 operator+=\n"
                                       "this\nload i\nint 1\nadd\nstore i\n"
                                       "jump @loop\n"
                                       "done:\n"
                                       "this\nload s\nthis\nload s\ncall 1 operator+=\n"
                                       "this\nload s")));
    ASSERT_TRUE(vm.Run(vm.Global("calc"), "Eval"));
    ASSERT_FALSE(vm.GetValueStack().IsEmpty());
    // Peeks rather than pops, because popping releases the cell and with it the string that
    // "built" points to.
    const KdLSString* built = vm.GetString(vm.GetValueStack().PeekCell(-1).GetValue());
    ASSERT_NE(built, nullptr);
    std::string half = "a";
    for (int32_t i = 0; i < kPieces; ++i)
        half += "xy";
    EXPECT_EQ(built->GetLength(), int32_t(half.size() * 2));
    EXPECT_TRUE(std::string(built->GetText()) == half + half) << "the built text differs";
    // For 800002 characters the bound is 2 * 800003 = 1600006.
    EXPECT_LE(built->GetCapacity(), 2 * (built->GetLength() + 1));
    // Twelve characters cover the word, the space, the quote and the first four letters; the whole
    // text was compared above.
    EXPECT_EQ(Drain(vm).substr(0, 12), "string \"axyx");
}

TEST(KdLSInterpreterTest, OtherObjectPropertiesCompareByIdentity)
{
    RunningMachine vm;
    // Loads the same property twice, so both operands carry one handle. The case table reads
    // "other" only while it holds no object.
    ASSERT_TRUE(vm.LoadSource(CalcPack("this\nload other\nthis\nload other\neq")));
    KdLSInstance* calc = vm.Global("calc");
    int32_t index = -1;
    calc->FindProperty("other", &index);
    int32_t first = vm.CreateInstance("Calc");
    calc->SetProperty(index, first, &vm);
    ASSERT_TRUE(vm.Run(calc, "Eval"));
    EXPECT_EQ(Drain(vm), "bool true");
}

TEST(KdLSInterpreterTest, AJumpOfMinusOneRunsItselfAgain)
{
    RunningMachine vm;
    // The jump takes its offset from the stack and goes to its own index + 1 + offset, so 0 means
    // the next instruction and -1 the jump itself. Two offsets are pushed, enough for two runs
    // before the stack is empty.
    ASSERT_TRUE(vm.LoadSource(CalcPack("int -1\nint -1\nop 31")));
    // Eval takes no arguments, so the count pushed for the call is 0. CallMethod then sets up the
    // frame without running it, which leaves the stepping to the test.
    vm.GetValueStack().PushInt(0);
    ASSERT_TRUE(vm.Global("calc")->CallMethod("Eval", &vm));
    KdLSInterpreter& interpreter = vm.GetInterpreter();
    // "open" and the two "int" instructions come before the jump, hence an index 3 further on and
    // three steps to get there.
    const int32_t jump = vm.GetCallStack().GetCodeIndex() + 3;
    for (int step = 0; step < 3; ++step)
        interpreter.Step();
    EXPECT_EQ(vm.GetCallStack().GetCodeIndex(), jump);
    // Each run of the jump takes one offset and comes back to itself.
    interpreter.Step();
    EXPECT_EQ(vm.GetCallStack().GetCodeIndex(), jump);
    interpreter.Step();
    EXPECT_EQ(vm.GetCallStack().GetCodeIndex(), jump);
    // With no offset left the script is stopped, not run off the stack.
    testing::internal::CaptureStderr();
    // The stop also removes the frame, which is why the step after this one finds none.
    EXPECT_FALSE(interpreter.Step());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("script stopped"), std::string::npos);
    // A step with no frame does nothing but say so.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(interpreter.Step());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no frame to run"), std::string::npos);
}

TEST(KdLSInterpreterTest, ACallReturnsToTheNextInstructionWithoutItsLocals)
{
    RunningMachine vm;
    ASSERT_TRUE(
        vm.LoadSource(CalcPack("local int n\nint 1\nstore n\nthis\nint 5\ncall 1 Twice\nthis\nload n")));
    vm.GetValueStack().PushInt(0);
    KdLSInstance* calc = vm.Global("calc");
    ASSERT_TRUE(calc->CallMethod("Eval", &vm));
    KdLSInterpreter& interpreter = vm.GetInterpreter();
    KdLSLocalVarStack& locals = vm.GetVariables().GetLocals();
    int32_t localsBefore = -2;
    // Step until the callee's frame is on top, then until it has returned.
    while (vm.GetCallStack().GetTop() == 0)
        interpreter.Step();
    // Taken when the frame of Twice exists but none of its code has run, so it covers the caller's
    // locals alone. The return has to bring the locals back to exactly this top.
    localsBefore = locals.GetTop();
    EXPECT_STREQ(vm.GetCallStack().GetTopFrame()->m_name, "Calc::Twice");
    interpreter.RunUntilReturn();
    EXPECT_EQ(vm.GetCallStack().GetTop(), 0);
    EXPECT_EQ(locals.GetTop(), localsBefore);
    // Finishes Eval. Twice left 5 + 5 = 10, and loading the caller's "n" puts 1 above it, which
    // gives the order expected below.
    interpreter.Run();
    // The caller's "n" was never hidden by the callee's.
    EXPECT_EQ(Drain(vm), "int 1, int 10");
}

// "Factory::Make" returns a new "Counter" that nothing but the stack holds.
void MakeCounter(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    stack->ReturnObject(vm->GetInstance(vm->CreateInstance("Counter")));
}

class FactoryMachine : public RunningMachine {
public:
    using RunningMachine::RunningMachine;
    void RegisterNatives() override
    {
        RunningMachine::RegisterNatives();
        // Factory has no native object: its constructor returns a null address and its destructor
        // only takes its arguments off the stack. "Spin" gets no binding, and the unbound native
        // case depends on that.
        GetDefinitions().BindNative("Factory::constructor", MakeCounterFactory);
        GetDefinitions().BindNative("Factory::destructor", PopOnly);
        GetDefinitions().BindNative("Factory::Make", MakeCounter);
    }
    static void MakeCounterFactory(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
    {
        stack->ReturnAddress(nullptr);
    }
    static void PopOnly(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
    {
        stack->PopArguments();
    }
};

struct StopCase {
    const char* label;
    const char* code;
    const char* logged;
    int32_t strings;
    int32_t instances;
};

// A pack whose method "Go" runs the case's code; "Ok" shows that the
// machine still runs after the stop.
std::string GuardPack(const std::string& code)
{
    // The three autonew globals, guard, math and factory, are the instances that must still be
    // alive after a stop. Adding another global here changes the live count that the test expects.
    return "class Guard\n"
           "  property int count\n"
           "  method Go @go\n"
           "  method Ok @ok\n"
           "end\n"
           "global Guard guard autonew\n"
           "global Math math autonew\n"
           // "Spin" is bound by no one.
           "extern class Factory\n"
           "  method Make\n"
           "  method Spin\n"
           "end\n"
           "global Factory factory autonew\n"
           "code\n"
           "ok:\n"
           "  open\n"
           "  int 1\n"
           "  close\n"
           "  return\n"
           "go:\n"
           "  open\n" +
           code +
           "\n  close\n"
           "  return\n";
}

TEST(KdLSInterpreterTest, GuardedFaultsStopTheScriptWithALogLine)
{
    // Arguments are pushed last one first: "int 0, int 7, call 2 Mod" is Mod(7, 0), and "int 2,
    // int 5" asks SubString for 2 characters from position 5. The two pool cases run the same
    // endless loop. A string takes a place in both pools, so the smaller one runs out first: 8
    // strings against 64 instances, or the reverse. With 8 instances, the three globals leave room
    // for 5 strings.
    const StopCase cases[] = {
        {"value stack overflow", "top:\nint 1\njump @top", "the value stack is full", 32, 64},
        {"value stack underflow", "not", "the value stack is empty", 32, 64},
        {"call stack overflow", "this\ncall 0 Go", "no frame left", 32, 64},
        {"locals limit", "top:\nlocal int x\njump @top", "no room for local", 32, 64},
        {"string pool exhausted", "top:\nstr x\njump @top", "the string pool is exhausted", 8, 64},
        {"instance pool exhausted", "top:\nstr x\njump @top", "no instance left", 64, 8},
        {"call on no object", "null\ncall 0 Go", "designates no object", 32, 64},
        {"load from no object", "null\nload count", "designates no object", 32, 64},
        {"store into no object", "int 1\nnull\nstoreto count", "designates no object", 32, 64},
        {"missing method", "this\ncall 0 Missing", "has no method \"Missing\"", 32, 64},
        {"unbound native", "this\nload factory\ncall 0 Spin", "no native is bound to \"Factory::Spin\"", 32,
         64},
        {"ordered comparison of no object", "null\nthis\nlt", "designates no object", 32, 64},
        {"integer division by zero", "int 1\nint 0\ndiv", "integer division by zero", 32, 64},
        {"Math::Mod by 0", "this\nload math\nint 0\nint 7\ncall 2 Mod", "Math::Mod by 0", 32, 64},
        {"Math::RandomSelect of 0", "this\nload math\nint 0\ncall 1 RandomSelect", "RandomSelect among 0", 32,
         64},
        {"SubString past the end", "str abc\nint 2\nint 5\ncall 2 SubString", "string::SubString", 32, 64},
        {"SubString of a negative length", "str abc\nint -2\nint 0\ncall 2 SubString", "string::SubString",
         32, 64},
        {"Replace past the end", "str abc\nstr X\nint 9\nint 0\ncall 3 Replace", "string::Replace", 32, 64},
        {"jump out of the code", "int 100000\nop 31", "outside the code table", 32, 64},
        {"a call with a wrong count", "int 5\ncall 3 Go", "count does not match", 32, 64},
        // Natives that take a pointer never get one made of a script value.
        {"an int as a text pointer", "str abc\nint 4096\ncall 1 operator=", "holds no address", 32, 64},
        {"an int as a serializer object", "str abc\nint 4096\ncall 1 Serialize", "holds no address", 32, 64},
        {"a script call of a constructor", "this\ncall 0 constructor", "runs \"constructor\" itself", 32, 64},
        {"a script call of a destructor", "this\ncall 0 destructor", "runs \"destructor\" itself", 32, 64},
        {"a local typed address", "str address\nstr a\nop 29", "local \"a\" of the type \"address\"", 32, 64},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.label);
        FactoryMachine vm(c.strings, 16, c.instances);
        ASSERT_TRUE(vm.LoadSource(GuardPack(c.code)));
        KdLSInstance* guard = vm.Global("guard");
        testing::internal::CaptureStderr();
        // Run gives true even though the script is stopped: it tells that the method could be
        // started, so the fault has to be read from the log.
        ASSERT_TRUE(vm.Run(guard, "Go"));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("script stopped"), std::string::npos) << log;
        EXPECT_NE(log.find("Guard::Go"), std::string::npos) << log;
        // Nothing of the stopped script is left behind, and the machine goes on.
        EXPECT_TRUE(vm.GetCallStack().IsEmpty());
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
        EXPECT_EQ(vm.GetVariables().GetLocals().GetTop(), -1);
        // Level -1 means that no scope is open. The script never reached its own "close", so the
        // stop has to unwind the scopes.
        EXPECT_EQ(vm.GetVariables().GetLocals().GetScopeLevel(), -1);
        // The three globals remain. A higher count would mean that an unwound cell or local kept
        // its reference.
        EXPECT_EQ(vm.GetInstancePool().CountLive(), 3);
        ASSERT_TRUE(vm.Run(guard, "Ok"));
        EXPECT_EQ(Drain(vm), "int 1");
    }
}

TEST(KdLSInterpreterTest, TemporaryObjectsLiveUntilTheirOperationIsDone)
{
    FactoryMachine vm;
    // In "Go" the Counter from Make is held by the value stack alone and becomes the target of
    // Bump. If the call dropped that reference on taking the target, Bump would store and read
    // "value" in a freed instance. Its result is 5 + 1 = 6.
    ASSERT_TRUE(vm.LoadSource(R"(
extern class Factory
  method Make
end
class Counter
  property int value
  method Bump @bump
end
class Main
  method Go @go
end
global Factory factory autonew
global Main main autonew
code
bump:
  open
  int 5
  store value
  this
  load value
  int 1
  add
  close
  return
go:
  open
  this
  load factory
  call 0 Make
  call 0 Bump
  this
  load factory
  call 0 Make
  load value
  close
  return
)"));
    const int32_t liveBefore = vm.GetInstancePool().CountLive();
    ASSERT_TRUE(vm.Run(vm.Global("main"), "Go"));
    // The temporary target ran its own code before it went; the load read a
    // fresh object's invalid word.
    EXPECT_EQ(Drain(vm), "int -999999999, int 6");
    // Both Counters are gone: one after Bump returned, the other after its property was loaded.
    EXPECT_EQ(vm.GetInstancePool().CountLive(), liveBefore);
}

} // namespace

// A jump's offset comes from the value stack: one that would carry the code
// index past the int range, or outside the code table, stops the script at
// the jump, translated or not.
TEST(KdLSInterpreterJumpTest, AJumpOutsideTheCodeTableStopsTheScript)
{
    // From index i the target is i + 1 + 2147483647, which is past the int range for every i from
    // 0 up, and a wrapped sum would turn negative. An offset of 1000 overflows nothing and is
    // caught by the table's size alone. In the conditional case the false condition makes the jump
    // happen, so its offset counts. The computed case gets its offset from an add, not from a
    // constant right before the jump.
    const EvalCase cases[] = {
        {"past the highest int", "int 2147483647\nop 31", ""},
        {"below the lowest int", "int -2147483648\nop 31", ""},
        {"conditional past the highest int", "bool false\nint 2147483647\nop 32", ""},
        {"an offset computed at run", "int 2147483647\nint 0\nadd\nop 31", ""},
        {"just past the end", "int 1000\nop 31", ""},
    };
    for (const bool translated : {true, false}) {
        for (const EvalCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (translated ? " translated" : " general"));
            RunningMachine vm;
            // Chosen before the load, so the whole case uses one way of running. Both ways must
            // stop with the same log line.
            vm.GetInterpreter().SetTranslationEnabled(translated);
            ASSERT_TRUE(vm.LoadSource(CalcPack(c.snippet)));
            testing::internal::CaptureStderr();
            vm.Run(vm.Global("calc"), "Eval");
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("script stopped: a jump leads outside the code table"), std::string::npos)
                << log;
            EXPECT_TRUE(vm.GetCallStack().IsEmpty());
            EXPECT_EQ(vm.GetVariables().GetLocals().GetTop(), -1);
        }
    }
}
