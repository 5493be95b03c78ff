/*
 * Turns an image's code table into fast instructions, one for each code index, so that runs of
 * instructions matching a known pattern execute as one step. Build must come first: it translates
 * each index by looking ahead through a Window and then pairs neighbouring pushes. LayOut then
 * walks the code from the given entry indices, works out which locals are live at each instruction
 * and lets Place swap name lookups for slot numbers. JoinDeclarations and MarkValueMethods finish
 * on that result, in that order. Names are interned to numbers shared by both stages, and all of
 * it is valid until Clear or the next Build.
 */
#include "framework/script/KdLSCodeTranslation.h"

#include <algorithm>
#include <cstring>

#include "framework/script/KdLSCallStack.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSImage.h"
#include "framework/script/KdLSValue.h"

// A view of the code table from one index onward, with offset 0 as the instruction being
// translated. The tests for a kind or a text fail quietly past the end of the table, so a pattern
// can be tried at the last instructions without a bounds check of its own.
class KdLSCodeTranslation::Window {
public:
    Window(KdLSImage& image, uint32_t index) : m_image(image), m_reader(image.GetCodeReader()), m_index(index)
    {
    }

    const KdLSInstruction* At(uint32_t offset) const
    {
        // Added in 64 bits, so an index near the top of the 32-bit range cannot wrap round to the
        // start of the table.
        uint64_t index = uint64_t(m_index) + offset;
        return index < m_reader.GetCount() ? m_reader.GetAt(uint32_t(index)) : nullptr;
    }
    bool IsOperation(uint32_t offset, uint8_t code) const
    {
        const KdLSInstruction* instruction = At(offset);
        return instruction && instruction->IsOperation() && instruction->m_code == code;
    }
    bool IsOperand(uint32_t offset, uint8_t type) const
    {
        const KdLSInstruction* instruction = At(offset);
        return instruction && instruction->IsOperand() && instruction->m_code == type;
    }
    // The text of a string-constant operand; null when the instruction is none.
    const char* Text(uint32_t offset) const
    {
        if (!IsOperand(offset, KdLSValueType_StringConstant))
            return nullptr;
        // A string number the image does not accept yields null, the same as no string operand, so
        // the pattern simply does not match.
        uint32_t value = At(offset)->GetValue();
        return m_image.IsStringValid(value) ? m_image.GetString(value) : nullptr;
    }
    // Reads the raw value without a null check: callers test the offset with IsOperand first. For
    // a float operand this gives the stored bits and not a converted number.
    int32_t Int(uint32_t offset) const { return int32_t(At(offset)->GetValue()); }
    // The code index a jump operation at offset reaches with that offset,
    // or -1 when it lies outside the table (the general path reports that).
    int32_t JumpTarget(uint32_t operation, int32_t jump) const
    {
        // A jump counts from the instruction after it. With the window at index 10, the jump
        // operation at offset 8 and a jump of -15, the target is 10 + 8 + 1 - 15 = 4.
        int64_t target = int64_t(m_index) + operation + 1 + jump;
        return target >= 0 && target < int64_t(m_reader.GetCount()) ? int32_t(target) : -1;
    }

private:
    KdLSImage& m_image;
    const KdLSInstructionReader& m_reader;
    uint32_t m_index;
};

namespace {

bool IsComparison(uint8_t code)
{
    // Relies on the comparison codes lying next to each other, from KdLSOp_Equal to
    // KdLSOp_LessEqual.
    return code >= KdLSOp_Equal && code <= KdLSOp_LessEqual;
}

bool FitsName(const char* text)
{
    // Strictly less, because the terminator needs a place in the name buffer too.
    return std::strlen(text) < size_t(KdLSNameSize);
}

// A frame's locals at one instruction, as its code declared them: each
// local's name number, type code and scope depth (above the frame's own
// level), bottom first, and the depth of scopes the frame has open.
struct FrameLayout {
    struct Local {
        int32_t m_nameId;
        uint8_t m_type;
        int32_t m_depth;
        bool operator==(const Local&) const = default;
    };
    std::vector<Local> m_locals;
    int32_t m_depth = 0;
    // LayOut compares whole layouts when two paths meet: names, types, depths and order must all
    // agree, or a slot number would mean different locals on each path.
    bool operator==(const FrameLayout&) const = default;

    // The newest local of that name number, or -1.
    int32_t Find(int32_t nameId) const
    {
        // Searched from the top, so an inner local hides an outer one of the same name: with the
        // names i, n, i from the bottom up, looking for i gives 2 and not 0.
        for (size_t at = m_locals.size(); at-- > 0;) {
            if (m_locals[at].m_nameId == nameId)
                return int32_t(at);
        }
        return -1;
    }
};

// The most locals a layout follows, and the most work the layouts of one
// image take: an instruction visited or a local copied is one step (a pack
// of many entries sharing long code is laid out in part).
constexpr size_t MaxLayoutLocals = 256;
constexpr uint64_t MaxLayoutSteps = 16u << 20;

} // namespace

// Prepares division by a constant as a multiplication and a shift. For 7 the loop stops at 3 bits
// (8 >= 7), the shift is 34 and the multiplier is 17179869184 / 7 + 1 = 2454267027; 100 times
// that, shifted right by 34, gives 14, which is 100 / 7 cut to a whole number.
KdLSConstantDivisor KdLSConstantDivisor::Make(int32_t divisor)
{
    KdLSConstantDivisor made;
    // These divisors come back as a default-made object with no multiplier worked out. Zero must
    // leave here, since the magnitude is divided by further down. The translated entry still
    // carries the divisor itself in m_value.
    if (divisor == 0 || divisor == 1 || divisor == -1 || divisor == INT32_MIN)
        return made;
    // With d = |divisor| <= 2^l, the multiplier floor(2^(31 + l) / d) + 1
    // exceeds 2^(31 + l) / d by at most 1 / 2^(31 + l) per unit of d: the
    // product of a dividend of magnitude up to 2^31 is off n / d by less than
    // 1 / d, which never reaches the next whole quotient.
    const uint64_t magnitude = uint64_t(divisor < 0 ? -int64_t(divisor) : int64_t(divisor));
    uint32_t bits = 0;
    while ((uint64_t(1) << bits) < magnitude)
        ++bits;
    made.m_shift = uint8_t(31 + bits);
    // The magnitude is above 2^(bits - 1), so the multiplier is at most 2^32 and needs 64-bit
    // storage.
    made.m_multiplier = (uint64_t(1) << made.m_shift) / magnitude + 1;
    made.m_negative = divisor < 0;
    return made;
}

