// A shader program: the code of one vertex or fragment program in one or
// more code types, as passes of shader groups link it.
#pragma once

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PShaderProgram : public PObject {
public:
    PShaderProgram(PDatabase* database, const char* name);
    ~PShaderProgram() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
};

} // namespace Zaviz
