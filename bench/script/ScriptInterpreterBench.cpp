// The script machine against Lua 5.4 on the same five small programs: a
// counting loop, recursive Fibonacci, script-method calls, native calls and
// building a string by appending. The *_vs_lua counters are time ratios
// taken in this process (below 1: faster than Lua), each of the medians of
// the runs of alternated pairs (at least 9). A second battery runs
// programs of other shapes (a float loop, `*` and `/`, another object's
// properties, three-argument calls on another object, calls from the host
// into the script, building a string in a fresh machine from text pieces
// and from number pieces); each of its ratios is of the medians of 9
// alternated pairs, every run's answer checked against the one expected
// (Lua's too) before it counts, and script_offshape_worst_vs_lua is the
// worst of them.
// `string_build_first_call_vs_lua` builds a 400,000-piece string in the
// first call of a fresh machine against a fresh Lua state's table.concat:
// the ratio of the medians of 9 alternated pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

constexpr int32_t CountTo = 10000000;
constexpr int32_t FibonacciOf = 27;
constexpr int32_t MethodCalls = 1000000;
constexpr int32_t NativeCalls = 1000000;
constexpr int32_t Appends = 100000;

const char* const Programs = R"(
class Bench
  method Count @count
  method Fib @fib
  method Calls @calls
  method Next @next
  method Natives @natives
  method Build @build
end
global Bench bench autonew
global Math math autonew
code
count:
  open
  local int n
  store n
  local int i
  int 0
  store i
  local int sum
  int 0
  store sum
countLoop:
  this
  load i
  this
  load n
  lt
  jumpifnot @countDone
  this
  load sum
  this
  load i
  add
  store sum
  this
  load i
  int 1
  add
  store i
  jump @countLoop
countDone:
  this
  load sum
  close
  return
fib:
  open
  local int n
  store n
  this
  load n
  int 2
  lt
  jumpifnot @fibRecurse
  this
  load n
  close
  return
fibRecurse:
  this
  this
  load n
  int 1
  sub
  call 1 Fib
  this
  this
  load n
  int 2
  sub
  call 1 Fib
  add
  close
  return
calls:
  open
  local int n
  store n
  local int i
  int 0
  store i
  local int acc
  int 0
  store acc
callsLoop:
  this
  load i
  this
  load n
  lt
  jumpifnot @callsDone
  this
  this
  load acc
  call 1 Next
  store acc
  this
  load i
  int 1
  add
  store i
  jump @callsLoop
callsDone:
  this
  load acc
  close
  return
next:
  open
  local int x
  store x
  this
  load x
  int 1
  add
  close
  return
natives:
  open
  local int n
  store n
  local int i
  int 0
  store i
  local int best
  int 0
  store best
nativesLoop:
  this
  load i
  this
  load n
  lt
  jumpifnot @nativesDone
  this
  load math
  this
  load best
  this
  load i
  call 2 MaxInt
  store best
  this
  load i
  int 1
  add
  store i
  jump @nativesLoop
nativesDone:
  this
  load best
  close
  return
build:
  open
  local int n
  store n
  local string s
  str a
  store s
  local int i
  int 0
  store i
buildLoop:
  this
  load i
  this
  load n
  lt
  jumpifnot @buildDone
  this
  load s
  str x
  call 1 operator+=
  this
  load i
  int 1
  add
  store i
  jump @buildLoop
buildDone:
  this
  load s
  call 0 GetLength
  close
  return
)";

const char* const LuaPrograms = R"(
function count(n)
  local sum = 0
  local i = 0
  while i < n do
    sum = sum + i
    i = i + 1
  end
  return sum
end
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local Bench = {}
function Bench:next(x)
  return x + 1
end
function calls(n)
  local bench = Bench
  local acc = 0
  local i = 0
  while i < n do
    acc = bench:next(acc)
    i = i + 1
  end
  return acc
