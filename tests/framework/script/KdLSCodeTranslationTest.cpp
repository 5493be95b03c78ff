/*
 * Runs script packs twice, once through the translated code and once through the interpreter's
 * general path, and requires both runs to leave the same traces. RunPack gives each run a fresh
 * machine and captures its log, and Observe turns the state left behind into one text. The general
 * path is the reference, and some tests also look for worked numbers in its text, so that two
 * equally empty runs do not pass there. Other tests build a KdLSCodeTranslation from a loaded
 * image, with Build before LayOut, and look at its value methods, the places it gives locals and
 * its constant divisors.
 */
#include "framework/script/KdLSCodeTranslation.h"

#include "framework/script/KdLSContainerDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::RunningMachine;

// What a run leaves that a script or its host can see: the log, the values
// on the stack, the stops, the locals, every live instance with its
// properties and its reference count.
std::string Observe(RunningMachine& vm, const std::string& log)
{
    // The stack is emptied first, so it prints from its top down, and the reference counts further
    // on are read when no value is left on it. Observe therefore uses the machine up: calling it
    // twice would give two different texts.
    std::string seen = "log:\n" + log + "stack:";
    while (!vm.GetValueStack().IsEmpty())
        seen += " [" + qorvtest::PopAsText(vm) + "]";
    // The top of a stack is an index, so an empty one shows as -1. After a script that stops
    // halfway, frames and locals may remain, and both paths have to leave the same ones.
    KdLSLocalVarStack& locals = vm.GetVariables().GetLocals();
    seen += "\nstops: " + std::to_string(vm.GetInterpreter().GetStopCount()) +
            "\nframes: " + std::to_string(vm.GetCallStack().GetTop()) +
            "\nlocals: " + std::to_string(locals.GetTop()) + " at level " +
            std::to_string(locals.GetScopeLevel()) +
            "\nhiding: " + std::to_string(locals.GetShadowingCount()) + "\nnamed:";
    // How many live locals bear each name: a local dropped without its count
    // would make later searches look for it.
    for (int32_t id = 0; id < locals.GetNameCount(); ++id) {
        // Only names with a live local are listed. A count that was raised and never lowered would
        // show up here even though the local itself is gone.
        if (locals.CountNamed(id) != 0)
            seen += " " + std::to_string(id) + "=" + std::to_string(locals.CountNamed(id));
    }
    seen += "\nreferences:";
    // Walks the whole pool, not only the globals, so an instance that one path leaks or frees too
    // early changes the text. Empty places give null and are passed over.
    for (int32_t handle = 0; handle < vm.GetInstancePool().GetCapacity(); ++handle) {
        if (KdLSInstance* instance = vm.GetInstance(handle))
            seen += " " + std::to_string(handle) + "=" + std::to_string(instance->GetReferenceCount());
    }
    // Dump fills the text that GetDumpText returns, so it has to come first.
    vm.GetInstancePool().Dump();
    return seen + "\n" + vm.GetInstancePool().GetDumpText().GetText();
}

// Loads the pack in a fresh machine, runs it through the translated code or
// the general path, and tells what it saw.
std::string RunPack(const std::string& source, bool translated,
                    const std::function<void(RunningMachine&)>& run)
{
    // The sizes are small on purpose: the snippets about full stacks, pools and locals count on
    // reaching these limits. With larger ones they could run through without the stop they are
    // there to compare.
    RunningMachine vm(24, 16, 48);
    // The path is chosen before the pack is loaded and before any code has run, so one machine
    // never mixes the two.
    vm.GetInterpreter().SetTranslationEnabled(translated);
    // Two packs that both fail to load would give equal texts, so a caller has to rule out this
    // answer itself, as the snippet tests do.
    if (!vm.LoadSource(source))
        return "not loaded";
    // Capturing begins after the load, so only messages of the run are compared.
    testing::internal::CaptureStderr();
    run(vm);
    const std::string log = testing::internal::GetCapturedStderr();
    return Observe(vm, log);
}

// A class whose method "Go" runs the snippet, with a few names to work on.
std::string SnippetPack(const std::string& snippet)
{
    // The snippet lands between the open and close of Go, so it can leave values on the stack and
    // locals to be dropped. Its labels share the code with fib, fibRecurse, hold, mix3, five,
    // twice and go and must not repeat them. A call pushes its object, then the arguments; the
    // method stores them from the top, so the last one pushed is stored first. That is why mix3
    // declares c, then b, then a. Fib returns n itself below 2.
    return "class Main\n"
           "  property int count\n"
           "  property float ratio\n"
           "  property bool flag\n"
           "  property string name\n"
           "  property Main other\n"
           "  method Go @go\n"
           "  method Fib @fib\n"
           "  method Hold @hold\n"
           "  method Mix3 @mix3\n"
           "  method Five @five\n"
           "  method Twice @twice\n"
           "end\n"
           "global Main main autonew\n"
           "global Math math autonew\n"
           "global Convert convert autonew\n"
           "global int total\n"
           "code\n"
           "fib:\n"
           "  open\n"
           "  local int n\n"
           "  store n\n"
           "  this\n"
           "  load n\n"
           "  int 2\n"
           "  lt\n"
           "  jumpifnot @fibRecurse\n"
           "  this\n"
           "  load n\n"
           "  close\n"
           "  return\n"
           "fibRecurse:\n"
           "  this\n"
           "  this\n"
           "  load n\n"
           "  int 1\n"
           "  sub\n"
           "  call 1 Fib\n"
           "  this\n"
           "  this\n"
           "  load n\n"
           "  int 2\n"
           "  sub\n"
           "  call 1 Fib\n"
           "  add\n"
           "  close\n"
           "  return\n"
           // Hold(object): an object argument kept in a local until the return.
           "hold:\n"
           "  open\n"
           "  local Main m\n"
           "  store m\n"
           "  this\n"
           "  load m\n"
           "  load count\n"
           "  close\n"
           "  return\n"
           // Mix3(int, float, int): three arguments taken at once, a sum and a
           // product left on the stack.
           "mix3:\n"
           "  open\n"
           "  local int c\n"
           "  store c\n"
           "  local float b\n"
           "  store b\n"
           "  local int a\n"
           "  store a\n"
           "  this\n"
           "  load a\n"
           "  this\n"
           "  load c\n"
           "  add\n"
           "  this\n"
           "  load b\n"
           "  float 2\n"
           "  mul\n"
           "  add\n"
           "  close\n"
           "  return\n"
           // Five(): no argument, and an object local that its close releases.
           "five:\n"
           "  open\n"
           "  local Main m\n"
           "  this\n"
           "  store m\n"
           "  int 5\n"
           "  this\n"
           "  load count\n"
           "  add\n"
           "  close\n"
           "  return\n"
           // Twice(float): a float argument, kept in a property on the way
           // (not a value method).
           "twice:\n"
           "  open\n"
           "  local float v\n"
           "  store v\n"
           "  this\n"
           "  load v\n"
           "  store ratio\n"
           "  this\n"
           "  load ratio\n"
           "  this\n"
           "  load v\n"
           "  add\n"
           "  close\n"
           "  return\n"
           "go:\n"
           "  open\n" +
           snippet + "\n  close\n  return\n";
}

void RunGo(RunningMachine& vm)
{
    // Go takes no argument, and whatever the snippet leaves on the stack stays there for Observe.
    vm.Run(vm.Global("main"), "Go");
}

struct PackCase {
    // Shown by SCOPED_TRACE when the case fails, so it should say what the snippet exercises.
    const char* label;
    // Goes into the method Go of SnippetPack as it stands, and may use the properties, globals and
    // methods declared there.
    const char* snippet;
};

