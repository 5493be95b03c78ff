// Script values: the value types, the invalid object handle, the value-stack
// cell and the operations on a 32-bit value word (assignment with reference
// management, booleans, printing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class KdLSVirtualMachine;
struct KdLSInstruction;

enum KdLSValueType : uint8_t {
    KdLSValueType_StringConstant = 0,
    KdLSValueType_Bool = 1,
    KdLSValueType_Float = 2,
    KdLSValueType_Int = 3,
    KdLSValueType_Object = 5,
    KdLSValueType_Address = 7,
};

// The object handle that designates no object (bits 0xC4653601).
constexpr int32_t KdLSInvalidHandle = -999999999;

// One value on the stack. The image keeps 6-byte cells with a 32-bit word;
// in memory the payload is 64 bits so that an address value can hold a
// native pointer. Every other type uses the low 32 bits.
struct KdLSCell {
    uint8_t m_kind = 1;
    uint8_t m_type = KdLSValueType_Object;
    uint64_t m_payload = uint32_t(KdLSInvalidHandle);

    int32_t GetValue() const { return int32_t(uint32_t(m_payload)); }
    void* GetAddress() const { return reinterpret_cast<void*>(uintptr_t(m_payload)); }

    static KdLSCell Make(uint8_t type, int32_t value);
    static KdLSCell MakeAddress(void* address);
    // An image operand as a cell (its kind byte is kept).
    static KdLSCell FromInstruction(const KdLSInstruction& instruction);
};

// Size of the buffer that ToDisplayText fills.
constexpr size_t KdLSDisplayTextSize = 64;

class KdLSValue {
public:
    // When references are managed and the value is an object: adds a reference
    // to the new value's instance, stores it, then releases the old one (so
    // assigning the object a place already holds is safe, and a release that
    // destroys the destination's owner comes last); invalid handles are skipped.
    static void Assign(int32_t& destination, int32_t value, bool manageReferences, bool isPrimitive,
                       KdLSVirtualMachine* vm);

    static void SetBool(int32_t& word, bool flag) { word = flag ? 1 : 0; }
    // True only when the word is 1.
    static bool GetBool(int32_t word) { return word == 1; }
    static bool IsInvalid(int32_t word) { return word == KdLSInvalidHandle; }
    // A float word's value, and the word of a float.
    static float ToFloat(int32_t word)
    {
        float value;
        std::memcpy(&value, &word, sizeof(value));
        return value;
    }
    static int32_t FromFloat(float value)
    {
        int32_t word;
        std::memcpy(&word, &value, sizeof(word));
        return word;
    }

    // "bool" 1, "float" 2, "int" 3, "address" 7, any other name 5.
    static uint8_t GetTypeCode(const char* typeName);
    // Whether the type code is one of a value type ("bool", "float", "int"),
    // whose words are never counted as references.
    static bool IsPrimitiveTypeCode(uint8_t code)
    {
        return code == KdLSValueType_Bool || code == KdLSValueType_Float || code == KdLSValueType_Int;
    }

    // Whether a value of that cell type may be stored where the type code
    // says: a word of an object type is counted as a handle, so it takes only
    // an object or the invalid handle (an int or a float there would forge a
    // reference to whatever instance has that index).
    static bool CanStore(uint8_t destinationCode, uint8_t valueType, int32_t value)
    {
        return IsPrimitiveTypeCode(destinationCode) || valueType == KdLSValueType_Object || IsInvalid(value);
    }

    // "int" with "%d", "float" with "%f", "bool" as "true"/"false"; any other
    // type writes an empty text.
    static void ToText(int32_t word, const char* typeName, char* buffer, size_t size);
    // "<Invalid>", the primitive's text, "<Object>", or the text of a "string"
    // object; a text of 62 characters or more shows its first 62 and ".".
    static void ToDisplayText(int32_t word, const char* typeName, bool isPrimitive, char* buffer, size_t size,
                              KdLSVirtualMachine* vm);
};
