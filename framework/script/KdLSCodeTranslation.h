// The code table of a loaded pack translated once, at load, into the form
// the interpreter runs: one entry per instruction of the table (the same
// indices), each either a fused run of instructions with its constants
// decoded, its jump resolved and its name numbered, or a mark that the
// instruction goes through the general path. The pack stays the source of
// truth: an entry whose run cannot be taken at run time (a type, a room or
// a lookup it does not expect) runs its first instruction the general way
// and the next entry carries on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/script/KdLSInstruction.h"

class KdLSContainerDef;
class KdLSGlobalVar;
class KdLSImage;
class KdLSMethodDef;

// The operations of the translated form.
enum KdLSFastOp : uint8_t {
    KdLSFastOp_General = 0,     // the image instruction, run as the general path runs it
    KdLSFastOp_Nop,             // definition or unknown codes: no effect
    KdLSFastOp_Push,            // an operand pushed as it stands
    KdLSFastOp_LoadThis,        // this; "name"; load
    KdLSFastOp_StoreThis,       // "name"; store
    KdLSFastOp_Declare,         // "type"; "name"; declare
    KdLSFastOp_Call,            // int count; "name"; call
    KdLSFastOp_This,            // this
    KdLSFastOp_Arithmetic,      // add, subtract, multiply, divide (m_code)
    KdLSFastOp_ArithmeticConst, // int value; add, subtract, multiply or divide (m_code)
    KdLSFastOp_Compare,         // equal ... less or equal (m_code)
    KdLSFastOp_CompareJump,     // a comparison; int offset; jump if false
    KdLSFastOp_Logic,           // and, or (m_code)
    KdLSFastOp_Not,
    KdLSFastOp_OpenScope,
    KdLSFastOp_CloseScope,
    KdLSFastOp_Return,
    KdLSFastOp_Jump,        // int offset; jump
    KdLSFastOp_JumpIfFalse, // int offset; jump if false
    KdLSFastOp_LoadThis2,   // two LoadThis in a row
    // this; "x"; load; int or float value (m_type); add or subtract; "x"; store [; int offset; jump]
    KdLSFastOp_IncrementThis,
    KdLSFastOp_CompareThisJump,      // LoadThis2; a comparison; int offset; jump if false
    KdLSFastOp_CompareThisConstJump, // LoadThis; int value; a comparison; int offset; jump if false
    KdLSFastOp_LoadThisConst,        // LoadThis; int value; add, subtract, multiply or divide
    KdLSFastOp_ArithmeticThis,       // LoadThis2; add, subtract or multiply; "c"; store
    KdLSFastOp_DeclareStore, // [open;] Declare; "name"; store (a method taking its argument; m_code 1 opens)
    KdLSFastOp_CloseReturn,  // close; return
    KdLSFastOp_CallThis,     // this; LoadThis or LoadThisConst; int 1; "method"; call
    KdLSFastOp_LoadMember,   // "name"; load (on the object at the top)
    KdLSFastOp_StoreMember,  // "name"; storeto (the object at the top, the value under it)
    KdLSFastOp_AppendText,   // "text"; int 1; "operator+="; call (text in m_typeName, length in m_value)
    KdLSFastOp_LoadThisMember,  // LoadThis; "m"; load (a property of the object loaded)
    KdLSFastOp_StoreThisMember, // LoadThis; "m"; storeto (into a property of the object loaded)
    KdLSFastOp_Push2,           // Push; Push (Push when the second has no room)
    // The entries above made for a laid-out frame whose names are value-typed
    // locals at known places (each falls back to its own entry above).
    KdLSFastOp_LoadSlot,                  // LoadThis
    KdLSFastOp_LoadSlots2,                // LoadThis2
    KdLSFastOp_StoreSlot,                 // StoreThis
    KdLSFastOp_CompareSlotsJump,          // CompareThisJump on two ints
    KdLSFastOp_CompareSlotConstJump,      // CompareThisConstJump
    KdLSFastOp_LoadSlotConst,             // LoadThisConst
    KdLSFastOp_ArithmeticSlots,           // ArithmeticThis on two ints
    KdLSFastOp_IncrementSlot,             // IncrementThis of an int
    KdLSFastOp_DeclareStores,             // DeclareStore two or three times: a method taking its arguments
    KdLSFastOp_LoadSlots2Arithmetic,      // LoadThis2 of two ints; add, subtract or multiply
    KdLSFastOp_LoadSlotArithmetic,        // LoadThis of an int; add, subtract or multiply (an int under it)
    KdLSFastOp_IncrementSlotFloat,        // IncrementThis of a float
    KdLSFastOp_ArithmeticSlotsFloat,      // ArithmeticThis on two floats
    KdLSFastOp_LoadSlots2ArithmeticFloat, // LoadThis2 of two floats; add, subtract or multiply
    KdLSFastOp_LoadSlotArithmeticFloat,   // LoadThis of a float; add, subtract or multiply (a float under it)
    KdLSFastOp_DeclareSlot,               // Declare of a value-typed local hiding none of its frame
    KdLSFastOp_Count
};