// The rows hold no expected values, since the general path supplies them, and a script that stops
// is as good a case as one that ends. The loops without an exit end only because a stack fills.
// The two rows about arguments and locals differ by one: i, sixty locals x and the three of Mix3
// make 64, which just fit, while sixty-one make 65. A change to the locals of Mix3 would move that
// edge and both rows would miss it.
const PackCase SnippetCases[] = {
    {"int locals added, subtracted and multiplied into values of each type", R"(
  local int i
  int 2147483647
  store i
  local int k
  int -3
  store k
  this
  load i
  this
  load k
  add
  this
  load i
  this
  load k
  mul
  this
  load k
  this
  load i
  sub
  int 5
  this
  load i
  add
  int 6
  this
  load k
  mul
  float 1.5
  this
  load k
  sub
  bool true
  this
  load i
  add
  this
  load i
  this
  load k
  div
  this
  load i
  int 7
  int 8
  this
  load k
  mul)"},
    {"three arguments taken at once, of other types, an object and a missing one among them", R"(
  this
  int 1
  float 2.5
  int 3
  call 3 Mix3
  this
  float 1.5
  int 2
  bool true
  call 3 Mix3
  this
  int 4
  str abc
  int 5
  call 3 Mix3
  this
  this
  load main
  int 6
  int 7
  call 3 Mix3
  this
  int 8
  int 9
  call 2 Mix3)"},
    {"locals at known places: a loop whose body opens a scope, hides a local and closes it", R"(
  local int n
  int 6
  store n
  local int i
  int 0
  store i
  local int sum
  int 0
  store sum
  local float half
  float 0.5
  store half
top:
  this
  load i
  this
  load n
  lt
  jumpifnot @done
  open
  local int i
  int 100
  store i
  local int twice
  this
  load i
  this
  load sum
  add
  store twice
  this
  load twice
  store sum
  close
  this
  load sum
  this
  load i
  mul
  store sum
  this
  load half
  float 0.25
  add
  store half
  this
  load i
  int 1
  add
  store i
  jump @top
done:
  this
  load sum
  this
  load i
  this
  load half
  this
  load n
  int 3
  sub
  this
  load n
  int 6
  eq
  this
  load i
  int 6
  ge
  jumpifnot @never
  int 1
never:
  this
  load i
  store count)"},
    {"locals at known places take values of other types, and objects", R"(
  local int i
  float 2.5
  store i
  local float f
  int 7
  store f
  local bool b
  int 3
  store b
  local int s
  str abc
  str def
  call 1 operator+=
  this
  load name
  store s
  this
  load i
  this
  load f
  this
  load b
  this
  load s
  this
  load i
  this
  load f
  add
  store i
  this
  load i
  int 1
  add
  store i
  this
  load i)"},
    {"paths joining with other locals, and a local declared by a computed name", R"(
  local int a
  int 4
  store a
  this
  load a
  int 3
  gt
  jumpifnot @other
  local int b
  int 1
  store b
  jump @joined
other:
  local float b
  float 2
  store b
joined:
  this
  load b
  this
  load a
  int 1
  add
  store a
  str int
  str dyn
  str amic
  call 1 operator+=
  op 29
  this
  load a
  int 2
  add
  store a
  this
  load a)"},
    {"float increments, and increments whose value is of the other type", R"(
  local float f
  float 0.25
  store f
  float 3
  store ratio
  int 5
  store count
loop:
  this
  load f
  float 0.5
  add
  store f
  this
  load ratio
  float 0.1
  sub
  store ratio
  this
  load count
  float 2.5
  add
  store count
  this
  load f
  int 1
  add
  store f
  this
  load f
  float 40
  lt
  jumpifnot @done
  jump @loop
done:
  this
  load f
  this
  load ratio
  this
  load count)"},
    {"int and float arithmetic in a loop", R"(
  local int i
  int 0
  store i
  local float f
  float 0.5
  store f
loop:
  this
  load i
  int 20
  lt
  jumpifnot @done
  this
  load count
  this
  load i
  mul
  int 3
  sub
  store count
  this
  load f
  float 1.5
  mul
  store f
  this
  load total
  int 2147483647
  add
  store total
  this
  load f
  this
  load ratio
  gt
  jumpifnot @skip
  this
  load f
  store ratio
skip:
  this
  load i
  int 1
  add
  store i
  jump @loop
done:
  this
  load count
  this
  load total
  int -1
  div
  this
  load f
  this
  load i
  int 7
  div
  this
  load i
  this
  load count
  ge
  this
  load flag
  bool false
  eq
  not
  bool true
  and
  bool false
  or)"},
    {"float locals added, subtracted and multiplied, into floats, ints and with a float or an int under them",
     R"(
  local float a
  float 1.5
  store a
  local float b
  float -0.25
  store b
  local int n
  int 3
  store n
  local float c
  float 0
  store c
  this
  load a
  this
  load b
  add
  store c
  this
  load a
  this
  load b
  sub
  store n
  this
  load c
  this
  load a
  mul
  store c
  this
  load a
  this
  load b
  mul
  this
  load a
  this
  load b
  sub
  this
  load c
  add
  float 2.5
  this
  load b
  mul
  int 7
  this
  load a
  add
  this
  load c
  this
  load n
  add
  this
  load n)"},
    {"comparisons of every kind of operand", R"(
  int -2147483648
  int -1
  div
  float 2.5
  float 2.5
  le
  bool true
  bool true
  ne
  bool true
  bool false
  lt
  this
  this
  eq
  this
  load main
  this
  load math
  ne
  this
  load ratio
  this
  load count
  lt
  jumpifnot @other
  int 1
other:
  this
  load flag
  this
  load flag
  eq
  jumpifnot @end
  int 2
end:
  int 3)"},
    {"recursion and calls of methods and natives", R"(
  this
  int 12
  call 1 Fib
  this
  load math
  int 4
  int 9
  call 2 MaxInt
  this
  load math
  int 10
  int 7
  call 2 Mod
  this
  load convert
  int 42
  call 1 IntToString)"},
    {"a local hides another of its frame", R"(
  local int s
  int 1
  store s
  local int s
  int 2
  store s
  this
  load s
  open
  local int s
  int 3
  store s
  this
  load s
  int 1
  add
  store s
  this
  load s
  close
  this
  load s)"},
    {"a local named by a string object", R"(
  str q
  store name
  str int
  this
  load name
  op 29
  int 77
  store q
  this
  load q
  this
  load q
  int 1
  add
  store q
  this
  load q
  this
  load name)"},
    {"strings built, compared and cut", R"(
  local string t
  str a
  store t
  local int i
  int 0
  store i
loop:
  this
  load i
  int 5
  lt
  jumpifnot @done
  this
  load t
  str xy
  call 1 operator+=
  this
  load i
  int 1
  add
  store i
  jump @loop
done:
  this
  load t
  str axyxyxyxyxy
  eq
  this
  load t
  int 3
  int 2
  call 2 SubString
  this
  load t
  call 0 GetLength
  this
  load t
  store name
  this
  load name)"},
    {"texts appended to strings of a local, a property, the stack alone and to no string", R"(
  local string t
  str a
  store t
  this
  load t
  str bc
  call 1 operator+=
  str n
  store name
  this
  load name
  str !
  call 1 operator+=
  this
  load t
  this
  load t
  call 1 operator+=
  str x
  str y
  call 1 operator+=
  this
  load name
  this
  load t
  call 1 operator+=
  this
  load main
  str z
  call 1 operator+=)"},
    {"a text appended while the string pool is full (the script stops)", R"(
  local string t
  str a
  store t
  str 1
  str 2
  str 3
  str 4
  str 5
  str 6
  str 7
  str 8
  str 9
  str 10
  str 11
  str 12
  str 13
  str 14
  str 15
  str 16
  str 17
  str 18
  str 19
  str 20
  str 21
  str 22
  str 23
  this
  load t
  str b
  call 1 operator+=
  this
  load t)"},
    {"properties through the running instance and through a property holding no object", R"(
  int 5
  this
  load main
  storeto count
  this
  load main
  load count
  this
  load other
  load count)"},
    {"a global read and written in a loop until a local of its name hides it", R"(
  local int k
  int 0
  store k
top:
  this
  load k
  int 4
  lt
  jumpifnot @done
  this
  load total
  this
  load k
  add
  store total
  this
  load count
  this
  load total
  add
  store count
  this
  load k
  int 1
  eq
  jumpifnot @skip
  local int total
  int 100
  store total
skip:
  this
  load k
  int 1
  add
  store k
  jump @top
done:
  this
  load total
  this
  load count)"},
    {"objects stored, loaded and released", R"(
  this
  load main
  store other
  this
  load other
  load count
  int 5
  this
  load other
  storeto count
  local Main m
  this
  load other
  store m
  this
  load m
  load count
  null
  store other
  null
  store m)"},
    {"a store to nothing leaves its value", R"(
  int 4
  store nowhere
  this
  load nowhere
  int 5)"},
    {"calls on the instance with a loaded argument", R"(
  int 3
  store count
  this
  this
  load count
  call 1 Fib
  this
  this
  load count
  int 2
  add
  call 1 Fib)"},
    {"an object argument shifted by a constant", R"(
  this
  this
  load main
  int 1
  sub
  call 1 Fib)"},
    {"increments and sums of properties, globals and floats", R"(
  int 6
  store count
  int 10
  store total
  float 1.5
  store ratio
  this
  load count
  int 1
  add
  store count
  this
  load total
  int 5
  sub
  store total
  this
  load ratio
  this
  load ratio
  mul
  store ratio
  this
  load count
  this
  load total
  sub
  store count
  this
  load ratio
  this
  load count
  lt
  jumpifnot @skip
  int 1
skip:
  this
  load count
  this
  load name
  lt
  this
  load count
  this
  load count
  add
  store name
  this
  load main
  local Main m
  store m
  this
  load m
  load count
  this
  load count
  this
  load ratio
  this
  load total)"},
    {"an object argument held in a local", R"(
  int 5
  store count
  this
  this
  load main
  call 1 Hold)"},
    {"a close with no scope open", R"(
  close)"},
    {"a call of a missing method on the instance", R"(
  this
  this
  load count
  call 1 Missing)"},
    {"value stack overflow inside fused loads", R"(
top:
  this
  load count
  this
  load count
  jump @top)"},
    {"value stack overflow by a loop of increments", R"(
  local int i
  int 0
  store i
top:
  int 9
  this
  load i
  int 1
  add
  store i
  jump @top)"},
    {"call stack overflow", R"(
  this
  call 0 Go)"},
    {"a local taking a value hides one of its name, then recursion declares its argument again", R"(
  int 1
  local int k
  store k
  int 2
  local int k
  store k
  this
  load k
  this
  this
  load k
  int 5
  add
  call 1 Fib)"},
    {"divisions by constants, of both signs, and of the lowest int", R"(
  int -7
  store count
  this
  load count
  int 2
  div
  this
  load count
  int -3
  div
  this
  load count
  int 1
  div
  this
  load count
  int -1
  div
  int -2147483648
  int 7
  div
  int -2147483648
  int -2
  div
  int 2147483647
  int 2147483647
  div
  int -2147483648
  int -2147483648
  div
  int -2147483648
  int -1
  div
  int 100
  int 2147483647
  div)"},
    {"locals multiplied and divided by constants, an int and a float", R"(
  local int v
  int -7
  store v
  local float f
  float 3.5
  store f
  this
  load v
  int 3
  mul
  this
  load v
  int -2
  div
  this
  load v
  int 1
  div
  this
  load v
  int -1
  div
  this
  load v
  int 7
  mul
  int 3
  div
  this
  load f
  int 2
  mul
  this
  load f
  int 2
  div
  int -2147483648
  store v
  this
  load v
  int -1
  div
  this
  load v
  int 3
  div)"},
    {"a local object divided by a constant", R"(
  local Main m
  this
  store m
  this
  load m
  int 2
  div)"},
    {"a local divided by zero", R"(
  local int v
  int 5
  store v
  this
  load v
  int 0
  div)"},
    {"a return from nested scopes holding value locals of every level, one hiding another", R"(
  local int a
  int 1
  store a
  open
  local float b
  float 2
  store b
  local bool c
  bool true
  store c
  open
  local int a
  int 3
  store a
  this
  load a
  this
  load b
  this
  this
  load a
  call 1 Fib)"},
    {"a return from nested scopes holding an object local among value locals", R"(
  local int a
  int 1
  store a
  open
  local Main m
  this
  store m
  open
  local int b
  int 3
  store b
  this
  load m
  load count
  this
  load b)"},
    {"a call whose arguments just fill the locals", R"(
  local int i
  int 0
  store i
fillTop:
  this
  load i
  int 60
  lt
  jumpifnot @fillDone
  local int x
  this
  load i
  store x
  this
  load i
  int 1
  add
  store i
  jump @fillTop
fillDone:
  this
  int 1
  float 2
  int 3
  call 3 Mix3)"},
    {"a call whose arguments overflow the locals", R"(
  local int i
  int 0
  store i
overflowTop:
  this
  load i
  int 61
  lt
  jumpifnot @overflowDone
  local int x
  this
  load i
  store x
  this
  load i
  int 1
  add
  store i
  jump @overflowTop
overflowDone:
  this
  int 1
  float 2
  int 3
  call 3 Mix3)"},
    {"a recursion on the instance runs out of frames", R"(
  this
  int 30
  call 1 Fib)"},
    {"a recursion on the instance runs out of locals", R"(
  local int i
  int 0
  store i
localsTop:
  this
  load i
  int 52
  lt
  jumpifnot @localsDone
  local int x
  this
  load i
  store x
  this
  load i
  int 1
  add
  store i
  jump @localsTop
localsDone:
  this
  int 12
  call 1 Fib)"},
    {"calls on the instance with float and int arguments from locals, as they stand and shifted, twice", R"(
  local float f
  float 2.5
  store f
  local int i
  int 0
  store i
floatTop:
  this
  load i
  int 2
  lt
  jumpifnot @floatDone
  this
  this
  load f
  call 1 Twice
  this
  this
  load f
  int 1
  sub
  call 1 Twice
  this
  this
  load i
  call 1 Twice
  this
  this
  load i
  int 3
  add
  call 1 Twice
  this
  load i
  int 1
  add
  store i
  jump @floatTop
floatDone:)"},
    {"calls on the instance with an object argument from a local, as it stands and shifted", R"(
  local Main m
  this
  store m
  this
  this
  load m
  call 1 Hold
  this
  this
  load m
  int 1
  add
  call 1 Fib)"},
    {"calls of a method taking no argument, on the instance, on another object and with no scope open", R"(
  int 2
  store count
  this
  call 0 Five
  this
  load main
  call 0 Five
  close
  this
  call 0 Five
  open
  this
  int 4
  call 1 Fib)"},
    {"integer division by zero", R"(
  this
  load count
  int 0
  div)"},
    {"a jump out of the code", R"(
  int 100000
  op 31)"},
    {"a call of a missing method", R"(
  this
  int 3
  call 1 Missing)"},
    {"a call on no object", R"(
  this
  load other
  call 0 Go)"},
    {"a load from no object", R"(
  this
  load other
  load count)"},
    {"a local typed address", R"(
  str address
  str a
  op 29)"},
    {"a native stops the script", R"(
  this
  load math
  int 0
  int 7
  call 2 Mod
  int 1)"},
};

