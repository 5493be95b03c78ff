// One sound bank file (".fsb") opened through the sound system, with the
// optional name table beside it ("<bank>_Index.txt") that maps sub-sound
// names to sub-sound indices.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/core/KdString.h"

namespace FMOD {
class Sound;
}
class KdTextTable;

class KdSoundBank {
public:
    KdSoundBank() = default;
    virtual ~KdSoundBank();
    KdSoundBank(const KdSoundBank&) = delete;
    KdSoundBank& operator=(const KdSoundBank&) = delete;

    // Opens the bank at path (a leading "file:" is dropped): 2D or 3D,
    // streamed or not. A bank of two or more sub-sounds reads its name table
    // when the file manager finds one. False, with the bank left closed, for
    // an empty path (a file the search did not find) or a bank the sound
    // system refused. An open bank is closed first.
    bool Open(const char* path, bool is3D, bool stream);
    // Forgets the name table and releases the sound; safe when closed.
    void Close();

    // With a name table: the name upper-cased (ASCII) must be a key of the
    // table, whose index then picks the sub-sound. Without: the first
    // sub-sound whose own name equals the name exactly. Null when none.
    FMOD::Sound* GetSubSound(const char* name) const;
    FMOD::Sound* GetFirstSubSound() const;

    // Fills the name map from a two-column table (name, index), a later row
    // replacing an earlier one of the same name; rows whose index is not a
    // number in the int32 range are skipped.
    void ReadIndexTable(const KdTextTable& table);

    bool IsOpen() const { return m_sound != nullptr; }
    bool HasIndexMap() const { return m_indexMap != nullptr; }
    FMOD::Sound* GetSound() const { return m_sound; }
    uint32_t GetMode() const { return m_mode; }
    const char* GetName() const { return m_name.GetText(); }

private:
    FMOD::Sound* m_sound = nullptr;
    uint32_t m_mode = 0;
    // The path without its stream prefix; grows with the path, so that long
    // paths are never cut.
    KdStringCopy m_name;
    std::map<std::string, int32_t>* m_indexMap = nullptr;
};
