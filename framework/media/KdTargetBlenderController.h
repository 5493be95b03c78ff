// The output node of the framework's animation networks: before the engine's
// target blender writes its key types, it writes the three shader-related
// key types that the engine's blender leaves alone: a texture picked by
// number for a shader instance's texture parameter, and the colour and
// float values of shared shader-parameter objects.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationTargetBlenderController.h"

class KdTargetBlenderController : public Zaviz::PAnimationTargetBlenderController {
public:
    KdTargetBlenderController(Zaviz::PDatabase* database, const char* name);

    const Zaviz::PClassDescriptor* getType() const override;
    static Zaviz::PClassDescriptor* classDescriptor();

    // Only the engine's target blender's part: nothing of its own.
    Zaviz::PResult load(Zaviz::PParser* parser) override;
    Zaviz::PResult save(Zaviz::PParser* parser) override;
    Zaviz::PResult cloneInto(Zaviz::PObject* clone, Zaviz::PLinkHandler* handler) override;

    // Runs on the job's thread after the evaluation: the three key types
    // here, then the engine's target blender.
    Zaviz::PResult applyToTargets(Zaviz::PAnimationNetworkInstance* instance,
                                  const Zaviz::PAnimationSlotValue* slots) override;

    // The global change number: one more for every value written here.
    static uint32_t GetChangeNumber();
};
