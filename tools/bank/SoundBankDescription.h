// The text description of sound banks that qorvbank turns into bank files
// (platform/sound/SoundBankFile.h) for the tests and the demo data root.
//
//   # a comment; blank lines are skipped
//   bank <relative path>         starts a bank, e.g. Sound/SFX/Menu/Change.fsb
//   index                        also writes "<bank>_Index.txt" (the first
//                                ".fsb" of the file name replaced) naming the
//                                bank's sub-sounds in upper case
//   <name> <rate> <channels> <tone Hz> <milliseconds> <amplitude>
//                                a sub-sound: a sine tone (0 Hz: silence) of
//                                the amplitude (0-32767), every channel alike
//
// Paths stay below the output root: relative, no "." or ".." part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/SoundBankFile.h"

struct SoundBankDescription {
    std::string path;
    bool writeIndex = false;
    std::vector<qorv::sound::SoundBankSubSound> subSounds;
};

// Reads a description; false with "line N: reason" when it is not understood.
bool ParseSoundBankDescriptions(const std::string& text, std::vector<SoundBankDescription>& banks,
                                std::string& error);

// The name table of a bank: a header row, then NAME<TAB>index rows, CR LF.
std::string MakeSoundBankIndexTable(const SoundBankDescription& bank);

// The index table's path for a bank path; empty when the file name has no ".fsb".
std::string SoundBankIndexPath(const std::string& bankPath);