end
function natives(n)
  local best = 0
  local i = 0
  while i < n do
    best = math.max(i, best)
    i = i + 1
  end
  return best
end
function build(n)
  local parts = {"a"}
  local i = 0
  while i < n do
    parts[#parts + 1] = "x"
    i = i + 1
  end
  return #table.concat(parts)
end
)";

// The second battery: programs of shapes the translation was not written
// for, on the `shapes` instance and the `other` one beside it.
constexpr int32_t OffShapeLoops = 1000000;
constexpr int32_t HostCalls = 200000;
constexpr int32_t OffShapeBuildPieces = 100000;

const char* const OffShapePrograms = R"(
class Shapes
  method FloatLoop @floatLoop
  method MulDiv @mulDiv
  method Properties @properties
  method Calls3 @calls3
  method Next @next
  method Build @build
  method BuildNumbers @buildNumbers
end
class Other
  property int x
  property int y
  method Sum3 @sum3
end
global Shapes shapes autonew
global Other other autonew
global Convert convert autonew
code
floatLoop:
  open
  local int n
  store n
  local float x
  float 0
  store x
  local int i
  int 0
  store i
floatLoopTop:
  this
  load i
  this
  load n
  lt
  jumpifnot @floatLoopDone
  this
  load x
  float 0.5
  add
  store x
  this
  load i
  int 1
  add
  store i
  jump @floatLoopTop
floatLoopDone:
  this
  load x
  close
  return
mulDiv:
  open
  local int n
  store n
  local int acc
  int 0
  store acc
  local int i
  int 0
  store i
mulDivTop:
  this
  load i
  this
  load n
  lt
  jumpifnot @mulDivDone
  this
  load i
  int 7
  mul
  int 3
  div
  this
  load acc
  int 2
  div
  add
  store acc
  this
  load i
  int 1
  add
  store i
  jump @mulDivTop
mulDivDone:
  this
  load acc
  close
  return
properties:
  open
  local int n
  store n
  int 0
  this
  load other
  storeto x
  int 1
  this
  load other
  storeto y
  local int i
  int 0
  store i
propertiesTop:
  this
  load i
  this
  load n
  lt
  jumpifnot @propertiesDone
  this
  load other
  load x
  this
  load other
  load y
  add
  this
  load other
  storeto x
  this
  load i
  int 1
  add
  store i
  jump @propertiesTop
propertiesDone:
  this
  load other
  load x
  close
  return
calls3:
  open
  local int n
  store n
  local int acc
  int 0
  store acc
  local int i
  int 0
  store i
calls3Top:
  this
  load i
  this
  load n
  lt
  jumpifnot @calls3Done
  this
  load other
  this
  load i
  int 1
  int 2
  call 3 Sum3
  store acc
  this
  load i
  int 1
  add
  store i
  jump @calls3Top
calls3Done:
  this
  load acc
  close
  return
sum3:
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
next:
  open
  local int x
  store x
  this
  load x
  int 1
  add
  close
  return
build:
  open
  local int n
  store n
  local string s
  str a
  store s
  local int i
  int 0
  store i
buildTop:
  this
  load i
  this
  load n
  lt
  jumpifnot @buildDone
  this
  load s
  str x
  call 1 operator+=
  this
  load i
  int 1
  add
  store i
  jump @buildTop
buildDone:
  this
  load s
  call 0 GetLength
  close
  return
buildNumbers:
  open
  local int n
  store n
  local string s
  str a
  store s
  local int i
  int 0
  store i
buildNumbersTop:
  this
  load i
  this
  load n
  lt
  jumpifnot @buildNumbersDone
  this
  load s
  this
  load convert
  this
  load i
  call 1 IntToString
  call 1 operator+=
  this
  load i
  int 1
  add
  store i
  jump @buildNumbersTop
buildNumbersDone:
  this
  load s
  call 0 GetLength
  close
  return
)";