TEST(KdLSCodeTranslationTest, TranslatedRunsMatchTheGeneralPath)
{
    // Each row is run in two machines of its own, so a row that stops its script or fills a pool
    // cannot disturb the next one.
    for (const PackCase& c : SnippetCases) {
        SCOPED_TRACE(c.label);
        const std::string source = SnippetPack(c.snippet);
        // The general path runs first and is kept as the text to match.
        const std::string general = RunPack(source, false, RunGo);
        const std::string translated = RunPack(source, true, RunGo);
        // Without this a snippet with a typing error would pass, as both runs would answer "not
        // loaded".
        EXPECT_NE(general, "not loaded");
        // The comparison takes in the log as well, so a translated run that stops has to stop with
        // the same message, not merely at the same place.
        EXPECT_EQ(translated, general);
    }
}

// One method's code serves two classes whose properties lie at different
// places, properties of other objects are read and written (a number of
// another type among them, and a name no class has), a listener finds what
// it lacks in its machine, and a native
// (setActive) runs a trigger's code while the script that called it waits.
const char* const SharedAndTriggeredPack = R"(
class Vec
  property int x
  property int y
  method Sum @sum
  method Set @set
end
class Pad
  property int pad
  property int x
  property int y
  method Sum @sum
  method Set @set
end
machine sceT
  property int hits
  trigger OnPoke @always @poke poked
  listener Ear
    property int heard
    trigger OnHear @ready @hear
    trigger OnInit @always @earInit
  end