// Drops everything Build and LayOut made, and resetting m_laidOut lets LayOut run again. A call
// frame that was given one of the frame names remembers its address as m_nameSource, so
// KdLSCallStack::ForgetNameSources has to go with this: a new name placed at the same address
// would otherwise pass for one already copied.
void KdLSCodeTranslation::Clear()
{
    m_code.clear();
    m_codeCount = 0;
    m_laidOut = false;
    m_names.clear();
    m_nameIds.clear();
    m_frameNames.clear();
}

// Each index gets its own entry, also those in the middle of a pattern that an earlier entry
// covers, because a jump may land there. The entries overlap on purpose: an entry's length tells
// how far to move on, not which entries are in use.
void KdLSCodeTranslation::Build(KdLSImage& image)
{
    Clear();
    m_codeCount = image.GetCodeReader().GetCount();
    // One entry more than there are instructions; the last keeps its default state, so the index
    // just past the code has an entry as well.
    m_code.resize(size_t(m_codeCount) + 1);
    for (uint32_t index = 0; index < m_codeCount; ++index)
        Translate(image, index, m_code[index]);
    // Two operands in a row push in one step.
    for (uint32_t index = 0; index + 1 < m_codeCount; ++index) {
        // Runs forward so that the next entry is still a plain push when it is looked at. Three
        // pushes A, B, C become A+B, B+C and C; going backward, B would already be a pair and A
        // could not join it.
        KdLSFastInstruction& entry = m_code[index];
        const KdLSFastInstruction& next = m_code[index + 1];
        if (entry.m_op != KdLSFastOp_Push || next.m_op != KdLSFastOp_Push)
            continue;
        entry.m_op = KdLSFastOp_Push2;
        entry.m_secondType = next.m_type;
        entry.m_secondValue = next.m_value;
    }
}

// The entry keeps the pointer and not a copy, so the text must live as long as the entries do.
void KdLSCodeTranslation::SetName(KdLSFastInstruction& entry, int32_t which, const char* text)
{
    entry.m_names[which].m_id = InternName(text);
    entry.m_names[which].m_text = text;
}