const char* const OffShapeLuaPrograms = R"(
function floatLoop(n)
  local x = 0.0
  local i = 0
  while i < n do
    x = x + 0.5
    i = i + 1
  end
  return x
end
function mulDiv(n)
  local acc = 0
  local i = 0
  while i < n do
    acc = i * 7 // 3 + acc // 2
    i = i + 1
  end
  return acc
end
other = {x = 0, y = 0}
function other:sum3(a, b, c)
  return a + b + c
end
function properties(n)
  local o = other
  o.x = 0
  o.y = 1
  local i = 0
  while i < n do
    o.x = o.x + o.y
    i = i + 1
  end
  return o.x
end
function calls3(n)
  local o = other
  local acc = 0
  local i = 0
  while i < n do
    acc = o:sum3(i, 1, 2)
    i = i + 1
  end
  return acc
end
function nextOf(x)
  return x + 1
end
function build(n)
  local parts = {"a"}
  local i = 0
  while i < n do
    parts[#parts + 1] = "x"
    i = i + 1
  end
  return #table.concat(parts)
end
function buildNumbers(n)
  local parts = {"a"}
  local i = 0
  while i < n do
    parts[#parts + 1] = i
    i = i + 1
  end
  return #table.concat(parts)
end
)";

class ScriptMachine {
public:
    explicit ScriptMachine(const char* programs = Programs, const char* instance = "bench")
        : m_vm(64, 64, 64, 2048, 256, false)
    {
        KdLSPackAssembler assembler;
        std::vector<uint8_t> image;
        if (!assembler.Assemble(programs, image) || !m_vm.LoadFromMemory(image.data(), image.size())) {
            std::fprintf(stderr, "ScriptInterpreterBench: the programs do not load: %s\n",
                         assembler.GetError().c_str());
            std::abort();
        }
        KdLSGlobalVar* global = m_vm.GetVariables().GetGlobals().Find(instance);
        m_bench = m_vm.GetInstance(global->GetValue());
    }

    // Runs the method with one int argument and returns its int result.
    int32_t Call(const char* method, int32_t argument)
    {
        KdLSValueStack& stack = m_vm.GetValueStack();
        stack.PushInt(argument);
        stack.PushInt(1);
        m_bench->CallMethod(method, &m_vm);
        m_vm.GetInterpreter().Run();
        return stack.PopInt();
    }

    // Runs the method with one int argument and returns its float result.
    float CallFloat(const char* method, int32_t argument)
    {
        KdLSValueStack& stack = m_vm.GetValueStack();
        stack.PushInt(argument);
        stack.PushInt(1);
        m_bench->CallMethod(method, &m_vm);
        m_vm.GetInterpreter().Run();
        return stack.PopFloat();
    }

private:
    KdLSVirtualMachine m_vm;
    KdLSInstance* m_bench = nullptr;
};

class LuaMachine {
public:
    explicit LuaMachine(const char* programs = LuaPrograms) : m_state(luaL_newstate())
    {
        luaL_openlibs(m_state);
        if (luaL_dostring(m_state, programs) != LUA_OK) {
            std::fprintf(stderr, "ScriptInterpreterBench: %s\n", lua_tostring(m_state, -1));
            std::abort();
        }
    }
    ~LuaMachine() { lua_close(m_state); }

    // Lua's integers are 64 bits wide: the result is cut to 32 as the
    // script's wrapping sums are.
    int32_t Call(const char* function, int32_t argument)
    {
        lua_getglobal(m_state, function);
        lua_pushinteger(m_state, argument);
        lua_call(m_state, 1, 1);
        int32_t result = int32_t(lua_tointeger(m_state, -1));
        lua_pop(m_state, 1);
        return result;
    }

    float CallFloat(const char* function, int32_t argument)
    {
        lua_getglobal(m_state, function);
        lua_pushinteger(m_state, argument);
        lua_call(m_state, 1, 1);
        const float result = float(lua_tonumber(m_state, -1));
        lua_pop(m_state, 1);
        return result;
    }

private:
    lua_State* m_state;
};

template <class Machine>
double TimeCall(Machine& machine, const char* name, int32_t argument, int32_t expected)
{
    const auto start = std::chrono::steady_clock::now();
    int32_t result = machine.Call(name, argument);
    const auto end = std::chrono::steady_clock::now();
    if (result != expected) {
        std::fprintf(stderr, "ScriptInterpreterBench: %s(%d) gave %d, not %d\n", name, argument, result,
                     expected);
        std::abort();
    }
    return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Times the script's run and, outside the timing, Lua's run of the same
// program, one pair per iteration (at least 9), and reports the ratio of
// their medians.
void CompareWithLua(benchmark::State& state, const char* method, const char* function, int32_t argument,
                    int32_t expected)
{
    ScriptMachine script;
    LuaMachine lua;
    std::vector<double> measured, reference;
    for (auto _ : state) {
        measured.push_back(TimeCall(script, method, argument, expected));
        state.PauseTiming();
        reference.push_back(TimeCall(lua, function, argument, expected));
        state.ResumeTiming();
    }
    state.counters["script_vs_lua"] = Median(measured) / Median(reference);
}

void BM_Loop(benchmark::State& state)
{
    const int32_t sum = int32_t(uint32_t(uint64_t(CountTo) * (CountTo - 1) / 2));
    CompareWithLua(state, "Count", "count", CountTo, sum);
}

void BM_Fib(benchmark::State& state)
{
    CompareWithLua(state, "Fib", "fib", FibonacciOf, 196418);
}

void BM_MethodCall(benchmark::State& state)
{
    CompareWithLua(state, "Calls", "calls", MethodCalls, MethodCalls);
}

void BM_NativeCall(benchmark::State& state)
{
    CompareWithLua(state, "Natives", "natives", NativeCalls, NativeCalls - 1);
}

void BM_StringBuild(benchmark::State& state)
{
    CompareWithLua(state, "Build", "build", Appends, Appends + 1);
}

void BM_StringBuildFirstCall(benchmark::State& state)
{
    constexpr int32_t kPieces = 400000;
    constexpr int kPairs = 9;
    std::vector<double> scriptTimes, luaTimes;
    for (auto _ : state) {
        scriptTimes.clear();
        luaTimes.clear();
        for (int pair = 0; pair < kPairs; ++pair) {
            state.PauseTiming();
            auto script = std::make_unique<ScriptMachine>();
            auto lua = std::make_unique<LuaMachine>();
            state.ResumeTiming();
            scriptTimes.push_back(TimeCall(*script, "Build", kPieces, kPieces + 1));
            luaTimes.push_back(TimeCall(*lua, "build", kPieces, kPieces + 1));
        }
    }
    std::sort(scriptTimes.begin(), scriptTimes.end());
    std::sort(luaTimes.begin(), luaTimes.end());
    state.counters["string_build_first_call_vs_lua"] = scriptTimes[kPairs / 2] / luaTimes[kPairs / 2];
}

// One program of the second battery: its method and function, the argument,
// whether it answers a float, and whether each run takes a fresh machine.
struct OffShape {
    const char* counter;
    const char* method;
    const char* function;
    int32_t argument;
    bool isFloat;
    bool fresh;
};

// Seconds of one run; aborts when the answer is not the expected one.
template <class Machine>
double TimeOffShape(Machine& machine, const OffShape& shape, bool script, double expected)
{
    const auto start = std::chrono::steady_clock::now();
    double result = 0;
    if (shape.method == nullptr) {
        // Calls from the host: one call of Next (nextOf) per step, each
        // answer fed to the next call.
        int32_t value = 0;
        for (int32_t k = 0; k < shape.argument; ++k)
            value = machine.Call(script ? "Next" : "nextOf", value);
        result = value;
    } else {
        const char* name = script ? shape.method : shape.function;
        result = shape.isFloat ? double(machine.CallFloat(name, shape.argument))
                               : double(machine.Call(name, shape.argument));
    }
    const auto end = std::chrono::steady_clock::now();
    if (result != expected) {
        std::fprintf(stderr, "ScriptInterpreterBench: %s (%s) gave %.1f, not %.1f\n", shape.counter,
                     script ? "script" : "Lua", result, expected);
        std::abort();
    }
    return std::chrono::duration<double>(end - start).count();
}

// Each program's script run and Lua run alternate, 9 pairs of them; each
// ratio is of the medians, and the worst ratio is the battery's counter.
// A fresh program gets a new machine and a new Lua state for every pair,
// made outside the timing.
void BM_OffShape(benchmark::State& state)
{
    constexpr int kPairs = 9;
    int64_t mulDiv = 0;
    for (int64_t i = 0; i < OffShapeLoops; ++i)
        mulDiv = i * 7 / 3 + mulDiv / 2;
    // "a" and then the decimal digits of 0 .. n - 1.
    int64_t numberDigits = 1;
    for (int64_t i = 0; i < OffShapeBuildPieces; ++i)
        numberDigits += int64_t(std::to_string(i).size());
    const OffShape shapes[] = {
        {"float_loop_vs_lua", "FloatLoop", "floatLoop", OffShapeLoops, true, false},
        {"mul_div_vs_lua", "MulDiv", "mulDiv", OffShapeLoops, false, false},
        {"other_properties_vs_lua", "Properties", "properties", OffShapeLoops, false, false},
        {"other_calls3_vs_lua", "Calls3", "calls3", OffShapeLoops, false, false},
        {"host_calls_vs_lua", nullptr, nullptr, HostCalls, false, false},
        {"string_build_fresh_vs_lua", "Build", "build", OffShapeBuildPieces, false, true},
        {"string_build_numbers_fresh_vs_lua", "BuildNumbers", "buildNumbers", OffShapeBuildPieces, false,
         true},
    };
    const double expected[] = {OffShapeLoops * 0.5, double(mulDiv), OffShapeLoops,
                               OffShapeLoops + 2,   HostCalls,      OffShapeBuildPieces + 1,
                               double(numberDigits)};
    constexpr size_t kShapes = sizeof(shapes) / sizeof(shapes[0]);
    static_assert(sizeof(expected) / sizeof(expected[0]) == kShapes, "one answer per program");
    std::vector<double> measured[kShapes];
    std::vector<double> reference[kShapes];
    for (auto _ : state) {
        auto script = std::make_unique<ScriptMachine>(OffShapePrograms, "shapes");
        auto lua = std::make_unique<LuaMachine>(OffShapeLuaPrograms);
        for (int pair = 0; pair < kPairs; ++pair) {
            for (size_t k = 0; k < kShapes; ++k) {
                if (shapes[k].fresh) {
                    state.PauseTiming();
                    script = std::make_unique<ScriptMachine>(OffShapePrograms, "shapes");
                    lua = std::make_unique<LuaMachine>(OffShapeLuaPrograms);
                    state.ResumeTiming();
                }
                measured[k].push_back(TimeOffShape(*script, shapes[k], true, expected[k]));
                reference[k].push_back(TimeOffShape(*lua, shapes[k], false, expected[k]));
            }
        }
    }
    double worst = 0;
    for (size_t k = 0; k < kShapes; ++k) {
        const double ratio = Median(measured[k]) / Median(reference[k]);
        state.counters[shapes[k].counter] = ratio;
        worst = ratio > worst ? ratio : worst;
    }
    state.counters["script_offshape_worst_vs_lua"] = worst;
}

} // namespace

BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MethodCall)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NativeCall)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StringBuildFirstCall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OffShape)->Unit(benchmark::kMillisecond)->Iterations(1);
