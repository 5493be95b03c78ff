/*
 * Keeps one process-wide list of named block types and moves a block's bytes through the parser by
 * the operations of its type. A type without operations transfers plain bytes. The built-in types
 * are made with the registry but join the list only through registerBuiltinTypes; createDynamic
 * adds others, whose memory comes from a pool and which releaseDynamicTypes destroys. One mutex
 * covers the list and the pool. It is not recursive, so code that holds it must call findLocked
 * and not find or registerType.
 */
#include "engine/render/data/PTextureImageBlockType.h"

#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

namespace Zaviz {

namespace {

const PDataTypeInfo* valueType(uint32_t valueSize)
{
    return getDataTypeInfo(getDataTypeIndex(valueSize == 2 ? "ushort" : valueSize == 4 ? "uint" : "uchar"));
}

// Typed texels: 16- and 32-bit values are big-endian in binary files.
PResult loadTexels(PParser* reader, void* destination, uint32_t size, PTexture* texture)
{
    const uint32_t valueSize = texture ? PTexelFormat::fileValueSize(texture->getTexelFormat()) : 1;
    // The parser counts values, not bytes, so a size that leaves a partial value is refused: 64
    // bytes of 2-byte values are read as 32 values, while 63 bytes are corrupt data.
    if (size % valueSize != 0)
        return P_CORRUPT_DATA;
    return reader->readData(valueType(valueSize), destination, size / valueSize);
}

// Must mirror loadTexels in value size and count, or a saved block would not read back. Without a
// texture both fall back to single bytes.
PResult saveTexels(PParser* writer, const void* data, uint32_t size, PTexture* texture)
{
    const uint32_t valueSize = texture ? PTexelFormat::fileValueSize(texture->getTexelFormat()) : 1;
    if (size % valueSize != 0)
        return P_CORRUPT_DATA;
    return writer->writeData(valueType(valueSize), data, size / valueSize);
}

// The order is part of the interface: getBuiltin and faceType index this table, and the registry
// gives the first six entries the typed operations. A name moved across that border would change
// how its bytes are stored.
const char* const kBuiltinNames[PTextureImageBlockType::kBuiltinCount] = {
    "Raw",
    "RawNegativeX",
    "RawPositiveY",
    "RawNegativeY",
    "RawPositiveZ",
    "RawNegativeZ",
    "CellRsxSwizzled",
    "CellRsxSwizzledNegativeX",
    "CellRsxSwizzledPositiveY",
    "CellRsxSwizzledNegativeY",
    "CellRsxSwizzledPositiveZ",
    "CellRsxSwizzledNegativeZ",
};

// The pool's name is the one the engine has always reported.
constexpr const char kDynamicPoolName[] = "DyanmicallyCreateTextureImageBlockTypes";
constexpr uint32_t kDynamicTypesPerChunk = 10;

// The guard protects head and dynamicPool. The builtins array is filled once by the constructor
// and not changed afterwards, so getBuiltin reads it without locking.
struct Registry {
    std::mutex guard;
    PTextureImageBlockType* head = nullptr;
    PTextureImageBlockType* builtins[PTextureImageBlockType::kBuiltinCount];
    PBlockPool* dynamicPool = nullptr;