end
class Main
  method Go @go
end
global Vec vec autonew
global Pad pad autonew
global sceT sceT autonew
global Main main autonew
code
sum:
  open
  this
  load x
  this
  load y
  add
  close
  return
set:
  open
  local int nx
  store nx
  local int ny
  store ny
  this
  load nx
  store x
  this
  load ny
  store y
  close
  return
always:
  open
  bool true
  close
  return
poke:
  open
  this
  load hits
  int 1
  add
  store hits
  close
  return
ready:
  open
  this
  load hits
  int 0
  ge
  close
  return
earInit:
  open
  this
  load hits
  int 100
  add
  store hits
  close
  return
hear:
  open
  this
  load hits
  int 10
  add
  store hits
  this
  load heard
  int 1
  add
  store heard
  close
  return
go:
  open
  int 0
  this
  load sceT
  storeto hits
  this
  load sceT
  load Ear
  bool true
  call 1 setActive
  this
  load vec
  int 4
  int 3
  call 2 Set
  this
  load pad
  int 40
  int 30
  call 2 Set
  this
  load vec
  call 0 Sum
  this
  load pad
  call 0 Sum
  this
  load vec
  call 0 Sum
  this
  load vec
  load x
  this
  load pad
  load y
  add
  this
  load pad
  storeto pad
  float 2.5
  this
  load vec
  storeto y
  this
  load pad
  load pad
  this
  load vec
  load y
  this
  load sceT
  load hits
  this
  load vec
  load nothing
  close
  return
)";

TEST(KdLSCodeTranslationTest, SharedCodeAndTriggersMatchTheGeneralPath)
{
    // Go has to run first: it sets hits to 0 and makes the listener Ear active, without which its
    // OnHear could not be expected to answer the calls below.
    auto run = [](RunningMachine& vm) {
        vm.Run(vm.Global("main"), "Go");
        KdLSInstance* machine = vm.Global("sceT");
        // Two rounds, so that each trigger runs once more after its code and the places of its
        // properties have been met before.
        for (int round = 0; round < 2; ++round) {
            // CallTrigger tells whether there is a trigger to run; only then is the pending one
            // run. Both paths must agree on that answer too, because a skipped trigger changes
            // hits.
            if (vm.CallTrigger(machine, "OnPoke", true, true))
                vm.RunPendingTrigger();
            if (vm.CallTrigger(machine, "OnHear", true, true))
                vm.RunPendingTrigger();
        }
    };
    const std::string general = RunPack(SharedAndTriggeredPack, false, run);
    const std::string translated = RunPack(SharedAndTriggeredPack, true, run);
    // Read from the right, as the stack prints from its top. Set stores its last argument in x, so
    // vec holds 3 and 4 and pad 30 and 40, which gives the sums 7, 70 and 7. Then 3 + 40 = 43 goes
    // through the property pad. Storing the float 2.5 in the int y keeps its bits, 0x40200000,
    // which read as 1075838976. The 100 is hits after the listener's OnInit, and the load of a
    // name no class has adds nothing above it.
    EXPECT_NE(general.find("stack: [int 100] [int 1075838976] [int 43] [int 7] [int 70] [int 7]"),
              std::string::npos)
        << general;
    // The 100 of the listener's OnInit, two rounds of OnPoke at 1 each and two of OnHear at 10
    // each: 100 + 2 + 20 = 122. A trigger run twice or left out in any round misses this number.
    EXPECT_NE(general.find("hits : 122"), std::string::npos) << general;
    EXPECT_EQ(translated, general);
}

// Calls of value methods (a short straight run of value arithmetic on value
// arguments, worked out without a frame) and of methods of the same name
// that need their frame, from one call site meeting objects of three
// classes; arguments of other types, an object among them; argument counts
// that do not match; divisions by zero; calls on no object, on a destroyed
// one and on one that only the call holds; a call stack and a value stack
// running full around such calls.
const char* const ValueMethodsPack = R"(
class Vec
  method Sum3 @valueSum3
  method Quot @quot
  method Half @half
  method Bad @bad
  method Scale @scale
end
class Pad
  property int x
  method Sum3 @padSum3
end
class Tri
  method Sum3 @triSum3
end
class Main
  property Vec gone
  property Vec none
  method Sum3 @valueSum3
  method Go @go
  method Pick @pick
  method Short @short
  method Long @long
  method ZeroQuot @zeroQuot
  method ZeroConst @zeroConst
  method Null @null
  method Deleted @deleted
  method Temporary @temporary
  method Deep @deep
  method Full @full
end
global Main main autonew
global Vec vec autonew
global Pad pad autonew
global Tri tri autonew
global Vec spare autonew
global Vec temp autonew
global int total
code
valueSum3:
  open
  local int c
  store c
  local int b
  store b
  local int a
  store a
  this
  load a
  this
  load b
  add
  this
  load c
  add
  close
  return
padSum3:
  open
  local int c
  store c
  local int b
  store b
  local int a
  store a
  local int d
  this
  load a
  store d
  this
  load d
  this
  load b
  add
  this
  load c
  add
  close
  return
triSum3:
  open
  local int c
  store c
  local int b
  store b
  local int a
  store a
  this
  load a
  this
  load b
  mul
  this
  load c
  sub
  int 1000
  add
  close
  return
quot:
  open
  local int b
  store b
  local int a
  store a
  this
  load a
  this
  load b
  div
  close
  return
half:
  open
  local int a
  store a
  this
  load a
  int -2
  div
  close
  return
bad:
  open
  local int a
  store a
  this
  load a
  int 0
  div
  close
  return
scale:
  open
  local float g
  store g
  local float f
  store f
  this
  load f
  this
  load g
  mul
  float 0.5
  add
  this
  load f
  int 2
  close
  return
pick:
  open
  local int k
  store k
  this
  load k
  int 0
  eq
  jumpifnot @pickPad
  this
  load vec
  close
  return
pickPad:
  this
  load k
  int 1
  eq
  jumpifnot @pickTri
  this
  load pad
  close
  return
pickTri:
  this
  load tri
  close
  return
go:
  open
  this
  load spare
  store gone
  local int i
  int 0
  store i
goTop:
  this
  load i
  int 9
  lt
  jumpifnot @goDone
  this
  this
  load i
  this
  load i
  int 3
  div
  int 3
  mul
  sub
  call 1 Pick
  this
  load i
  int 2
  int 3
  call 3 Sum3
  store total
  this
  load total
  this
  load i
  int 1
  add
  store i
  jump @goTop
goDone:
  this
  load vec
  float 1.5
  int 2
  bool true
  call 3 Sum3
  this
  load vec
  str abc
  int 2
  int 3
  call 3 Sum3
  this
  load vec
  this
  load main
  int 2
  int 3
  call 3 Sum3
  this
  load vec
  int 2147483647
  int 1
  int -5
  call 3 Sum3
  this
  load vec
  int 7
  int 2
  call 2 Quot
  this
  load vec
  int -2147483648
  int -1
  call 2 Quot
  this
  load vec
  int -7
  call 1 Half
  this
  load vec
  float 1.5
  float -3
  call 2 Scale
  this
  load vec
  int 3
  float 2
  call 2 Scale
  this
  int 4
  int 5
  int 6
  call 3 Sum3
  close
  return
short:
  open
  this
  load vec
  int 1
  int 2
  call 2 Sum3
  close
  return
