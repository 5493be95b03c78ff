#include "framework/script/KdLSInterpreter.h"

#include <cstdio>
#include <cstring>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace {

// Size of the frame trace written into a stop's log line.
constexpr size_t TraceSize = 512;

bool TakesNameOperand(const KdLSInstruction* instruction)
{
    if (!instruction || !instruction->IsOperation())
        return false;
    switch (instruction->m_code) {
    case KdLSOp_StoreMember:
    case KdLSOp_Store:
    case KdLSOp_Load:
    case KdLSOp_Call:
    case KdLSOp_Declare:
        return true;
    default:
        return false;
    }
}

} // namespace

KdLSInterpreter::KdLSInterpreter(int32_t frameCapacity, KdLSVirtualMachine* vm)
    : m_callStack(frameCapacity, vm), m_vm(vm), m_stack(&vm->GetValueStack())
{
}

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
    KdLSInstructionReader& reader = m_vm->GetImage().GetCodeReader();
    int32_t index = m_callStack.GetCodeIndex();
    const KdLSInstruction* instruction = index >= 0 ? reader.GetAt(uint32_t(index)) : nullptr;
    if (m_nesting > MaxNesting) {
        Stop("natives re-enter the interpreter too deeply");
    } else if (!instruction) {
        char reason[64];
        std::snprintf(reason, sizeof(reason), "code index %d lies outside the code table", index);
        Stop(reason);
    } else {
        // The running frame moves on before the instruction runs, so that a
        // call (an operator method too) returns to the next instruction.
        // A return removes the frame instead.
        if (!(instruction->IsOperation() && instruction->m_code == KdLSOp_Return))
            m_callStack.Advance(1);
        Execute(*instruction);
        if (m_stack->HasFault() && !m_stopped)
            Stop("the value stack refused an operation");
    }
    --m_nesting;
    if (m_nesting == 0 && m_stopped)
        Unwind();
    return !m_callStack.IsEmpty();
}

void KdLSInterpreter::Run()
{
    while (!m_stopped && !m_callStack.IsEmpty())
        Step();
}

void KdLSInterpreter::RunUntilReturn()
{
    int32_t depth = m_callStack.GetTop();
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
            if (TakesNameOperand(following))
                makeStrings = false;
            else if (following && following->IsOperand() && following->m_code == KdLSValueType_StringConstant) {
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
        m_callStack.Advance(m_stack->PopInt());
        return;
    case KdLSOp_JumpIfFalse: {
        int32_t offset = m_stack->PopInt();
        if (!m_stack->PopBool())
            m_callStack.Advance(offset);
        return;
    }
    default:
        // Definition codes and unknown codes have no effect while running.
        return;
    }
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
    KdLSInstance* instance = cell.m_type == KdLSValueType_Object ? m_vm->GetInstance(cell.GetValue()) : nullptr;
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
        std::snprintf(reason, sizeof(reason), "the call of \"%s\" on \"%s\" failed", name, target->GetClassName());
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
        bool rightMissing = rightCell.m_type == KdLSValueType_Object && !m_vm->GetInstance(rightCell.GetValue());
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