// Tries the patterns that begin with "this" and go beyond a single load. A false return may leave
// name 0 and m_value filled in, but m_op and m_length are untouched, so Translate can still make
// the entry a plain load or a lone "this".
bool KdLSCodeTranslation::TranslateThis(const Window& code, KdLSFastInstruction& entry)
{
    // this; this; "a"; load; [int value; add or subtract;] int 1; "method"; call
    if (code.IsOperation(1, KdLSOp_This) && code.IsOperation(3, KdLSOp_Load) && code.Text(2)) {
        // The int at offset 4 is either the constant or the argument count. An add or subtract at
        // offset 5 makes it the constant and moves the argument count on to offset 6.
        const bool withConstant = code.IsOperand(4, KdLSValueType_Int) &&
                                  (code.IsOperation(5, KdLSOp_Add) || code.IsOperation(5, KdLSOp_Subtract));
        const uint32_t call = withConstant ? 6 : 4;
        const char* method = code.Text(call + 1);
        if (method && code.IsOperand(call, KdLSValueType_Int) && code.Int(call) == 1 &&
            code.IsOperation(call + 2, KdLSOp_Call) && std::strcmp(method, "constructor") != 0 &&
            std::strcmp(method, "destructor") != 0) {
            entry.m_op = KdLSFastOp_CallThis;
            // The offset of the argument count plus count, method name and call: 4 + 3 = 7
            // instructions without a constant, 6 + 3 = 9 with one.
            entry.m_length = uint8_t(call + 3);
            SetName(entry, 0, method);
            SetName(entry, 1, code.Text(2));
            // m_code stays 0 when no constant is added to or subtracted from the argument.
            entry.m_code = withConstant ? code.At(5)->m_code : uint8_t(0);
            entry.m_value = withConstant ? code.Int(4) : 0;
            return true;
        }
    }
    // this; "a"; load
    const char* first = code.Text(1);
    if (!first || !code.IsOperation(2, KdLSOp_Load))
        return false;
    SetName(entry, 0, first);
    // ...; "m"; load or storeto: a property of the object loaded
    const char* member = code.Text(3);
    if (member && (code.IsOperation(4, KdLSOp_Load) || code.IsOperation(4, KdLSOp_StoreMember))) {
        SetName(entry, 1, member);
        entry.m_op =
            code.IsOperation(4, KdLSOp_Load) ? KdLSFastOp_LoadThisMember : KdLSFastOp_StoreThisMember;
        entry.m_length = 5;
        return true;
    }
    // ...; this; "b"; load
    const char* second =
        code.IsOperation(3, KdLSOp_This) && code.IsOperation(5, KdLSOp_Load) ? code.Text(4) : nullptr;
    if (second) {
        SetName(entry, 1, second);
        const KdLSInstruction* operation = code.At(6);
        // A target outside the table gives -1, and the entry then covers only the two loads; the
        // comparison and the jump run from their own entries.
        int32_t target = operation && operation->IsOperation() && IsComparison(operation->m_code) &&
                                 code.IsOperand(7, KdLSValueType_Int) &&
                                 code.IsOperation(8, KdLSOp_JumpIfFalse)
                             ? code.JumpTarget(8, code.Int(7))
                             : -1;
        if (target >= 0) {
            entry.m_op = KdLSFastOp_CompareThisJump;
            entry.m_length = 9;
            entry.m_code = operation->m_code;
            entry.m_target = target;
            return true;
        }
        const char* stored = code.IsOperation(8, KdLSOp_Store) ? code.Text(7) : nullptr;
        // Names 0 and 1 are the operands and name 2 is the one stored to. A division does not join
        // here; its two loads become LoadThis2 and the divide follows on its own.
        if (stored && operation && operation->IsOperation() &&
            (operation->m_code == KdLSOp_Add || operation->m_code == KdLSOp_Subtract ||
             operation->m_code == KdLSOp_Multiply)) {
            SetName(entry, 2, stored);
            entry.m_op = KdLSFastOp_ArithmeticThis;
            entry.m_length = 9;
            entry.m_code = operation->m_code;
            return true;
        }
        entry.m_op = KdLSFastOp_LoadThis2;
        entry.m_length = 6;
        return true;
    }
    // ...; int value (or float value, for an increment only); ...
    const bool floatValue = code.IsOperand(3, KdLSValueType_Float);
    if (!code.IsOperand(3, KdLSValueType_Int) && !floatValue)
        return false;
    // Holds the raw bits for a float as well; m_type tells the two apart once the entry becomes an
    // increment.
    entry.m_value = code.Int(3);
    const bool addOrSubtract = code.IsOperation(4, KdLSOp_Add) || code.IsOperation(4, KdLSOp_Subtract);
    const char* stored = code.IsOperation(6, KdLSOp_Store) ? code.Text(5) : nullptr;
    // The name stored must be the name loaded, as in i = i + 1. With another name the entry covers
    // less, and the store is left to a later entry.
    if (addOrSubtract && stored && std::strcmp(stored, first) == 0) {
        entry.m_op = KdLSFastOp_IncrementThis;
        entry.m_type = floatValue ? uint8_t(KdLSValueType_Float) : uint8_t(KdLSValueType_Int);
        entry.m_length = 7;
        entry.m_code = code.At(4)->m_code;
        // A loop's last statement: the jump back is taken at once.
        entry.m_target = code.IsOperand(7, KdLSValueType_Int) && code.IsOperation(8, KdLSOp_Jump)
                             ? code.JumpTarget(8, code.Int(7))
                             : -1;
        // The length grows from 7 to 9 only when the jump is part of the entry. Without one, or
        // with a target outside the code, m_target stays -1 and execution goes on after the store.
        if (entry.m_target >= 0)
            entry.m_length = 9;
        return true;
    }
    // A float constant joins in an increment only; in other uses the load and the constant keep
    // separate entries.
    if (floatValue)
        return false;
    if (addOrSubtract || code.IsOperation(4, KdLSOp_Multiply) || code.IsOperation(4, KdLSOp_Divide)) {
        entry.m_op = KdLSFastOp_LoadThisConst;
        entry.m_length = 5;
        entry.m_code = code.At(4)->m_code;
        // The divisor is fixed here, so its multiplier is worked out once at translation and not
        // at each division.
        if (entry.m_code == KdLSOp_Divide)
            entry.m_divisor = KdLSConstantDivisor::Make(entry.m_value);
        return true;
    }
    const KdLSInstruction* operation = code.At(4);
    int32_t target = operation && operation->IsOperation() && IsComparison(operation->m_code) &&
                             code.IsOperand(5, KdLSValueType_Int) && code.IsOperation(6, KdLSOp_JumpIfFalse)
                         ? code.JumpTarget(6, code.Int(5))
                         : -1;
    if (target >= 0) {
        entry.m_op = KdLSFastOp_CompareThisConstJump;
        entry.m_length = 7;
        entry.m_code = operation->m_code;
        entry.m_target = target;
        return true;
    }
    return false;
}

