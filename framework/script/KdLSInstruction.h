// One 6-byte instruction of a compiled pack (kind, code, little-endian value
// word) and the reader that walks a table of them.
#pragma once

#include <cstdint>

enum KdLSInstructionKind : uint8_t {
    KdLSInstructionKind_Operation = 0,
    KdLSInstructionKind_Operand = 1,
};

// Operation codes of the code and definition tables.
enum KdLSOpCode : uint8_t {
    KdLSOp_StoreMember = 0,
    KdLSOp_Store = 1,
    KdLSOp_Load = 2,
    KdLSOp_Call = 3,
    KdLSOp_And = 4,
    KdLSOp_Or = 5,
    KdLSOp_Equal = 6,
    KdLSOp_NotEqual = 7,
    KdLSOp_Greater = 8,
    KdLSOp_Less = 9,
    KdLSOp_GreaterEqual = 10,
    KdLSOp_LessEqual = 11,
    KdLSOp_Add = 12,
    KdLSOp_Subtract = 13,
    KdLSOp_Multiply = 14,
    KdLSOp_Divide = 15,
    KdLSOp_Not = 16,
    KdLSOp_This = 17,
    KdLSOp_OpenScope = 18,
    KdLSOp_CloseScope = 19,
    KdLSOp_Trigger = 20,
    KdLSOp_Machine = 21,
    KdLSOp_Class = 22,
    KdLSOp_Listener = 23,
    KdLSOp_Method = 24,
    KdLSOp_EndClass = 25,
    KdLSOp_EndMachine = 26,
    KdLSOp_EndListener = 27,
    KdLSOp_Extern = 28,
    KdLSOp_Declare = 29,
    KdLSOp_Return = 30,
    KdLSOp_Jump = 31,
    KdLSOp_JumpIfFalse = 32,
};

// The image layout, byte for byte: it is read in place from the pack buffer,
// so it has no alignment and the value is decoded byte by byte.
struct KdLSInstruction {
    uint8_t m_kind;
    uint8_t m_code;
    uint8_t m_value[4];

    uint32_t GetValue() const
    {
        return uint32_t(m_value[0]) | uint32_t(m_value[1]) << 8 | uint32_t(m_value[2]) << 16 |
               uint32_t(m_value[3]) << 24;
    }
    bool IsOperation() const { return m_kind == KdLSInstructionKind_Operation; }
    bool IsOperand() const { return m_kind == KdLSInstructionKind_Operand; }
    // The operations that take a name operand from the top of the stack: a
    // string constant right before them is used as text, never made a "string".
    bool TakesNameOperand() const
    {
        if (!IsOperation())
            return false;
        switch (m_code) {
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
};
static_assert(sizeof(KdLSInstruction) == 6, "an instruction is 6 bytes in the image");

// Walks one table of an image. The table was bounds-checked when the image
// was loaded, so every index below the count is inside the buffer.
class KdLSInstructionReader {
public:
    KdLSInstructionReader() = default;
    KdLSInstructionReader(const KdLSInstruction* first, uint32_t count) : m_first(first), m_count(count) {}

    // The instruction at the read position, then position + 1; null at the end.
    const KdLSInstruction* Next()
    {
        if (AtEnd())
            return nullptr;
        return &m_first[m_position++];
    }
    // Moves to index and returns Next (null when index is out of the table).
    const KdLSInstruction* Seek(uint32_t index)
    {
        m_position = index;
        return Next();
    }
    bool AtEnd() const { return m_position >= m_count; }
    void Rewind() { m_position = 0; }

    uint32_t GetPosition() const { return m_position; }
    uint32_t GetCount() const { return m_count; }
    // The instruction at index, or null out of the table.
    const KdLSInstruction* GetAt(uint32_t index) const { return index < m_count ? &m_first[index] : nullptr; }

private:
    const KdLSInstruction* m_first = nullptr;
    uint32_t m_position = 0;
    uint32_t m_count = 0;
};
