// The value stack of a virtual machine: 256 cells on which the interpreter,
// the natives and the definition loader work. Pushes of objects add a
// reference, releasing pops give one back. A push on a full stack or a pop
// or peek past the bottom is refused with a log line and raises the fault
// flag, which the running script checks to stop.
#pragma once

#include <cstdint>

#include "framework/script/KdLSValue.h"

class KdLSInstance;
class KdLSString;
class KdLSVirtualMachine;

class KdLSValueStack {
public:
    static constexpr int32_t Capacity = 256;

    explicit KdLSValueStack(KdLSVirtualMachine* vm);

    // Empties the stack without touching references (top -1).
    void Reset();
    int32_t GetTop() const { return m_top; }
    bool IsEmpty() const { return m_top < 0; }
    bool HasFault() const { return m_fault; }
    void ClearFault() { m_fault = false; }

    // Copies the cell; a string constant becomes a new "string" object when
    // makeStrings is set. No reference is added.
    bool Push(const KdLSCell& cell, bool makeStrings);
    // Pushes a value of that type; for an object, adds a reference when asked.
    // The pushes, pops and peeks the interpreter makes on every instruction
    // are defined here so that they compile into it.
    bool PushTyped(uint8_t type, uint64_t payload, bool addRef)
    {
        if (!Reserve("PushTyped"))
            return false;
        KdLSCell& cell = m_cells[++m_top];
        cell.m_kind = 1;
        cell.m_type = type;
        cell.m_payload = payload;
        if (type == KdLSValueType_Object && addRef)
            AddReference(cell.GetValue());
        return true;
    }
    bool PushInt(int32_t value) { return PushTyped(KdLSValueType_Int, uint32_t(value), false); }
    bool PushFloat(float value);
    bool PushBool(bool value) { return PushTyped(KdLSValueType_Bool, value ? 1 : 0, false); }
    bool PushAddress(void* address);
    // The value with the type code of the type name (an object gains a reference).
    bool PushTypedByName(const char* typeName, int32_t value);
    bool PushObject(KdLSInstance* instance);
    // A new instance of the class given the address through its "operator=",
    // pushed with one reference.
    bool PushNewObject(const char* className, void* address);
    bool PushString(const char* text);

    // The top cell; releases one reference of an object when asked. An empty
    // stack gives an invalid object cell.
    KdLSCell Pop(bool release)
    {
        if (m_top < 0) {
            Fail("Pop", "the value stack is empty");
            return KdLSCell();
        }
        KdLSCell cell = m_cells[m_top--];
        if (release && cell.m_type == KdLSValueType_Object)
            ReleaseReference(cell.GetValue());
        return cell;
    }
    int32_t PopInt() { return Pop(false).GetValue(); }
    float PopFloat();
    bool PopBool() { return KdLSValue::GetBool(Pop(false).GetValue()); }
    // Null, and a fault, when the cell holds no address.
    void* PopAddress();
    // The text of a string constant; "" when the cell holds none.
    const char* PopStringConstant();
    // Pops with release; the instance may be gone when the stack held its last reference.
    KdLSInstance* PopObject();
    // Pops with release until the stack is empty.
    void Clear();

    // Depth d is the cell at top - d - 1: depth -1 is the top cell, depth 0
    // the one under it (a native's first argument).
    KdLSCell PeekCell(int32_t depth)
    {
        if (!IsDepthValid(depth, "PeekCell"))
            return KdLSCell();
        return m_cells[m_top - depth - 1];
    }
    int32_t PeekInt(int32_t depth) { return PeekCell(depth).GetValue(); }
    float PeekFloat(int32_t depth);
    bool PeekBool(int32_t depth);
    // Null, and a fault, when the cell holds no address.
    void* PeekAddress(int32_t depth);
    int32_t PeekValue(int32_t depth) { return PeekCell(depth).GetValue(); }
    uint8_t PeekType(int32_t depth) { return PeekCell(depth).m_type; }
    KdLSInstance* PeekObject(int32_t depth);
    KdLSString* PeekString(int32_t depth);

    // Pops the argument count, then that many cells with release.
    void PopArguments();
    bool ReturnInt(int32_t value);
    bool ReturnFloat(float value);
    bool ReturnBool(bool value);
    bool ReturnAddress(void* address);
    bool ReturnObject(KdLSInstance* instance);
    bool ReturnNewObject(const char* className, void* address);

    // Moves the cell at top - n to the top; the cells above it move down one.
    void Rotate(int32_t n);
    void Swap();

private:
    // The translated code works on the cells in place.
    friend class KdLSInterpreter;

    bool Reserve(const char* operation)
    {
        if (m_top < -1)
            m_top = -1;
        if (m_top + 1 >= Capacity) {
            Fail(operation, "the value stack is full");
            return false;
        }
        return true;
    }
    bool IsDepthValid(int32_t depth, const char* operation)
    {
        // The cell's index m_top - depth - 1 is at least 0.
        if (depth < -1 || depth >= m_top) {
            Fail(operation, "no cell at that depth");
            return false;
        }
        return true;
    }
    void Fail(const char* operation, const char* what);
    // The machine's reference counting, kept out of line.
    void AddReference(int32_t handle);
    void ReleaseReference(int32_t handle);
    void* AddressOf(const KdLSCell& cell, const char* operation);

    KdLSCell m_cells[Capacity];
    int32_t m_top = -2;
    bool m_fault = false;
    KdLSVirtualMachine* m_vm;
};