// Follows the code from each entry index as a frame would run it, tracking declared locals in
// place of values, and writes the resulting slots into the entries Build made. It needs a finished
// Build and does its work once per Build. A start whose walk meets something it cannot follow gets
// no places from that walk, and its code keeps looking names up.
void KdLSCodeTranslation::LayOut(KdLSImage& image, const std::vector<int32_t>& entries)
{
    const KdLSInstructionReader& reader = image.GetCodeReader();
    // The index is used on both the reader and m_code below, so the smaller count bounds them.
    const uint32_t count = std::min(m_codeCount, reader.GetCount());
    if (m_laidOut || m_code.empty())
        return;
    // Set before the work starts: a layout cut short by the step limit is not tried again.
    m_laidOut = true;
    auto isOperand = [&](uint32_t index, uint8_t type) {
        const KdLSInstruction* instruction = reader.GetAt(index);
        return instruction && instruction->IsOperand() && instruction->m_code == type;
    };
    auto isOperation = [&](uint32_t index, uint8_t code) {
        const KdLSInstruction* instruction = reader.GetAt(index);
        return instruction && instruction->IsOperation() && instruction->m_code == code;
    };
    auto text = [&](uint32_t index) -> const char* {
        if (!isOperand(index, KdLSValueType_StringConstant))
            return nullptr;
        const uint32_t value = reader.GetAt(index)->GetValue();
        return image.IsStringValid(value) ? image.GetString(value) : nullptr;
    };
    // Where a frame may arrive with values on the stack that the
    // instructions before did not push: an entry, or the target of a jump
    // by a constant offset (a jump by any other offset stops a layout).
    std::vector<uint8_t> arrived(count, 0);
    for (int32_t entry : entries) {
        if (entry >= 0 && uint32_t(entry) < count)
            arrived[uint32_t(entry)] = 1;
    }
    for (uint32_t index = 1; index < count; ++index) {
        if ((isOperation(index, KdLSOp_Jump) || isOperation(index, KdLSOp_JumpIfFalse)) &&
            isOperand(index - 1, KdLSValueType_Int)) {
            const int64_t target = int64_t(index) + 1 + int32_t(reader.GetAt(index - 1)->GetValue());
            if (target >= 0 && target < int64_t(count))
                arrived[uint32_t(target)] = 1;
        }
    }

    // Per instruction: the entry that laid it out (-1: none yet, -2: more
    // than one) and its layout among the kept ones.
    std::vector<int32_t> tagEntry(count, -1);
    std::vector<int32_t> tagLayout(count, -1);
    std::vector<FrameLayout> kept;
    // One entry's walk: the layout at each instruction reached (-1: not
    // reached), the layouts met, the instructions still to follow.
    std::vector<int32_t> stateAt(count, -1);
    std::vector<FrameLayout> states;
    std::vector<uint32_t> work;
    std::vector<uint32_t> visited;
    std::vector<int32_t> keptOf;
    uint64_t steps = 0;
    std::vector<int32_t> sorted(entries);
    std::sort(sorted.begin(), sorted.end());
    // A start listed twice would meet its own tags on the second walk and mark its code as shared,
    // losing all its places.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int32_t start : sorted) {
        // The steps add up over all starts and are not reset, so once the limit is passed the
        // remaining starts, those with higher indices, go without a layout.
        if (start < 0 || uint32_t(start) >= count || steps > MaxLayoutSteps)
            continue;
        // Resets only what the last walk touched; clearing the whole table for each start would
        // cost starts times code size.
        for (uint32_t index : visited)
            stateAt[index] = -1;
        visited.clear();
        states.assign(1, FrameLayout());
        work.assign(1, uint32_t(start));
        stateAt[uint32_t(start)] = 0;
        visited.push_back(uint32_t(start));
        bool laid = true;
        // Follows the path to successor with the layout state: false when a
        // path got there with other locals.
        auto reach = [&](uint32_t successor, int32_t state) {
            // Running off the end of the code leaves nothing to lay out, so it does not spoil the
            // walk.
            if (successor >= count)
                return true;
            int32_t& known = stateAt[successor];
            // The first arrival fixes the layout and queues the instruction. Later arrivals only
            // compare, so an instruction is followed once per walk and loops in the code come to
            // an end.
            if (known < 0) {
                known = state;
                visited.push_back(successor);
                work.push_back(successor);
                return true;
            }
            if (known == state)
                return true;
            steps += states[size_t(known)].m_locals.size();
            // Equal layouts may have different numbers: a branch that opens and closes a scope
            // ends in a new state with the same content as the path that skipped it.
            return states[size_t(known)] == states[size_t(state)];
        };
        while (laid && !work.empty()) {
            if (++steps > MaxLayoutSteps) {
                laid = false;
                break;
            }
            const uint32_t index = work.back();
            work.pop_back();
            int32_t state = stateAt[index];
            const KdLSInstruction* instruction = reader.GetAt(index);
            // An operand only pushes a value, which does not change the locals, so the state goes
            // on unchanged.
            if (!instruction->IsOperation()) {
                laid = reach(index + 1, state);
                continue;
            }
            switch (instruction->m_code) {
            case KdLSOp_Return:
                break;
            case KdLSOp_Jump:
            case KdLSOp_JumpIfFalse: {
                // The offset is known only when the int directly before the jump is sure to have
                // pushed it. If something can arrive at the jump itself, the value on top of the
                // stack may be another one.
                if (index == 0 || arrived[index] || !isOperand(index - 1, KdLSValueType_Int)) {
                    laid = false;
                    break;
                }
                const int64_t target = int64_t(index) + 1 + int32_t(reader.GetAt(index - 1)->GetValue());
                // A jump out of the code stops the script.
                if (target >= 0 && target < int64_t(count))
                    laid = reach(uint32_t(target), state);
                // A conditional jump goes on both ways; the path after it is followed even when
                // the target lies outside the code.
                if (laid && instruction->m_code == KdLSOp_JumpIfFalse)
                    laid = reach(index + 1, state);
                break;
            }
            case KdLSOp_OpenScope:
            case KdLSOp_CloseScope: {
                // Works on a copy, because other instructions may share this state, and because
                // adding to states can move its elements.
                FrameLayout next = states[size_t(state)];
                if (instruction->m_code == KdLSOp_OpenScope) {
                    ++next.m_depth;
                } else {
                    // Closing the level the frame began at would reach locals it
                    // did not declare.
                    if (next.m_depth == 0) {
                        laid = false;
                        break;
                    }
                    // A local takes the depth it was declared at, so those of the innermost scope
                    // lie on top. With depths 1, 2, 2 and depth 2 closing, two are dropped and one
                    // stays.
                    while (!next.m_locals.empty() && next.m_locals.back().m_depth == next.m_depth)
                        next.m_locals.pop_back();
                    --next.m_depth;
                }
                steps += next.m_locals.size();
                states.push_back(std::move(next));
                laid = reach(index + 1, int32_t(states.size() - 1));
                break;
            }
            case KdLSOp_Declare: {
                // "type"; "name"; declare, with nothing arriving between them.
                const char* typeName = index >= 2 ? text(index - 2) : nullptr;
                const char* name = index >= 2 ? text(index - 1) : nullptr;
                const int32_t nameId = name ? FindNameId(name) : -1;
                // Without both texts, or with a way in between them, the type and name on the
                // stack could be others. The name must already have a number from Build, as none
                // is added here, and an address type or a full layout ends the walk too.
                if (!typeName || nameId < 0 || arrived[index] || arrived[index - 1] || !FitsName(typeName) ||
                    !FitsName(name) || KdLSValue::GetTypeCode(typeName) == KdLSValueType_Address ||
                    states[size_t(state)].m_locals.size() >= MaxLayoutLocals) {
                    laid = false;
                    break;
                }
                FrameLayout next = states[size_t(state)];
                next.m_locals.push_back({nameId, KdLSValue::GetTypeCode(typeName), next.m_depth});
                steps += next.m_locals.size();
                states.push_back(std::move(next));
                laid = reach(index + 1, int32_t(states.size() - 1));
                break;
            }
            default:
                laid = reach(index + 1, state);
                break;
            }
        }
        // The whole walk is dropped, not just the path that failed: a path not followed might
        // reach the instructions already seen with other locals.
        if (!laid)
            continue;
        keptOf.assign(states.size(), -1);
        for (uint32_t index : visited) {
            // Code reached from two starts may have different locals in each, so it belongs to
            // neither. A third start finds -2 and leaves it so.
            if (tagEntry[index] != -1) {
                tagEntry[index] = -2;
                continue;
            }
            // Many instructions share a state, so a state is copied to the kept layouts the first
            // time it is needed and reused for the rest of this walk.
            int32_t& layout = keptOf[size_t(stateAt[index])];
            if (layout < 0) {
                layout = int32_t(kept.size());
                kept.push_back(states[size_t(stateAt[index])]);
                steps += kept.back().m_locals.size();
            }
            tagEntry[index] = start;
            tagLayout[index] = layout;
        }
    }

    // The entries read their names' places from the layout where they begin;
    // a declaration's local takes the next place.
    for (uint32_t index = 0; index < count; ++index) {
        if (tagEntry[index] < 0)
            continue;
        KdLSFastInstruction& entry = m_code[index];
        const FrameLayout& layout = kept[size_t(tagLayout[index])];
        if (entry.m_op == KdLSFastOp_DeclareStore || entry.m_op == KdLSFastOp_Declare) {
            // An m_code of 1 means the entry opens a scope first, so the layout that counts is the
            // one an instruction later, where the type name is pushed.
            const uint32_t declared = index + (entry.m_op == KdLSFastOp_DeclareStore && entry.m_code ? 1 : 0);
            if (declared >= count || tagEntry[declared] != tagEntry[index])
                continue;
            const FrameLayout& before = kept[size_t(tagLayout[declared])];
            entry.m_layoutEntry = tagEntry[index];
            // Set when the frame already has a local of this name. Such a declaration is neither
            // given DeclareSlot nor joined with others.
            entry.m_layoutHides = before.Find(entry.m_names[0].m_id) >= 0;
            // Slots count from 0, so with two locals already there the new one gets slot 2.
            entry.m_names[0].m_slot = int32_t(before.m_locals.size());
            entry.m_names[0].m_slotType = entry.m_type;
            if (entry.m_op == KdLSFastOp_Declare && !entry.m_layoutHides && entry.m_names[0].m_id >= 0 &&
                KdLSValue::IsPrimitiveTypeCode(entry.m_type))
                entry.m_op = KdLSFastOp_DeclareSlot;
            continue;
        }
        // Records the start these slots were worked out from, the counterpart of a frame's
        // m_entryIndex. The check matters because a start whose walk was given up may run the same
        // code with other locals.
        entry.m_layoutEntry = tagEntry[index];
        if (entry.m_op == KdLSFastOp_CloseReturn) {
            // A return whose frame holds value-typed locals only drops them all.
            bool values = true;
            for (const FrameLayout::Local& local : layout.m_locals)
                values = values && KdLSValue::IsPrimitiveTypeCode(local.m_type);
            // -1 marks a frame with some other kind of local; it can never equal an argument count
            // in MarkValueMethods.
            entry.m_frameLocals = values ? int32_t(layout.m_locals.size()) : -1;
            continue;
        }
        for (KdLSFastName& name : entry.m_names) {
            if (!name.m_text || name.m_id < 0)
                continue;
            // A name that is no local of the frame gets -1, and Place then leaves an entry that
            // needs it as a lookup by name.
            const int32_t slot = layout.Find(name.m_id);
            name.m_slot = slot;
            name.m_slotType = slot >= 0 ? layout.m_locals[size_t(slot)].m_type : uint8_t(0);
        }
        Place(index);
    }
    // The order matters: MarkValueMethods reads the argument counts and joined lengths that
    // JoinDeclarations sets, and both need the places given above.
    JoinDeclarations();
    MarkValueMethods();
}

