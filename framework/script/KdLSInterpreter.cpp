#include "framework/script/KdLSInterpreter.h"

#include <cstdio>
#include <cstring>

#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSCodeTranslation.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace {

// Size of the frame trace written into a stop's log line.
constexpr size_t TraceSize = 512;

// The result of comparison code (equal ... less or equal) on two numbers.
inline bool CompareNumbers(uint8_t code, double left, double right)
{
    switch (code) {
    case KdLSOp_Equal:
        return left == right;
    case KdLSOp_NotEqual:
        return left != right;
    case KdLSOp_Greater:
        return left > right;
    case KdLSOp_Less:
        return left < right;
    case KdLSOp_GreaterEqual:
        return left >= right;
    default:
        return left <= right;
    }
}

// The same on two ints: the comparison of their values as numbers.
inline bool CompareInts(uint8_t code, int32_t left, int32_t right)
{
    switch (code) {
    case KdLSOp_Equal:
        return left == right;
    case KdLSOp_NotEqual:
        return left != right;
    case KdLSOp_Greater:
        return left > right;
    case KdLSOp_Less:
        return left < right;
    case KdLSOp_GreaterEqual:
        return left >= right;
    default:
        return left <= right;
    }
}

// An int operated on by the entry's constant (m_code: add, subtract,
// multiply or divide): false for a division by zero, which stops the script
// on the general path. Sums, differences and products wrap around as 32-bit
// words, and so does the one quotient that does not fit (the lowest int by -1).
inline bool OperateByConstant(const KdLSFastInstruction& entry, uint32_t a, uint32_t& result)
{
    const uint32_t b = uint32_t(entry.m_value);
    switch (entry.m_code) {
    case KdLSOp_Add:
        result = a + b;
        return true;
    case KdLSOp_Subtract:
        result = a - b;
        return true;
    case KdLSOp_Multiply:
        result = a * b;
        return true;
    default:
        // A divisor known ahead divides by a multiplication.
        if (entry.m_divisor.IsSet()) {
            result = uint32_t(entry.m_divisor.Divide(int32_t(a)));
            return true;
        }
        if (b == 0)
            return false;
        result = int32_t(b) == -1 ? 0u - a : uint32_t(int32_t(a) / int32_t(b));
        return true;
    }
}

// Two floats added, subtracted or multiplied (code): one operation only, so
// that a loop's sums wait for no other.
inline float OperateFloats(uint8_t code, float a, float b)
{
    switch (code) {
    case KdLSOp_Add:
        return a + b;
    case KdLSOp_Subtract:
        return a - b;
    default:
        return a * b;
    }
}

// A call of a value method (KdLSFastInstruction::m_valueMethod) worked out
// without its frame: the entries after the method's first, run on its
// arguments (the count cells from last down, the first one declared taking
// the top one) as they would run on the laid-out frame, leave their values
// above stackBase, and left tells how many. False, with nothing changed,
// where an entry would not take the way it takes on the laid-out frame (a
// value of another type, a division by zero, no room on the stack): the
// call then takes its frame. It and the translated run begin on page
// boundaries (see RunTranslated).
[[gnu::aligned(4096)]] bool RunValueMethod(const KdLSFastInstruction* code, uint32_t codeCount,
                                           int32_t calleeIndex, KdLSCell* cells, int32_t last, int32_t count,
                                           int32_t stackBase, int32_t& left)
{
    constexpr int32_t Capacity = KdLSValueStack::Capacity;
    struct Value {
        uint8_t m_type;
        uint32_t m_payload;
    };
    int32_t arguments[3];
    if (count > 3)
        return false;
    for (int32_t at = 0; at < count; ++at) {
        const KdLSCell& cell = cells[last - at];
        if (cell.m_type == KdLSValueType_Object)
            return false;
        arguments[at] = cell.GetValue();
    }
    Value values[2 * KdLSValueMethodSteps + 2];
    int32_t depth = 0;
    uint32_t pc = uint32_t(calleeIndex) + code[calleeIndex].m_length;
    for (int32_t steps = 0; steps <= KdLSValueMethodSteps && pc < codeCount; ++steps) {
        const KdLSFastInstruction& entry = code[pc];
        // The frame's places: what an entry laid out elsewhere or reading
        // above the arguments would not find.
        if (entry.m_layoutEntry != calleeIndex || entry.m_slotCeiling >= count)
            return false;
        const int32_t top = stackBase + depth;
        switch (entry.m_op) {
        case KdLSFastOp_Push:
            if (top + 1 >= Capacity)
                return false;
            values[depth++] = {entry.m_type, uint32_t(entry.m_value)};
            pc += 1;
            break;
        case KdLSFastOp_Push2:
            if (top + 2 >= Capacity)
                return false;
            values[depth++] = {entry.m_type, uint32_t(entry.m_value)};
            values[depth++] = {entry.m_secondType, uint32_t(entry.m_secondValue)};
            pc += 2;
            break;
        case KdLSFastOp_LoadSlot:
            if (top + 2 >= Capacity)
                return false;
            values[depth++] = {entry.m_names[0].m_slotType, uint32_t(arguments[entry.m_slots[0]])};
            pc += 3;
            break;
        case KdLSFastOp_LoadSlots2:
            if (top + 3 >= Capacity)
                return false;
            values[depth++] = {entry.m_names[0].m_slotType, uint32_t(arguments[entry.m_slots[0]])};
            values[depth++] = {entry.m_names[1].m_slotType, uint32_t(arguments[entry.m_slots[1]])};
            pc += 6;
            break;
        case KdLSFastOp_LoadSlots2Arithmetic: {
            if (top + 3 >= Capacity)
                return false;
            const uint32_t a = uint32_t(arguments[entry.m_slots[0]]);
            const uint32_t b = uint32_t(arguments[entry.m_slots[1]]);
            values[depth++] = {KdLSValueType_Int, entry.m_nextCode == KdLSOp_Add        ? a + b
                                                  : entry.m_nextCode == KdLSOp_Subtract ? a - b
                                                                                        : a * b};
            pc += 7;
            break;
        }
        case KdLSFastOp_LoadSlots2ArithmeticFloat: {
            if (top + 3 >= Capacity)
                return false;
            const float a = KdLSValue::ToFloat(arguments[entry.m_slots[0]]);
            const float b = KdLSValue::ToFloat(arguments[entry.m_slots[1]]);
            values[depth++] = {KdLSValueType_Float,
                               uint32_t(KdLSValue::FromFloat(OperateFloats(entry.m_nextCode, a, b)))};
            pc += 7;
            break;
        }
        case KdLSFastOp_LoadSlotArithmetic: {
            if (depth < 1 || top + 2 >= Capacity || values[depth - 1].m_type != KdLSValueType_Int)
                return false;
            const uint32_t a = values[depth - 1].m_payload;
            const uint32_t b = uint32_t(arguments[entry.m_slots[0]]);
            values[depth - 1].m_payload = entry.m_nextCode == KdLSOp_Add        ? a + b
                                          : entry.m_nextCode == KdLSOp_Subtract ? a - b
                                                                                : a * b;
            pc += 4;
            break;
        }
        case KdLSFastOp_LoadSlotArithmeticFloat: {
            if (depth < 1 || top + 2 >= Capacity || values[depth - 1].m_type != KdLSValueType_Float)
                return false;
            const float a = KdLSValue::ToFloat(int32_t(values[depth - 1].m_payload));
            const float b = KdLSValue::ToFloat(arguments[entry.m_slots[0]]);
            values[depth - 1].m_payload =
                uint32_t(KdLSValue::FromFloat(OperateFloats(entry.m_nextCode, a, b)));
            pc += 4;
            break;
        }
        case KdLSFastOp_LoadSlotConst: {
            uint32_t result;
            if (top + 2 >= Capacity ||
                !OperateByConstant(entry, uint32_t(arguments[entry.m_slots[0]]), result))
                return false;
            values[depth++] = {KdLSValueType_Int, result};
            pc += 5;
            break;
        }
        case KdLSFastOp_Arithmetic: {
            if (depth < 2)
                return false;
            Value& first = values[depth - 2];
            const uint32_t second = values[depth - 1].m_payload;
            if (first.m_type == KdLSValueType_Int) {
                const uint32_t a = first.m_payload;
                const uint32_t b = second;
                switch (entry.m_code) {
                case KdLSOp_Add:
                    first.m_payload = a + b;
                    break;
                case KdLSOp_Subtract:
                    first.m_payload = a - b;
                    break;
                case KdLSOp_Multiply:
                    first.m_payload = a * b;
                    break;
                default:
                    if (b == 0)
                        return false;
                    first.m_payload = int32_t(b) == -1 ? 0u - a : uint32_t(int32_t(a) / int32_t(b));
                    break;
                }
            } else if (first.m_type == KdLSValueType_Float) {
                const float a = KdLSValue::ToFloat(int32_t(first.m_payload));
                const float b = KdLSValue::ToFloat(int32_t(second));
                float result;
                switch (entry.m_code) {
                case KdLSOp_Add:
                    result = a + b;
                    break;
                case KdLSOp_Subtract:
                    result = a - b;
                    break;
                case KdLSOp_Multiply:
                    result = a * b;
                    break;
                default:
                    result = a / b;
                    break;
                }
                first.m_payload = uint32_t(KdLSValue::FromFloat(result));
            } else {
                return false;
            }
            --depth;
            pc += 1;
            break;
        }
        case KdLSFastOp_ArithmeticConst: {
            uint32_t result;
            if (depth < 1 || top + 1 >= Capacity || values[depth - 1].m_type != KdLSValueType_Int ||
                !OperateByConstant(entry, values[depth - 1].m_payload, result))
                return false;
            values[depth - 1].m_payload = result;
            pc += 2;
            break;
        }
        case KdLSFastOp_CloseReturn:
            if (entry.m_frameLocals != count)
                return false;
            for (int32_t at = 0; at < depth; ++at) {
                KdLSCell& cell = cells[stackBase + 1 + at];
                cell.m_kind = KdLSInstructionKind_Operand;
                cell.m_type = values[at].m_type;
                cell.m_payload = values[at].m_payload;
            }
            left = depth;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// The global that a translated name resolved to last time, when it still
// would: no live local bears the name, the instance's class (searched last
// time) has no property of it, and no global was declared or undeclared
// since; null otherwise.
inline const KdLSGlobalVar* CachedGlobal(const KdLSFastName& name, const KdLSInstance* self,
                                         const KdLSGlobalVarArray& globals, const KdLSLocalVarStack& locals)
{
    const KdLSNameCache& cache = name.m_cache;
    if (cache.m_global && cache.m_definition == self->GetDefinition() && cache.m_propertyIndex < 0 &&
        cache.m_globalGeneration == globals.GetGeneration() && locals.CountNamed(name.m_id) == 0)
        return cache.m_global;
    return nullptr;
}

// Moves count cells down by one place, over the cell at first: a call's
// arguments over its target. Copied field by field: the cells were just
// written that way, and a whole-cell load of them would wait for the stores.
inline void ShiftDown(KdLSCell* first, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        first[i].m_kind = first[i + 1].m_kind;
        first[i].m_type = first[i + 1].m_type;
        first[i].m_payload = first[i + 1].m_payload;
    }
}

} // namespace

KdLSInterpreter::KdLSInterpreter(int32_t frameCapacity, KdLSVirtualMachine* vm)
    : m_callStack(frameCapacity, vm), m_vm(vm), m_stack(&vm->GetValueStack()),
      m_translation(std::make_unique<KdLSCodeTranslation>())
{
}

KdLSInterpreter::~KdLSInterpreter() = default;

void KdLSInterpreter::Stop(const char* reason)
{
    char trace[TraceSize] = "";
    m_callStack.Trace(trace, sizeof(trace));
    KdLSLog("KdLSInterpreter::Stop: script stopped: %s (frames: %s)", reason, trace);
    ++m_stopCount;
    if (m_nesting > 0)
        m_stopped = true;
}

void KdLSInterpreter::Reset()
{
    m_callStack.Reset();
    m_stopped = false;
}

void KdLSInterpreter::Unwind()
{
    const KdLSCallStack::Frame* bottom = m_callStack.GetFrame(0);
    int32_t base = bottom ? bottom->m_stackBase : m_stack->GetTop();
    KdLSLocalVarStack& locals = m_vm->GetVariables().GetLocals();
    while (const KdLSCallStack::Frame* frame = m_callStack.GetTopFrame()) {
        locals.CloseFrame(m_callStack.GetTop(), frame->m_scopeLevelAtCall);
        m_callStack.Pop();
    }
    while (m_stack->GetTop() > base && m_stack->GetTop() >= 0)
        m_stack->Pop(true);
    m_stack->ClearFault();
    m_stopped = false;
}

bool KdLSInterpreter::Step()
{
    if (m_callStack.IsEmpty()) {
        KdLSLog("KdLSInterpreter::Step: no frame to run");
        return false;
    }
    // A fault left by calls made outside a run was logged then; it does not
    // concern this script.
    if (m_nesting == 0)
        m_stack->ClearFault();
    ++m_nesting;
    if (m_nesting > MaxNesting)
        Stop("natives re-enter the interpreter too deeply");
    else
        ExecuteCurrent();
    --m_nesting;
    if (m_nesting == 0 && m_stopped)
        Unwind();
    return !m_callStack.IsEmpty();
}

void KdLSInterpreter::ExecuteCurrent()
{
    KdLSInstructionReader& reader = m_vm->GetImage().GetCodeReader();
    int32_t index = m_callStack.GetCodeIndex();
    const KdLSInstruction* instruction = index >= 0 ? reader.GetAt(uint32_t(index)) : nullptr;
    if (!instruction) {
        char reason[64];
        std::snprintf(reason, sizeof(reason), "code index %d lies outside the code table", index);
        Stop(reason);
        return;
    }
    // The running frame moves on before the instruction runs, so that a
    // call (an operator method too) returns to the next instruction.
    // A return removes the frame instead.
    if (!(instruction->IsOperation() && instruction->m_code == KdLSOp_Return))
        m_callStack.Advance(1);
    Execute(*instruction);
    if (m_stack->HasFault() && !m_stopped)
        Stop("the value stack refused an operation");
}

void KdLSInterpreter::Run()
{
    // Both ways are calls of their own: a call from the host enters the
    // translated code without this function saving registers for the loop.
    if (!CanRunTranslated())
        RunSteps();
    else if (RunValueFrame())
        return;
    else if (CanEnterTranslated())
        RunTranslated(0);
    else
        RunSteps();
}

bool KdLSInterpreter::RunValueFrame()
{
    // The host's own run (a native's is nested) of a single frame.
    if (m_nesting != 0 || m_stopped || m_callStack.m_top != 0)
        return false;
    KdLSCallStack::Frame& frame = m_callStack.m_frames[0];
    const int32_t entry = frame.m_codeIndex;
    const KdLSFastInstruction* const code = m_translation->GetCode();
    const uint32_t codeCount = m_translation->GetCodeCount();
    // Begun at the value method's first entry, laid out from there, for a
    // live instance that something else holds too, so that the return's
    // release destroys nothing.
    if (uint32_t(entry) >= codeCount || !code[entry].m_valueMethod || entry != frame.m_entryIndex ||
        !frame.m_ownLocalsAbove)
        return false;
    KdLSInstance* const instance = frame.m_instance;
    if (!instance || !instance->IsLive() || instance->GetReferenceCount() <= 1)
        return false;
    // The entry declares the arguments from the top cells into locals of the
    // frame's own: the stack holds them, no local was declared since the
    // call and there is room for them, or the entry would take another way.
    KdLSLocalVarStack& locals = m_vm->GetVariables().GetLocals();
    KdLSValueStack& stack = *m_stack;
    const int32_t count = code[entry].m_takesArguments;
    const int32_t top = stack.m_top;
    const int32_t stackBase = top - count;
    if (stackBase < -1 || locals.m_top != frame.m_localBase - 1 ||
        locals.m_top + count >= int32_t(locals.m_locals.GetCount()))
        return false;
    // The run would clear a fault left by calls made outside it.
    stack.ClearFault();
    int32_t left = 0;
    if (!RunValueMethod(code, codeCount, entry, stack.m_cells, top, count, stackBase, left))
        return false;
    stack.m_top = stackBase + left;
    // The return: the scope the entry may have opened closes, and the frame
    // goes with its reference.
    locals.m_scopeLevel = frame.m_scopeLevelAtCall;
    frame.m_instance = nullptr;
    --m_callStack.m_top;
    instance->Release(m_vm);
    return true;
}

[[gnu::noinline]] void KdLSInterpreter::RunSteps()
{
    while (!m_stopped && !m_callStack.IsEmpty())
        Step();
}

void KdLSInterpreter::RunUntilReturn()
{
    int32_t depth = m_callStack.GetTop();
    if (depth >= 0 && CanRunTranslated() && CanEnterTranslated()) {
        RunTranslated(depth);
        return;
    }
    while (!m_stopped && depth >= 0 && m_callStack.GetTop() >= depth)
        Step();
}

bool KdLSInterpreter::CallCode(KdLSInstance* instance, const KdLSTriggerDef* trigger, int32_t which)
{
    if (!instance || !instance->IsLive()) {
        Stop("a trigger was run on no object");
        return false;
    }
    if (m_stack->IsEmpty() || m_stack->PeekType(-1) != KdLSValueType_Int) {
        Stop("a trigger was run without its argument count");
        return false;
    }
    int32_t count = m_stack->PopInt();
    int32_t codeIndex = which == 0 ? trigger->GetConditionCodeIndex() : trigger->GetBodyCodeIndex();
    if (!m_callStack.Push(instance, instance->GetClassName(), trigger->GetName(), codeIndex,
                          m_stack->GetTop() - count)) {
        Stop("the call stack is full");
        return false;
    }
    return true;
}

void KdLSInterpreter::Execute(const KdLSInstruction& instruction)
{
    if (instruction.IsOperand()) {
        KdLSCell cell = KdLSCell::FromInstruction(instruction);
        bool makeStrings = true;
        if (cell.m_type == KdLSValueType_StringConstant) {
            // A name that the next operation takes is used as text at once:
            // making a "string" object of it would change nothing but the cost.
            const KdLSInstructionReader& reader = m_vm->GetImage().GetCodeReader();
            uint32_t next = uint32_t(m_callStack.GetCodeIndex());
            const KdLSInstruction* following = reader.GetAt(next);
            if (following && following->TakesNameOperand())
                makeStrings = false;
            else if (following && following->IsOperand() &&
                     following->m_code == KdLSValueType_StringConstant) {
                const KdLSInstruction* after = reader.GetAt(next + 1);
                makeStrings = !(after && after->IsOperation() && after->m_code == KdLSOp_Declare);
            }
        }
        m_stack->Push(cell, makeStrings);
        return;
    }
    if (!instruction.IsOperation())
        return;
    KdLSLocalVarStack& locals = m_vm->GetVariables().GetLocals();
    switch (instruction.m_code) {
    case KdLSOp_StoreMember:
    case KdLSOp_Load: {
        char buffer[KdLSNameSize];
        const char* name = PopName(buffer);
        if (!name)
            return;
        KdLSInstance* target = PopTarget(instruction.m_code == KdLSOp_Load ? "a load" : "a store");
        if (!target)
            return;
        if (instruction.m_code == KdLSOp_Load)
            LoadFrom(target, name);
        else
            StoreTo(target, name);
        // The popped object was held until its name was resolved and used.
        m_vm->ReleaseReference(m_vm->GetHandle(target));
        return;
    }
    case KdLSOp_Store: {
        char buffer[KdLSNameSize];
        if (const char* name = PopName(buffer))
            StoreTo(m_callStack.GetCurrentInstance(), name);
        return;
    }
    case KdLSOp_Call:
        Call();
        return;
    case KdLSOp_And:
    case KdLSOp_Or: {
        bool right = m_stack->PopBool();
        bool left = m_stack->PopBool();
        m_stack->PushBool(instruction.m_code == KdLSOp_And ? left && right : left || right);
        return;
    }
    case KdLSOp_Equal:
    case KdLSOp_NotEqual:
    case KdLSOp_Greater:
    case KdLSOp_Less:
    case KdLSOp_GreaterEqual:
    case KdLSOp_LessEqual:
        Compare(instruction.m_code);
        return;
    case KdLSOp_Add:
    case KdLSOp_Subtract:
    case KdLSOp_Multiply:
    case KdLSOp_Divide:
        Arithmetic(instruction.m_code);
        return;
    case KdLSOp_Not:
        m_stack->PushBool(!m_stack->PopBool());
        return;
    case KdLSOp_This:
        m_stack->PushObject(m_callStack.GetCurrentInstance());
        return;
    case KdLSOp_OpenScope:
        locals.OpenScope();
        return;
    case KdLSOp_CloseScope:
        locals.CloseScope(m_callStack.GetTop());
        return;
    case KdLSOp_Declare:
        DeclareLocal();
        return;
    case KdLSOp_Return:
        Return();
        return;
    case KdLSOp_Jump:
        Jump(m_stack->PopInt());
        return;
    case KdLSOp_JumpIfFalse: {
        int32_t offset = m_stack->PopInt();
        if (!m_stack->PopBool())
            Jump(offset);
        return;
    }
    default:
        // Definition codes and unknown codes have no effect while running.
        return;
    }
}

void KdLSInterpreter::Jump(int32_t offset)
{
    // The offset comes from the value stack: added in a wider type, so that
    // no offset wraps the code index back into the table.
    const int64_t target = int64_t(m_callStack.GetCodeIndex()) + offset;
    const int64_t count = int64_t(m_vm->GetImage().GetCodeReader().GetCount());
    if (target < 0 || target >= count) {
        Stop("a jump leads outside the code table");
        return;
    }
    m_callStack.Advance(int32_t(target - m_callStack.GetCodeIndex()));
}

const char* KdLSInterpreter::PopName(char* buffer)
{
    if (m_stack->IsEmpty()) {
        Stop("a name operand is missing");
        return nullptr;
    }
    KdLSCell cell = m_stack->PeekCell(-1);
    if (cell.m_type == KdLSValueType_StringConstant) {
        // The image's text stays while the pack is loaded.
        m_stack->Pop(false);
        return m_vm->GetImage().GetString(uint32_t(cell.GetValue()));
    }
    KdLSString* string = cell.m_type == KdLSValueType_Object ? m_vm->GetString(cell.GetValue()) : nullptr;
    if (!string) {
        Stop("a name operand is neither a text nor a string");
        return nullptr;
    }
    // The object goes with the pop: its text is copied first.
    size_t length = size_t(string->GetLength());
    if (length >= size_t(KdLSNameSize))
        length = KdLSNameSize - 1;
    std::memcpy(buffer, string->GetText(), length);
    buffer[length] = '\0';
    m_stack->Pop(true);
    return buffer;
}

KdLSInstance* KdLSInterpreter::PopTarget(const char* operation)
{
    if (m_stack->IsEmpty()) {
        Stop("an object operand is missing");
        return nullptr;
    }
    KdLSCell cell = m_stack->PeekCell(-1);
    KdLSInstance* instance =
        cell.m_type == KdLSValueType_Object ? m_vm->GetInstance(cell.GetValue()) : nullptr;
    if (!instance) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "%s on handle %d, which designates no object", operation,
                      cell.GetValue());
        Stop(reason);
        return nullptr;
    }
    // The stack's reference passes to the caller, which releases it when done.
    m_stack->Pop(false);
    return instance;
}

