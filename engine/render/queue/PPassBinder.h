// Keeps a shader, its pass and the bound shader instance current while a
// render list is drawn, so that consecutive instances of one group share
// one beginShader and, on the same pass, one beginPass.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PRenderInstance;
class PShaderContext;
class PShaderGroup;
class PShaderInstance;
class PShaderInterface;

class PPassBinder {
public:
    PPassBinder(PShaderContext* context, uint32_t traversalStamp)
        : m_context(context), m_stamp(traversalStamp)
    {
    }
    ~PPassBinder() { finish(); }
    PPassBinder(const PPassBinder&) = delete;
    PPassBinder& operator=(const PPassBinder&) = delete;

    // Makes the instance's group current: false when it has no group or the
    // render interface gives no shader for it.
    bool setShaderInstance(PShaderInstance* instance);
    // Brings the current shader to the pass with the instance bound: false
    // when the pass is not drawn in the context or its shader or pass could
    // not be begun.
    bool bindPass(PShaderInstance* instance, uint32_t pass);
    // Unbinds the bound instance, ends the pass and the shader.
    void finish();

    // Every pass of the instance's group: 7 when the group cannot be made
    // current, else 0. With `processed` the device-side form draws through
    // renderProcessed with the handle.
    PResult drawAllPasses(PRenderInstance* instance, PShaderInstance* material, bool processed = false,
                          uintptr_t handle = 0);

    // The render instance through the shader's draw hooks: 9 when its draw
    // failed, else 0.
    static PResult drawWithHooks(PRenderInstance* instance, PShaderContext* context,
                                 PShaderInterface* shader);
    static void drawProcessedWithHooks(PRenderInstance* instance, PShaderContext* context,
                                       PShaderInterface* shader, uintptr_t handle);

    PShaderContext* getContext() const { return m_context; }

private:
    void closeActive();

    PShaderContext* m_context;
    uint32_t m_stamp;
    PShaderGroup* m_group = nullptr;
    PShaderInterface* m_shader = nullptr;
    PShaderInterface* m_active = nullptr;
    PShaderInstance* m_bound = nullptr;
    uint32_t m_pass = 0;
};

} // namespace Zaviz