// How far the interpreter moves on after each entry a value method may run;
// 0 for any other entry.
static uint32_t ValueMethodStep(const KdLSFastInstruction& entry)
{
    // Written out because Place joins an arithmetic operation to a load without changing m_length:
    // a slot load still says 3 while its arithmetic form covers 4. A new op counts as unfit for a
    // value method until its step is listed here.
    switch (entry.m_op) {
    case KdLSFastOp_Push:
    case KdLSFastOp_Arithmetic:
        return 1;
    case KdLSFastOp_Push2:
    case KdLSFastOp_ArithmeticConst:
        return 2;
    case KdLSFastOp_LoadSlot:
        return 3;
    case KdLSFastOp_LoadSlotArithmetic:
    case KdLSFastOp_LoadSlotArithmeticFloat:
        return 4;
    case KdLSFastOp_LoadSlotConst:
        return 5;
    case KdLSFastOp_LoadSlots2:
        return 6;
    case KdLSFastOp_LoadSlots2Arithmetic:
    case KdLSFastOp_LoadSlots2ArithmeticFloat:
        return 7;
    default:
        return 0;
    }
}

// Marks methods that only take their arguments, compute a value from them and return. Two int
// arguments taken by an 11-instruction entry at index 0 lead to index 11; adding both slots covers
// 7 more, and the close and return at 18 drops exactly two locals, so the entry at 0 is marked.
void KdLSCodeTranslation::MarkValueMethods()
{
    for (uint32_t index = 0; index < m_codeCount; ++index) {
        KdLSFastInstruction& entry = m_code[index];
        if (entry.m_takesArguments == 0 || entry.m_layoutEntry != int32_t(index))
            continue;
        const int32_t arguments = entry.m_takesArguments;
        // A short run: longer methods gain little from dropping the frame.
        uint32_t at = index + entry.m_length;
        // The bound lets KdLSValueMethodSteps value entries pass and still looks at one more,
        // which may be the return.
        for (int32_t steps = 0; steps <= KdLSValueMethodSteps && at < m_codeCount; ++steps) {
            const KdLSFastInstruction& next = m_code[at];
            // Code that another start also reaches, or that has no layout, has no slots that hold
            // for this method.
            if (next.m_layoutEntry != int32_t(index))
                break;
            if (next.m_op == KdLSFastOp_CloseReturn) {
                // Equal counts mean that the frame holds its arguments and nothing else when it
                // returns.
                entry.m_valueMethod = next.m_frameLocals == arguments;
                break;
            }
            const uint32_t step = ValueMethodStep(next);
            // Slots 0 up to the argument count less one are the arguments; a higher slot would be
            // another local.
            if (step == 0 || next.m_slotCeiling >= arguments)
                break;
            at += step;
        }
    }
}