bool KdLSInterpreter::Resolve(KdLSInstance* target, const char* name, Slot& slot)
{
    bool isCurrent = target == m_callStack.GetCurrentInstance();
    KdLSVariables& variables = m_vm->GetVariables();
    if (isCurrent) {
        KdLSLocalVar* local = variables.GetLocals().Find(name, m_callStack.GetTop());
        if (local) {
            slot.m_variable = local;
            slot.m_typeCode = local->GetTypeCode();
            return true;
        }
    }
    KdLSInstance* owner = nullptr;
    int32_t index = -1;
    const KdLSMemberDef* member = target->FindMember(KdLSMemberKind_Property, name, &index, &owner, m_vm);
    if (member) {
        slot.m_owner = owner;
        slot.m_index = index;
        slot.m_typeCode = static_cast<const KdLSPropertyDef*>(member)->GetTypeCode();
        return true;
    }
    if (isCurrent) {
        KdLSGlobalVar* global = variables.GetGlobals().Find(name);
        if (global) {
            slot.m_variable = global;
            slot.m_typeCode = global->GetTypeCode();
            return true;
        }
    }
    return false;
}

void KdLSInterpreter::StoreTo(KdLSInstance* target, const char* name)
{
    Slot slot;
    if (!target || !Resolve(target, name, slot))
        return;
    if (m_stack->IsEmpty()) {
        Stop("a store has no value");
        return;
    }
    int32_t value = m_stack->PeekValue(-1);
    if (!KdLSValue::CanStore(slot.m_typeCode, m_stack->PeekType(-1), value)) {
        char reason[KdLSNameSize + 64];
        std::snprintf(reason, sizeof(reason), "a value of type %u stored into the object \"%s\"",
                      unsigned(m_stack->PeekType(-1)), name);
        Stop(reason);
        return;
    }
    if (slot.m_variable)
        slot.m_variable->SetValue(value, m_vm, true);
    else
        slot.m_owner->SetProperty(slot.m_index, value, m_vm);
    m_stack->Pop(true);
}

void KdLSInterpreter::LoadFrom(KdLSInstance* target, const char* name)
{
    Slot slot;
    if (!Resolve(target, name, slot))
        return;
    int32_t value = slot.m_variable ? slot.m_variable->GetValue() : slot.m_owner->GetProperty(slot.m_index);
    m_stack->PushTyped(slot.m_typeCode, uint32_t(value), true);
}

