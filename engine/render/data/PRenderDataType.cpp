/*
 * Holds the one registry of render data types: a linked list searched by name, and the built-in
 * objects, which exist from the first use on but are found by name only after registerBuiltinTypes
 * has linked them. One mutex guards the list; registerType, unregisterType and find take it. The
 * accessors such as vertex() go by index and need neither the list nor the lock.
 */
#include "engine/render/data/PRenderDataType.h"

#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

// The position is the index: "ST" stands at 12, as kSt says. A name inserted in the middle shifts
// those after it, and BuiltinIndex must follow.
const char* const kBuiltinNames[PRenderDataType::kBuiltinCount] = {
    "ScreenVertex",
    "WorldVertex",
    "WorldNormal",
    "SkinnableVertex",
    "SkinnableNormal",
    "SkinnableTangent",
    "SkinnableBinormal",
    "SkinWeights",
    "SkinIndices",
    "Vertex",
    "Normal",
    "LightMapST",
    "ST",
    "Color",
    "Tangent",
    "Binormal",
    "TriangleVertexIndex",
    "TriangleEdgeIndex",
    "EdgeVertexIndex",
    "EdgeFaceIndex",
    "BoundaryTriangleVertexIndex",
    "VertexIndex",
    "NULL",
};

enum BuiltinIndex : uint32_t {
    kScreenVertex = 0,
    kVertex = 9,
    kNormal = 10,
    kSt = 12,
    kColor = 13,
    kVertexIndex = 21,
    kNull = 22,
};

struct Registry {
    std::mutex guard;
    PRenderDataType* head = nullptr;
    PRenderDataType* builtins[PRenderDataType::kBuiltinCount];
    PRenderDataType withRestart{"VertexIndexWithRestart"};

    Registry()
    {
        for (uint32_t i = 0; i < PRenderDataType::kBuiltinCount; ++i)
            builtins[i] = new PRenderDataType(kBuiltinNames[i]);
    }
};

Registry& registry()
{
    // Never destroyed: streams compare with these objects until exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller must hold the guard. Calling find from inside a locked section instead would lock the
// same std::mutex twice.
PRenderDataType* findLocked(Registry& r, const char* name)
{
    for (PRenderDataType* type = r.head; type; type = type->getNext()) {
        if (std::strcmp(type->getName(), name) == 0)
            return type;
    }
    return nullptr;
}

} // namespace

PResult PRenderDataType::registerType(PRenderDataType* type)
{
    if (!type || !type->getName())
        return P_INSUFFICIENT_DATA;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // The search and the insertion share one lock, so two threads cannot both add the same name.
    if (findLocked(r, type->getName()))
        return P_DUPLICATE_NAME;
    insertAtHead(type, &r.head);
    return P_OK;
}

PResult PRenderDataType::unregisterType(PRenderDataType* type)
{
    if (!type)
        return P_OK;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    removeFromList(type, &r.head);
    return P_OK;
}

PRenderDataType* PRenderDataType::find(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return findLocked(r, name);
}

PRenderDataType* PRenderDataType::getBuiltin(uint32_t index)
{
    // No lock is needed: the array is filled in the constructor and not changed afterwards.
    return index < kBuiltinCount ? registry().builtins[index] : nullptr;
}

PResult PRenderDataType::registerBuiltinTypes()
{
    for (uint32_t i = 0; i < kBuiltinCount; ++i) {
        PRenderDataType* type = getBuiltin(i);
        // Nothing unregisters them, so a second engine start finds them linked.
        if (find(type->getName()) == type)
            continue;
        // Reached also when a different object already has the name; registerType then gives
        // P_DUPLICATE_NAME and the types after it stay unlinked.
        const PResult result = registerType(type);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PRenderDataType* PRenderDataType::screenVertex()
{
    return getBuiltin(kScreenVertex);
}
PRenderDataType* PRenderDataType::vertex()
{
    return getBuiltin(kVertex);
}
PRenderDataType* PRenderDataType::normal()
{
    return getBuiltin(kNormal);
}
PRenderDataType* PRenderDataType::st()
{
    return getBuiltin(kSt);
}
PRenderDataType* PRenderDataType::color()
{
    return getBuiltin(kColor);
}
PRenderDataType* PRenderDataType::vertexIndex()
{
    return getBuiltin(kVertexIndex);
}
PRenderDataType* PRenderDataType::nullType()
{
    return getBuiltin(kNull);
}
PRenderDataType* PRenderDataType::vertexIndexWithRestart()
{
    return &registry().withRestart;
}

} // namespace Zaviz