// Merges up to three neighbouring declarations that each store a value, which is how a method
// takes its arguments. Merging goes forward and changes only the entry at the front; the later
// ones keep their own form, for a jump that lands on them.
void KdLSCodeTranslation::JoinDeclarations()
{
    auto joins = [](const KdLSFastInstruction& entry) {
        return entry.m_op == KdLSFastOp_DeclareStore && entry.m_layoutEntry >= 0 && !entry.m_layoutHides &&
               KdLSValue::IsPrimitiveTypeCode(entry.m_type) && entry.m_names[0].m_id >= 0;
    };
    for (uint32_t index = 0; index < m_codeCount; ++index) {
        KdLSFastInstruction& entry = m_code[index];
        if (!joins(entry))
            continue;
        entry.m_names[0].m_typeText = entry.m_typeName;
        uint32_t declared = 1;
        uint32_t length = entry.m_length;
        while (declared < 3 && index + length < m_codeCount) {
            const KdLSFastInstruction& next = m_code[index + length];
            // A nonzero m_code would open a second scope in the middle of the run, and the summed
            // length has to fit the single byte of m_length.
            if (!joins(next) || next.m_code != 0 || next.m_layoutEntry != entry.m_layoutEntry ||
                length + next.m_length > 255)
                break;
            KdLSFastName& name = entry.m_names[declared++];
            name = next.m_names[0];
            name.m_typeText = next.m_typeName;
            length += next.m_length;
        }
        // A method's first entry: a call can declare the arguments itself.
        if (entry.m_layoutEntry == int32_t(index))
            entry.m_takesArguments = uint8_t(declared);
        if (declared < 2)
            continue;
        entry.m_op = KdLSFastOp_DeclareStores;
        entry.m_declared = uint8_t(declared);
        entry.m_length = uint8_t(length);
    }
}

// Replaces a lookup by name with an op that works on slots, provided the layout gives each local a
// type the op handles. When the types do not fit, m_op stays as it was, so the entry still works
// by name.
void KdLSCodeTranslation::Place(uint32_t index)
{
    KdLSFastInstruction& entry = m_code[index];
    const KdLSFastName* names = entry.m_names;
    // The entry after: an add, a subtract or a multiply joins the loads.
    const uint32_t after = index + entry.m_length;
    const KdLSFastInstruction* next = after < m_codeCount ? &m_code[after] : nullptr;
    // Only the load ops below take the arithmetic in, and m_nextCode keeps which one it was. A
    // divide stays a separate entry.
    const bool arithmeticNext = next && next->m_op == KdLSFastOp_Arithmetic && next->m_code != KdLSOp_Divide;
    auto value = [](const KdLSFastName& name) {
        return name.m_slot >= 0 && KdLSValue::IsPrimitiveTypeCode(name.m_slotType);
    };
    auto integer = [](const KdLSFastName& name) {
        return name.m_slot >= 0 && name.m_slotType == KdLSValueType_Int;
    };
    auto floating = [](const KdLSFastName& name) {
        return name.m_slot >= 0 && name.m_slotType == KdLSValueType_Float;
    };
    bool fits = false;
    uint8_t placed = KdLSFastOp_General;
    switch (entry.m_op) {
    case KdLSFastOp_LoadThis:
        fits = value(names[0]);
        placed = KdLSFastOp_LoadSlot;
        // The plain slot load takes any value type, but the joined arithmetic needs an int or a
        // float.
        if (arithmeticNext && (integer(names[0]) || floating(names[0]))) {
            placed = integer(names[0]) ? KdLSFastOp_LoadSlotArithmetic : KdLSFastOp_LoadSlotArithmeticFloat;
            entry.m_nextCode = next->m_code;
        }
        break;
    case KdLSFastOp_LoadThis2:
        fits = value(names[0]) && value(names[1]);
        placed = KdLSFastOp_LoadSlots2;
        if (arithmeticNext && integer(names[0]) && integer(names[1])) {
            placed = KdLSFastOp_LoadSlots2Arithmetic;
            entry.m_nextCode = next->m_code;
        } else if (arithmeticNext && floating(names[0]) && floating(names[1])) {
            placed = KdLSFastOp_LoadSlots2ArithmeticFloat;
            entry.m_nextCode = next->m_code;
        }
        break;
    case KdLSFastOp_StoreThis:
        fits = value(names[0]);
        placed = KdLSFastOp_StoreSlot;
        break;
    case KdLSFastOp_CompareThisJump:
        fits = integer(names[0]) && integer(names[1]);
        placed = KdLSFastOp_CompareSlotsJump;
        break;
    case KdLSFastOp_CompareThisConstJump:
        fits = integer(names[0]);
        placed = KdLSFastOp_CompareSlotConstJump;
        break;
    case KdLSFastOp_LoadThisConst:
        // The constant in this pattern is an int, so the local must be one too.
        fits = integer(names[0]);
        placed = KdLSFastOp_LoadSlotConst;
        break;
    case KdLSFastOp_ArithmeticThis:
        // The operands must be both int or both float; the local stored to may be of another value
        // type.
        fits = ((integer(names[0]) && integer(names[1])) || (floating(names[0]) && floating(names[1]))) &&
               value(names[2]);
        placed = integer(names[0]) ? KdLSFastOp_ArithmeticSlots : KdLSFastOp_ArithmeticSlotsFloat;
        break;
    case KdLSFastOp_IncrementThis:
        // The constant's type is the local's.
        fits = names[0].m_slot >= 0 && names[0].m_slotType == entry.m_type;
        placed =
            entry.m_type == KdLSValueType_Float ? KdLSFastOp_IncrementSlotFloat : KdLSFastOp_IncrementSlot;
        break;
    default:
        break;
    }
    if (!fits)
        return;
    int32_t ceiling = 0;
    for (const KdLSFastName& name : entry.m_names)
        ceiling = name.m_text && name.m_slot > ceiling ? name.m_slot : ceiling;
    entry.m_slotCeiling = ceiling;
    for (int32_t which = 0; which < 3; ++which)
        entry.m_slots[which] = entry.m_names[which].m_slot;
    entry.m_op = placed;
}

