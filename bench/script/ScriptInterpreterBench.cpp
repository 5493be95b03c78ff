// The script machine against Lua 5.4 on the same five small programs: a
// counting loop, recursive Fibonacci, script-method calls, native calls and
// building a string by appending. The *_vs_lua counters are time ratios
// taken in this process (below 1: faster than Lua).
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

class ScriptMachine {
public:
    ScriptMachine() : m_vm(64, 64, 64, 2048, 256, false)
    {
        KdLSPackAssembler assembler;
        std::vector<uint8_t> image;
        if (!assembler.Assemble(Programs, image) || !m_vm.LoadFromMemory(image.data(), image.size())) {
            std::fprintf(stderr, "ScriptInterpreterBench: the programs do not load: %s\n",
                         assembler.GetError().c_str());
            std::abort();
        }
        KdLSGlobalVar* global = m_vm.GetVariables().GetGlobals().Find("bench");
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

private:
    KdLSVirtualMachine m_vm;
    KdLSInstance* m_bench = nullptr;
};

class LuaMachine {
public:
    LuaMachine() : m_state(luaL_newstate())
    {
        luaL_openlibs(m_state);
        if (luaL_dostring(m_state, LuaPrograms) != LUA_OK) {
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

// Times the script's run and, outside the timing, Lua's run of the same
// program, and reports the ratio of their best times: the fastest run of
// each is the one other work on the machine disturbed least.
void CompareWithLua(benchmark::State& state, const char* method, const char* function, int32_t argument,
                    int32_t expected)
{
    ScriptMachine script;
    LuaMachine lua;
    double measured = 0, reference = 0;
    for (auto _ : state) {
        const double scriptTime = TimeCall(script, method, argument, expected);
        state.PauseTiming();
        const double luaTime = TimeCall(lua, function, argument, expected);
        state.ResumeTiming();
        measured = measured == 0 || scriptTime < measured ? scriptTime : measured;
        reference = reference == 0 || luaTime < reference ? luaTime : reference;
    }
    state.counters["script_vs_lua"] = measured / reference;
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

} // namespace

BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MethodCall)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NativeCall)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StringBuildFirstCall)->Unit(benchmark::kMillisecond)->Iterations(1);
