// The texture controller (kind 4, "ControllerTexture"): swaps the textures
// bound to shader parameters of scene nodes for textures loaded from the
// scene's folder, and puts back the texture each parameter had when the
// script named it as a target.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"
#include "framework/media/KdDatabaseLoader.h"
#include "game/common/controllers/CController.h"

namespace Zaviz {
class PShaderInstance;
class PTexture;
} // namespace Zaviz

// One parameter the controller may change, with the texture to put back.
struct CControllerTextureTarget {
    KdStringStatic<128> nodeName;
    Zaviz::PShaderInstance* shader = nullptr;
    KdStringStatic<64> parameterName;
    Zaviz::PTexture* savedTexture = nullptr;
};

class CControllerTexture : public CController {
public:
    static constexpr int32_t kMaxTargets = 32;
    static constexpr uint32_t kMaxTextures = 32;

    CControllerTexture();
    // Gives back the textures still loaded.
    ~CControllerTexture() override;

    // Before the scene goes: every target gets its saved texture back and is
    // dropped, so nothing is written to the shaders of an unloaded scene.
    void Uninit() override;
    void Update() override {}
    int GetIndex() const override { return ControllerKindTexture; }

    // The parameter of the shader of the first render instance of the render
    // node of that COLLADA name becomes a target, its texture saved. Names
    // are cut at 127 and 63 characters. Refused (a log line) with 32
    // targets, or when the scene has no such node, the node no shader or the
    // shader no such parameter.
    bool AddTarget(const char* nodeName, const char* parameterName);
    // The first target of the two names gets its saved texture back and is
    // dropped; a pair that names no target changes nothing (a log line).
    bool RemoveTarget(const char* nodeName, const char* parameterName);
    // Loads "<name>.ZAVZ" found from the scene's folder through the search
    // folders (reference counted). The name must be one path component; a
    // file that is not found or holds no "<name>.dds" is refused (a log line).
    bool LoadTexture(const char* name);
    // One reference less on a loaded texture; refused (a log line) when the
    // texture is not loaded.
    bool UnloadTexture(const char* name);
    // The loaded texture on the first target of the two names; refused (a
    // log line) when the texture is not loaded or the pair names no target.
    bool SetTexture(const char* nodeName, const char* parameterName, const char* textureName);

    int32_t GetTargetCount() const { return m_targetCount; }
    const CControllerTextureTarget* GetTarget(int32_t index) const;
    KdDatabaseLoaderTexture& GetLoader() { return m_loader; }

    // Fills the kind table's slot: the factory and "ControllerTexture"'s natives.
    static void Install();

private:
    int32_t FindTarget(const char* nodeName, const char* parameterName) const;
    // The target's parameter set back, the record returned to the pool and
    // the later targets moved up.
    void DropTarget(int32_t index);

    KdDatabaseLoaderTexture m_loader;
    CControllerTextureTarget* m_targets[kMaxTargets] = {};
    int32_t m_targetCount = 0;
    // The records, built with the controller; the first m_freeCount of
    // m_free are free.
    CControllerTextureTarget m_records[kMaxTargets];
    CControllerTextureTarget* m_free[kMaxTargets] = {};
    int32_t m_freeCount = 0;
};

// Registers the natives of "ControllerTexture".
void ControllerTextureNatives(KdLSVirtualMachineQORV* vm);