// Numbers are given out in order from 0, so a name's number is also its place in m_names, and it
// holds until Clear.
int32_t KdLSCodeTranslation::InternName(const char* text)
{
    auto found = m_nameIds.find(text);
    if (found != m_nameIds.end())
        return found->second;
    int32_t id = int32_t(m_names.size());
    m_names.push_back(text);
    m_nameIds.emplace(text, id);
    return id;
}

// Looks up without adding, so LayOut leaves the name table as Build made it.
int32_t KdLSCodeTranslation::FindNameId(const char* text) const
{
    auto found = m_nameIds.find(text);
    return found == m_nameIds.end() ? -1 : found->second;
}

// Makes a frame name once per method and then hands out the same string. The text is kept behind a
// pointer so its address holds while the map grows, which matters because the call stack compares
// addresses to skip copying. The method alone is the key, so the definition counts only at the
// first call.
const std::string& KdLSCodeTranslation::GetFrameName(const KdLSContainerDef* definition,
                                                     const KdLSMethodDef* method)
{
    std::unique_ptr<std::string>& name = m_frameNames[method];
    if (!name) {
        char buffer[KdLSNameSize];
        size_t length = KdLSCallStack::FormatName(buffer, definition->GetName(), method->GetName());
        name = std::make_unique<std::string>(buffer, length);
    }
    return *name;
}