long:
  open
  this
  load vec
  int 1
  int 2
  int 3
  int 4
  call 4 Sum3
  close
  return
zeroQuot:
  open
  this
  load vec
  int 7
  int 0
  call 2 Quot
  close
  return
zeroConst:
  open
  this
  load vec
  int 7
  call 1 Bad
  close
  return
null:
  open
  this
  load none
  int 1
  int 2
  int 3
  call 3 Sum3
  close
  return
deleted:
  open
  this
  load gone
  int 1
  int 2
  int 3
  call 3 Sum3
  close
  return
temporary:
  open
  this
  load temp
  null
  store temp
  int 1
  int 2
  int 3
  call 3 Sum3
  close
  return
deep:
  open
  local int n
  store n
  this
  this
  load n
  int 1
  int 2
  call 3 Sum3
  store total
  this
  this
  load n
  int 1
  add
  call 1 Deep
  close
  return
full:
  open
fullTop:
  this
  load vec
  int 1
  int 2
  int 3
  call 3 Sum3
  jump @fullTop
)";

TEST(KdLSCodeTranslationTest, ValueMethodCallsMatchTheGeneralPath)
{
    // The order of the calls matters, since they share one machine and one value stack, and the
    // values of Go have to stay at the bottom for the searches further down.
    auto run = [](RunningMachine& vm) {
        KdLSInstance* main = vm.Global("main");
        // Go comes first because it also stores spare in the property gone, which Deleted reads
        // later. The others in this list stand alone: wrong argument counts, divisions by zero and
        // a call on no object.
        for (const char* method : {"Go", "Short", "Long", "ZeroQuot", "ZeroConst", "Null"})
            vm.Run(main, method);
        // Destroyed while the global spare and the property gone still name it, so Deleted calls
        // through a reference whose instance is no longer there.
        vm.GetInstancePool().DestroyInstance(vm.Global("spare"));
        // Temporary loads temp and then stores null in that global, so the reference on the stack
        // is the only one left while Sum3 is called.
        for (const char* method : {"Deleted", "Temporary"})
            vm.Run(main, method);
        // The argument 0 for Deep with the count 1 above it. They are pushed by hand because
        // vm.Run is given only the instance and the method name.
        vm.GetValueStack().PushInt(0);
        vm.GetValueStack().PushInt(1);
        main->CallMethod("Deep", &vm);
        // CallMethod only sets up the frame; the code runs here. Deep calls itself without an end,
        // so the run is over when a limit is reached.
        vm.GetInterpreter().Run();
        // Last, because its loop calls Sum3 until the value stack is full and leaves no room for
        // another call's values.
        vm.Run(main, "Full");
    };
    // One run gives the worked numbers below and the reference for the translated run.
    const std::string general = RunPack(ValueMethodsPack, false, run);
    const std::string translated = RunPack(ValueMethodsPack, true, run);
    // Each class's Sum3 from the one site, bottom up (the stack prints from
    // its top): i + 2 + 3, i + 2 + 3 through a frame, i * 2 - 3 + 1000; then
    // sums of other types, wrapping, quotients and floats.
    EXPECT_NE(
        general.find("[int 1013] [int 12] [int 11] [int 1007] [int 9] [int 8] [int 1001] [int 6] [int 5]"),
        std::string::npos)
        << general;
    // Again read from the right: 2147483647 + 1 - 5 wraps on the way and ends at 2147483643, 7 / 2
    // is 3, the lowest int by -1 stays the lowest int, and -7 / -2 is 3. The two floats come from
    // Scale with 1.5 and -3: 1.5 * -3 + 0.5 = -4, then the first factor itself.
    EXPECT_NE(
        general.find(
            "[float 1.5] [float -4] [int 3] [int -2147483648] [int 3] [int 2147483643] [int 5] [int 11]"),
        std::string::npos)
        << general;
    // The searches above only show that the general path did the work; this is the check of the
    // translation, and it covers the rest of the stack, the stops and the log.
    EXPECT_EQ(translated, general);
}

