// Animation key types: the named kinds of animated value ("Rotation",
// "CameraFov", ...) with the number of floats of one value and flag bits.
// Key types are compared by record identity; the name only finds the record.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PAnimationKeyType : public PNamedEntry<PAnimationKeyType> {
public:
    enum Flags : uint32_t {
        // The value is a rotation quaternion.
        P_KEY_ROTATION = 1,
        P_KEY_SCALE = 2,
        P_KEY_TRANSLATION = 4,
        // The earlier key's value is held, never interpolated.
        P_KEY_STEPPED = 8,
    };

    // A key type beyond the engine's 25: takes the next index of the
    // engine-wide counter, which the 25 (made first) leave at 25.
    PAnimationKeyType(const char* name, uint32_t componentCount, uint32_t flags);

    // One of the engine's 25 with its fixed index, so that they number 0 to
    // 24 whatever was constructed before them.
    struct BuiltinIndex {
        uint32_t index;
    };
    PAnimationKeyType(const char* name, uint32_t componentCount, uint32_t flags, BuiltinIndex index);

    uint32_t getComponentCount() const { return m_componentCount; }
    uint32_t getFlags() const { return m_flags; }
    uint32_t getIndex() const { return m_index; }

private:
    uint32_t m_componentCount;
    uint32_t m_flags;
    uint32_t m_index;
};

// 17 without name, 18 when a key type of that name is registered, else
// linked at the head of the registry: 0.
PResult registerAnimationKeyType(PAnimationKeyType* keyType);
// 0 (also when it was not registered).
PResult unregisterAnimationKeyType(PAnimationKeyType* keyType);
// The registered key type of exactly that name; null for null or none.
PAnimationKeyType* findAnimationKeyType(const char* name);
// Number of key types constructed (25 and any made since); indices run from
// 0 to one below it.
uint32_t getAnimationKeyTypeCount();

// The engine's 25 key types, in construction (index) order.
constexpr uint32_t kBuiltinKeyTypeCount = 25;
PAnimationKeyType* getBuiltinAnimationKeyType(uint32_t index);
// The key type of an index: one of the 25, else a registered one; null.
PAnimationKeyType* getAnimationKeyTypeByIndex(uint32_t index);
// Registers the 25 in index order (engine start), passing over those already
// linked; the first failure.
PResult registerBuiltinAnimationKeyTypes();

} // namespace Zaviz