// Fills in the entry for one index with the longest pattern found there. The entry is reset first,
// and a return that sets no m_op leaves the instruction to the general path. The index must lie
// inside the table, as the first instruction is read without a null check.
void KdLSCodeTranslation::Translate(KdLSImage& image, uint32_t index, KdLSFastInstruction& entry)
{
    const Window code(image, index);
    const KdLSInstruction* first = code.At(0);
    entry = KdLSFastInstruction();
    if (first->IsOperand()) {
        if (first->m_code == KdLSValueType_StringConstant) {
            // Pushed as text only where the general path keeps it a text:
            // before an operation that takes a name, or as the type name of
            // a declaration.
            const char* text = code.Text(0);
            const char* method = code.Text(2);
            if (text && method && code.IsOperand(1, KdLSValueType_Int) && code.Int(1) == 1 &&
                code.IsOperation(3, KdLSOp_Call) && std::strcmp(method, "operator+=") == 0) {
                // A text appended to the object under it: a "string" is made
                // of the text only when the object is no "string".
                entry.m_op = KdLSFastOp_AppendText;
                entry.m_length = 4;
                entry.m_typeName = text;
                entry.m_value = int32_t(std::strlen(text));
                SetName(entry, 0, method);
                return;
            }
            const KdLSInstruction* next = code.At(1);
            bool staysText =
                (next && next->TakesNameOperand()) ||
                (code.IsOperand(1, KdLSValueType_StringConstant) && code.IsOperation(2, KdLSOp_Declare));
            if (!text || !staysText)
                return;
            if (code.IsOperation(1, KdLSOp_Store)) {
                entry.m_op = KdLSFastOp_StoreThis;
                entry.m_length = 2;
                SetName(entry, 0, text);
                return;
            }
            // The object is already on the stack here. This is also the entry met by a jump into
            // the middle of a load that began with "this".
            if (code.IsOperation(1, KdLSOp_Load) || code.IsOperation(1, KdLSOp_StoreMember)) {
                entry.m_op =
                    code.IsOperation(1, KdLSOp_Load) ? KdLSFastOp_LoadMember : KdLSFastOp_StoreMember;
                entry.m_length = 2;
                SetName(entry, 0, text);
                return;
            }
            const char* name = code.Text(1);
            if (name && code.IsOperation(2, KdLSOp_Declare) && FitsName(text) && FitsName(name) &&
                KdLSValue::GetTypeCode(text) != KdLSValueType_Address) {
                entry.m_op = KdLSFastOp_Declare;
                entry.m_length = 3;
                entry.m_type = KdLSValue::GetTypeCode(text);
                entry.m_typeName = text;
                // For a declaration m_value and m_target hold the lengths of the type name and the
                // local's name, not a constant and a jump target.
                entry.m_value = int32_t(std::strlen(text));
                entry.m_target = int32_t(std::strlen(name));
                SetName(entry, 0, name);
                const char* stored = code.IsOperation(4, KdLSOp_Store) ? code.Text(3) : nullptr;
                // Only a store to the local just declared joins; a store to another name stays an
                // entry of its own.
                if (stored && std::strcmp(stored, name) == 0) {
                    entry.m_op = KdLSFastOp_DeclareStore;
                    entry.m_length = 5;
                }
                return;
            }
        } else if (first->m_code == KdLSValueType_Int) {
            const char* name = code.Text(1);
            int32_t value = code.Int(0);
            // A negative argument count and calls of the constructor or destructor do not become a
            // fast call; the int is then pushed like other operands.
            if (name && code.IsOperation(2, KdLSOp_Call) && value >= 0 &&
                std::strcmp(name, "constructor") != 0 && std::strcmp(name, "destructor") != 0) {
                entry.m_op = KdLSFastOp_Call;
                entry.m_length = 3;
                entry.m_value = value;
                SetName(entry, 0, name);
                return;
            }
            // Worked out before it is known whether a jump follows, and used only if one does.
            // With a target outside the code the offset is just pushed, and the jump runs from its
            // own entry.
            int32_t target = code.JumpTarget(1, value);
            if (target >= 0 &&
                (code.IsOperation(1, KdLSOp_Jump) || code.IsOperation(1, KdLSOp_JumpIfFalse))) {
                entry.m_op = code.IsOperation(1, KdLSOp_Jump) ? KdLSFastOp_Jump : KdLSFastOp_JumpIfFalse;
                entry.m_length = 2;
                entry.m_target = target;
                return;
            }
            if (code.IsOperation(1, KdLSOp_Add) || code.IsOperation(1, KdLSOp_Subtract) ||
                code.IsOperation(1, KdLSOp_Multiply) || code.IsOperation(1, KdLSOp_Divide)) {
                entry.m_op = KdLSFastOp_ArithmeticConst;
                entry.m_length = 2;
                entry.m_code = code.At(1)->m_code;
                entry.m_value = value;
                if (entry.m_code == KdLSOp_Divide)
                    entry.m_divisor = KdLSConstantDivisor::Make(value);
                return;
            }
        }
        // Takes the operands that met no pattern, including a text that stays a text, such as the
        // method name before a call. Build may pair the push with the next one.
        entry.m_op = KdLSFastOp_Push;
        entry.m_type = first->m_code;
        entry.m_value = int32_t(first->GetValue());
        return;
    }
    if (!first->IsOperation()) {
        entry.m_op = KdLSFastOp_Nop;
        return;
    }
    const uint8_t operation = first->m_code;
    switch (operation) {
    case KdLSOp_This: {
        // The longer patterns go first; the single load below would otherwise match their first
        // three instructions and hide them.
        if (TranslateThis(code, entry))
            return;
        const char* name = code.Text(1);
        if (name && code.IsOperation(2, KdLSOp_Load)) {
            entry.m_op = KdLSFastOp_LoadThis;
            entry.m_length = 3;
            SetName(entry, 0, name);
            return;
        }
        entry.m_op = KdLSFastOp_This;
        return;
    }
    case KdLSOp_And:
    case KdLSOp_Or:
        entry.m_op = KdLSFastOp_Logic;
        entry.m_code = operation;
        return;
    case KdLSOp_Add:
    case KdLSOp_Subtract:
    case KdLSOp_Multiply:
    case KdLSOp_Divide:
        entry.m_op = KdLSFastOp_Arithmetic;
        entry.m_code = operation;
        return;
    case KdLSOp_Not:
        entry.m_op = KdLSFastOp_Not;
        return;
    case KdLSOp_OpenScope: {
        // A method's first local taking its argument opens the scope too. The
        // next instruction is looked at only when it opens no scope itself: a
        // run of opens would otherwise be translated one inside the other, as
        // deep as the run is long.
        KdLSFastInstruction next;
        // Translate needs a valid index, so the last instruction of the table does not look ahead.
        if (index + 1 < m_codeCount && !code.IsOperation(1, KdLSOp_OpenScope)) {
            Translate(image, index + 1, next);
            if (next.m_op == KdLSFastOp_DeclareStore) {
                entry = next;
                entry.m_length = uint8_t(next.m_length + 1);
                // Marks that the entry opens a scope before it declares. LayOut reads it to find
                // the right layout, and JoinDeclarations to keep such an entry from joining one
                // before it.
                entry.m_code = 1;
                return;
            }
        }
        entry.m_op = KdLSFastOp_OpenScope;
        return;
    }
    case KdLSOp_CloseScope:
        // A close directly before a return becomes one entry of length 2, the form LayOut gives a
        // count of locals and MarkValueMethods looks for as the end of a method.
        entry.m_op = code.IsOperation(1, KdLSOp_Return) ? KdLSFastOp_CloseReturn : KdLSFastOp_CloseScope;
        entry.m_length = entry.m_op == KdLSFastOp_CloseReturn ? 2 : 1;
        return;
    case KdLSOp_Return:
        entry.m_op = KdLSFastOp_Return;
        return;
    case KdLSOp_StoreMember:
    case KdLSOp_Store:
    case KdLSOp_Load:
    case KdLSOp_Call:
    case KdLSOp_Declare:
    case KdLSOp_Jump:
    case KdLSOp_JumpIfFalse:
        // Here the names or offsets are already on the stack, with nothing ahead to match, so the
        // entry keeps its default state.
        return;
    default:
        break;
    }
    if (IsComparison(operation)) {
        entry.m_code = operation;
        // The jump sits at offset 2 with its distance at offset 1. If the target lies outside the
        // code, the entry is the comparison alone and the jump is left to the entries after it.
        int32_t target = code.IsOperand(1, KdLSValueType_Int) && code.IsOperation(2, KdLSOp_JumpIfFalse)
                             ? code.JumpTarget(2, code.Int(1))
                             : -1;
        if (target >= 0) {
            entry.m_op = KdLSFastOp_CompareJump;
            entry.m_length = 3;
            entry.m_target = target;
            return;
        }
        entry.m_op = KdLSFastOp_Compare;
        return;
    }
    // Definition codes and unknown codes have no effect while running.
    entry.m_op = KdLSFastOp_Nop;
}