void KdLSInterpreter::Call()
{
    char buffer[KdLSNameSize];
    const char* name = PopName(buffer);
    if (!name)
        return;
    // The instance pool runs these two around an instance's life; from a
    // script they would free the property words of a live instance, or hand
    // the script a native pointer.
    if (std::strcmp(name, "constructor") == 0 || std::strcmp(name, "destructor") == 0) {
        char reason[64];
        std::snprintf(reason, sizeof(reason), "only the machine runs \"%s\" itself", name);
        Stop(reason);
        return;
    }
    if (m_stack->IsEmpty() || m_stack->PeekType(-1) != KdLSValueType_Int) {
        Stop("a call has no argument count");
        return;
    }
    int32_t count = m_stack->PeekInt(-1);
    if (count < 0 || count + 1 > m_stack->GetTop()) {
        Stop("a call's argument count does not match the stack");
        return;
    }
    m_stack->Rotate(count + 1);
    KdLSInstance* target = PopTarget("a call");
    if (!target)
        return;
    if (!target->CallMethod(name, m_vm)) {
        char reason[KdLSNameSize + 48];
        std::snprintf(reason, sizeof(reason), "the call of \"%s\" on \"%s\" failed", name,
                      target->GetClassName());
        Stop(reason);
    }
    m_vm->ReleaseReference(m_vm->GetHandle(target));
}

void KdLSInterpreter::CallOperator(const char* method)
{
    KdLSInstance* left = PopTarget("an operator");
    if (!left)
        return;
    m_stack->PushInt(1);
    if (!left->CallMethod(method, m_vm)) {
        char reason[KdLSNameSize + 48];
        std::snprintf(reason, sizeof(reason), "\"%s\" of \"%s\" failed", method, left->GetClassName());
        Stop(reason);
    }
    m_vm->ReleaseReference(m_vm->GetHandle(left));
}

void KdLSInterpreter::Compare(uint8_t code)
{
    static const char* const Operators[] = {"operator==", "operator!=", "operator>",
                                            "operator<",  "operator>=", "operator<="};
    const int32_t which = code - KdLSOp_Equal;
    switch (m_stack->PeekType(0)) {
    case KdLSValueType_Bool: {
        if (code != KdLSOp_Equal && code != KdLSOp_NotEqual)
            return;
        bool right = m_stack->PopBool();
        bool left = m_stack->PopBool();
        m_stack->PushBool(code == KdLSOp_Equal ? left == right : left != right);
        return;
    }
    case KdLSValueType_Float:
    case KdLSValueType_Int: {
        bool isFloat = m_stack->PeekType(0) == KdLSValueType_Float;
        double right = isFloat ? double(m_stack->PopFloat()) : double(m_stack->PopInt());
        double left = isFloat ? double(m_stack->PopFloat()) : double(m_stack->PopInt());
        const bool results[] = {left == right, left != right, left > right,
                                left < right,  left >= right, left <= right};
        m_stack->PushBool(results[which]);
        return;
    }
    case KdLSValueType_Object: {
        m_stack->Swap();
        KdLSCell leftCell = m_stack->PeekCell(-1);
        KdLSCell rightCell = m_stack->PeekCell(0);
        KdLSInstance* left = m_vm->GetInstance(leftCell.GetValue());
        bool rightMissing =
            rightCell.m_type == KdLSValueType_Object && !m_vm->GetInstance(rightCell.GetValue());
        if (code == KdLSOp_Equal || code == KdLSOp_NotEqual) {
            // Identity when the class has no operator, and whenever one side
            // is no object: an operator cannot run on, or read, a missing object.
            if (!left || rightMissing ||
                !left->GetDefinition()->FindMember(KdLSMemberKind_Method, Operators[which], nullptr)) {
                m_stack->Pop(true);
                m_stack->Pop(true);
                bool same = leftCell.GetValue() == rightCell.GetValue();
                m_stack->PushBool(code == KdLSOp_Equal ? same : !same);
                return;
            }
        }
        CallOperator(Operators[which]);
        return;
    }
    default:
        return;
    }
}

void KdLSInterpreter::Arithmetic(uint8_t code)
{
    static const char* const Operators[] = {"operator+", "operator-", "operator*", "operator/"};
    switch (m_stack->PeekType(0)) {
    case KdLSValueType_Float: {
        float right = m_stack->PopFloat();
        float left = m_stack->PopFloat();
        const float results[] = {left + right, left - right, left * right, left / right};
        m_stack->PushFloat(results[code - KdLSOp_Add]);
        return;
    }
    case KdLSValueType_Int: {
        int32_t right = m_stack->PopInt();
        int32_t left = m_stack->PopInt();
        // Sums, differences and products wrap around as 32-bit words.
        uint32_t a = uint32_t(left);
        uint32_t b = uint32_t(right);
        switch (code) {
        case KdLSOp_Add:
            m_stack->PushInt(int32_t(a + b));
            return;
        case KdLSOp_Subtract:
            m_stack->PushInt(int32_t(a - b));
            return;
        case KdLSOp_Multiply:
            m_stack->PushInt(int32_t(a * b));
            return;
        default:
            if (right == 0) {
                Stop("integer division by zero");
                return;
            }
            // The one quotient that does not fit (the lowest int by -1) wraps too.
            m_stack->PushInt(right == -1 ? int32_t(0u - a) : left / right);
            return;
        }
    }
    case KdLSValueType_Object:
        m_stack->Swap();
        CallOperator(Operators[code - KdLSOp_Add]);
        return;
    default:
        return;
    }
}

void KdLSInterpreter::DeclareLocal()
{
    char nameBuffer[KdLSNameSize];
    char typeBuffer[KdLSNameSize];
    const char* name = PopName(nameBuffer);
    const char* typeName = name ? PopName(typeBuffer) : nullptr;
    if (!typeName)
        return;
    // A 32-bit local cannot hold a native pointer, and loading one typed
    // "address" would hand its word to natives as one.
    if (KdLSValue::GetTypeCode(typeName) == KdLSValueType_Address) {
        char reason[KdLSNameSize + 48];
        std::snprintf(reason, sizeof(reason), "local \"%s\" of the type \"address\"", name);
        Stop(reason);
        return;
    }
    if (!m_vm->GetVariables().GetLocals().Declare(typeName, name, m_callStack.GetTop()))
        Stop("no room for a local");
}

void KdLSInterpreter::Return()
{
    const KdLSCallStack::Frame* frame = m_callStack.GetTopFrame();
    m_vm->GetVariables().GetLocals().CloseFrame(m_callStack.GetTop(), frame->m_scopeLevelAtCall);
    m_callStack.Pop();
}

// The translated code.

void KdLSInterpreter::Translate(KdLSImage& image)
{
    m_callStack.ForgetNameSources();
    m_translation->Build(image);
    m_vm->GetVariables().GetLocals().SetNames(m_translation.get());
}

void KdLSInterpreter::LayOutFrames(const std::vector<int32_t>& entries)
{
    if (m_translation->IsBuilt())
        m_translation->LayOut(m_vm->GetImage(), entries);
}

void KdLSInterpreter::ClearTranslation()
{
    m_callStack.ForgetNameSources();
    m_vm->GetVariables().GetLocals().SetNames(nullptr);
    m_translation->Clear();
}

bool KdLSInterpreter::CanRunTranslated()
{
    // The translated code reaches instances through the machine's own pool;
    // a stand-in for it sees every operation through the general path.
    return m_translationEnabled && m_translation->IsBuilt() &&
           m_vm->GetInstanceServices() == &m_vm->GetInstancePool();
}

bool KdLSInterpreter::CanEnterTranslated()
{
    // The translated run takes up the top frame as a call it made itself
    // would leave it; the host or the native starting the run may have done
    // anything since the push (destroyed the instance, left a fault, which
    // a nested run does not clear), and the general path then reports
    // exactly what stepping meets.
    const KdLSCallStack::Frame* frame = m_callStack.GetTopFrame();
    return !frame || (frame->m_instance && frame->m_instance->IsLive() && m_stack->GetTop() >= -1 &&
                      (m_nesting == 0 || !m_stack->HasFault()));
}

KdLSLocalVar* KdLSInterpreter::FindOwnLocal(KdLSFastName& name, const KdLSCallStack::Frame& frame)
{
    KdLSLocalVarStack& locals = m_vm->GetVariables().GetLocals();
    const int32_t frameIndex = m_callStack.m_top;
    const int32_t base = frame.m_localBase;
    // Below the base lie only the locals of lower frames, unless the frame
    // began above locals of its own index (or those were dropped since).
    if (!frame.m_ownLocalsAbove || base > locals.m_top + 1)
        return locals.Find(name.m_text, frameIndex);
    KdLSLocalVar* const all = &locals.m_locals[0];
    // While no local hides another of its frame, the one place holding a
    // local of this frame and name is the one a search would find.
    if (locals.m_shadowingCount == 0) {
        const int32_t at = base + name.m_cache.m_localOffset;
        if (at <= locals.m_top && all[at].GetFrameIndex() == frameIndex && all[at].GetNameId() == name.m_id)
            return &all[at];
    }
    for (int32_t at = locals.m_top; at >= base; --at) {
        if (all[at].GetFrameIndex() == frameIndex && all[at].GetNameId() == name.m_id) {
            name.m_cache.m_localOffset = at - base;
            return &all[at];
        }
    }
    return nullptr;
}

bool KdLSInterpreter::CacheProperty(KdLSFastName& name, const KdLSContainerDef* definition)
{
    KdLSNameCache& cache = name.m_cache;
    if (cache.m_definition == definition)
        return true;
    // Extern classes keep no property words, and a listener looks a
    // property it lacks up in its parent: the general path does both.
    if (definition->IsExtern())
        return false;
    int32_t index = -1;
    const auto* property = static_cast<const KdLSPropertyDef*>(
        definition->FindMember(KdLSMemberKind_Property, name.m_text, &index));
    if (!property && definition->GetKind() == KdLSContainerKind_Listener)
        return false;
    cache.m_definition = definition;
    cache.m_propertyIndex = property ? index : -1;
    cache.m_propertyType = property ? property->GetTypeCode() : uint8_t(0);
    cache.m_propertyPrimitive = property ? property->IsPrimitive() : true;
    return true;
}

inline int32_t* KdLSInterpreter::FindMemberWord(KdLSFastName& name, KdLSInstance* target, int32_t references)
{
    // A loop reading or writing another object's property meets the class
    // its cache holds every time: the word is found without a call.
    const KdLSNameCache& cache = name.m_cache;
    if (target && cache.m_propertyIndex >= 0 && cache.m_definition == target->GetDefinition() &&
        target->GetReferenceCount() >= references && target != m_callStack.GetCurrentInstance()) {
        int32_t* words = static_cast<int32_t*>(target->GetNativeData());
        return words ? &words[cache.m_propertyIndex] : nullptr;
    }
    return FindMemberWordSlow(name, target, references);
}

int32_t* KdLSInterpreter::FindMemberWordSlow(KdLSFastName& name, KdLSInstance* target, int32_t references)
{
    // The current instance also sees its locals and the globals, and a
    // release of the last reference destroys the object: the general path
    // takes both.
    if (!target || target == m_callStack.GetCurrentInstance() || target->GetReferenceCount() < references)
        return nullptr;
    if (!CacheProperty(name, target->GetDefinition()) || name.m_cache.m_propertyIndex < 0)
        return nullptr;
    int32_t* words = static_cast<int32_t*>(target->GetNativeData());
    return words ? &words[name.m_cache.m_propertyIndex] : nullptr;
}

bool KdLSInterpreter::ResolveOnSelf(KdLSFastName& name, const KdLSCallStack::Frame& frame, KdLSInstance* self,
                                    FastSlot& slot)
{
    KdLSVariables& variables = m_vm->GetVariables();
    // Locals first, when any live local bears the name at all.
    if (variables.GetLocals().CountNamed(name.m_id) > 0) {
        if (KdLSLocalVar* local = FindOwnLocal(name, frame)) {
            slot.m_variable = local;
            slot.m_typeCode = local->GetTypeCode();
            slot.m_isPrimitive = local->IsPrimitive(m_vm);
            return true;
        }
    }
    // Then the properties of the instance's class, found once per class.
    KdLSNameCache& cache = name.m_cache;
    if (!CacheProperty(name, self->GetDefinition()))
        return false;
    if (cache.m_propertyIndex >= 0) {
        int32_t* words = static_cast<int32_t*>(self->GetNativeData());
        if (!words)
            return false;
        slot.m_word = &words[cache.m_propertyIndex];
        slot.m_typeCode = cache.m_propertyType;
        slot.m_isPrimitive = cache.m_propertyPrimitive;
        return true;
    }
    // Last the globals, found again only when one was declared or undeclared.
    KdLSGlobalVarArray& globals = variables.GetGlobals();
    if (!cache.m_globalKnown || cache.m_globalGeneration != globals.GetGeneration()) {
        cache.m_global = globals.Find(name.m_text);
        cache.m_globalGeneration = globals.GetGeneration();
        cache.m_globalKnown = true;
    }
    if (!cache.m_global)
        return false;
    slot.m_variable = cache.m_global;
    slot.m_typeCode = cache.m_global->GetTypeCode();
    slot.m_isPrimitive = cache.m_global->IsPrimitive(m_vm);
    return true;
}

// Dispatch by computed goto where the compiler has it, else by a switch.
#if defined(__GNUC__)
#define KDLS_COMPUTED_GOTO 1
#define KDLS_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define KDLS_COMPUTED_GOTO 0
#define KDLS_UNLIKELY(condition) (condition)
#endif