// Calls of value methods from the host, each run on its own: their values
// on the stack, and the rest as the general path leaves it, where the
// arguments are values, too few or too many, of another type or an object,
// where the method divides by zero, where the call's frame holds the
// instance's last reference or the instance is gone before the run, where
// another frame lies under the call's, and where a fault is pending.
TEST(KdLSCodeTranslationTest, HostCallsOfValueMethodsMatchTheGeneralPath)
{
    using qorvtest::Arg;
    // One row of the host calls below. Unlike the snippets, these start with no script running, so
    // the call's frame is the only one when the interpreter is started.
    struct HostCall {
        const char* instance; // a global, or "new" for a Vec made for the call
        const char* method;
        // In call order as CallWith takes it, which puts the first argument on top of the stack.
        // The script methods store from the top, so the first argument here lands in the local
        // they declare first.
        std::vector<Arg> args;
        int32_t under; // cells pushed under the arguments (ints 100, 101...)
    };
    // For tri the arguments 6, 7 and 8 become c, b and a, so the sum is 8 * 7 - 6 + 1000 = 1050.
    // The same numbers give 21 on pad, whose Sum3 needs a frame. The rows share one machine and
    // run in this order, and the searches below name neighbouring results, so a new row in the
    // middle breaks them.
    const std::vector<HostCall> calls = {
        {"vec", "Sum3", {Arg::I(1), Arg::I(2), Arg::I(3)}, 0},
        {"vec", "Sum3", {Arg::I(2147483647), Arg::I(1), Arg::I(5)}, 2},
        {"main", "Sum3", {Arg::I(-4), Arg::I(9), Arg::I(1)}, 1},
        {"tri", "Sum3", {Arg::I(6), Arg::I(7), Arg::I(8)}, 0},
        {"pad", "Sum3", {Arg::I(6), Arg::I(7), Arg::I(8)}, 0},
        {"vec", "Sum3", {Arg::F(1.5f), Arg::I(2), Arg::B(true)}, 0},
        {"vec", "Sum3", {Arg::T("ab"), Arg::I(2), Arg::I(3)}, 0},
        {"vec", "Sum3", {Arg::I(1), Arg::I(2)}, 0},
        {"vec", "Sum3", {Arg::I(1), Arg::I(2)}, 3},
        {"vec", "Sum3", {Arg::I(1), Arg::I(2), Arg::I(3), Arg::I(4)}, 0},
        {"vec", "Quot", {Arg::I(-7), Arg::I(2)}, 0},
        {"vec", "Quot", {Arg::I(7), Arg::I(0)}, 1},
        {"vec", "Half", {Arg::I(-2147483647)}, 0},
        {"vec", "Bad", {Arg::I(3)}, 0},
        {"vec", "Scale", {Arg::F(1.5f), Arg::F(-3.0f)}, 0},
        {"new", "Sum3", {Arg::I(1), Arg::I(1), Arg::I(1)}, 0},
        {"new", "Scale", {Arg::F(2.0f), Arg::F(2.0f)}, 0},
    };
    // Each call's cells, popped after its run, in a transcript.
    std::string transcript;
    auto popAll = [&](RunningMachine& vm) {
        // The stop count is a running total, not the stops of this call: a line that starts with
        // the same number as the one before means that this call did not stop.
        transcript += "\n" + std::to_string(vm.GetInterpreter().GetStopCount()) + ":";
        // Emptying the stack here lets each call start from the bottom, so cells left by one row
        // cannot stand in for missing arguments of the next.
        while (!vm.GetValueStack().IsEmpty())
            transcript += " [" + qorvtest::PopAsText(vm) + "]";
    };
    // Both lambdas work on the shared transcript by reference, so it holds the calls of whichever
    // run came last.
    auto run = [&](RunningMachine& vm) {
        KdLSValueStack& stack = vm.GetValueStack();
        for (const HostCall& call : calls) {
            // Cells below the arguments show how far down a call reaches: a method that is given
            // too few arguments takes these instead.
            for (int32_t i = 0; i < call.under; ++i)
                stack.PushInt(100 + i);
            // An instance made here has no reference of its own, so the call's frame holds the
            // only one and the instance goes when the frame does.
            KdLSInstance* instance = std::string(call.instance) == "new"
                                         ? vm.GetInstance(vm.CreateInstance("Vec"))
                                         : vm.Global(call.instance);
            // The run starts only if the call found its method and got a frame. The cells are
            // written down either way, so a refused call still leaves a line to compare.
            if (qorvtest::CallWith(vm, instance, call.method, call.args))
                vm.GetInterpreter().Run();
            popAll(vm);
        }
        // An object among the arguments.
        stack.PushInt(3);
        // The object is the middle of three arguments, between 3 and 1, and the count 3 follows on
        // top.
        stack.PushObject(vm.Global("pad"));
        stack.PushInt(1);
        stack.PushInt(3);
        if (vm.Global("vec")->CallMethod("Sum3", &vm))
            vm.GetInterpreter().Run();
        popAll(vm);
        // Two frames: a value method called above a method that calls one.
        stack.PushInt(0);
        // The frame of Temporary is pushed first and lies under the one of Half, so one run works
        // out Half and then goes on with Temporary. Half gives 9 / -2 = -4 at the bottom and
        // Temporary puts 1 + 2 + 3 = 6 on top.
        if (vm.Global("main")->CallMethod("Temporary", &vm) &&
            qorvtest::CallWith(vm, vm.Global("vec"), "Half", {Arg::I(9)}))
            vm.GetInterpreter().Run();
        popAll(vm);
        // A fault left by a peek past the bottom before the call.
        stack.PeekCell(5);
        // With the first argument on top, Quot divides 9 by 4, which gives the 2 found below.
        if (qorvtest::CallWith(vm, vm.Global("vec"), "Quot", {Arg::I(4), Arg::I(9)}))
            vm.GetInterpreter().Run();
        popAll(vm);
        // The instance destroyed between the call and the run.
        if (qorvtest::CallWith(vm, vm.Global("spare"), "Sum3", {Arg::I(1), Arg::I(2), Arg::I(3)})) {
            // The frame is already on the call stack, so the interpreter finds its instance gone
            // only when it starts. It counts one more stop and leaves no value.
            vm.GetInstancePool().DestroyInstance(vm.Global("spare"));
            vm.GetInterpreter().Run();
        }
        popAll(vm);
    };
    // The transcript is read when the two texts are joined, which is after RunPack has returned
    // and so after the run has filled it.
    const std::string general = RunPack(ValueMethodsPack, false, run) + transcript;
    // Emptied so that the second run does not carry the lines of the first and fail on its length
    // alone.
    transcript.clear();
    const std::string translated = RunPack(ValueMethodsPack, true, run) + transcript;
    // Sums, wrapping, another class's sum, a sum through a frame; too few
    // arguments (a stop), too many; a division by zero (a stop); floats; made
    // objects; the two frames; the fault; the destroyed instance (a stop).
    EXPECT_NE(general.find("\n0: [int 6]\n0: [int -2147483643] [int 101] [int 100]\n0: [int 6] [int 100]\n0: "
                           "[int 1050]\n0: [int 21]\n"),
              std::string::npos)
        << general;
    // Two arguments on an empty stack lack the third, which is the first stop. With 100, 101 and
    // 102 below them the method takes 102 as well: 1 + 2 + 102 = 105, and 101 and 100 stay. With
    // four arguments the three on top add up to 6 and the 4 is left.
    EXPECT_NE(general.find("\n1:\n1: [int 105] [int 101] [int 100]\n1: [int 6] [int 4]\n"), std::string::npos)
        << general;
    // The second stop is Bad with its constant 0. Scale with 1.5 and -3 has the -3 in f, so it
    // leaves -4, then -3, then 2. The instances made for the call give 1 + 1 + 1 = 3 and, from
    // Scale, 2 * 2 + 0.5 = 4.5. The final 3 is the stop for the destroyed instance.
    EXPECT_NE(general.find("\n2:\n2: [int 2] [float -3] [float -4]\n2: [int 3]\n2: [int 2] [float 2] [float "
                           "4.5]\n2: [int 6]\n2: [int 6] [int -4]\n2: [int 2]\n3:"),
              std::string::npos)
        << general;
    // Covers the calls whose numbers are not spelled out above as well, and the counts and
    // instances that Observe adds after the last one.
    EXPECT_EQ(translated, general);
}

// Which methods count as value methods: a short straight run on value
// arguments ending in a return that drops them alone.
TEST(KdLSCodeTranslationTest, ValueMethodsAreTheStraightRunsOnValueArguments)
{
    RunningMachine vm;
    ASSERT_TRUE(vm.LoadSource(ValueMethodsPack));
    // The code indexes where methods start, gathered from the classes of the pack, since the image
    // alone is not asked for them. Vec and Main share one Sum3, so the same index is entered
    // twice.
    std::vector<int32_t> entries;
    for (const char* name : {"Vec", "Pad", "Tri", "Main"}) {
        int32_t count = 0;
        // GetMembers returns the methods of one class and sets count, which is why count is
        // declared anew for each class.
        KdLSMemberDef* const* methods =
            vm.GetDefinitions().Find(name)->GetMembers(KdLSMemberKind_Method, count);
        for (int32_t i = 0; i < count; ++i)
            entries.push_back(static_cast<const KdLSMethodDef*>(methods[i])->GetCodeIndex());
    }
    KdLSCodeTranslation translation;
    // Build makes the translated entries and LayOut then works on them from the given starts, so
    // the order cannot be turned round.
    translation.Build(vm.GetImage());
    translation.LayOut(vm.GetImage(), entries);
    const auto value = [&](const char* className, const char* method) {
        // A method is judged by the entry at its first instruction, where the mark is looked up by
        // code index.
        const int32_t index = vm.GetDefinitions().Find(className)->FindMethod(method)->GetCodeIndex();
        return translation.GetCode()[index].m_valueMethod;
    };
    // Vec's Sum3 only adds its three arguments. It takes three stores and a short sum, with no
    // local beyond the arguments.
    EXPECT_TRUE(value("Vec", "Sum3"));
    EXPECT_TRUE(value("Tri", "Sum3"));
    EXPECT_TRUE(value("Vec", "Quot"));
    EXPECT_TRUE(value("Vec", "Half"));
    // A division by the constant 0 does not keep a method out. Being a value method says how it is
    // run, not that it succeeds, so the stop has to be raised on that way as well.
    EXPECT_TRUE(value("Vec", "Bad"));
    EXPECT_TRUE(value("Vec", "Scale"));
    // A local of its own, a call, a branch.
    EXPECT_FALSE(value("Pad", "Sum3"));
    // Deep would also fail for its stores to a global, and Pick for the objects it returns; one
    // such step is enough to need the frame.
    EXPECT_FALSE(value("Main", "Deep"));
    EXPECT_FALSE(value("Main", "Pick"));
}