// The most entries a value method's body runs (see
// KdLSFastInstruction::m_valueMethod).
constexpr int32_t KdLSValueMethodSteps = 8;

// What a name resolved to the last time, checked before each use.
struct KdLSNameCache {
    // The class whose property run was searched (null: not yet), the
    // property's index in it (-1: the class has none of that name), its type.
    const KdLSContainerDef* m_definition = nullptr;
    int32_t m_propertyIndex = -1;
    uint8_t m_propertyType = 0;
    bool m_propertyPrimitive = true;
    // The local's place above its frame's local base.
    int32_t m_localOffset = 0;
    // The global found under that generation of the global array (null: none).
    KdLSGlobalVar* m_global = nullptr;
    uint32_t m_globalGeneration = 0;
    bool m_globalKnown = false;
    // A call's method in m_definition's class, and its frame name.
    const KdLSMethodDef* m_method = nullptr;
    const char* m_frameName = nullptr;
    uint32_t m_frameNameLength = 0;
    // A script method whose first entry declares its value arguments: how
    // many (0: none or not such a method), the entry and the one after it.
    uint8_t m_takesArguments = 0;
    // Whether that entry begins a value method (KdLSFastInstruction::m_valueMethod).
    bool m_valueMethod = false;
    int32_t m_calleeIndex = 0;
    int32_t m_calleeAfter = 0;
};

// A name operand of an entry: its number, its text and its cache.
struct KdLSFastName {
    int32_t m_id = -1;
    const char* m_text = nullptr;
    // Where the frame layout of the entry (see KdLSFastInstruction::
    // m_layoutEntry) puts the frame's local of this name: its place above
    // the frame's local base and its type code; -1 when no local of the
    // frame bears the name there.
    int32_t m_slot = -1;
    uint8_t m_slotType = 0;
    // A declaration's type name (the arguments' entry declares several).
    const char* m_typeText = nullptr;
    KdLSNameCache m_cache;
};

// An int divided by a constant as a multiplication and a shift, with the
// quotient of the division (truncated toward zero). Divisors 0, 1, -1 and
// the lowest int have none (m_shift 0): they divide the plain way.
struct KdLSConstantDivisor {
    uint64_t m_multiplier = 0;
    uint8_t m_shift = 0;
    bool m_negative = false;

    static KdLSConstantDivisor Make(int32_t divisor);
    bool IsSet() const { return m_shift != 0; }
    int32_t Divide(int32_t dividend) const
    {
        // |dividend| <= 2^31 and the multiplier <= 2^32: the product fits 64 bits.
        const int64_t wide = dividend;
        const uint64_t magnitude = uint64_t(wide < 0 ? -wide : wide);
        const int64_t quotient = int64_t((magnitude * m_multiplier) >> m_shift);
        return int32_t((wide < 0) != m_negative ? -quotient : quotient);
    }
};

