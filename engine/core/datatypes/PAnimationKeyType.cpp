#include "engine/core/datatypes/PAnimationKeyType.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

std::atomic<uint32_t>& constructionCounter()
{
    static std::atomic<uint32_t> counter{0};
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

PAnimationKeyType* findLocked(PAnimationKeyType* head, const char* name)
{
    for (PAnimationKeyType* entry = head; entry; entry = entry->getNext()) {
        if (std::strcmp(entry->getName(), name) == 0)
            return entry;
    }
    return nullptr;
}

struct BuiltinKeyTypes {
    // Constructed in this order, so their indices run 0 to 24 when they are
    // the first key types made.
    PAnimationKeyType types[kBuiltinKeyTypeCount] = {
        {"Time", 1, 0},
        {"Rotation", 4, PAnimationKeyType::P_KEY_ROTATION},
        {"Translation", 3, PAnimationKeyType::P_KEY_TRANSLATION},
        {"Scale", 3, PAnimationKeyType::P_KEY_SCALE},
        {"ShaderInstanceParameter", 4, 0},
        {"ShaderInstanceFloatParameter", 1, 0},
        {"ShaderInstanceTextureParameter", 1, PAnimationKeyType::P_KEY_STEPPED},
        {"LightColor", 4, 0},
        {"CameraFov", 1, 0},
        {"CameraZNear", 1, 0},
        {"CameraZFar", 1, 0},
        {"CameraLeft", 1, 0},
        {"CameraRight", 1, 0},
        {"CameraTop", 1, 0},
        {"CameraBottom", 1, 0},
        {"MorphTargetWeight1", 1, 0},
        {"MorphTargetWeight2", 2, 0},
        {"MorphTargetWeight3", 3, 0},
        {"MorphTargetWeight4", 4, 0},
        {"UserAttributeBool", 1, PAnimationKeyType::P_KEY_STEPPED},
        {"UserAttributeInt", 1, PAnimationKeyType::P_KEY_STEPPED},
        {"UserAttributeFloat", 1, 0},
        {"UserAttributeVector", 4, 0},
        {"ShaderParameterObjectColorParameter", 4, 0},
        {"ShaderParameterObjectFloatParameter", 1, 0},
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
    : PNamedEntry<PAnimationKeyType>(name),
      m_componentCount(componentCount),
      m_flags(flags),
      m_index(constructionCounter().fetch_add(1))
{
}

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

uint32_t getAnimationKeyTypeCount()
{
    return constructionCounter().load();
}

PAnimationKeyType* getBuiltinAnimationKeyType(uint32_t index)
{
    return index < kBuiltinKeyTypeCount ? &builtins().types[index] : nullptr;
}

PResult registerBuiltinAnimationKeyTypes()
{
    for (PAnimationKeyType& keyType : builtins().types) {
        // Nothing unregisters them, so a second engine start finds them linked.
        if (findAnimationKeyType(keyType.getName()) == &keyType)
            continue;
        const PResult result = registerAnimationKeyType(&keyType);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace Zaviz
