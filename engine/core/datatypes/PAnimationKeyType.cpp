/*
 * Keeps the animation key types in a linked list searched by name under a mutex, and gives each
 * type a number. Built-in types carry fixed indices and live in one table that is created on first
 * use; other types draw the next index from an atomic counter when constructed. Construction and
 * registration are separate steps: a type has its index at once, but look-ups by name find it only
 * after it is registered.
 */
#include "engine/core/datatypes/PAnimationKeyType.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

// Starts past the indices of the built-in types, so the first type constructed without a given
// index gets kBuiltinKeyTypeCount and cannot clash with them. Being local to a function, the
// counter is ready even for key types constructed as static objects in other files.
std::atomic<uint32_t>& constructionCounter()
{
    static std::atomic<uint32_t> counter{kBuiltinKeyTypeCount};
    return counter;
}

struct Registry {
    std::mutex guard;
    PAnimationKeyType* head = nullptr;
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller holds the registry's guard, since the walk follows links that registering and
// unregistering change.
PAnimationKeyType* findLocked(PAnimationKeyType* head, const char* name)
{
    for (PAnimationKeyType* entry = head; entry; entry = entry->getNext()) {
        if (std::strcmp(entry->getName(), name) == 0)
            return entry;
    }
    return nullptr;
}

// The position of each entry must equal its Index: getBuiltinAnimationKeyType picks by position,
// while getIndex reports the stored number. "Scale", for example, is the fourth entry and has
// Index 3.
struct BuiltinKeyTypes {
    using Index = PAnimationKeyType::BuiltinIndex;
    PAnimationKeyType types[kBuiltinKeyTypeCount] = {
        {"Time", 1, 0, Index{0}},
        {"Rotation", 4, PAnimationKeyType::P_KEY_ROTATION, Index{1}},
        {"Translation", 3, PAnimationKeyType::P_KEY_TRANSLATION, Index{2}},
        {"Scale", 3, PAnimationKeyType::P_KEY_SCALE, Index{3}},
        {"ShaderInstanceParameter", 4, 0, Index{4}},
        {"ShaderInstanceFloatParameter", 1, 0, Index{5}},
        {"ShaderInstanceTextureParameter", 1, PAnimationKeyType::P_KEY_STEPPED, Index{6}},
        {"LightColor", 4, 0, Index{7}},
        {"CameraFov", 1, 0, Index{8}},
        {"CameraZNear", 1, 0, Index{9}},
        {"CameraZFar", 1, 0, Index{10}},
        {"CameraLeft", 1, 0, Index{11}},
        {"CameraRight", 1, 0, Index{12}},
        {"CameraTop", 1, 0, Index{13}},
        {"CameraBottom", 1, 0, Index{14}},
        {"MorphTargetWeight1", 1, 0, Index{15}},
        {"MorphTargetWeight2", 2, 0, Index{16}},
        {"MorphTargetWeight3", 3, 0, Index{17}},
        {"MorphTargetWeight4", 4, 0, Index{18}},
        {"UserAttributeBool", 1, PAnimationKeyType::P_KEY_STEPPED, Index{19}},
        {"UserAttributeInt", 1, PAnimationKeyType::P_KEY_STEPPED, Index{20}},
        {"UserAttributeFloat", 1, 0, Index{21}},
        {"UserAttributeVector", 4, 0, Index{22}},
        {"ShaderParameterObjectColorParameter", 4, 0, Index{23}},
        {"ShaderParameterObjectFloatParameter", 1, 0, Index{24}},
    };
};

BuiltinKeyTypes& builtins()
{
    // Never destroyed: channels keep pointers to these records.
    static BuiltinKeyTypes* const instance = new BuiltinKeyTypes;
    return *instance;
}

} // namespace

PAnimationKeyType::PAnimationKeyType(const char* name, uint32_t componentCount, uint32_t flags)
    : PNamedEntry<PAnimationKeyType>(name), m_componentCount(componentCount), m_flags(flags),
      m_index(constructionCounter().fetch_add(1))
{
}

// Leaves the counter alone, because its starting value already accounts for the built-in types.
PAnimationKeyType::PAnimationKeyType(const char* name, uint32_t componentCount, uint32_t flags,
                                     BuiltinIndex index)
    : PNamedEntry<PAnimationKeyType>(name), m_componentCount(componentCount), m_flags(flags),
      m_index(index.index)
{
}

// Search and insertion happen under one lock, so two threads cannot both enter the same name. The
// caller's object itself is linked, not a copy, and has to outlive its time in the list.
PResult registerAnimationKeyType(PAnimationKeyType* keyType)
{
    if (!keyType)
        return P_NULL_POINTER;
    if (!keyType->getName())
        return P_INSUFFICIENT_DATA;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    if (findLocked(r.head, keyType->getName()))
        return P_DUPLICATE_NAME;
    PAnimationKeyType::insertAtHead(keyType, &r.head);
    return P_OK;
}

PResult unregisterAnimationKeyType(PAnimationKeyType* keyType)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    PAnimationKeyType::removeFromList(keyType, &r.head);
    return P_OK;
}

PAnimationKeyType* findAnimationKeyType(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return findLocked(r.head, name);
}

// Counts indices handed out, not registered types: unregistering or destroying a type does not
// lower it.
uint32_t getAnimationKeyTypeCount()
{
    return constructionCounter().load();
}

PAnimationKeyType* getBuiltinAnimationKeyType(uint32_t index)
{
    return index < kBuiltinKeyTypeCount ? &builtins().types[index] : nullptr;
}

// Built-in indices are answered from the table without the lock, even before registration. Any
// other index is found only while its type is registered, so an index below
// getAnimationKeyTypeCount can still give null.
PAnimationKeyType* getAnimationKeyTypeByIndex(uint32_t index)
{
    if (index < kBuiltinKeyTypeCount)
        return getBuiltinAnimationKeyType(index);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    for (PAnimationKeyType* entry = r.head; entry; entry = entry->getNext()) {
        if (entry->getIndex() == index)
            return entry;
    }
    return nullptr;
}

PResult registerBuiltinAnimationKeyTypes()
{
    for (PAnimationKeyType& keyType : builtins().types) {
        // Nothing unregisters them, so a second engine start finds them linked.
        if (findAnimationKeyType(keyType.getName()) == &keyType)
            continue;
        // If another type already holds a built-in name, this gives P_DUPLICATE_NAME and the loop
        // stops; the built-in types entered before it stay registered.
        const PResult result = registerAnimationKeyType(&keyType);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace Zaviz
