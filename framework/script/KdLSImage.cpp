/*
 * Loads a pack into a private buffer and checks it before offering its strings and instruction
 * tables. Both ways of reading the file end in LoadFromMemory, which copies the bytes, locates the
 * three areas from the header and then tests the operands of both tables. The string area has to
 * be set up before that test, because string constants are judged against it. A refusal at any
 * stage leaves the image empty, and an image loaded earlier is gone by then too.
 */
#include "framework/script/KdLSImage.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "framework/core/KdFileManager.h"
#include "framework/core/KdString.h"
#include "framework/core/KdWholeFile.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValue.h"

bool KdLSImage::Load(const char* folder, const char* fileName, int32_t flag)
{
    // The pack's file name is one name inside its folder, never a path.
    if (!*fileName || std::strpbrk(fileName, "/\\") || std::strcmp(fileName, "..") == 0) {
        KdLSLog("KdLSImage::Load: \"%s\" is not a file name", fileName);
        Unload();
        return false;
    }
    // Packs are data files: the file manager finds them along its search
    // folders. Tools and tests that run without one read "<folder>/<file>".
    KdFileManager* files = KdFileManager::GetInstance();
    if (files) {
        void* data = nullptr;
        uint32_t size = 0;
        void* handle = files->LoadFile(folder, fileName, data, size, flag);
        if (!handle) {
            KdLSLog("KdLSImage::Load: cannot load \"%s/%s\"", folder, fileName);
            Unload();
            return false;
        }
        // The bytes are copied, so the file manager's data can be released at once, whether the
        // image was accepted or not.
        const bool loaded = LoadFromMemory(data, size);
        files->Release(handle);
        return loaded;
    }
    KdStringCopy path(folder);
    path.Append("/");
    path.Append(fileName);
    uint32_t size = 0;
    char* bytes = KdReadWholeFile(path.GetText(), size);
    if (!bytes) {
        KdLSLog("KdLSImage::Load: cannot read \"%s\"", path.GetText());
        Unload();
        return false;
    }
    const bool loaded = LoadFromMemory(bytes, size);
    KdFreeWholeFile(bytes);
    return loaded;
}

