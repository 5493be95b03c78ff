// The player's options in "OPTIONS.SAV" of the container "OPTIONS": the
// volumes of the sound players and the dialogue's automatic advance. It
// owns the file's 1,024-byte buffer and the begin and end callbacks with
// which the save/load context tests for the file, loads and saves it; a
// missing, unreadable, damaged or foreign file gives the defaults.
#pragma once

#include <cstdint>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSingleton.h"

class COption : public KdSingleton<COption> {
public:
    static constexpr uint32_t kBufferSize = 1024;
    static constexpr uint32_t kNameAreaSize = 256;
    static constexpr uint32_t kSectionCount = 2;
    static constexpr const char* kFileName = "OPTIONS.SAV";
    static constexpr const char* kContainerName = "OPTIONS";

    COption();
    ~COption() override = default;

    // Writes the options into the buffer; false (logged) when the write was
    // refused, and then the buffer must not be saved.
    bool Build();
    // Makes "OPTIONS.SAV" with the buffer the save manager's one file.
    void AddOptionFile();
    // Applies the defaults, then what the buffer holds; false (defaults
    // only) for a buffer that is not a whole, intact options file.
    bool Read();
    // Every volume 0.5; the dialogue option from the configuration.
    void ApplyDefaults();

    // Callbacks of the save/load context's jobs.
    static void SaveBegin();
    static void ExistBegin();
    static void ExistEnd();
    static void LoadBegin();
    static void LoadEnd();

    uint8_t* GetBuffer() { return m_buffer; }
    uint32_t GetBufferSize() const { return m_bufferSize; }

private:
    KdSerializer m_serializer;
    uint8_t m_buffer[kBufferSize] = {};
    uint32_t m_bufferSize = kBufferSize;
};
