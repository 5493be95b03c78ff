/*
 * Answers lookups of element data types by index or name from two sources: a fixed table, searched
 * first, and a linked list of types registered at run time. The list head and the numbering
 * counter share one mutex, which each list function takes for itself. The lock is released before
 * a found node is returned, so a caller must keep the node registered and alive while it still
 * uses the result.
 */
#include "engine/core/datatypes/PDataTypeInfo.h"

#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

// A row's position must equal its last field, since getDataTypeInfo picks rows by position and
// getDataTypeIndex returns the field. The element size is component size times count: float3 is 4
// * 3 = 12, with component type 0, the row of float.
const PDataTypeInfo kBuiltinTypes[kBuiltinDataTypeCount] = {
    {"float", 4, 1, 4, 0, 0},       {"float2", 4, 2, 8, 0, 1},     {"float3", 4, 3, 12, 0, 2},
    {"float4", 4, 4, 16, 0, 3},     {"uint", 4, 1, 4, 4, 4},       {"uint2", 4, 2, 8, 4, 5},
    {"uint3", 4, 3, 12, 4, 6},      {"uint4", 4, 4, 16, 4, 7},     {"short", 2, 1, 2, 8, 8},
    {"short2", 2, 2, 4, 8, 9},      {"short3", 2, 3, 6, 8, 10},    {"short4", 2, 4, 8, 8, 11},
    {"ushort", 2, 1, 2, 12, 12},    {"ushort2", 2, 2, 4, 12, 13},  {"ushort3", 2, 3, 6, 12, 14},
    {"ushort4", 2, 4, 8, 12, 15},   {"uchar", 1, 1, 1, 16, 16},    {"uchar2", 1, 2, 2, 16, 17},
    {"uchar3", 1, 3, 3, 16, 18},    {"uchar4", 1, 4, 4, 16, 19},   {"int", 4, 1, 4, 20, 20},
    {"int2", 4, 2, 8, 20, 21},      {"int3", 4, 3, 12, 20, 22},    {"int4", 4, 4, 16, 20, 23},
    {"half", 2, 1, 2, 24, 24},      {"half2", 2, 2, 4, 24, 25},    {"half3", 2, 3, 6, 24, 26},
    {"half4", 2, 4, 8, 24, 27},     {"char", 1, 1, 1, 28, 28},     {"float3x4", 4, 12, 48, 0, 29},
    {"float4x4", 4, 16, 64, 0, 30}, {"11_11_10", 4, 1, 4, 4, 31},  {"shortun", 2, 1, 2, 32, 32},
    {"shortun2", 2, 2, 4, 32, 33},  {"shortun3", 2, 3, 6, 32, 34}, {"shortun4", 2, 4, 8, 32, 35},
    {"NULL", 0, 1, 0, 36, 36},
};

struct Registry {
    std::mutex guard;
    PRegisteredDataType* head = nullptr;
    uint32_t nextIndex = kFirstRegisteredDataType;
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

const PDataTypeInfo* getDataTypeInfo(uint32_t index)
{
    if (index < kBuiltinDataTypeCount)
        return &kBuiltinTypes[index];
    // Index 37 also comes here and finds nothing, because registered numbers start at 38.
    const PRegisteredDataType* node = findRegisteredDataType(index);
    return node ? node->info : nullptr;
}

uint32_t getDataTypeIndex(const char* name)
{
    if (!name)
        return kNoDataType;
    for (const PDataTypeInfo& row : kBuiltinTypes) {
        if (std::strcmp(row.name, name) == 0)
            return row.index;
    }
    const PRegisteredDataType* node = findRegisteredDataTypeByName(name);
    return node ? node->index : kNoDataType;
}

PResult registerDataType(PRegisteredDataType* node)
{
    if (!node || !node->info)
        return P_NULL_POINTER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // The counter only moves up, so an unregistered type's number is not handed out again: after
    // 38 and 39, removing 38 makes the next one 40.
    node->index = r.nextIndex++;
    node->next = r.head;
    r.head = node;
    return P_OK;
}

PResult unregisterDataType(PRegisteredDataType* node)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // Walks the links rather than the nodes, so that removing the head needs no case of its own.
    for (PRegisteredDataType** link = &r.head; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return P_OK;
        }
    }
    return P_NOT_FOUND;
}

PRegisteredDataType* findRegisteredDataType(uint32_t index)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    for (PRegisteredDataType* node = r.head; node; node = node->next) {
        if (node->index == index)
            return node;
    }
    return nullptr;
}

PRegisteredDataType* findRegisteredDataTypeByName(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    for (PRegisteredDataType* node = r.head; node; node = node->next) {
        if (node->info->name && std::strcmp(node->info->name, name) == 0)
            return node;
    }
    return nullptr;
}

} // namespace Zaviz
