// The script machine against Lua 5.4 on the same three small programs: a
// counting loop, recursive Fibonacci and building a string by appending.
// The *_vs_lua counters are time ratios taken in this process (below 1:
// faster than Lua).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int32_t CountTo = 100000;
constexpr int32_t FibonacciOf = 20;
constexpr int32_t Appends = 2000;

const char* const Programs = R"(
class Bench
  method Count @count
  method Fib @fib
  method Build @build
end
global Bench bench autonew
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
function build(n)
  local s = "a"
  local i = 0
  while i < n do
    s = s .. "x"
    i = i + 1
  end
  return #s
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
        std::fprintf(stderr, "ScriptInterpreterBench: %s(%d) gave %d, not %d\n", name, argument, result, expected);
        std::abort();
    }
    return std::chrono::duration<double>(end - start).count();
}

// Times the script's run and, outside the timing, Lua's run of the same
// program, and reports their ratio.
void CompareWithLua(benchmark::State& state, const char* method, const char* function, int32_t argument,
                    int32_t expected)
{
    ScriptMachine script;
    LuaMachine lua;
    double measured = 0, reference = 0;
    for (auto _ : state) {
        measured += TimeCall(script, method, argument, expected);
        state.PauseTiming();
        reference += TimeCall(lua, function, argument, expected);
        state.ResumeTiming();
    }
    state.counters["script_vs_lua"] = measured / reference;
}

void BM_CountingLoop(benchmark::State& state)
{
    const int32_t sum = int32_t(int64_t(CountTo) * (CountTo - 1) / 2);
    CompareWithLua(state, "Count", "count", CountTo, sum);
}

void BM_RecursiveFibonacci(benchmark::State& state)
{
    CompareWithLua(state, "Fib", "fib", FibonacciOf, 6765);
}

void BM_StringBuilding(benchmark::State& state)
{
    CompareWithLua(state, "Build", "build", Appends, Appends + 1);
}

} // namespace

BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveFibonacci)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);
