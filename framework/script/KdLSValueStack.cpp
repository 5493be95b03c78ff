/*
 * Moves values on and off the machine's stack and keeps the reference counts of object cells in
 * step. A native reads its arguments with the peeks, then calls one of the Return methods, which
 * removes the count and the arguments and pushes the result. New objects, strings included, are
 * made by PushNewObject, which runs the object's "operator=" on this same stack. Failures pass
 * through Fail, whose fault flag stays raised until Reset or ClearFault.
 */
#include "framework/script/KdLSValueStack.h"

#include <cstring>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSValueStack::KdLSValueStack(KdLSVirtualMachine* vm) : m_vm(vm)
{
}

void KdLSValueStack::Reset()
{
    m_top = -1;
    m_fault = false;
}

void KdLSValueStack::Fail(const char* operation, const char* what)
{
    KdLSLog("KdLSValueStack::%s: %s (top %d)", operation, what, m_top);
    m_fault = true;
}

// Kept here because the header only declares the machine class, while the inline PushTyped has to
// reach its counting.
void KdLSValueStack::AddReference(int32_t handle)
{
    m_vm->AddReference(handle);
}

void KdLSValueStack::ReleaseReference(int32_t handle)
{
    m_vm->ReleaseReference(handle);
}

bool KdLSValueStack::Push(const KdLSCell& cell, bool makeStrings)
{
    // The constant's payload is an index into the image's strings. Without makeStrings the cell is
    // pushed as it is, and PopStringConstant looks the text up later.
    if (makeStrings && cell.m_type == KdLSValueType_StringConstant)
        return PushString(m_vm->GetImage().GetString(cell.GetValue()));
    if (!Reserve("Push"))
        return false;
    // Field by field: the cell was usually just built field by field, and a
    // whole-cell copy would wait for those narrow stores to land.
    KdLSCell& top = m_cells[++m_top];
    top.m_kind = cell.m_kind;
    top.m_type = cell.m_type;
    top.m_payload = cell.m_payload;
    return true;
}

bool KdLSValueStack::PushFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return PushTyped(KdLSValueType_Float, bits, false);
}

bool KdLSValueStack::PushAddress(void* address)
{
    return PushTyped(KdLSValueType_Address, uintptr_t(address), false);
}

bool KdLSValueStack::PushTypedByName(const char* typeName, int32_t value)
{
    return PushTyped(KdLSValue::GetTypeCode(typeName), uint32_t(value), true);
}

// The cell stores the handle, not the pointer, so later pops and peeks look the instance up again.
bool KdLSValueStack::PushObject(KdLSInstance* instance)
{
    return PushTyped(KdLSValueType_Object, uint32_t(m_vm->GetHandle(instance)), true);
}

bool KdLSValueStack::PushNewObject(const char* className, void* address)
{
    // The call below needs two cells and leaves the object in one.
    if (m_top + 2 >= Capacity) {
        Fail("PushNewObject", "the value stack is full");
        return false;
    }
    int32_t handle = m_vm->CreateInstance(className);
    if (KdLSValue::IsInvalid(handle)) {
        Fail("PushNewObject", "no instance could be made");
        return false;
    }
    // The instance has no reference yet: hold one across "operator=" so that
    // nothing the call does can destroy it.
    m_vm->AddReference(handle);
    // Laid out as a method call expects: the argument first, then the argument count on top, so
    // that the address is at depth 0.
    PushAddress(address);
    PushInt(1);
    // The machine's own pool hands over the instance, whose class knows
    // its "operator=" already; a stand-in is asked by name.
    KdLSInstance* instance =
        m_vm->GetInstanceServices() == &m_vm->GetInstancePool() ? m_vm->GetInstance(handle) : nullptr;
    const bool assigned =
        instance ? instance->CallMethod(instance->GetDefinition()->GetAssignment(), "operator=", m_vm)
                 : m_vm->CallMethod(handle, "operator=");
    if (!assigned) {
        // Takes the count and the address back off, then gives up the temporary hold on the
        // instance.
        Pop(false);
        Pop(false);
        m_vm->ReleaseReference(handle);
        Fail("PushNewObject", "the new object refused \"operator=\"");
        return false;
    }
    // The cell takes its own reference before the hold is released, so the count does not drop to
    // zero in between.
    bool pushed = PushTyped(KdLSValueType_Object, uint32_t(handle), true);
    m_vm->ReleaseReference(handle);
    return pushed;
}

bool KdLSValueStack::PushString(const char* text)
{
    return PushNewObject("string", const_cast<char*>(text));
}

