// A loaded pack image: a private copy of the file's bytes, its string area
// and readers over its code and definition tables. The image is outside
// input: Load checks every offset, count and string constant before it keeps
// anything, and refuses a bad image whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/script/KdLSInstruction.h"

class KdLSImage {
public:
    KdLSImage() = default;
    KdLSImage(const KdLSImage&) = delete;
    KdLSImage& operator=(const KdLSImage&) = delete;

    // Reads "<folder>/<fileName>" whole, then LoadFromMemory. The flag is the
    // file manager's load flag and is not used by this direct read.
    bool Load(const char* folder, const char* fileName, int32_t flag);
    // Checks the image and keeps a copy of it; false (and empty) when refused.
    bool LoadFromMemory(const void* data, size_t size);
    void Unload();
    bool IsLoaded() const { return m_size >= 0; }

    // The text of a string constant; "" for an offset outside the area.
    const char* GetString(uint32_t offset) const;
    // True when offset starts a NUL-terminated text inside the string area.
    bool IsStringValid(uint32_t offset) const;

    KdLSInstructionReader& GetCodeReader() { return m_codeReader; }
    KdLSInstructionReader& GetDefinitionReader() { return m_definitionReader; }
    int32_t GetSize() const { return m_size; }

    // Header layout: 4 free bytes, then the offsets of the three areas.
    static constexpr uint32_t HeaderSize = 16;

private:
    // Records the end of the string area's last NUL in m_textEnd.
    void FindTextEnd();
    bool CheckTable(uint32_t offset, const char* name, uint32_t& count) const;
    bool CheckOperands(const KdLSInstructionReader& reader, bool isCode) const;
    uint32_t ReadU32(uint32_t offset) const;

    KdArray<uint8_t> m_buffer;
    int32_t m_size = -1;
    const char* m_strings = nullptr;
    uint32_t m_stringAreaSize = 0;
    // Offsets below this (one past the area's last NUL) start a terminated
    // text; found once at load so that each constant's check is one
    // comparison. Zero when the area holds no NUL.
    uint32_t m_textEnd = 0;
    KdLSInstructionReader m_codeReader;
    KdLSInstructionReader m_definitionReader;
};
