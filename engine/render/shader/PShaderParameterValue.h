// One shader parameter's value: up to 16 words of data, or the texture,
// light node or custom source it names, with its type code, the data type of
// its payload and an optional shared parameter object whose value readers
// take instead. Sparse parameter tables take their records from the locked
// pool "PShaderParameterValue".
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PLinkHandler;
class PObject;
class PParser;
class PShaderParameterObject;
class PTexture;
struct PShaderParameterSourceEntry;

struct PShaderParameterValue {
    // Data words (a matrix column by column), or the target in the pointer
    // members. Light nodes are linked as objects of the LIGHTNODE class.
    union Payload {
        float f[16];
        uint32_t u[16];
        PTexture* texture;
        PObject* light;
        PShaderParameterSourceEntry* source;
    };

    Payload payload{};
    int32_t type = 50;
    // Data-type index of the payload; 37 for none.
    int32_t format = 37;
    PShaderParameterObject* object = nullptr;

    // Zero payload, type 50, format 37, no object (links are not released).
    void reset();
    bool hasTextureTarget() const;
    bool hasLightTarget() const;

    // SHADERINPUT without "parameterID": the type, format, object link and
    // the value of the type, requested with the owner as link owner; the
    // reader is left past the element. 6 for a missing element or "type", an
    // unknown "custom" source or a data type the payload cannot hold.
    PResult read(PParser* parser, PObject* owner);
    // One SHADERINPUT with the index as "parameterID".
    PResult write(PParser* parser, int32_t parameterID) const;
    // Copies into the destination, linking targets through the handler
    // (null: the default handler) with the destination's owner.
    PResult copyInto(PShaderParameterValue& destination, PObject* owner, PLinkHandler* handler) const;
    // Removes the texture or light link and the object link; the first
    // failure.
    PResult releaseLinks(PObject* owner);
};

// SHADERINPUT element and its "parameterID" attribute.
class PClassDescriptor;
PClassDescriptor* shaderInputClass();
int32_t shaderInputAttribute(const char* name);

// The pool of value records for sparse tables: made at engine start (13
// when it cannot be), destroyed at engine stop; compaction gives wholly free
// chunks back.
PResult createShaderParameterValuePool();
void destroyShaderParameterValuePool();
void compactShaderParameterValuePool();
// A fresh record, or null when there is no pool or no memory.
PShaderParameterValue* allocateShaderParameterValue();
void freeShaderParameterValue(PShaderParameterValue* value);
// Records taken and not yet given back.
uint32_t getShaderParameterValuesInUse();

} // namespace Zaviz
