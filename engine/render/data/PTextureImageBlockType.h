// Named kinds of texture image block: how a block's bytes are read from and
// written to scene files. "Raw" and its five face types hold the texels of a
// texture (typed values); the "CellRsxSwizzled" types are only kept and
// saved again. Unknown types met while loading are made on the spot, as
// dynamic types, only while local data is kept engine-wide.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PParser;
class PTexture;

class PTextureImageBlockType : public PNamedEntry<PTextureImageBlockType> {
public:
    using LoadOperation = PResult (*)(PParser* reader, void* destination, uint32_t size, PTexture* texture);
    using SaveOperation = PResult (*)(PParser* writer, const void* data, uint32_t size, PTexture* texture);

    // Null operations read and write the bytes as they are.
    PTextureImageBlockType(const char* name, LoadOperation load, SaveOperation save, bool dynamic = false);

    PResult load(PParser* reader, void* destination, uint32_t size, PTexture* texture) const;
    PResult save(PParser* writer, const void* data, uint32_t size, PTexture* texture) const;
    bool isDynamic() const { return m_dynamic; }

    // 17 without name, 18 for a name already registered, else linked at
    // the head: 0.
    static PResult registerType(PTextureImageBlockType* type);
    static PResult unregisterType(PTextureImageBlockType* type);
    static PTextureImageBlockType* find(const char* name);

    // The twelve built-in types: "Raw", its five faces, then the six
    // "CellRsxSwizzled" types. The face types are 0 to 5.
    static constexpr uint32_t kBuiltinCount = 12;
    static PTextureImageBlockType* getBuiltin(uint32_t index);
    static PTextureImageBlockType* faceType(uint32_t face) { return face < 6 ? getBuiltin(face) : nullptr; }
    static PResult registerBuiltinTypes();

    // A dynamic type of that name with the byte operations (owning a copy of
    // the name), registered; null when out of memory.
    static PTextureImageBlockType* createDynamic(const char* name);
    // Unregisters and frees every dynamic type, with their pool.
    static void releaseDynamicTypes();

private:
    LoadOperation m_load;
    SaveOperation m_save;
    bool m_dynamic;
};

} // namespace Zaviz
