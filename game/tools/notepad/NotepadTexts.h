// The texts the notepad's pages build: keys made of an entry id and a suffix,
// looked up in a category's translation table or in the user-interface text
// table, a missing key showing as the key itself.
#pragma once

#include <cstdint>

class KdDictionary;

namespace NotepadTexts {

// Room of a built key: 127 characters and the terminator.
constexpr int32_t kKeySize = 128;

// "<id><suffix>" into the buffer of kKeySize; a longer key is cut (logged).
const char* MakeKey(char (&key)[kKeySize], const char* id, const char* suffix);
// The value of the key in the table; the key itself when the table or the
// key is missing.
const char* Translate(const KdDictionary* table, const char* key);
// The value of the key in the user-interface text table; the key when absent.
const char* LookupMenuText(const char* key);

} // namespace NotepadTexts