// Aligned to two cache lines, so that finding an entry by its index is a
// cheap product; what the laid-out entries read lies in its first line.
struct alignas(128) KdLSFastInstruction {
    uint8_t m_op = KdLSFastOp_General;
    // Image instructions the entry stands for.
    uint8_t m_length = 1;
    // The operation code of an arithmetic, comparison or logic entry.
    uint8_t m_code = 0;
    // A pushed operand's type, or a declared local's type code.
    uint8_t m_type = 0;
    // A pushed operand's or a constant's value, a call's argument count, a
    // declaration's type name length.
    int32_t m_value = 0;
    // A jump's target code index (-1: none), a declaration's name length.
    int32_t m_target = 0;
    // The code index of the method or trigger whose frames all have the same
    // locals, in the same places, whenever they reach this entry (-1: none
    // known): a frame begun there, with no locals of its index left below
    // it, finds its locals at the names' slots.
    int32_t m_layoutEntry = -1;
    // The highest place the entry reads or writes.
    int32_t m_slotCeiling = 0;
    // The names' slots (KdLSFastName::m_slot) of an entry made for a
    // laid-out frame, beside the rest of what it reads.
    int32_t m_slots[3] = {-1, -1, -1};
    // The operation an entry joined to the one after it runs (m_code is the
    // entry's own), and a Push2's second operand.
    uint8_t m_nextCode = 0;
    uint8_t m_secondType = 0;
    int32_t m_secondValue = 0;
    // With the layout: whether a declaration's local hides one of its frame.
    bool m_layoutHides = false;
    // How many locals a DeclareStores entry declares.
    uint8_t m_declared = 0;
    // A DeclareStore or DeclareStores entry that a method's frame begins at,
    // laid out from there: how many value arguments it takes (0: not such an
    // entry). A call of the method may declare them straight from its own
    // arguments, as the entry would, and go on after it.
    uint8_t m_takesArguments = 0;
    // Such an entry of a value method: what follows it, up to the return,
    // only loads its value arguments and constants and adds, subtracts,
    // multiplies or divides them in a straight run, and the return drops
    // those arguments alone. Nothing the method does can call out or be seen
    // but by the values it leaves, so a call may work them out without a
    // frame (falling back to the frame when a value, a divisor or the room
    // is not what the entries take on their own way).
    bool m_valueMethod = false;
    // With the layout, a CloseReturn's count of the frame's locals when all
    // of them are value-typed (-1: not known, or some are not).
    int32_t m_frameLocals = -1;
    // The names the entry reads or writes (a declaration's type name in m_typeName).
    KdLSFastName m_names[3];
    const char* m_typeName = nullptr;
    // A division by the constant m_value, made ahead.
    KdLSConstantDivisor m_divisor;
};

class KdLSCodeTranslation {
public:
    // Translates the image's code table (the image was checked at load).
    void Build(KdLSImage& image);
    void Clear();
    bool IsBuilt() const { return !m_code.empty(); }

    // The entries, one per code index, then one past the end that sends
    // running off the table to the general path.
    KdLSFastInstruction* GetCode() { return m_code.data(); }
    uint32_t GetCodeCount() const { return m_codeCount; }

    // The number of a name among the texts of the code, -1 when none spells it.
    int32_t FindNameId(const char* text) const;
    int32_t GetNameCount() const { return int32_t(m_names.size()); }

    // Follows the code from each entry (the code index a method or trigger
    // begins at) through its jumps, and where every path of an entry reaches
    // an instruction with the same locals declared in the same order, writes
    // their places into the entries there. An entry whose code declares a
    // local by a name it computes, jumps by an offset it computes or closes
    // a scope it did not open gets no layout.
    // Once per translation: later calls change nothing.
    void LayOut(KdLSImage& image, const std::vector<int32_t>& entries);

    // The frame name of a method of a class, made once per method.
    const std::string& GetFrameName(const KdLSContainerDef* definition, const KdLSMethodDef* method);

private:
    // The image's instructions around the one being translated.
    class Window;

    void SetName(KdLSFastInstruction& entry, int32_t which, const char* text);
    // Makes a laid-out entry one that reads and writes its locals at their
    // places, where they are value-typed.
    void Place(uint32_t index);
    // The fused entries that begin with "this"; false when none fits.
    bool TranslateThis(const Window& code, KdLSFastInstruction& entry);
    int32_t InternName(const char* text);
    void Translate(KdLSImage& image, uint32_t index, KdLSFastInstruction& entry);

    // Joins the laid-out declarations taking values that follow one another.
    void JoinDeclarations();
    // Marks the first entries of value methods (m_valueMethod).
    void MarkValueMethods();

    std::vector<KdLSFastInstruction> m_code;
    uint32_t m_codeCount = 0;
    bool m_laidOut = false;
    std::vector<const char*> m_names;
    std::unordered_map<std::string, int32_t> m_nameIds;
    std::unordered_map<const KdLSMethodDef*, std::unique_ptr<std::string>> m_frameNames;
};