// Pieces of code that programs are made of at random: every fused run of
// the translation, the operations it leaves to the general path, locals,
// scopes, calls and jumps. Jumps only go forward, so every program ends.
std::string RandomProgram(std::mt19937& random)
{
    // Names of different kinds: properties, globals, the two locals that the program declares, and
    // one that exists nowhere, so loads and stores meet hits of each kind and misses.
    static const char* const Names[] = {"count", "ratio", "flag", "name", "other",  "main",
                                        "math",  "total", "i",    "j",    "nowhere"};
    // Some pieces are single instructions that may find the wrong operands or none, others are
    // whole runs in the shape the translation fuses. Mixing them puts odd values and jump targets
    // next to fused runs. A run written over several lines counts as one piece, so no label falls
    // inside it.
    static const char* const Pieces[] = {"int 0",
                                         "int 1",
                                         "int 2",
                                         "int -1",
                                         "int 7",
                                         "int 2147483647",
                                         "int -2147483648",
                                         "float 0.5",
                                         "float -2",
                                         "bool true",
                                         "bool false",
                                         "str abc",
                                         "null",
                                         "this",
                                         "add",
                                         "sub",
                                         "mul",
                                         "div",
                                         "eq",
                                         "ne",
                                         "gt",
                                         "lt",
                                         "ge",
                                         "le",
                                         "and",
                                         "or",
                                         "not",
                                         "open",
                                         "close",
                                         "local int i",
                                         "local float j",
                                         "local string i",
                                         "local Main j",
                                         "this\n  int 3\n  call 1 Fib",
                                         "this\n  this\n  load i\n  call 1 Fib",
                                         "this\n  this\n  load count\n  int 2\n  sub\n  call 1 Fib",
                                         "this\n  this\n  load main\n  call 1 Hold",
                                         "this\n  load math\n  int 4\n  int 9\n  call 2 MaxInt",
                                         "this\n  load main\n  int 1\n  float 2\n"
                                         "  this\n  load i\n  call 3 Mix3",
                                         "this\n  this\n  load i\n  this\n  load j\n"
                                         "  this\n  load count\n  call 3 Mix3",
                                         "str ab\n  str cd\n  call 1 operator+=",
                                         "this\n  load i\n  int 1\n  add\n  store i",
                                         "this\n  load count\n  this\n  load i\n  add\n  store count",
                                         "this\n  load j\n  this\n  load ratio\n  mul\n  store ratio"};
    // Between 8 and 47 pieces, and below up to three labels.
    const int lines = 8 + int(random() % 40);
    const int labels = int(random() % 4);
    // The piece before which each label stands, from 1 to the number of pieces. The top value
    // means after the last piece.
    std::vector<int> labelAt;
    for (int label = 0; label < labels; ++label)
        labelAt.push_back(1 + int(random() % uint32_t(lines)));
    // Values to work on, so that most programs run a while before a fault.
    std::string code = "  local int i\n  int 3\n  store i\n  local float j\n  float 1.5\n  store j\n"
                       "  int 5\n  store count\n  float 2.5\n  store ratio\n";
    // Eight ints from 1 to 9 left on the stack as operands for the first operators. None is 0, so
    // a division does not stop the program merely because of this stock.
    for (int value = 0; value < 8; ++value)
        code += "  int " + std::to_string(int(random() % 9) + 1) + "\n";
    for (int line = 0; line < lines; ++line) {
        // Labels come before the piece of their line, so a jump lands on that piece. Several
        // labels may share one line.
        for (int label = 0; label < labels; ++label) {
            if (labelAt[size_t(label)] == line)
                code += "L" + std::to_string(label) + ":\n";
        }
        std::string piece;
        // One case in six is a load, one a store and one a jump; the remaining three fall to the
        // default, so about half of the lines come from Pieces.
        switch (random() % 6) {
        case 0:
            piece = std::string("this\n  load ") + Names[random() % std::size(Names)];
            break;
        case 1:
            piece = std::string("store ") + Names[random() % std::size(Names)];
            break;
        case 2: {
            // A forward jump, plain or after a comparison of two loads.
            int label = labels > 0 ? int(random() % uint32_t(labels)) : -1;
            // A label at this line has already been written above the piece, so it counts as
            // behind just like an earlier one. Jumping to either would make a loop, and a harmless
            // push takes the jump's place.
            if (label < 0 || labelAt[size_t(label)] <= line) {
                piece = "int 1";
                break;
            }
            const std::string target = " @L" + std::to_string(label);
            // Without the comparison added below, jumpifnot tests whatever value happens to lie on
            // the stack, which may be an object, a float or nothing.
            piece = random() % 2 ? "jumpifnot" + target : "jump" + target;
            // This gives the shape of two loads, a comparison and a branch, as a loop condition
            // has it. After a plain jump the result of the comparison simply stays on the stack.
            if (random() % 2)
                piece = std::string("this\n  load ") + Names[random() % std::size(Names)] +
                        "\n  this\n  load " + Names[random() % std::size(Names)] + "\n  lt\n  " + piece;
            break;
        }
        default:
            // Pieces that open, close or declare are drawn like the rest, so scopes may be left
            // open or closed once too often, and locals may hide each other.
            piece = Pieces[random() % std::size(Pieces)];
            break;
        }
        code += "  " + piece + "\n";
    }
    // Labels placed after the last piece were not written in the loop. Jumps may name them, and
    // without this the pack would refer to a label it does not have. They lead to the close and
    // return of Go.
    for (int label = 0; label < labels; ++label) {
        if (labelAt[size_t(label)] >= lines)
            code += "L" + std::to_string(label) + ":\n";
    }
    return code;
}

TEST(KdLSCodeTranslationTest, RandomProgramsMatchTheGeneralPath)
{
    // The seed is fixed and one generator serves the whole loop, so the programs are the same on
    // every run, and changing how many numbers RandomProgram draws changes the programs after it.
    std::mt19937 random(20261214);
    for (int program = 0; program < 300; ++program) {
        const std::string snippet = RandomProgram(random);
        // The program has no name, so its text is shown on a failure and can be copied into
        // SnippetCases as a row of its own.
        SCOPED_TRACE(snippet);
        const std::string source = SnippetPack(snippet);
        const std::string general = RunPack(source, false, RunGo);
        // ASSERT ends the test at the first program that differs. The others would mostly repeat
        // the same difference with long texts.
        ASSERT_NE(general, "not loaded");
        ASSERT_EQ(RunPack(source, true, RunGo), general);
    }
}

// A division by a constant made ahead gives the quotient of the division,
// truncated toward zero, for every sign and the ends of the range.
TEST(KdLSCodeTranslationTest, ConstantDivisorsGiveTheQuotientOfTheDivision)
{
    // Small numbers of both signs, powers of two with their neighbours, large numbers and the ends
    // of the range. The four values that get no made divisor are checked at the end instead.
    const int32_t divisors[] = {2,          3,          -2,
                                -3,         7,          10,
                                641,        65536,      65537,
                                -65537,     1 << 30,    (1 << 30) + 1,
                                INT32_MAX,  -INT32_MAX, INT32_MAX - 1,
                                -(1 << 30), 1000000007, -1000000007};
    std::mt19937 random(67);
    for (int32_t divisor : divisors) {
        SCOPED_TRACE(divisor);
        const KdLSConstantDivisor made = KdLSConstantDivisor::Make(divisor);
        // Divide is only asked for once the divisor is known to be set.
        ASSERT_TRUE(made.IsSet());
        // Held in 64 bits because the products below leave the int range for large divisors: 3 *
        // 2147483647 would overflow an int.
        std::vector<int64_t> dividends = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
        // The quotient changes at the multiples of the divisor, so each is tried with its
        // neighbours. For 7 and k = 2 these are 13, 14 and 15, with the quotients 1, 2 and 2.
        for (int64_t k = -3; k <= 3; ++k) {
            for (int64_t step = -1; step <= 1; ++step)
                dividends.push_back(k * divisor + step);
        }
        // The multiple nearest to each end of the range, where a rounding error of a made divisor
        // would be largest. For 7 and the upper end that is 2147483646, tried with 2147483645 and
        // 2147483647.
        for (int64_t end : {int64_t(INT32_MAX), int64_t(INT32_MIN)}) {
            for (int64_t step = -1; step <= 1; ++step)
                dividends.push_back(end / divisor * divisor + step);
        }
        for (int i = 0; i < 2000; ++i)
            dividends.push_back(int32_t(random()));
        for (int64_t dividend : dividends) {
            // Drops the candidates that do not fit an int, before the casts below would wrap them
            // to some other number.
            if (dividend < INT32_MIN || dividend > INT32_MAX)
                continue;
            // The division of C++ truncates toward zero and serves as the reference. It cannot
            // overflow here, as neither 0 nor -1 is among the divisors.
            ASSERT_EQ(made.Divide(int32_t(dividend)), int32_t(dividend) / divisor) << dividend;
        }
    }
    // These divide the plain way.
    for (int32_t divisor : {0, 1, -1, INT32_MIN})
        EXPECT_FALSE(KdLSConstantDivisor::Make(divisor).IsSet()) << divisor;
}