float KdLSValueStack::PopFloat()
{
    int32_t word = Pop(false).GetValue();
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

void* KdLSValueStack::PopAddress()
{
    KdLSCell cell = Pop(false);
    return AddressOf(cell, "PopAddress");
}

const char* KdLSValueStack::PopStringConstant()
{
    KdLSCell cell = Pop(false);
    // The cell is consumed even when it holds another type. An empty stack also ends here, because
    // Pop then gives an object cell.
    if (cell.m_type != KdLSValueType_StringConstant)
        return "";
    return m_vm->GetImage().GetString(cell.GetValue());
}

KdLSInstance* KdLSValueStack::PopObject()
{
    KdLSCell cell = Pop(true);
    if (cell.m_type != KdLSValueType_Object)
        return nullptr;
    return m_vm->GetInstance(cell.GetValue());
}

// Gives back the references of the object cells, which Reset does not do. A raised fault survives
// this call.
void KdLSValueStack::Clear()
{
    while (m_top >= 0)
        Pop(true);
    // Brings the starting value of -2 to the normal empty value of -1.
    m_top = -1;
}

float KdLSValueStack::PeekFloat(int32_t depth)
{
    int32_t word = PeekCell(depth).GetValue();
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

bool KdLSValueStack::PeekBool(int32_t depth)
{
    return KdLSValue::GetBool(PeekCell(depth).GetValue());
}

void* KdLSValueStack::PeekAddress(int32_t depth)
{
    return AddressOf(PeekCell(depth), "PeekAddress");
}

void* KdLSValueStack::AddressOf(const KdLSCell& cell, const char* operation)
{
    // Only the machine and natives make address cells; a script value read
    // as a pointer would let a pack steer a native to any memory.
    if (cell.m_type != KdLSValueType_Address) {
        Fail(operation, "the cell holds no address");
        return nullptr;
    }
    return cell.GetAddress();
}

// Adds no reference: the instance is kept by its cell, so a native must not rely on the pointer
// after popping that cell with release.
KdLSInstance* KdLSValueStack::PeekObject(int32_t depth)
{
    KdLSCell cell = PeekCell(depth);
    if (cell.m_type != KdLSValueType_Object)
        return nullptr;
    return m_vm->GetInstance(cell.GetValue());
}

KdLSString* KdLSValueStack::PeekString(int32_t depth)
{
    KdLSCell cell = PeekCell(depth);
    if (cell.m_type != KdLSValueType_Object)
        return nullptr;
    return m_vm->GetString(cell.GetValue());
}

// With the cells x, a, b and the count 2, the count comes off first, then b and a are released and
// x stays on top.
void KdLSValueStack::PopArguments()
{
    int32_t count = PopInt();
    // After the count is popped, m_top + 1 is the number of cells left. Too large a count raises
    // the fault and the loop then empties the stack; a negative one removes nothing more. An empty
    // stack reads as the invalid handle, which is negative.
    if (count < 0 || count > m_top + 1) {
        Fail("PopArguments", "the argument count does not match the stack");
        if (count < 0)
            return;
    }
    for (int32_t i = 0; i < count && m_top >= 0; ++i)
        Pop(true);
}

bool KdLSValueStack::ReturnInt(int32_t value)
{
    // Popping the count frees at least one cell, so the result has room even if the stack was
    // full.
    PopArguments();
    return PushInt(value);
}

bool KdLSValueStack::ReturnFloat(float value)
{
    PopArguments();
    return PushFloat(value);
}

bool KdLSValueStack::ReturnBool(bool value)
{
    PopArguments();
    return PushBool(value);
}

bool KdLSValueStack::ReturnAddress(void* address)
{
    PopArguments();
    return PushAddress(address);
}

bool KdLSValueStack::ReturnObject(KdLSInstance* instance)
{
    // The result may be one of the arguments: hold it across their release.
    int32_t handle = m_vm->GetHandle(instance);
    m_vm->AddReference(handle);
    PopArguments();
    bool pushed = PushTyped(KdLSValueType_Object, uint32_t(handle), true);
    m_vm->ReleaseReference(handle);
    return pushed;
}

// The arguments are released before the new object reads the address, so the address must not
// point into something that only an argument keeps alive. PushNewObject needs two free cells: on a
// full stack with a count of 0 only one is freed, and the push is refused with a fault.
bool KdLSValueStack::ReturnNewObject(const char* className, void* address)
{
    PopArguments();
    return PushNewObject(className, address);
}

void KdLSValueStack::Rotate(int32_t n)
{
    if (n < 0 || n > m_top) {
        Fail("Rotate", "fewer cells than the rotation needs");
        return;
    }
    // With A, B, C on the stack and C on top, n = 2 gives B, C, A. Here n = 0 changes nothing, and
    // n = m_top brings up the bottom cell.
    KdLSCell moved = m_cells[m_top - n];
    for (int32_t i = m_top - n; i < m_top; ++i)
        m_cells[i] = m_cells[i + 1];
    m_cells[m_top] = moved;
}

void KdLSValueStack::Swap()
{
    if (m_top < 1) {
        Fail("Swap", "fewer than two cells");
        return;
    }
    // Whole cells change places, so each object keeps its one reference and no counting is needed.
    KdLSCell top = m_cells[m_top];
    m_cells[m_top] = m_cells[m_top - 1];
    m_cells[m_top - 1] = top;
}
