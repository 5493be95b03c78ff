// The folders searched when a database or a link opens another file by name:
// one list tried before the requesting database's own folder, one after it.
// Folders carry their stream scheme ("file:..."); they are normalised before
// they are compared or stored: "\" becomes "/", repeated separators collapse
// and a trailing separator is dropped.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// Longest normalised folder kept, the terminator included.
constexpr uint32_t kSearchPathCapacity = 1024;

// 0 (also when the folder is listed already); 1 null; 17 when the folder
// does not fit kSearchPathCapacity; 13 out of memory.
PResult addSearchPath(const char* folder, bool before);
// Removes the folder from both lists: 0 when found in either, 5 otherwise.
PResult removeSearchPath(const char* folder);
// Empties both lists (resolver stop).
void clearSearchPaths();

// Writes the normalised folder into out: 0; 1 null; 17 when it does not fit.
PResult normaliseFolder(const char* folder, char* out, uint32_t size);

// The folders of a list in order (before: the list tried first), for the
// stream search: calls visit until it returns false.
void forEachSearchPath(bool before, bool (*visit)(const char* folder, void* userData), void* userData);

} // namespace Zaviz