    // Makes the built-in types without linking them, so getBuiltin works at once while find does
    // not see them until they are registered.
    Registry()
    {
        for (uint32_t i = 0; i < PTextureImageBlockType::kBuiltinCount; ++i) {
            const bool typed = i < 6;
            // The swizzled types get null operations, so their blocks pass through load and save
            // as plain bytes whatever the texel format is.
            builtins[i] = new PTextureImageBlockType(kBuiltinNames[i], typed ? loadTexels : nullptr,
                                                     typed ? saveTexels : nullptr);
        }
    }
};

Registry& registry()
{
    // Never destroyed: textures keep pointers to the types until exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller holds the guard. Names must match exactly, including case.
PTextureImageBlockType* findLocked(Registry& r, const char* name)
{
    for (PTextureImageBlockType* type = r.head; type; type = type->getNext()) {
        if (std::strcmp(type->getName(), name) == 0)
            return type;
    }
    return nullptr;
}

const PDataTypeInfo* byteType()
{
    return getDataTypeInfo(getDataTypeIndex("uchar"));
}

} // namespace

PTextureImageBlockType::PTextureImageBlockType(const char* name, LoadOperation load, SaveOperation save,
                                               bool dynamic)
    : PNamedEntry(name), m_load(load), m_save(save), m_dynamic(dynamic)
{
}

PResult PTextureImageBlockType::load(PParser* reader, void* destination, uint32_t size,
                                     PTexture* texture) const
{
    if (m_load)
        return m_load(reader, destination, size, texture);
    // The size can serve as the value count here because each value is one byte.
    return reader->readData(byteType(), destination, size);
}

PResult PTextureImageBlockType::save(PParser* writer, const void* data, uint32_t size,
                                     PTexture* texture) const
{
    if (m_save)
        return m_save(writer, data, size, texture);
    return writer->writeData(byteType(), data, size);
}

// The name check and the insertion share one lock, so two threads cannot both add the same name.
// Registering a type that is already linked also reports a duplicate.
PResult PTextureImageBlockType::registerType(PTextureImageBlockType* type)
{
    if (!type || !type->getName())
        return P_INSUFFICIENT_DATA;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    if (findLocked(r, type->getName()))
        return P_DUPLICATE_NAME;
    insertAtHead(type, &r.head);
    return P_OK;
}

// Only unlinks the type; its memory and name are left alone. Null counts as done.
PResult PTextureImageBlockType::unregisterType(PTextureImageBlockType* type)
{
    if (!type)
        return P_OK;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    removeFromList(type, &r.head);
    return P_OK;
}

PTextureImageBlockType* PTextureImageBlockType::find(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return findLocked(r, name);
}

PTextureImageBlockType* PTextureImageBlockType::getBuiltin(uint32_t index)
{
    return index < kBuiltinCount ? registry().builtins[index] : nullptr;
}

PResult PTextureImageBlockType::registerBuiltinTypes()
{
    for (uint32_t i = 0; i < kBuiltinCount; ++i) {
        PTextureImageBlockType* type = getBuiltin(i);
        // Skipping a type that is already linked makes repeated calls succeed. The test compares
        // pointers, so a different type holding a built-in name still ends in the duplicate error,
        // with the earlier built-ins left registered.
        if (find(type->getName()) == type)
            continue;
        const PResult result = registerType(type);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Returns a type already listed under the name, built-in or dynamic, before making one. The guard
// is dropped between reserving the memory and registering, because registerType takes it itself;
// that gap is why the name can turn out to be taken at the end.
PTextureImageBlockType* PTextureImageBlockType::createDynamic(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.guard);
        if (PTextureImageBlockType* existing = findLocked(r, name))
            return existing;
        // Made on first use, and again on the first use after releaseDynamicTypes.
        if (!r.dynamicPool)
            r.dynamicPool = new PBlockPool(uint32_t(sizeof(PTextureImageBlockType)), kDynamicTypesPerChunk,
                                           kDynamicPoolName);
        memory = r.dynamicPool ? r.dynamicPool->allocate() : nullptr;
    }
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(PMemoryBase::operator new(length + 1));
    // Either allocation may have failed, so whichever one succeeded is given back, the pool block
    // under the guard.
    if (!memory || !copy) {
        PMemoryBase::operator delete(copy);
        if (memory) {
            std::lock_guard<std::mutex> lock(r.guard);
            r.dynamicPool->free(memory);
        }
        return nullptr;
    }
    std::memcpy(copy, name, length + 1);
    // The type refers to the copy by pointer, so the copy must live as long as the type;
    // releaseDynamicTypes gets it back through getName to free it.
    PTextureImageBlockType* type = new (memory) PTextureImageBlockType(copy, nullptr, nullptr, true);
    if (registerType(type) != P_OK) {
        // Another thread registered the name meanwhile.
        PTextureImageBlockType* existing = find(name);
        type->~PTextureImageBlockType();
        PMemoryBase::operator delete(copy);
        // Locked only now, since the find above takes the same guard and would deadlock under it.
        std::lock_guard<std::mutex> lock(r.guard);
        r.dynamicPool->free(memory);
        return existing;
    }
    return type;
}

// Pointers to dynamic types dangle after this call, so no image block may still use one.
void PTextureImageBlockType::releaseDynamicTypes()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // Each round searches again from the head, because the entry just destroyed can no longer lead
    // to the next one.
    for (;;) {
        PTextureImageBlockType* dynamic = r.head;
        while (dynamic && !dynamic->m_dynamic)
            dynamic = dynamic->getNext();
        if (!dynamic)
            break;
        removeFromList(dynamic, &r.head);
        // The name goes back to the allocator that createDynamic took it from. The type is only
        // destructed here; its memory goes with the pool below.
        PMemoryBase::operator delete(const_cast<char*>(dynamic->getName()));
        dynamic->~PTextureImageBlockType();
    }
    if (r.dynamicPool) {
        r.dynamicPool->destroyAndFree(1);
        // Cleared so that the next createDynamic makes a new pool instead of using the destroyed
        // one.
        r.dynamicPool = nullptr;
    }
}

} // namespace Zaviz
