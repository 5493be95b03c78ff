// The operations through which the render path draws with a shader: begin
// it, walk its passes, bind shader instances and render instances, draw and
// close. Render interfaces hand it out for a shader group (getShader).
#pragma once

#include <cstdint>

namespace Zaviz {

class PRenderInstance;
class PShaderContext;
class PShaderInstance;

class PShaderInterface {
public:
    virtual ~PShaderInterface() = default;

    // The number of passes; 0: nothing to draw.
    virtual uint32_t beginShader(PShaderContext* context, uint32_t traversalStamp) = 0;
    // True when the pass is drawn in this context.
    virtual bool isPassEnabled(PShaderContext* context, uint32_t pass) = 0;
    // False: the pass is skipped.
    virtual bool beginPass(PShaderContext* context, uint32_t pass) = 0;
    virtual void bindShaderInstance(PShaderContext* context, PShaderInstance* instance) = 0;
    // False: the render instance is not drawn in this pass.
    virtual bool bindRenderInstance(PShaderContext* context, PRenderInstance* instance) = 0;
    // True: the render instance now draws itself, then endDraw runs.
    virtual bool beginDraw(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual void endDraw(PShaderContext* context, PRenderInstance* instance) = 0;
    // Runs after every successful bindRenderInstance.
    virtual void unbindRenderInstance(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual void unbindShaderInstance(PShaderContext* context, PShaderInstance* instance) = 0;
    virtual void endPass(PShaderContext* context, uint32_t pass) = 0;
    virtual void endShader(PShaderContext* context) = 0;
};

} // namespace Zaviz
