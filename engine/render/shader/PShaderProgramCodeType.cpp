/*
 * Keeps the engine-wide registry of shader code types, a mutex-guarded list searched by exact
 * name. Registering refuses a name already taken and puts a new type at the head; a type's
 * destructor takes it out again. The built-in types are made on first use and go through the same
 * registration as the others.
 */
#include "engine/render/shader/PShaderProgramCodeType.h"

#include <cstring>
#include <mutex>

namespace Zaviz {

namespace {

struct Registry {
    std::mutex guard;
    PShaderProgramCodeType* head = nullptr;
};

Registry& registry()
{
    // Allocated once and never freed, so a type destroyed late in shutdown can still lock the
    // registry and leave it.
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller must hold the guard. Registration searches through this function because
// findShaderCodeType would lock the same non-recursive mutex again.
PShaderProgramCodeType* findLocked(Registry& r, const char* name)
{
    for (PShaderProgramCodeType* type = r.head; type; type = type->getNext()) {
        if (std::strcmp(type->getName(), name) == 0)
            return type;
    }
    return nullptr;
}

} // namespace

PShaderProgramCodeType::~PShaderProgramCodeType()
{
    unregisterShaderCodeType(this);
}

PShaderProgramCodeType* PShaderProgramCodeType::getBuiltin(uint32_t index)
{
    // Never destroyed: programs may hold them until the very end.
    static PShaderProgramCodeType* const kTypes[kBuiltinCount] = {
        new PShaderProgramCodeType("CgSource"),
        new PShaderProgramCodeType("CgRsxBinary"),
        new PShaderProgramCodeType("CgRsxBinaryGcm"),
        new PShaderProgramCodeType("HLSLSource"),
        new PShaderProgramCodeType("HLSLProgramInverted"),
        new PShaderProgramCodeType("HLSLProgram"),
        new PShaderProgramCodeType("HLSLProgramInvertedXbox"),
        new PShaderProgramCodeType("HLSLProgramXbox"),
    };
    return index < kBuiltinCount ? kTypes[index] : nullptr;
}

PResult PShaderProgramCodeType::registerBuiltinTypes()
{
    for (uint32_t i = 0; i < kBuiltinCount; ++i) {
        PShaderProgramCodeType* type = getBuiltin(i);
        // Compares the pointer, not just the name: a different type under a built-in name is not
        // passed over, so registration returns P_DUPLICATE_NAME and the loop stops, with the
        // earlier types left registered.
        if (findShaderCodeType(type->getName()) == type)
            continue;
        const PResult result = registerShaderCodeType(type);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult registerShaderCodeType(PShaderProgramCodeType* type)
{
    if (!type || !type->getName())
        return P_INSUFFICIENT_DATA;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // Search and insertion share one lock, so two threads cannot both add the same name.
    if (findLocked(r, type->getName()))
        return P_DUPLICATE_NAME;
    PShaderProgramCodeType::insertAtHead(type, &r.head);
    return P_OK;
}

PResult unregisterShaderCodeType(PShaderProgramCodeType* type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    PShaderProgramCodeType::removeFromList(type, &r.head);
    return P_OK;
}

PShaderProgramCodeType* findShaderCodeType(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return findLocked(r, name);
}

} // namespace Zaviz
