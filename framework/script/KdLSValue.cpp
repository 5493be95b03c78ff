/*
 * Builds stack cells and handles the 32-bit words that script values are made of. A word does not
 * tell its own type, so the functions that store or print one need the type from the caller, as a
 * name or a primitive flag. Object words are handles counted by the machine, and Assign keeps
 * those counts right when a stored word changes.
 */
#include "framework/script/KdLSValue.h"

#include <cstdio>
#include <cstring>

#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSInstruction.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSCell KdLSCell::Make(uint8_t type, int32_t value)
{
    KdLSCell cell;
    cell.m_type = type;
    // The unsigned cast keeps the upper half of the 64-bit payload zero: -1 is stored as
    // 0xFFFFFFFF and GetValue reads it back as -1.
    cell.m_payload = uint32_t(value);
    return cell;
}

KdLSCell KdLSCell::MakeAddress(void* address)
{
    KdLSCell cell;
    cell.m_type = KdLSValueType_Address;
    cell.m_payload = uintptr_t(address);
    return cell;
}

KdLSCell KdLSCell::FromInstruction(const KdLSInstruction& instruction)
{
    KdLSCell cell;
    // Here the kind comes from the operand, while the other two makers leave it at its default of
    // 1.
    cell.m_kind = instruction.m_kind;
    cell.m_type = instruction.m_code;
    cell.m_payload = instruction.GetValue();
    return cell;
}

void KdLSValue::Assign(int32_t& destination, int32_t value, bool manageReferences, bool isPrimitive,
                       KdLSVirtualMachine* vm)
{
    if (!manageReferences || isPrimitive || !vm) {
        destination = value;
        return;
    }
    // Adding first matters when the old and new handles are equal: a count of 1 goes to 2 and back
    // to 1 instead of reaching 0.
    if (!IsInvalid(value))
        vm->AddReference(value);
    // The new value is stored before the old one is released: the release
    // may destroy the object that holds the destination.
    int32_t old = destination;
    destination = value;
    if (!IsInvalid(old))
        vm->ReleaseReference(old);
}

// The name must not be null, since its first letter is read at once. An empty name, "string" and
// near matches such as "boolean" all give the object code 5.
uint8_t KdLSValue::GetTypeCode(const char* typeName)
{
    // The first letter picks the one name worth comparing: every local a
    // script declares comes through here.
    switch (typeName[0]) {
    case 'b':
        return std::strcmp(typeName, "bool") == 0 ? KdLSValueType_Bool : KdLSValueType_Object;
    case 'f':
        return std::strcmp(typeName, "float") == 0 ? KdLSValueType_Float : KdLSValueType_Object;
    case 'i':
        return std::strcmp(typeName, "int") == 0 ? KdLSValueType_Int : KdLSValueType_Object;
    case 'a':
        return std::strcmp(typeName, "address") == 0 ? KdLSValueType_Address : KdLSValueType_Object;
    default:
        return KdLSValueType_Object;
    }
}

void KdLSValue::ToText(int32_t word, const char* typeName, char* buffer, size_t size)
{
    if (size == 0)
        return;
    // Stays as the result when the type name is none of the three below.
    buffer[0] = '\0';
    if (std::strcmp(typeName, "int") == 0) {
        std::snprintf(buffer, size, "%d", word);
    } else if (std::strcmp(typeName, "float") == 0) {
        float value;
        // The word holds the float's bits, so they are copied rather than converted: 1069547520
        // prints as "1.500000".
        std::memcpy(&value, &word, sizeof(value));
        std::snprintf(buffer, size, "%f", double(value));
    } else if (std::strcmp(typeName, "bool") == 0) {
        std::snprintf(buffer, size, "%s", GetBool(word) ? "true" : "false");
    }
}

void KdLSValue::ToDisplayText(int32_t word, const char* typeName, bool isPrimitive, char* buffer, size_t size,
                              KdLSVirtualMachine* vm)
{
    if (size == 0)
        return;
    // Longest text shown whole; a longer one is cut there and ends with ".".
    const size_t shownLength = 62;
    const char* text = nullptr;
    if (IsInvalid(word))
        text = "<Invalid>";
    else if (isPrimitive) {
        // Numbers and booleans return here and skip the cut at 62 characters.
        ToText(word, typeName, buffer, size);
        return;
    } else if (std::strcmp(typeName, "string") != 0)
        text = "<Object>";
    else {
        KdLSString* string = vm ? vm->GetString(word) : nullptr;
        text = string ? string->GetText() : "";
    }
    size_t length = std::strlen(text);
    if (length >= shownLength)
        std::snprintf(buffer, size, "%.*s.", int(shownLength), text);
    else
        std::snprintf(buffer, size, "%s", text);
}