// Builds the value from single bytes, lowest first, so neither the alignment of offset nor the
// machine's byte order matters: the bytes 10 02 00 00 (hex) give 0x210, or 528. The caller must
// have made sure that four bytes lie at offset.
uint32_t KdLSImage::ReadU32(uint32_t offset) const
{
    const uint8_t* bytes = m_buffer.GetData() + offset;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool KdLSImage::CheckTable(uint32_t offset, const char* name, uint32_t& count) const
{
    uint32_t size = m_buffer.GetCount();
    // Testing offset > size first keeps the unsigned subtraction from wrapping. In an image of 100
    // bytes, offset 97 leaves 3 bytes and is refused; 96 leaves just the count, so only an empty
    // table passes the next test.
    if (offset > size || size - offset < 4) {
        KdLSLog("KdLSImage::Load: the %s table at %u lies outside the image (%u bytes)", name, offset, size);
        return false;
    }
    count = ReadU32(offset);
    // Dividing the room that is left, instead of multiplying the count, keeps a huge count from
    // overflowing into a small size that would pass.
    if (count > (size - offset - 4) / sizeof(KdLSInstruction)) {
        KdLSLog("KdLSImage::Load: the %s table at %u claims %u instructions, more than the image holds", name,
                offset, count);
        return false;
    }
    return true;
}

// String constants are checked in both tables, the other operand types only in the code table.
// IsStringValid needs m_strings and m_textEnd, so both must be set before this is called.
bool KdLSImage::CheckOperands(const KdLSInstructionReader& reader, bool isCode) const
{
    const char* name = isCode ? "code" : "definition";
    for (uint32_t i = 0; i < reader.GetCount(); ++i) {
        const KdLSInstruction& instruction = *reader.GetAt(i);
        if (instruction.IsOperation())
            continue;
        if (!instruction.IsOperand()) {
            // The definition run skips unknown kinds; the interpreter has no use for them.
            if (!isCode)
                continue;
            KdLSLog("KdLSImage::Load: code instruction %u has the unknown kind %u", i, instruction.m_kind);
            return false;
        }
        uint32_t value = instruction.GetValue();
        if (instruction.m_code == KdLSValueType_StringConstant) {
            if (!IsStringValid(value)) {
                KdLSLog(
                    "KdLSImage::Load: %s instruction %u: string constant %u is not a text of the string area",
                    name, i, value);
                return false;
            }
            continue;
        }
        if (!isCode)
            continue;
        // Operands of the code table reach natives and the instance pool as
        // they stand: addresses and object handles other than the invalid
        // one would be taken for pointers and pool indices.
        switch (instruction.m_code) {
        case KdLSValueType_Bool:
        case KdLSValueType_Float:
        case KdLSValueType_Int:
            break;
        case KdLSValueType_Object:
            if (int32_t(value) == KdLSInvalidHandle)
                break;
            KdLSLog("KdLSImage::Load: code instruction %u holds the object handle %d", i, int32_t(value));
            return false;
        default:
            KdLSLog("KdLSImage::Load: code instruction %u has the operand type %u", i, instruction.m_code);
            return false;
        }
    }
    return true;
}

// The data must not point into this image's own buffer, which is cleared before the copy is made.
bool KdLSImage::LoadFromMemory(const void* data, size_t size)
{
    Unload();
    // The lower limit covers the header reads below, and the upper one lets m_size hold the size
    // as an int32_t.
    if (!data || size < HeaderSize || size > size_t(std::numeric_limits<int32_t>::max())) {
        KdLSLog("KdLSImage::Load: an image of %zu bytes is too small or too large", data ? size : 0);
        return false;
    }
    m_buffer.Allocate(uint32_t(size));
    std::memcpy(m_buffer.GetData(), data, size);

    uint32_t stringOffset = ReadU32(4);
    uint32_t codeOffset = ReadU32(8);
    uint32_t definitionOffset = ReadU32(12);
    uint32_t codeCount = 0;
    uint32_t definitionCount = 0;
    bool valid = CheckTable(codeOffset, "code", codeCount) &&
                 CheckTable(definitionOffset, "definition", definitionCount);
    if (valid && stringOffset > uint32_t(size)) {
        KdLSLog("KdLSImage::Load: the string area at %u lies outside the image (%zu bytes)", stringOffset,
                size);
        valid = false;
    }
    if (valid) {
        // The area has no stated length: it ends at the next area or the image's end.
        uint32_t stringEnd = uint32_t(size);
        // Each table lying behind the strings may pull the end forward. With 200 bytes, strings at
        // 16, code at 120 and definitions at 60, the end goes from 200 to 120 to 60, leaving an
        // area of 44 bytes. Tables in front of the strings do not count.
        if (codeOffset > stringOffset && codeOffset < stringEnd)
            stringEnd = codeOffset;
        if (definitionOffset > stringOffset && definitionOffset < stringEnd)
            stringEnd = definitionOffset;
        m_strings = reinterpret_cast<const char*>(m_buffer.GetData() + stringOffset);
        m_stringAreaSize = stringEnd - stringOffset;
        FindTextEnd();
        m_codeReader = KdLSInstructionReader(
            reinterpret_cast<const KdLSInstruction*>(m_buffer.GetData() + codeOffset + 4), codeCount);
        m_definitionReader = KdLSInstructionReader(
            reinterpret_cast<const KdLSInstruction*>(m_buffer.GetData() + definitionOffset + 4),
            definitionCount);
        valid = CheckOperands(m_codeReader, true) && CheckOperands(m_definitionReader, false);
    }
    if (!valid) {
        Unload();
        return false;
    }
    // Set last, because IsLoaded tests this value: the image counts as loaded only after every
    // check has passed.
    m_size = int32_t(size);
    return true;
}

// The string pointer and both readers refer to the buffer, so they are reset along with it. The
// size becomes -1 and not 0, since IsLoaded accepts any size from 0 up.
void KdLSImage::Unload()
{
    m_buffer.Clear();
    m_size = -1;
    m_strings = nullptr;
    m_stringAreaSize = 0;
    m_textEnd = 0;
    m_codeReader = KdLSInstructionReader();
    m_definitionReader = KdLSInstructionReader();
}

void KdLSImage::FindTextEnd()
{
    m_textEnd = 0;
    // Searches backwards for the last NUL. For an area of five bytes holding "ab", NUL, "cd", it
    // stops at end 3: offsets 0 to 2 start terminated texts (2 an empty one), while 3 and 4 do
    // not. Indexing with end - 1 lets the unsigned counter stop at 0.
    for (uint32_t end = m_stringAreaSize; end > 0; --end) {
        if (m_strings[end - 1] == '\0') {
            m_textEnd = end;
            return;
        }
    }
}

bool KdLSImage::IsStringValid(uint32_t offset) const
{
    // A text starting at offset is terminated inside the area exactly when
    // some NUL lies at or after offset, that is when offset is below the end
    // of the last one.
    return m_strings && offset < m_textEnd;
}

// The text is not copied: the pointer leads into the image's buffer and holds only until the next
// Unload or load.
const char* KdLSImage::GetString(uint32_t offset) const
{
    return IsStringValid(offset) ? m_strings + offset : "";
}
