// The engine's element data types: the 37 built-in rows (by index 0 to 36 and
// by name) and the list of further registered types. Scene files name data
// types by text; memory keeps the index.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PDataTypeInfo {
    const char* name;
    int16_t componentSize;
    uint16_t componentCount;
    uint32_t elementSize;
    // Index of the scalar row of the same kind.
    uint32_t componentType;
    uint32_t index;
};

constexpr uint32_t kBuiltinDataTypeCount = 37;
// The name lookup's answer for a name no data type carries.
constexpr uint32_t kNoDataType = 37;
// Registered types are numbered from here.
constexpr uint32_t kFirstRegisteredDataType = 38;

// A registered data type: the node links into the engine-wide list.
struct PRegisteredDataType {
    PRegisteredDataType* next;
    uint32_t index;
    const PDataTypeInfo* info;
};

// The record of an index: a built-in row, else a registered node's; null.
const PDataTypeInfo* getDataTypeInfo(uint32_t index);
// The index of a type name (exact comparison, built-in rows first); 37 when
// none carries it or the name is null.
uint32_t getDataTypeIndex(const char* name);

// Gives the node the next registered index and links it at the head: 0; 1
// for a null node or one without record.
PResult registerDataType(PRegisteredDataType* node);
// 0, or 19 when the node is not registered.
PResult unregisterDataType(PRegisteredDataType* node);
PRegisteredDataType* findRegisteredDataType(uint32_t index);
PRegisteredDataType* findRegisteredDataTypeByName(const char* name);

} // namespace Zaviz