// Begins on a page boundary, as RunValueMethod does, which the calls of
// value methods in it reach: code added or removed elsewhere in the file
// then leaves where their branches fall within the page, on which this
// processor's branch prediction depends (method calls ran a sixth slower,
// at the same instructions, from such a shift alone).
[[gnu::aligned(4096)]] void KdLSInterpreter::RunTranslated(int32_t depth)
{
    if (m_stopped || m_callStack.m_top < depth)
        return;
    if (m_nesting == 0)
        m_stack->ClearFault();
    ++m_nesting;
    if (m_nesting > MaxNesting) {
        Stop("natives re-enter the interpreter too deeply");
        --m_nesting;
        if (m_nesting == 0 && m_stopped)
            Unwind();
        return;
    }

    KdLSFastInstruction* const code = m_translation->GetCode();
    const uint32_t codeCount = m_translation->GetCodeCount();
    KdLSValueStack& stack = *m_stack;
    KdLSCell* const cells = stack.m_cells;
    KdLSLocalVarStack& locals = m_vm->GetVariables().GetLocals();
    KdLSLocalVar* const localArray = locals.m_locals.GetCount() > 0 ? &locals.m_locals[0] : nullptr;
    const int32_t localCount = int32_t(locals.m_locals.GetCount());
    int32_t* const nameCounts = locals.m_nameCounts.GetData();
    const int32_t nameCount = int32_t(locals.m_nameCounts.GetCount());
    const KdLSGlobalVarArray& globals = m_vm->GetVariables().GetGlobals();
    constexpr int32_t Capacity = KdLSValueStack::Capacity;
    // The running frame and the stack top are kept here between the
    // instructions; the top goes back to the stack before anything that
    // may use the stack (natives, releases, the general path).
    KdLSCallStack::Frame* frame = nullptr;
    KdLSInstance* self = nullptr;
    KdLSFastInstruction* instruction = nullptr;
    int32_t pc = 0;
    int32_t top = stack.m_top;
    int32_t callTop = -1;
    int32_t localBase = 0;
    bool ownLocals = false;
    // Whether the running frame's instance is live; only what calls out
    // (and so comes back through reload) can end its life.
    bool selfLive = false;
    // Whether a local found at its place is the one a search would find:
    // the frame's locals lie above its base and none hides another. Only a
    // declaration can make that false (and it refreshes it).
    bool placedLocals = false;
    // The code index the running frame began at while its locals lie at
    // the places the translation laid out from there (-3: they may not).
    int32_t frameEntry = -3;
    // frameEntry while the frame's instance is live too (-3 otherwise), and the
    // frame's first local: what a laid-out entry checks and reads by.
    int32_t placedEntry = -3;
    KdLSLocalVar* frameLocals = localArray;

#if KDLS_COMPUTED_GOTO
    static void* const Labels[KdLSFastOp_Count] = {
        &&op_General,
        &&op_Nop,
        &&op_Push,
        &&op_LoadThis,
        &&op_StoreThis,
        &&op_Declare,
        &&op_Call,
        &&op_This,
        &&op_Arithmetic,
        &&op_ArithmeticConst,
        &&op_Compare,
        &&op_CompareJump,
        &&op_Logic,
        &&op_Not,
        &&op_OpenScope,
        &&op_CloseScope,
        &&op_Return,
        &&op_Jump,
        &&op_JumpIfFalse,
        &&op_LoadThis2,
        &&op_IncrementThis,
        &&op_CompareThisJump,
        &&op_CompareThisConstJump,
        &&op_LoadThisConst,
        &&op_ArithmeticThis,
        &&op_DeclareStore,
        &&op_CloseReturn,
        &&op_CallThis,
        &&op_LoadMember,
        &&op_StoreMember,
        &&op_AppendText,
        &&op_LoadThisMember,
        &&op_StoreThisMember,
        &&op_Push2,
        &&op_LoadSlot,
        &&op_LoadSlots2,
        &&op_StoreSlot,
        &&op_CompareSlotsJump,
        &&op_CompareSlotConstJump,
        &&op_LoadSlotConst,
        &&op_ArithmeticSlots,
        &&op_IncrementSlot,
        &&op_DeclareStores,
        &&op_LoadSlots2Arithmetic,
        &&op_LoadSlotArithmetic,
        &&op_IncrementSlotFloat,
        &&op_ArithmeticSlotsFloat,
        &&op_LoadSlots2ArithmeticFloat,
        &&op_LoadSlotArithmeticFloat,
        &&op_DeclareSlot,
    };
#define KDLS_OP(name) op_##name
#define KDLS_NEXT()                                                                                          \
    do {                                                                                                     \
        instruction = &code[pc];                                                                             \
        goto* Labels[instruction->m_op];                                                                     \
    } while (0)
#else
#define KDLS_OP(name) case KdLSFastOp_##name
#define KDLS_NEXT() goto dispatch
#endif
// Goes on at pc + length when the condition holds, else at the entry's jump
// target. Each way dispatches on its own, so that the processor predicts
// the way taken rather than waits for the condition to learn where the
// code goes on.
#define KDLS_BRANCH(condition, length)                                                                       \
    {                                                                                                        \
        if (condition) {                                                                                     \
            pc += (length);                                                                                  \
            KDLS_NEXT();                                                                                     \
        }                                                                                                    \
        pc = instruction->m_target;                                                                          \
        KDLS_NEXT();                                                                                         \
    }
// The local of the running frame that the instruction found last time,
// when it is still there and nothing hides it; null otherwise.
#define KDLS_CACHED_LOCAL(local, name)                                                                       \
    KdLSLocalVar* local = nullptr;                                                                           \
    if (instruction->m_layoutEntry == frameEntry) {                                                          \
        const int32_t at = localBase + (name).m_slot;                                                        \
        if ((name).m_slot >= 0 && at <= locals.m_top)                                                        \
            local = &localArray[at];                                                                         \
    } else if (placedLocals) {                                                                               \
        const int32_t at = localBase + (name).m_cache.m_localOffset;                                         \
        if (at <= locals.m_top && localArray[at].GetFrameIndex() == callTop &&                               \
            localArray[at].GetNameId() == (name).m_id)                                                       \
            local = &localArray[at];                                                                         \
    }
// Reads a name on the running instance into value and type code: the
// cached local or global, else the full lookup; a name that resolves to
// nothing (or that the lookup leaves to it) goes to the general path.
#define KDLS_READ_THIS(name, value, typeCode)                                                                \
    {                                                                                                        \
        KDLS_CACHED_LOCAL(cachedLocal, name);                                                                \
        if (cachedLocal) {                                                                                   \
            value = cachedLocal->GetValue();                                                                 \
            typeCode = cachedLocal->GetTypeCode();                                                           \
        } else if (const KdLSGlobalVar* cachedGlobal = CachedGlobal(name, self, globals, locals)) {          \
            value = cachedGlobal->GetValue();                                                                \
            typeCode = cachedGlobal->GetTypeCode();                                                          \
        } else {                                                                                             \
            FastSlot found;                                                                                  \
            if (!ResolveOnSelf(name, *frame, self, found))                                                   \
                goto general;                                                                                \
            value = found.m_variable ? found.m_variable->GetValue() : *found.m_word;                         \
            typeCode = found.m_typeCode;                                                                     \
        }                                                                                                    \
    }
// The entries for a laid-out frame: the frame began where the entry was
// laid out from, its instance is live and its locals reach the highest
// place read; otherwise the entry runs as the one it was made from.
#define KDLS_PLACED(unplaced)                                                                                \
    if (KDLS_UNLIKELY(instruction->m_layoutEntry != placedEntry ||                                           \
                      localBase + instruction->m_slotCeiling > locals.m_top))                                \
        goto unplaced;
#define KDLS_SLOT(which) frameLocals[instruction->m_slots[which]]
// Declares a value-typed local of the running frame in the record, from the
// pack's texts. A record last declared from the same two texts already holds
// what they give (its type code and name number): only what differs from one
// declaration to the next is written.
#define KDLS_DECLARE_VALUE(record, nameText, typeText, typeCode, nameId, scopeLevel, ceiling, value)         \
    {                                                                                                        \
        KdLSLocalVar& declared = (record);                                                                   \
        if (declared.m_name != (nameText) || declared.m_typeName != (typeText)) {                            \
            declared.m_name = (nameText);                                                                    \
            declared.m_typeName = (typeText);                                                                \
            declared.m_typeCode = (typeCode);                                                                \
            declared.m_isPrimitive = true;                                                                   \
            declared.m_nameId = (nameId);                                                                    \
        }                                                                                                    \
        declared.m_shadowing = false;                                                                        \
        declared.m_frameIndex = callTop;                                                                     \
        declared.m_scopeLevel = (scopeLevel);                                                                \
        declared.m_frameCeiling = (ceiling);                                                                 \
        declared.m_value = (value);                                                                          \
    }
// Pushes a loaded value: an object gains the reference a load gives it.
#define KDLS_PUSH_LOADED(value, typeCode)                                                                    \
    {                                                                                                        \
        KdLSCell& pushed = cells[++top];                                                                     \
        pushed.m_kind = KdLSInstructionKind_Operand;                                                         \
        pushed.m_type = typeCode;                                                                            \
        pushed.m_payload = uint32_t(value);                                                                  \
        if (typeCode == KdLSValueType_Object)                                                                \
            m_vm->AddReference(value);                                                                       \
    }

// A call of a script method whose frame begins with a laid-out declaration
// of its value arguments (the entry's m_takesArguments): the frame is pushed
// and the arguments, the count cells from lastArgument down, become its
// locals at once, as that entry would make them, without moving them on the
// stack first; the values under them go down to the frame's stack base. A
// call that does not fit carries on below.
// The method's first entry as a call finds it, kept in the call's cache
// when it takes value arguments (the code is laid out before anything runs).
#define KDLS_CACHE_CALLEE(cache, method)                                                                     \
    {                                                                                                        \
        const int32_t index = (method)->GetCodeIndex();                                                      \
        if (uint32_t(index) < codeCount && code[index].m_takesArguments > 0) {                               \
            (cache).m_takesArguments = code[index].m_takesArguments;                                         \
            (cache).m_valueMethod = code[index].m_valueMethod;                                               \
            (cache).m_calleeIndex = index;                                                                   \
            (cache).m_calleeAfter = index + code[index].m_length;                                            \
        }                                                                                                    \
    }
#define KDLS_CALL_DIRECT(target, method, cache, lastArgument, count, stackBase)                              \
    {                                                                                                        \
        const int32_t calleeIndex = (cache).m_calleeIndex;                                                   \
        const KdLSFastInstruction* callee = &code[calleeIndex];                                              \
        if ((count) > 0 && (cache).m_takesArguments == (count) &&                                            \
            m_callStack.m_top + 1 < m_callStack.GetCapacity() && locals.m_top + (count) < localCount &&      \
            !locals.HasLocalsOfFrameAtLeast(m_callStack.m_top + 1)) {                                        \
            bool values = true;                                                                              \
            for (int32_t at = 0; at < (count); ++at)                                                         \
                values = values && cells[(lastArgument)-at].m_type != KdLSValueType_Object;                  \
            if (values) {                                                                                    \
                frame->m_codeIndex = pc;                                                                     \
                frame = &m_callStack.PushFitting((target), (cache).m_frameName, (cache).m_frameNameLength,   \
                                                 calleeIndex, (stackBase));                                  \
                callTop = m_callStack.m_top;                                                                 \
                self = (target);                                                                             \
                selfLive = true;                                                                             \
                localBase = frame->m_localBase;                                                              \
                ownLocals = true;                                                                            \
                frameEntry = calleeIndex;                                                                    \
                placedEntry = calleeIndex;                                                                   \
                frameLocals = localArray + localBase;                                                        \
                if (callee->m_code)                                                                          \
                    locals.OpenScope();                                                                      \
                const int32_t localTop = locals.m_top;                                                       \
                const int32_t below = localTop >= 0 ? localArray[localTop].m_frameCeiling : -1;              \
                const int32_t ceiling = callTop > below ? callTop : below;                                   \
                const int32_t scopeLevel = locals.m_scopeLevel;                                              \
                for (int32_t at = 0; at < (count); ++at) {                                                   \
                    const KdLSFastName& name = callee->m_names[at];                                          \
                    KDLS_DECLARE_VALUE(localArray[localTop + 1 + at], name.m_text, name.m_typeText,          \
                                       name.m_slotType, name.m_id, scopeLevel, ceiling,                      \
                                       cells[(lastArgument)-at].GetValue());                                 \
                    ++nameCounts[name.m_id];                                                                 \
                }                                                                                            \
                locals.m_top = localTop + (count);                                                           \
                placedLocals = locals.m_shadowingCount == 0;                                                 \
                top = (stackBase);                                                                           \
                stack.m_top = top;                                                                           \
                pc = (cache).m_calleeAfter;                                                                  \
                KDLS_NEXT();                                                                                 \
            }                                                                                                \
        }                                                                                                    \
    }

// A call of a value method whose arguments are values and whose frame the
// call could push at once, worked out without the frame: its values take
// the place of the target and the arguments, and the call's reference to
// its target is given back (held, when the target keeps others, so that
// giving it back destroys nothing); the code goes on after the call. Marked
// unlikely, so that the code of other calls keeps its shape (recursive
// Fibonacci lost a tenth otherwise).
#define KDLS_CALL_VALUE(cache, lastArgument, count, stackBase, held, release)                                \
    {                                                                                                        \
        int32_t left;                                                                                        \
        if (KDLS_UNLIKELY((cache).m_valueMethod) && (cache).m_takesArguments == (count) && (held) &&         \
            m_callStack.m_top + 1 < m_callStack.GetCapacity() && locals.m_top + (count) < localCount &&      \
            !locals.HasLocalsOfFrameAtLeast(m_callStack.m_top + 1) &&                                        \
            RunValueMethod(code, codeCount, (cache).m_calleeIndex, cells, (lastArgument), (count),           \
                           (stackBase), left)) {                                                             \
            release;                                                                                         \
            top = (stackBase) + left;                                                                        \
            KDLS_NEXT();                                                                                     \
        }                                                                                                    \
    }

entered:
    // A frame just pushed for a script method of a live instance, with its
    // arguments on top of the stack: what reload would read, but nothing of
    // the run changed that it would check.
    stack.m_top = top;
    callTop = m_callStack.m_top;
    frame = &m_callStack.m_frames[uint32_t(callTop)];
    self = frame->m_instance;
    selfLive = true;
    localBase = frame->m_localBase;
    ownLocals = frame->m_ownLocalsAbove;
    placedLocals = ownLocals && locals.m_shadowingCount == 0;
    frameEntry = ownLocals ? frame->m_entryIndex : -3;
    placedEntry = selfLive ? frameEntry : -3;
    frameLocals = localArray + localBase;
    pc = frame->m_codeIndex;
    if (KDLS_UNLIKELY(uint32_t(pc) >= codeCount))
        goto general_at_frame;
    KDLS_NEXT();

reload:
    // After anything that may have changed the frames or stopped the script.
    top = stack.m_top;
    if (m_stopped || m_callStack.m_top < depth)
        goto done;
    callTop = m_callStack.m_top;
    frame = &m_callStack.m_frames[uint32_t(callTop)];
    self = frame->m_instance;
    selfLive = self && self->IsLive();
    localBase = frame->m_localBase;
    ownLocals = frame->m_ownLocalsAbove;
    placedLocals = ownLocals && locals.m_shadowingCount == 0;
    frameEntry = ownLocals ? frame->m_entryIndex : -3;
    placedEntry = selfLive ? frameEntry : -3;
    frameLocals = localArray + localBase;
    pc = frame->m_codeIndex;
    // Outside the code, a pending fault or an odd stack: the general path
    // reports it exactly.
    if (uint32_t(pc) >= codeCount || stack.m_fault || top < -1)
        goto general_at_frame;
    KDLS_NEXT();

#if !KDLS_COMPUTED_GOTO
dispatch:
    instruction = &code[pc];
    switch (instruction->m_op) {
#endif

        KDLS_OP(General)
            : general :
            // The entry's first image instruction, the general way.
            frame->m_codeIndex = pc;
        stack.m_top = top;
    general_at_frame:
        ExecuteCurrent();
        goto reload;

        KDLS_OP(Nop) : ++pc;
        KDLS_NEXT();

        KDLS_OP(Push) : unplaced_Push:
        {
            if (KDLS_UNLIKELY(top + 1 >= Capacity))
                goto general;
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = instruction->m_type;
            cell.m_payload = uint32_t(instruction->m_value);
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(LoadThis) : unplaced_LoadThis:
        {
            // this, name, load: the instance's reference taken and given back by
            // the first and last of them changes nothing, so neither is taken.
            if (KDLS_UNLIKELY(!selfLive || top + 2 >= Capacity))
                goto general;
            int32_t value;
            uint8_t typeCode;
            KDLS_READ_THIS(instruction->m_names[0], value, typeCode);
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = typeCode;
            cell.m_payload = uint32_t(value);
            if (typeCode == KdLSValueType_Object)
                m_vm->AddReference(value);
            pc += 3;
            KDLS_NEXT();
        }

        KDLS_OP(LoadMember) :
        {
            // The name is never pushed: the object's cell takes the value, and
            // the stack's reference to the object goes (never its last).
            if (KDLS_UNLIKELY(top < 0 || top + 1 >= Capacity || cells[top].m_type != KdLSValueType_Object))
                goto general;
            KdLSInstance* target = m_vm->GetInstance(cells[top].GetValue());
            const int32_t* word = FindMemberWord(instruction->m_names[0], target);
            if (KDLS_UNLIKELY(!word))
                goto general;
            const int32_t value = *word;
            const uint8_t typeCode = instruction->m_names[0].m_cache.m_propertyType;
            KdLSCell& cell = cells[top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = typeCode;
            cell.m_payload = uint32_t(value);
            if (typeCode == KdLSValueType_Object)
                m_vm->AddReference(value);
            target->Release(m_vm);
            pc += 2;
            KDLS_NEXT();
        }

        KDLS_OP(AppendText) :
        {
            // s += "text" on a "string" whose "operator+=" is the built-in one:
            // the text is appended as it stands, and the stack's reference to
            // the string goes (never its last). The general path makes a
            // "string" of the text, passes it and drops it, which leaves the
            // pools as they were: it is taken whenever it could fail.
            if (KDLS_UNLIKELY(top < 0 || top + 3 >= Capacity || cells[top].m_type != KdLSValueType_Object ||
                              !m_vm->GetInstancePool().HasFree() || !m_vm->GetStringPool().HasFree()))
                goto general;
            KdLSInstance* target = m_vm->GetInstance(cells[top].GetValue());
            if (KDLS_UNLIKELY(!target || target->GetReferenceCount() < 2 ||
                              target->GetDefinition() != m_vm->GetStringDefinition()))
                goto general;
            KdLSNameCache& cache = instruction->m_names[0].m_cache;
            if (cache.m_definition != target->GetDefinition()) {
                cache.m_definition = target->GetDefinition();
                cache.m_method = static_cast<const KdLSMethodDef*>(cache.m_definition->FindMember(
                    KdLSMemberKind_Method, instruction->m_names[0].m_text, nullptr));
            }
            KdLSString* string = static_cast<KdLSString*>(target->GetNativeData());
            if (KDLS_UNLIKELY(!cache.m_method || !cache.m_method->IsNative() ||
                              cache.m_method->GetNative() != &KdLSBuiltInNatives::StringAppend || !string))
                goto general;
            string->Append(instruction->m_typeName, 0, instruction->m_value);
            target->Release(m_vm);
            --top;
            pc += 4;
            KDLS_NEXT();
        }

        KDLS_OP(LoadThisMember) :
        {
            // this; "a"; load; "m"; load: a property of the object a name of the
            // instance holds. The reference the first load gives the object and
            // the second takes back change nothing, so neither is taken; an
            // object that only the stack would hold goes the general way.
            if (KDLS_UNLIKELY(!selfLive || top + 2 >= Capacity))
                goto general;
            int32_t handle;
            uint8_t handleType;
            KDLS_READ_THIS(instruction->m_names[0], handle, handleType);
            if (KDLS_UNLIKELY(handleType != KdLSValueType_Object))
                goto general;
            const int32_t* word = FindMemberWord(instruction->m_names[1], m_vm->GetInstance(handle), 1);
            if (KDLS_UNLIKELY(!word))
                goto general;
            const int32_t value = *word;
            KDLS_PUSH_LOADED(value, instruction->m_names[1].m_cache.m_propertyType);
            pc += 5;
            KDLS_NEXT();
        }

        KDLS_OP(StoreThisMember) :
        {
            // A number on top; this; "a"; load; "m"; storeto: into a number
            // property of the object a name of the instance holds, on the same
            // terms as the load above.
            if (KDLS_UNLIKELY(!selfLive || top < 0 || top + 2 >= Capacity ||
                              cells[top].m_type == KdLSValueType_Object))
                goto general;
            int32_t handle;
            uint8_t handleType;
            KDLS_READ_THIS(instruction->m_names[0], handle, handleType);
            if (KDLS_UNLIKELY(handleType != KdLSValueType_Object))
                goto general;
            int32_t* word = FindMemberWord(instruction->m_names[1], m_vm->GetInstance(handle), 1);
            if (KDLS_UNLIKELY(!word || !instruction->m_names[1].m_cache.m_propertyPrimitive))
                goto general;
            *word = cells[top].GetValue();
            --top;
            pc += 5;
            KDLS_NEXT();
        }

        KDLS_OP(StoreMember) :
        {
            // A number into a number property of another object; objects
            // changing hands go the general way.
            if (KDLS_UNLIKELY(top < 1 || top + 1 >= Capacity || cells[top].m_type != KdLSValueType_Object ||
                              cells[top - 1].m_type == KdLSValueType_Object))
                goto general;
            KdLSInstance* target = m_vm->GetInstance(cells[top].GetValue());
            int32_t* word = FindMemberWord(instruction->m_names[0], target);
            if (KDLS_UNLIKELY(!word || !instruction->m_names[0].m_cache.m_propertyPrimitive))
                goto general;
            *word = cells[top - 1].GetValue();
            target->Release(m_vm);
            top -= 2;
            pc += 2;
            KDLS_NEXT();
        }

        KDLS_OP(StoreThis) : unplaced_StoreThis:
        {
            if (KDLS_UNLIKELY(!selfLive || top < 0 || top + 1 >= Capacity))
                goto general;
            const KdLSCell value = cells[top];
            KDLS_CACHED_LOCAL(local, instruction->m_names[0]);
            FastSlot slot;
            if (local) {
                slot.m_variable = local;
                slot.m_isPrimitive = local->IsPrimitive(m_vm);
            } else if (!ResolveOnSelf(instruction->m_names[0], *frame, self, slot)) {
                goto general;
            }
            // A number bound for an object place stops the script, with the general
            // path's message.
            if (KDLS_UNLIKELY(!slot.m_isPrimitive && value.m_type != KdLSValueType_Object &&
                              !KdLSValue::IsInvalid(value.GetValue())))
                goto general;
            pc += 2;
            if (slot.m_isPrimitive && value.m_type != KdLSValueType_Object) {
                if (slot.m_variable)
                    slot.m_variable->SetValue(value.GetValue(), m_vm, true);
                else
                    *slot.m_word = value.GetValue();
                --top;
                KDLS_NEXT();
            }
            // Objects change hands: releases may destroy instances and run natives.
            frame->m_codeIndex = pc;
            stack.m_top = top;
            if (slot.m_variable)
                slot.m_variable->SetValue(value.GetValue(), m_vm, true);
            else
                KdLSValue::Assign(*slot.m_word, value.GetValue(), true, slot.m_isPrimitive, m_vm);
            stack.Pop(true);
            goto checked;
        }

        KDLS_OP(Declare) : unplaced_Declare:
        {
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            const int32_t searchFrom = ownLocals && localBase <= locals.m_top + 1 ? localBase : 0;
            pc += 3;
            if (!locals.DeclareKnown(instruction->m_typeName, size_t(instruction->m_value),
                                     instruction->m_type, instruction->m_names[0].m_text,
                                     size_t(instruction->m_target), callTop, instruction->m_names[0].m_id,
                                     searchFrom)) {
                frame->m_codeIndex = pc;
                stack.m_top = top;
                Stop("no room for a local");
                goto reload;
            }
            placedLocals = ownLocals && locals.m_shadowingCount == 0;
            KDLS_NEXT();
        }

        KDLS_OP(Call) :
        {
            const int32_t count = instruction->m_value;
            if (KDLS_UNLIKELY(top + 2 >= Capacity || count > top))
                goto general;
            const KdLSCell& targetCell = cells[top - count];
            KdLSInstance* target = targetCell.m_type == KdLSValueType_Object
                                       ? m_vm->GetInstance(targetCell.GetValue())
                                       : nullptr;
            if (KDLS_UNLIKELY(!target))
                goto general;
            const KdLSContainerDef* definition = target->GetDefinition();
            KdLSNameCache& cache = instruction->m_names[0].m_cache;
            if (cache.m_definition != definition) {
                const auto* method = static_cast<const KdLSMethodDef*>(
                    definition->FindMember(KdLSMemberKind_Method, instruction->m_names[0].m_text, nullptr));
                cache.m_definition = definition;
                cache.m_method = method;
                cache.m_takesArguments = 0;
                cache.m_valueMethod = false;
                if (method && !method->IsNative()) {
                    const std::string& name = m_translation->GetFrameName(definition, method);
                    cache.m_frameName = name.c_str();
                    cache.m_frameNameLength = uint32_t(name.size());
                    KDLS_CACHE_CALLEE(cache, method);
                }
            }
            const KdLSMethodDef* method = cache.m_method;
            // Missing methods and unbound natives are logged by the general path.
            if (KDLS_UNLIKELY(!method || (method->IsNative() && !method->GetNative())))
                goto general;
            pc += 3;
            if (!method->IsNative()) {
                KDLS_CALL_VALUE(cache, top, count, top - count - 1, target->GetReferenceCount() > 1,
                                target->Release(m_vm));
                KDLS_CALL_DIRECT(target, method, cache, top, count, top - count - 1);
            }
            // The target leaves its place under the arguments, the count takes the
            // top: the stack a rotation and a pop of the target leave.
            ShiftDown(&cells[top - count], count);
            KdLSCell& countCell = cells[top];
            countCell.m_kind = KdLSInstructionKind_Operand;
            countCell.m_type = KdLSValueType_Int;
            countCell.m_payload = uint32_t(count);
            frame->m_codeIndex = pc;
            stack.m_top = top;
            if (method->IsNative()) {
                method->GetNative()(target, &stack, count, m_vm);
                m_vm->ReleaseReference(m_vm->GetHandle(target));
                goto checked;
            }
            if (!m_callStack.PushNamed(target, cache.m_frameName, cache.m_frameNameLength,
                                       definition->GetName(), method->GetName(), method->GetCodeIndex(),
                                       top - 1 - count)) {
                char reason[KdLSNameSize + 48];
                std::snprintf(reason, sizeof(reason), "the call of \"%s\" on \"%s\" failed",
                              instruction->m_names[0].m_text, target->GetClassName());
                Stop(reason);
                m_vm->ReleaseReference(m_vm->GetHandle(target));
                goto checked;
            }
            // The stack's reference to the target is the new frame's now: the
            // frame's own and the release after the call would cancel out.
            --top;
            goto entered;
        }

        KDLS_OP(This) :
        {
            if (KDLS_UNLIKELY(!selfLive || top + 1 >= Capacity))
                goto general;
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = KdLSValueType_Object;
            cell.m_payload = uint32_t(self->GetIndex());
            self->AddRef();
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(Arithmetic) :
        {
            if (KDLS_UNLIKELY(top < 1))
                goto general;
            KdLSCell& left = cells[top - 1];
            const KdLSCell& right = cells[top];
            if (left.m_type == KdLSValueType_Int) {
                // Sums, differences and products wrap around as 32-bit words.
                const uint32_t a = uint32_t(left.m_payload);
                const uint32_t b = uint32_t(right.m_payload);
                uint32_t result;
                switch (instruction->m_code) {
                case KdLSOp_Add:
                    result = a + b;
                    break;
                case KdLSOp_Subtract:
                    result = a - b;
                    break;
                case KdLSOp_Multiply:
                    result = a * b;
                    break;
                default:
                    // Division by zero stops the script on the general path.
                    if (KDLS_UNLIKELY(b == 0))
                        goto general;
                    result = int32_t(b) == -1 ? 0u - a : uint32_t(int32_t(a) / int32_t(b));
                    break;
                }
                left.m_payload = result;
            } else if (left.m_type == KdLSValueType_Float) {
                const float a = KdLSValue::ToFloat(left.GetValue());
                const float b = KdLSValue::ToFloat(right.GetValue());
                // One operation only: a division computed beside a sum would
                // hold every sum of a loop back by its latency.
                float result;
                switch (instruction->m_code) {
                case KdLSOp_Add:
                    result = a + b;
                    break;
                case KdLSOp_Subtract:
                    result = a - b;
                    break;
                case KdLSOp_Multiply:
                    result = a * b;
                    break;
                default:
                    result = a / b;
                    break;
                }
                left.m_payload = uint32_t(KdLSValue::FromFloat(result));
            } else {
                goto general;
            }
            left.m_kind = KdLSInstructionKind_Operand;
            --top;
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(ArithmeticConst) :
        {
            if (KDLS_UNLIKELY(top < 0 || top + 1 >= Capacity || cells[top].m_type != KdLSValueType_Int))
                goto general;
            KdLSCell& left = cells[top];
            uint32_t result;
            if (KDLS_UNLIKELY(!OperateByConstant(*instruction, uint32_t(left.m_payload), result)))
                goto general;
            left.m_kind = KdLSInstructionKind_Operand;
            left.m_payload = result;
            pc += 2;
            KDLS_NEXT();
        }

        KDLS_OP(Compare) : KDLS_OP(CompareJump) :
        {
            if (KDLS_UNLIKELY(top < 1))
                goto general;
            KdLSCell& left = cells[top - 1];
            const KdLSCell& right = cells[top];
            bool result;
            if (left.m_type == KdLSValueType_Int)
                result = CompareInts(instruction->m_code, left.GetValue(), right.GetValue());
            else if (left.m_type == KdLSValueType_Float)
                result = CompareNumbers(instruction->m_code, double(KdLSValue::ToFloat(left.GetValue())),
                                        double(KdLSValue::ToFloat(right.GetValue())));
            else
                goto general;
            if (instruction->m_op == KdLSFastOp_CompareJump) {
                top -= 2;
                KDLS_BRANCH(result, 3);
            }
            left.m_kind = KdLSInstructionKind_Operand;
            left.m_type = KdLSValueType_Bool;
            left.m_payload = result ? 1 : 0;
            --top;
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(Logic) :
        {
            if (KDLS_UNLIKELY(top < 1))
                goto general;
            KdLSCell& left = cells[top - 1];
            const bool a = KdLSValue::GetBool(left.GetValue());
            const bool b = KdLSValue::GetBool(cells[top].GetValue());
            left.m_kind = KdLSInstructionKind_Operand;
            left.m_type = KdLSValueType_Bool;
            left.m_payload = (instruction->m_code == KdLSOp_And ? a && b : a || b) ? 1 : 0;
            --top;
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(Not) :
        {
            if (KDLS_UNLIKELY(top < 0))
                goto general;
            KdLSCell& cell = cells[top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_payload = KdLSValue::GetBool(cell.GetValue()) ? 0 : 1;
            cell.m_type = KdLSValueType_Bool;
            ++pc;
            KDLS_NEXT();
        }

        KDLS_OP(OpenScope) : locals.OpenScope();
        ++pc;
        KDLS_NEXT();

        KDLS_OP(CloseScope)
            : // Dropped locals may release the last reference of an object.
              ++pc;
        frame->m_codeIndex = pc;
        stack.m_top = top;
        locals.CloseScope(callTop);
        if (m_stopped || stack.m_fault || stack.m_top != top || m_callStack.m_top != callTop ||
            (selfLive && !self->IsLive()))
            goto checked;
        KDLS_NEXT();

        KDLS_OP(Return) : frame->m_codeIndex = pc;
        stack.m_top = top;
        locals.CloseFrame(callTop, frame->m_scopeLevelAtCall);
        m_callStack.Pop();
        goto checked;

        KDLS_OP(Jump) : if (KDLS_UNLIKELY(top + 1 >= Capacity)) goto general;
        pc = instruction->m_target;
        KDLS_NEXT();

        KDLS_OP(JumpIfFalse) :
        {
            if (KDLS_UNLIKELY(top < 0 || top + 1 >= Capacity))
                goto general;
            const bool condition = KdLSValue::GetBool(cells[top].GetValue());
            --top;
            KDLS_BRANCH(condition, 2);
        }

        KDLS_OP(LoadThis2) : unplaced_LoadThis2:
        {
            if (KDLS_UNLIKELY(!selfLive || top + 3 >= Capacity))
                goto general;
            int32_t first, second;
            uint8_t firstType, secondType;
            KDLS_READ_THIS(instruction->m_names[0], first, firstType);
            KDLS_READ_THIS(instruction->m_names[1], second, secondType);
            KDLS_PUSH_LOADED(first, firstType);
            KDLS_PUSH_LOADED(second, secondType);
            pc += 6;
            KDLS_NEXT();
        }

        KDLS_OP(IncrementThis) : unplaced_IncrementThis:
        {
            // x = x + value on an int or a float: the loaded, summed and stored
            // cells are values, so nothing of them is counted.
            if (KDLS_UNLIKELY(!selfLive || top + 2 >= Capacity))
                goto general;
            FastSlot slot;
            {
                KDLS_CACHED_LOCAL(local, instruction->m_names[0]);
                if (local) {
                    slot.m_variable = local;
                    slot.m_typeCode = local->GetTypeCode();
                } else if (!ResolveOnSelf(instruction->m_names[0], *frame, self, slot)) {
                    goto general;
                }
            }
            // The value's type is the place's: an int place with a float
            // value (or the other way) goes the general way.
            if (KDLS_UNLIKELY(slot.m_typeCode != instruction->m_type))
                goto general;
            const int32_t word = slot.m_variable ? slot.m_variable->GetValue() : *slot.m_word;
            int32_t result;
            if (instruction->m_type == KdLSValueType_Float) {
                const float a = KdLSValue::ToFloat(word);
                const float b = KdLSValue::ToFloat(instruction->m_value);
                result = KdLSValue::FromFloat(instruction->m_code == KdLSOp_Add ? a + b : a - b);
            } else {
                const uint32_t a = uint32_t(word);
                const uint32_t b = uint32_t(instruction->m_value);
                result = int32_t(instruction->m_code == KdLSOp_Add ? a + b : a - b);
            }
            if (slot.m_variable)
                slot.m_variable->SetValue(result, m_vm, true);
            else
                *slot.m_word = result;
            if (instruction->m_target >= 0) {
                pc = instruction->m_target;
                KDLS_NEXT();
            }
            pc += 7;
            KDLS_NEXT();
        }

        KDLS_OP(CompareThisJump) : unplaced_CompareThisJump:
        {
            if (KDLS_UNLIKELY(!selfLive || top + 3 >= Capacity))
                goto general;
            int32_t left, right;
            uint8_t leftType, rightType;
            KDLS_READ_THIS(instruction->m_names[0], left, leftType);
            KDLS_READ_THIS(instruction->m_names[1], right, rightType);
            // A right object would be popped as a number with its reference kept:
            // left to the general path, as is every left operand but a number.
            if (KDLS_UNLIKELY(rightType == KdLSValueType_Object))
                goto general;
            bool result;
            if (leftType == KdLSValueType_Int)
                result = CompareInts(instruction->m_code, left, right);
            else if (leftType == KdLSValueType_Float)
                result = CompareNumbers(instruction->m_code, double(KdLSValue::ToFloat(left)),
                                        double(KdLSValue::ToFloat(right)));
            else
                goto general;
            KDLS_BRANCH(result, 9);
        }

        KDLS_OP(CompareThisConstJump) : unplaced_CompareThisConstJump:
        {
            if (KDLS_UNLIKELY(!selfLive || top + 2 >= Capacity))
                goto general;
            int32_t left;
            uint8_t leftType;
            KDLS_READ_THIS(instruction->m_names[0], left, leftType);
            if (KDLS_UNLIKELY(leftType != KdLSValueType_Int))
                goto general;
            KDLS_BRANCH(CompareInts(instruction->m_code, left, instruction->m_value), 7);
        }

        KDLS_OP(LoadThisConst) : unplaced_LoadThisConst:
        {
            if (KDLS_UNLIKELY(!selfLive || top + 2 >= Capacity))
                goto general;
            int32_t value;
            uint8_t typeCode;
            KDLS_READ_THIS(instruction->m_names[0], value, typeCode);
            uint32_t result;
            if (KDLS_UNLIKELY(typeCode != KdLSValueType_Int ||
                              !OperateByConstant(*instruction, uint32_t(value), result)))
                goto general;
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = KdLSValueType_Int;
            cell.m_payload = result;
            pc += 5;
            KDLS_NEXT();
        }

        KDLS_OP(ArithmeticThis) : unplaced_ArithmeticThis:
        {
            // c = a op b: two loads, the operation and the store. Left to the
            // general path: an object on either side (operators, references) and
            // a target that counts references.
            if (KDLS_UNLIKELY(!selfLive || top + 3 >= Capacity))
                goto general;
            int32_t left, right;
            uint8_t leftType, rightType;
            KDLS_READ_THIS(instruction->m_names[0], left, leftType);
            KDLS_READ_THIS(instruction->m_names[1], right, rightType);
            if (KDLS_UNLIKELY(rightType == KdLSValueType_Object))
                goto general;
            FastSlot slot;
            {
                KDLS_CACHED_LOCAL(local, instruction->m_names[2]);
                if (local) {
                    slot.m_variable = local;
                    slot.m_isPrimitive = local->IsPrimitive(m_vm);
                } else if (!ResolveOnSelf(instruction->m_names[2], *frame, self, slot)) {
                    goto general;
                }
            }
            if (KDLS_UNLIKELY(!slot.m_isPrimitive))
                goto general;
            int32_t result;
            if (leftType == KdLSValueType_Int) {
                const uint32_t a = uint32_t(left);
                const uint32_t b = uint32_t(right);
                result = int32_t(instruction->m_code == KdLSOp_Add        ? a + b
                                 : instruction->m_code == KdLSOp_Subtract ? a - b
                                                                          : a * b);
            } else if (leftType == KdLSValueType_Float) {
                const float a = KdLSValue::ToFloat(left);
                const float b = KdLSValue::ToFloat(right);
                result = KdLSValue::FromFloat(instruction->m_code == KdLSOp_Add        ? a + b
                                              : instruction->m_code == KdLSOp_Subtract ? a - b
                                                                                       : a * b);
            } else {
                goto general;
            }
            if (slot.m_variable)
                slot.m_variable->SetValue(result, m_vm, true);
            else
                *slot.m_word = result;
            pc += 9;
            KDLS_NEXT();
        }

        KDLS_OP(DeclareStore) : unplaced_DeclareStore:
        {
            // A method's prologue: the new local takes the value on top, which a
            // search of its name would find first. An entry that begins with "open"
            // opens the local's scope first.
            if (KDLS_UNLIKELY(top < 0 || top + 2 >= Capacity || cells[top].m_type == KdLSValueType_Object))
                goto general;
            const int32_t opens = instruction->m_code;
            if (opens)
                locals.OpenScope();
            // The common case in place: room left, a value type, and a name no
            // live local of the frame bears, so that the new local hides none
            // and a search finds it where it is. Live locals are numbered by
            // their text, so the frame's are searched by number.
            const int32_t nameId = instruction->m_names[0].m_id;
            const int32_t localTop = locals.m_top;
            bool hides = true;
            if (nameId >= 0 && nameId < nameCount) {
                hides = false;
                // A laid-out frame knows whether it has a local of the name.
                if (instruction->m_layoutEntry == frameEntry) {
                    hides = instruction->m_layoutHides;
                } else if (nameCounts[nameId] != 0) {
                    const int32_t from = ownLocals && localBase <= localTop + 1 ? localBase : 0;
                    for (int32_t at = localTop; at >= from && !hides; --at)
                        hides = localArray[at].m_frameIndex == callTop && localArray[at].m_nameId == nameId;
                }
            }
            if (!hides && localTop + 1 < localCount && KdLSValue::IsPrimitiveTypeCode(instruction->m_type)) {
                // The texts stay while the pack is loaded, which no local outlives.
                const int32_t below = localTop >= 0 ? localArray[localTop].m_frameCeiling : -1;
                KDLS_DECLARE_VALUE(localArray[localTop + 1], instruction->m_names[0].m_text,
                                   instruction->m_typeName, instruction->m_type, nameId, locals.m_scopeLevel,
                                   callTop > below ? callTop : below, cells[top].GetValue());
                ++nameCounts[nameId];
                locals.m_top = localTop + 1;
                --top;
                pc += 5 + opens;
                KDLS_NEXT();
            }
            const int32_t searchFrom = ownLocals && localBase <= locals.m_top + 1 ? localBase : 0;
            KdLSLocalVar* local = locals.DeclareKnown(instruction->m_typeName, size_t(instruction->m_value),
                                                      instruction->m_type, instruction->m_names[0].m_text,
                                                      size_t(instruction->m_target), callTop,
                                                      instruction->m_names[0].m_id, searchFrom);
            if (!local) {
                pc += 3 + opens;
                frame->m_codeIndex = pc;
                stack.m_top = top;
                Stop("no room for a local");
                goto reload;
            }
            placedLocals = ownLocals && locals.m_shadowingCount == 0;
            if (!local->IsPrimitive(m_vm)) {
                // The declaration is done; the store goes the general way.
                pc += 3 + opens;
                KDLS_NEXT();
            }
            local->SetValue(cells[top].GetValue(), m_vm, true);
            --top;
            pc += 5 + opens;
            KDLS_NEXT();
        }

        KDLS_OP(CloseReturn) :
        {
            frame->m_codeIndex = pc + 1;
            stack.m_top = top;
            // A laid-out frame holding value-typed locals only: they all go, as
            // closing the scope and the frame would take them, releasing nothing.
            if (instruction->m_frameLocals >= 0 && instruction->m_layoutEntry == frameEntry &&
                locals.m_top == localBase + instruction->m_frameLocals - 1) {
                int32_t shadowing = 0;
                for (int32_t at = localBase; at <= locals.m_top; ++at) {
                    const KdLSLocalVar& local = localArray[at];
                    if (local.m_nameId >= 0)
                        --nameCounts[uint32_t(local.m_nameId)];
                    shadowing += local.m_shadowing ? 1 : 0;
                }
                locals.m_top = localBase - 1;
                locals.m_shadowingCount -= shadowing;
                locals.m_scopeLevel = frame->m_scopeLevelAtCall;
                KdLSInstance* instance = frame->m_instance;
                // An instance the frame holds the last reference to goes the
                // stack's way (its destruction may run code).
                if (KDLS_UNLIKELY(!instance || !instance->IsLive() || instance->GetReferenceCount() <= 1 ||
                                  m_callStack.m_top <= depth))
                    goto returned;
                frame->m_instance = nullptr;
                --m_callStack.m_top;
                instance->Release(m_vm);
                // Nothing ran that could stop the script or leave a fault: the
                // caller's frame goes on as reload would take it up.
                callTop = m_callStack.m_top;
                frame = &m_callStack.m_frames[uint32_t(callTop)];
                self = frame->m_instance;
                selfLive = self && self->IsLive();
                localBase = frame->m_localBase;
                ownLocals = frame->m_ownLocalsAbove;
                placedLocals = ownLocals && locals.m_shadowingCount == 0;
                frameEntry = ownLocals ? frame->m_entryIndex : -3;
                placedEntry = selfLive ? frameEntry : -3;
                frameLocals = localArray + localBase;
                pc = frame->m_codeIndex;
                if (KDLS_UNLIKELY(uint32_t(pc) >= codeCount))
                    goto general_at_frame;
#if KDLS_COMPUTED_GOTO
                // A caller goes on with an arithmetic on the returned value or
                // with another call, as often as not in turn: the arithmetic is
                // reached by a branch of its own, so that the processor predicts
                // the two ways apart rather than one jump between them.
                instruction = &code[pc];
                if (instruction->m_op == KdLSFastOp_Arithmetic)
                    goto op_Arithmetic;
#endif
                KDLS_NEXT();
            }
            // The frame's value-typed locals of the current level go first, in
            // place: they release nothing, and their records are left as they
            // are (the next declaration there writes every field). The rest goes
            // the stack's own way.
            {
                // Counted in registers, written back once.
                int32_t localTop = locals.m_top;
                const int32_t scopeLevel = locals.m_scopeLevel;
                int32_t shadowing = 0;
                while (localTop >= 0) {
                    KdLSLocalVar& local = localArray[localTop];
                    if (local.GetFrameIndex() != callTop || local.GetScopeLevel() != scopeLevel ||
                        !local.IsPrimitive(m_vm))
                        break;
                    if (local.m_nameId >= 0)
                        --nameCounts[uint32_t(local.m_nameId)];
                    shadowing += local.m_shadowing ? 1 : 0;
                    --localTop;
                }
                locals.m_top = localTop;
                locals.m_shadowingCount -= shadowing;
            }
            // What is left to close (objects to release, or no scope open, which
            // is logged) goes through the stack; otherwise the level goes down.
            if ((locals.TopBelongsTo(callTop) &&
                 localArray[locals.m_top].GetScopeLevel() == locals.m_scopeLevel) ||
                locals.m_scopeLevel < 0) {
                locals.CloseScope(callTop);
                if (m_stopped || stack.m_fault || stack.m_top != top || m_callStack.m_top != callTop ||
                    (selfLive && !self->IsLive()))
                    goto checked;
            } else {
                --locals.m_scopeLevel;
            }
            if (locals.TopBelongsTo(callTop))
                locals.CloseFrame(callTop, frame->m_scopeLevelAtCall);
            else
                locals.m_scopeLevel = frame->m_scopeLevelAtCall;
        returned:
            // The frame goes as KdLSCallStack::Pop takes it: its instance last.
            KdLSInstance* instance = frame->m_instance;
            frame->m_instance = nullptr;
            --m_callStack.m_top;
            // The machine's own pool serves the translated code: the release it
            // would make through the handle, made on the instance.
            if (instance && instance->IsLive())
                instance->Release(m_vm);
            goto checked;
        }

        KDLS_OP(CallThis) :
        {
            // The call of a laid-out method taking one value argument, read from
            // a local of this laid-out frame, on the running instance: what the
            // entry's steps below come to in that case (its frame pushed and its
            // argument declared into the frame's first local at once), with
            // only the checks that case needs. Anything else takes the steps.
            if (const KdLSNameCache& cache = instruction->m_names[0].m_cache;
                cache.m_takesArguments == 1 && !cache.m_valueMethod) {
                const int32_t slot = instruction->m_names[1].m_slot;
                const int32_t localTop = locals.m_top;
                const int32_t frameTop = m_callStack.m_top;
                if (instruction->m_layoutEntry == placedEntry && slot >= 0 && localBase + slot <= localTop &&
                    top + 4 < Capacity && cache.m_definition == self->GetDefinition() &&
                    frameTop + 1 < m_callStack.GetCapacity() && localTop + 1 < localCount &&
                    (localTop < 0 || localArray[localTop].m_frameCeiling <= frameTop)) {
                    const KdLSLocalVar& local = frameLocals[slot];
                    const uint8_t argumentType = local.GetTypeCode();
                    uint32_t argument = uint32_t(local.GetValue());
                    const uint8_t shift = instruction->m_code;
                    const uint32_t constant = uint32_t(instruction->m_value);
                    if (shift != 0)
                        argument = shift == KdLSOp_Add ? argument + constant : argument - constant;
                    if (argumentType == KdLSValueType_Int ||
                        (shift == 0 && argumentType != KdLSValueType_Object)) {
                        self->AddRef();
                        frame->m_codeIndex = pc + instruction->m_length;
                        const int32_t calleeIndex = cache.m_calleeIndex;
                        const KdLSFastInstruction& callee = code[calleeIndex];
                        // The frame as KdLSCallStack::PushFitting fills it.
                        callTop = frameTop + 1;
                        frame = &m_callStack.m_frames[uint32_t(callTop)];
                        if (frame->m_nameSource != cache.m_frameName) {
                            std::memcpy(frame->m_name, cache.m_frameName, cache.m_frameNameLength + 1);
                            frame->m_nameSource = cache.m_frameName;
                            frame->m_nameMethod = nullptr;
                        }
                        frame->m_codeIndex = calleeIndex;
                        frame->m_entryIndex = calleeIndex;
                        frame->m_instance = self;
                        frame->m_scopeLevelAtCall = locals.m_scopeLevel;
                        frame->m_stackBase = top;
                        frame->m_localBase = localTop + 1;
                        frame->m_ownLocalsAbove = true;
                        m_callStack.m_top = callTop;
                        localBase = localTop + 1;
                        ownLocals = true;
                        frameEntry = calleeIndex;
                        placedEntry = calleeIndex;
                        frameLocals = localArray + localBase;
                        if (callee.m_code)
                            locals.OpenScope();
                        const int32_t below = localTop >= 0 ? localArray[localTop].m_frameCeiling : -1;
                        const KdLSFastName& name = callee.m_names[0];
                        KDLS_DECLARE_VALUE(frameLocals[0], name.m_text, name.m_typeText, name.m_slotType,
                                           name.m_id, locals.m_scopeLevel, callTop > below ? callTop : below,
                                           int32_t(argument));
                        ++nameCounts[name.m_id];
                        locals.m_top = localBase;
                        placedLocals = locals.m_shadowingCount == 0;
                        stack.m_top = top;
                        pc = cache.m_calleeAfter;
                        KDLS_NEXT();
                    }
                }
            }
            // this.method(argument) with one argument loaded from the instance (and
            // shifted by a constant): the reference "this" gives the target is the
            // one the callee's frame keeps, or the one given back after a native.
            if (KDLS_UNLIKELY(!selfLive || top + 4 >= Capacity))
                goto general;
            int32_t argument;
            uint8_t argumentType;
            KDLS_READ_THIS(instruction->m_names[1], argument, argumentType);
            if (instruction->m_code != 0) {
                if (KDLS_UNLIKELY(argumentType != KdLSValueType_Int))
                    goto general;
                const uint32_t a = uint32_t(argument);
                const uint32_t b = uint32_t(instruction->m_value);
                argument = int32_t(instruction->m_code == KdLSOp_Add ? a + b : a - b);
            }
            const KdLSContainerDef* definition = self->GetDefinition();
            KdLSNameCache& cache = instruction->m_names[0].m_cache;
            if (cache.m_definition != definition) {
                const auto* method = static_cast<const KdLSMethodDef*>(
                    definition->FindMember(KdLSMemberKind_Method, instruction->m_names[0].m_text, nullptr));
                cache.m_definition = definition;
                cache.m_method = method;
                cache.m_takesArguments = 0;
                cache.m_valueMethod = false;
                if (method && !method->IsNative()) {
                    const std::string& name = m_translation->GetFrameName(definition, method);
                    cache.m_frameName = name.c_str();
                    cache.m_frameNameLength = uint32_t(name.size());
                    KDLS_CACHE_CALLEE(cache, method);
                }
            }
            const KdLSMethodDef* method = cache.m_method;
            if (KDLS_UNLIKELY(!method || (method->IsNative() && !method->GetNative())))
                goto general;
            self->AddRef();
            KDLS_PUSH_LOADED(argument, argumentType);
            pc += instruction->m_length;
            if (!method->IsNative()) {
                KDLS_CALL_VALUE(cache, top, 1, top - 1, self->GetReferenceCount() > 1, self->Release(m_vm));
                KDLS_CALL_DIRECT(self, method, cache, top, 1, top - 1);
            }
            KdLSCell& countCell = cells[++top];
            countCell.m_kind = KdLSInstructionKind_Operand;
            countCell.m_type = KdLSValueType_Int;
            countCell.m_payload = 1;
            frame->m_codeIndex = pc;
            stack.m_top = top;
            if (method->IsNative()) {
                method->GetNative()(self, &stack, 1, m_vm);
                m_vm->ReleaseReference(m_vm->GetHandle(self));
                goto checked;
            }
            if (!m_callStack.PushNamed(self, cache.m_frameName, cache.m_frameNameLength,
                                       definition->GetName(), method->GetName(), method->GetCodeIndex(),
                                       top - 2)) {
                char reason[KdLSNameSize + 48];
                std::snprintf(reason, sizeof(reason), "the call of \"%s\" on \"%s\" failed",
                              instruction->m_names[0].m_text, self->GetClassName());
                Stop(reason);
                m_vm->ReleaseReference(m_vm->GetHandle(self));
                goto checked;
            }
            --top;
            goto entered;
        }

        KDLS_OP(LoadSlot) :
        {
            KDLS_PLACED(unplaced_LoadThis);
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = instruction->m_names[0].m_slotType;
            cell.m_payload = uint32_t(KDLS_SLOT(0).m_value);
            pc += 3;
            KDLS_NEXT();
        }

        KDLS_OP(LoadSlots2) :
        {
            KDLS_PLACED(unplaced_LoadThis2);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            KdLSCell& first = cells[top + 1];
            first.m_kind = KdLSInstructionKind_Operand;
            first.m_type = instruction->m_names[0].m_slotType;
            first.m_payload = uint32_t(KDLS_SLOT(0).m_value);
            KdLSCell& second = cells[top + 2];
            second.m_kind = KdLSInstructionKind_Operand;
            second.m_type = instruction->m_names[1].m_slotType;
            second.m_payload = uint32_t(KDLS_SLOT(1).m_value);
            top += 2;
            pc += 6;
            KDLS_NEXT();
        }

        KDLS_OP(StoreSlot) :
        {
            // A value-typed local takes any value but an object's word as it stands.
            KDLS_PLACED(unplaced_StoreThis);
            if (KDLS_UNLIKELY(top < 0 || top + 1 >= Capacity || cells[top].m_type == KdLSValueType_Object))
                goto unplaced_StoreThis;
            KDLS_SLOT(0).m_value = cells[top].GetValue();
            --top;
            pc += 2;
            KDLS_NEXT();
        }

        KDLS_OP(CompareSlotsJump) :
        {
            KDLS_PLACED(unplaced_CompareThisJump);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            const int32_t left = KDLS_SLOT(0).m_value;
            const int32_t right = KDLS_SLOT(1).m_value;
            KDLS_BRANCH(CompareInts(instruction->m_code, left, right), 9);
        }

        KDLS_OP(CompareSlotConstJump) :
        {
            KDLS_PLACED(unplaced_CompareThisConstJump);
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            const int32_t left = KDLS_SLOT(0).m_value;
            KDLS_BRANCH(CompareInts(instruction->m_code, left, instruction->m_value), 7);
        }

        KDLS_OP(LoadSlotConst) :
        {
            KDLS_PLACED(unplaced_LoadThisConst);
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            uint32_t result;
            if (KDLS_UNLIKELY(!OperateByConstant(*instruction, uint32_t(KDLS_SLOT(0).m_value), result)))
                goto general;
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = KdLSValueType_Int;
            cell.m_payload = result;
            pc += 5;
            KDLS_NEXT();
        }

        KDLS_OP(ArithmeticSlots) :
        {
            KDLS_PLACED(unplaced_ArithmeticThis);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            const uint32_t a = uint32_t(KDLS_SLOT(0).m_value);
            const uint32_t b = uint32_t(KDLS_SLOT(1).m_value);
            // Sums, differences and products wrap around as 32-bit words.
            KDLS_SLOT(2).m_value = int32_t(instruction->m_code == KdLSOp_Add        ? a + b
                                           : instruction->m_code == KdLSOp_Subtract ? a - b
                                                                                    : a * b);
            pc += 9;
            KDLS_NEXT();
        }

        KDLS_OP(IncrementSlot) :
        {
            KDLS_PLACED(unplaced_IncrementThis);
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            KdLSLocalVar& local = KDLS_SLOT(0);
            const uint32_t a = uint32_t(local.m_value);
            const uint32_t b = uint32_t(instruction->m_value);
            local.m_value = int32_t(instruction->m_code == KdLSOp_Add ? a + b : a - b);
            // Each way dispatches on its own: the next entry's place waits for
            // no load of the jump's target where there is none.
            if (instruction->m_target >= 0) {
                pc = instruction->m_target;
                KDLS_NEXT();
            }
            pc += 7;
            KDLS_NEXT();
        }

        KDLS_OP(IncrementSlotFloat) :
        {
            KDLS_PLACED(unplaced_IncrementThis);
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto general;
            KdLSLocalVar& local = KDLS_SLOT(0);
            const float a = KdLSValue::ToFloat(local.m_value);
            const float b = KdLSValue::ToFloat(instruction->m_value);
            local.m_value = KdLSValue::FromFloat(instruction->m_code == KdLSOp_Add ? a + b : a - b);
            if (instruction->m_target >= 0) {
                pc = instruction->m_target;
                KDLS_NEXT();
            }
            pc += 7;
            KDLS_NEXT();
        }

        KDLS_OP(DeclareStores) :
        {
            // A laid-out method taking its value arguments: each new local hides
            // none of its frame and takes the value on top in turn, as the entries
            // joined would one after the other.
            const int32_t count = instruction->m_declared;
            const int32_t localTop = locals.m_top;
            if (KDLS_UNLIKELY(instruction->m_layoutEntry != frameEntry || top + 1 < count ||
                              top + 2 >= Capacity || localTop + count >= localCount))
                goto unplaced_DeclareStore;
            for (int32_t at = 0; at < count; ++at) {
                if (KDLS_UNLIKELY(cells[top - at].m_type == KdLSValueType_Object))
                    goto unplaced_DeclareStore;
            }
            if (instruction->m_code)
                locals.OpenScope();
            const int32_t below = localTop >= 0 ? localArray[localTop].m_frameCeiling : -1;
            const int32_t ceiling = callTop > below ? callTop : below;
            const int32_t scopeLevel = locals.m_scopeLevel;
            for (int32_t at = 0; at < count; ++at) {
                const KdLSFastName& name = instruction->m_names[at];
                KDLS_DECLARE_VALUE(localArray[localTop + 1 + at], name.m_text, name.m_typeText,
                                   name.m_slotType, name.m_id, scopeLevel, ceiling,
                                   cells[top - at].GetValue());
                ++nameCounts[name.m_id];
            }
            locals.m_top = localTop + count;
            top -= count;
            pc += instruction->m_length;
            KDLS_NEXT();
        }

        KDLS_OP(Push2) :
        {
            if (KDLS_UNLIKELY(top + 2 >= Capacity))
                goto unplaced_Push;
            KdLSCell& first = cells[top + 1];
            first.m_kind = KdLSInstructionKind_Operand;
            first.m_type = instruction->m_type;
            first.m_payload = uint32_t(instruction->m_value);
            KdLSCell& second = cells[top + 2];
            second.m_kind = KdLSInstructionKind_Operand;
            second.m_type = instruction->m_secondType;
            second.m_payload = uint32_t(instruction->m_secondValue);
            top += 2;
            pc += 2;
            KDLS_NEXT();
        }

        KDLS_OP(LoadSlots2Arithmetic) :
        {
            // a op b of two int locals: the two loads and the operation, whose
            // result is the one cell they leave. Sums, differences and products
            // wrap around as 32-bit words.
            KDLS_PLACED(unplaced_LoadThis2);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            const uint32_t a = uint32_t(KDLS_SLOT(0).m_value);
            const uint32_t b = uint32_t(KDLS_SLOT(1).m_value);
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = KdLSValueType_Int;
            cell.m_payload = instruction->m_nextCode == KdLSOp_Add        ? a + b
                             : instruction->m_nextCode == KdLSOp_Subtract ? a - b
                                                                          : a * b;
            pc += 7;
            KDLS_NEXT();
        }

        KDLS_OP(LoadSlotArithmetic) :
        {
            // An int on top, op an int local: the load and the operation.
            KDLS_PLACED(unplaced_LoadThis);
            if (KDLS_UNLIKELY(top < 0 || top + 2 >= Capacity || cells[top].m_type != KdLSValueType_Int))
                goto unplaced_LoadThis;
            KdLSCell& left = cells[top];
            const uint32_t a = uint32_t(left.m_payload);
            const uint32_t b = uint32_t(KDLS_SLOT(0).m_value);
            left.m_kind = KdLSInstructionKind_Operand;
            left.m_payload = instruction->m_nextCode == KdLSOp_Add        ? a + b
                             : instruction->m_nextCode == KdLSOp_Subtract ? a - b
                                                                          : a * b;
            pc += 4;
            KDLS_NEXT();
        }

        KDLS_OP(ArithmeticSlotsFloat) :
        {
            // c = a op b of two float locals into a value-typed one.
            KDLS_PLACED(unplaced_ArithmeticThis);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            const float a = KdLSValue::ToFloat(KDLS_SLOT(0).m_value);
            const float b = KdLSValue::ToFloat(KDLS_SLOT(1).m_value);
            KDLS_SLOT(2).m_value = KdLSValue::FromFloat(OperateFloats(instruction->m_code, a, b));
            pc += 9;
            KDLS_NEXT();
        }

        KDLS_OP(LoadSlots2ArithmeticFloat) :
        {
            // a op b of two float locals: the float the loads and the operation leave.
            KDLS_PLACED(unplaced_LoadThis2);
            if (KDLS_UNLIKELY(top + 3 >= Capacity))
                goto general;
            const float a = KdLSValue::ToFloat(KDLS_SLOT(0).m_value);
            const float b = KdLSValue::ToFloat(KDLS_SLOT(1).m_value);
            KdLSCell& cell = cells[++top];
            cell.m_kind = KdLSInstructionKind_Operand;
            cell.m_type = KdLSValueType_Float;
            cell.m_payload = uint32_t(KdLSValue::FromFloat(OperateFloats(instruction->m_nextCode, a, b)));
            pc += 7;
            KDLS_NEXT();
        }

        KDLS_OP(LoadSlotArithmeticFloat) :
        {
            // A float on top, op a float local: the load and the operation.
            KDLS_PLACED(unplaced_LoadThis);
            if (KDLS_UNLIKELY(top < 0 || top + 2 >= Capacity || cells[top].m_type != KdLSValueType_Float))
                goto unplaced_LoadThis;
            KdLSCell& left = cells[top];
            const float a = KdLSValue::ToFloat(left.GetValue());
            const float b = KdLSValue::ToFloat(KDLS_SLOT(0).m_value);
            left.m_kind = KdLSInstructionKind_Operand;
            left.m_payload = uint32_t(KdLSValue::FromFloat(OperateFloats(instruction->m_nextCode, a, b)));
            pc += 4;
            KDLS_NEXT();
        }

        KDLS_OP(DeclareSlot) :
        {
            // A value-typed local of a laid-out frame that hides none of its
            // frame: the record is written in place, as a call writes its
            // arguments, with no search.
            if (KDLS_UNLIKELY(instruction->m_layoutEntry != frameEntry || top + 2 >= Capacity ||
                              locals.m_top + 1 >= localCount))
                goto unplaced_Declare;
            const int32_t localTop = locals.m_top;
            const int32_t below = localTop >= 0 ? localArray[localTop].m_frameCeiling : -1;
            const KdLSFastName& name = instruction->m_names[0];
            KDLS_DECLARE_VALUE(localArray[localTop + 1], name.m_text, instruction->m_typeName,
                               instruction->m_type, name.m_id, locals.m_scopeLevel,
                               callTop > below ? callTop : below, KdLSInvalidHandle);
            ++nameCounts[name.m_id];
            locals.m_top = localTop + 1;
            pc += 3;
            KDLS_NEXT();
        }

#if !KDLS_COMPUTED_GOTO
    default:
        goto general;
    }
#endif

checked:
    // What a step checks after an instruction that called out; the stack's
    // top is the stack's own again.
    if (stack.m_fault && !m_stopped)
        Stop("the value stack refused an operation");
    goto reload;

done:
    stack.m_top = top;
    --m_nesting;
    if (m_nesting == 0 && m_stopped)
        Unwind();
}

#undef KDLS_CACHED_LOCAL
#undef KDLS_BRANCH
#undef KDLS_PLACED
#undef KDLS_SLOT
#undef KDLS_DECLARE_VALUE
#undef KDLS_CALL_DIRECT
#undef KDLS_CALL_VALUE
#undef KDLS_CACHE_CALLEE
#undef KDLS_READ_THIS
#undef KDLS_PUSH_LOADED
#undef KDLS_OP
#undef KDLS_NEXT
#undef KDLS_COMPUTED_GOTO
#undef KDLS_UNLIKELY
