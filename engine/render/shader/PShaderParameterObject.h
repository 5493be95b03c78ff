// A database object that is one shader parameter value, so that many
// parameters (of groups, instances and networks) can share one animated or
// edited value through their object link.
#pragma once

#include "engine/core/objects/PObject.h"
#include "engine/render/shader/PShaderParameterValue.h"

namespace Zaviz {

class PShaderParameterObject : public PObject, public PShaderParameterValue {
public:
    PShaderParameterObject(PDatabase* database, const char* name);
    ~PShaderParameterObject() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The object part, then the value from its SHADERINPUT child.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    PResult postClone() override { return P_OK; }

    PShaderParameterValue& getValue() { return *this; }
    const PShaderParameterValue& getValue() const { return *this; }
};

} // namespace Zaviz