// The places of a method's locals are known where every path from its
// start declared the same ones; a join of paths with other locals, or a
// local declared by a name the code computes, leaves the code unplaced.
TEST(KdLSCodeTranslationTest, FramesAreLaidOutFromTheirMethodsStart)
{
    // Builds the snippet's translation and counts the entries of Go that use known places, or
    // returns -1 if the pack does not load. The places used go to slots and those of the
    // declarations to declared, in code order; either may be null.
    const auto placed = [](const std::string& snippet, std::vector<int32_t>* slots,
                           std::vector<int32_t>* declared = nullptr) {
        RunningMachine vm;
        if (!vm.LoadSource(SnippetPack(snippet)))
            return -1;
        const int32_t go = vm.GetDefinitions().Find("Main")->FindMethod("Go")->GetCodeIndex();
        KdLSCodeTranslation translation;
        translation.Build(vm.GetImage());
        // Only the start of Go is given, so the other methods of the pack are not laid out and
        // cannot add to the count.
        translation.LayOut(vm.GetImage(), {go});
        // The entries a run from the start meets, jumps aside.
        int32_t count = 0;
        // Steps by the length of each entry, so the instructions a fused entry covers are not
        // looked at a second time. It follows the order of the code, not the jumps, and goes on to
        // the end of the code, which is where SnippetPack puts Go.
        for (uint32_t index = uint32_t(go); index < translation.GetCodeCount();) {
            const KdLSFastInstruction& entry = translation.GetCode()[index];
            index += entry.m_length;
            // An entry that has a layout must name the method start it was worked out from; -1
            // means that it has none.
            if (entry.m_layoutEntry != -1) {
                EXPECT_EQ(entry.m_layoutEntry, go);
            }
            // Declarations of value locals write their places: told apart.
            if (entry.m_op == KdLSFastOp_DeclareSlot && declared)
                declared->push_back(entry.m_names[0].m_slot);
            // Leans on the order of the enum: operations from KdLSFastOp_LoadSlot on work on known
            // places. An operation added on the wrong side of it would upset the counts here.
            // Declarations are kept out, as they were gathered above.
            if (entry.m_op < KdLSFastOp_LoadSlot || entry.m_op == KdLSFastOp_DeclareSlot)
                continue;
            ++count;
            // A fused entry may use several names. Places of the array that are not in use have no
            // text and are left out.
            for (const KdLSFastName& name : entry.m_names) {
                if (name.m_text && slots)
                    slots->push_back(name.m_slot);
            }
        }
        return count;
    };
    // n, i and sum stored; i < n; sum = sum + i; i = i + 1: n at 0, i at 1, sum at 2.
    std::vector<int32_t> slots, declared;
    // The six are the three stores, the comparison, the sum and the increment, each one entry
    // however many instructions it covers.
    EXPECT_EQ(placed("  local int n\n  int 9\n  store n\n  local int i\n  int 0\n  store i\n"
                     "  local int sum\n  int 0\n  store sum\n"
                     "top:\n  this\n  load i\n  this\n  load n\n  lt\n  jumpifnot @done\n"
                     "  this\n  load sum\n  this\n  load i\n  add\n  store sum\n"
                     "  this\n  load i\n  int 1\n  add\n  store i\n  jump @top\ndone:",
                     &slots, &declared),
              6);
    // The stores give 0, 1, 2; the comparison i < n gives 1, 0; sum = sum + i gives 2, 1, 2 with
    // its target last. The increment names i once for both reading and writing, hence the single 1
    // at the end.
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 1, 0, 2, 1, 2, 1}));
    // Places count up in the order of declaration from the start of the method.
    EXPECT_EQ(declared, (std::vector<int32_t>{0, 1, 2}));
    // A join of a path that declared a local with one that did not.
    EXPECT_EQ(placed("  local int a\n  int 1\n  store a\n  bool true\n  jumpifnot @skip\n"
                     "  local int b\nskip:\n  this\n  load a\n  int 1\n  add\n  store a",
                     nullptr),
              0);
    // The same with the local in a scope of its own.
    EXPECT_EQ(placed("  local int a\n  int 1\n  store a\n  bool true\n  jumpifnot @skip\n"
                     "  open\n  local int b\n  close\nskip:\n  this\n  load a\n  int 1\n  add\n  store a",
                     nullptr),
              2);
    // A name computed from a string, and a scope closed that was never opened.
    for (const char* tail : {"  str int\n  str b\n  str c\n  call 1 operator+=\n  op 29", "  close\n  close"})
        EXPECT_EQ(placed(std::string("  local int a\n  int 1\n  store a\n  this\n  load a\n  int 1\n"
                                     "  add\n  store a\n") +
                             tail,
                         nullptr),
                  0)
            << tail;
}

// A pack of a long run of scopes opened one after the other (a damaged pack
// may hold any run) translates each open on its own, not each inside the
// next: it loads.
TEST(KdLSCodeTranslationTest, ALongRunOfOpenedScopesLoads)
{
    // Nothing closes these scopes again. The test loads and translates the code but does not run
    // it.
    std::string snippet;
    for (int i = 0; i < 200000; ++i)
        snippet += "  open\n";
    // Something other than an open after the run, so the translation has an ordinary end to reach.
    snippet += "  local int a\n  int 1\n  store a\n";
    RunningMachine vm;
    ASSERT_TRUE(vm.LoadSource(SnippetPack(snippet)));
    // A second translation made by hand, since only here can its number of entries be asked for.
    KdLSCodeTranslation translation;
    translation.Build(vm.GetImage());
    // More entries than opens: the run was neither cut short nor folded into fewer entries.
    EXPECT_GT(translation.GetCodeCount(), 200000u);
}

TEST(KdLSCodeTranslationTest, NamesAreNumberedByTheirText)
{
    RunningMachine vm;
    // The snippet spells count in a load and in a store, which gives the text its number. The word
    // elsewhere used below appears in no operand of the pack.
    ASSERT_TRUE(vm.LoadSource(SnippetPack("  this\n  load count\n  int 1\n  add\n  store count")));
    KdLSLocalVarStack& locals = vm.GetVariables().GetLocals();
    // The same text written twice in the code has one number; a text no
    // name operand of the code spells has none.
    KdLSLocalVar* first = locals.Declare("int", "count", 0);
    // A second local of the same name in the same scope is allowed, and it hides the first.
    KdLSLocalVar* second = locals.Declare("int", "count", 0);
    KdLSLocalVar* unknown = locals.Declare("int", "elsewhere", 0);
    // Declare can give null, so the pointers are checked before they are used.
    ASSERT_TRUE(first && second && unknown);
    // Only the sign is checked: which number a text gets depends on the rest of the code.
    EXPECT_GE(first->GetNameId(), 0);
    EXPECT_EQ(second->GetNameId(), first->GetNameId());
    EXPECT_EQ(unknown->GetNameId(), -1);
    // The local without a number is not counted under any other name.
    EXPECT_EQ(locals.CountNamed(first->GetNameId()), 2);
    EXPECT_FALSE(first->IsShadowing());
    EXPECT_TRUE(second->IsShadowing());
    // Only the second local hides another; the first had none below it and the unknown one matches
    // no name.
    EXPECT_EQ(locals.GetShadowingCount(), 1);
    // The top comes off first, so these two drop the unknown local and then the second count. The
    // first stays live, and its pointer may still be used below.
    locals.PopLocal();
    locals.PopLocal();
    EXPECT_EQ(locals.GetShadowingCount(), 0);
    // One of the two is left. Had the pop not lowered the count, later searches would look for a
    // local that is gone.
    EXPECT_EQ(locals.CountNamed(first->GetNameId()), 1);
    // Unloading drops the local that is still live. Its number belongs to the code of this pack
    // and would mean nothing in the next one.
    vm.Unload();
    EXPECT_EQ(locals.GetTop(), -1);
}

} // namespace
