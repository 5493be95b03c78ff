#include "framework/media/KdTargetBlenderController.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"

using namespace Zaviz;

namespace {

// The engine's key-type indices of the three types written here.
constexpr uint32_t kShaderInstanceTextureParameter = 6;
constexpr uint32_t kShaderParameterObjectColorParameter = 23;
constexpr uint32_t kShaderParameterObjectFloatParameter = 24;

// Data-type rows of the payloads: "float" and "float4".
constexpr int32_t kFormatFloat = 0;
constexpr int32_t kFormatFloat4 = 3;

// User-data walks are bounded: a list that names one object twice would
// make the walk by object go round for ever.
constexpr uint32_t kMaxUserDataSteps = 4096;

std::atomic<uint32_t> g_changeNumber{0};

uint32_t nextChangeNumber()
{
    return g_changeNumber.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Releases a texture or light link the value holds, so that data words can
// take its place.
void dropLinks(PShaderParameterObject* object)
{
    if (object->type == PShaderParameterType::kTexture)
        unlinkField<PTexture>(object, &object->payload.texture);
    else if (PShaderParameterType::isLight(object->type))
        unlinkField<PObject>(object, &object->payload.light);
    else
        return;
    std::memset(&object->payload, 0, sizeof(object->payload));
}

void writeData(PObject* target, const float* values, uint32_t count, int32_t type, int32_t format)
{
    if (!target->isA(PShaderParameterObject::classDescriptor()))
        return;
    PShaderParameterObject* object = static_cast<PShaderParameterObject*>(target);
    dropLinks(object);
    for (uint32_t i = 0; i < count; ++i)
        object->payload.f[i] = values[i];
    object->type = type;
    object->format = format;
    nextChangeNumber();
}

// The texture parameter a target name drives: the text after the first "#"
// that follows its first character; null when there is none.
const char* textureParameterName(const char* targetName)
{
    if (!targetName || !targetName[0])
        return nullptr;
    const char* mark = std::strchr(targetName + 1, '#');
    return mark ? mark + 1 : nullptr;
}

PTexture* nthTexture(const PObject* owner, uint32_t wanted)
{
    uint32_t seen = 0;
    uint32_t steps = 0;
    for (PObject* object = owner->getFirstUserData(); object && steps < kMaxUserDataSteps;
         object = owner->getNextUserData(object), ++steps) {
        if (!object->isA(PTexture::classDescriptor()))
            continue;
        if (seen == wanted)
            return static_cast<PTexture*>(object);
        ++seen;
    }
    return nullptr;
}

void writeTexture(PObject* target, const char* targetName, float number)
{
    if (!target->isA(PShaderInstance::classDescriptor()))
        return;
    const char* parameter = textureParameterName(targetName);
    if (!parameter)
        return;
    PShaderInstance* instance = static_cast<PShaderInstance*>(target);
    const int32_t index = instance->findParameter(parameter, 0);
    // The instance's own record (not the group's default) links the value
    // object whose user data holds the textures to choose from.
    const PShaderParameterGroup& parameters = *instance;
    const PShaderParameterValue* value = index >= 0 ? parameters.getParameterValue(uint32_t(index)) : nullptr;
    PShaderParameterObject* object = value ? value->object : nullptr;
    // The number picks among the value object's textures: a number that is
    // negative, not finite or past the last texture picks none.
    if (!object || !(number >= 0.0f) || !(number < 65536.0f))
        return;
    PTexture* texture = nthTexture(object, uint32_t(number));
    // The key is stepped: most frames pick the texture already linked.
    if (!texture || (object->type == PShaderParameterType::kTexture && object->payload.texture == texture))
        return;
    if (object->type != PShaderParameterType::kTexture) {
        dropLinks(object);
        std::memset(&object->payload, 0, sizeof(object->payload));
        object->type = PShaderParameterType::kTexture;
    }
    PLinkHandlerLinkResolver::instance()->linkField(object, texture, &object->payload.texture);
}

} // namespace

KdTargetBlenderController::KdTargetBlenderController(PDatabase* database, const char* name)
    : PAnimationTargetBlenderController(database, name)
{
}

PClassDescriptor* KdTargetBlenderController::classDescriptor()
{
    return PElementSchema::find("KADRISTARGETBLENDER");
}

const PClassDescriptor* KdTargetBlenderController::getType() const
{
    return classDescriptor();
}

PResult KdTargetBlenderController::load(PParser* parser)
{
    return PAnimationTargetBlenderController::load(parser);
}

PResult KdTargetBlenderController::save(PParser* parser)
{
    return PAnimationTargetBlenderController::save(parser);
}

PResult KdTargetBlenderController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    return PAnimationTargetBlenderController::cloneInto(clone, handler);
}

uint32_t KdTargetBlenderController::GetChangeNumber()
{
    return g_changeNumber.load(std::memory_order_relaxed);
}

PResult KdTargetBlenderController::applyToTargets(PAnimationNetworkInstance* instance,
                                                  const PAnimationSlotValue* slots)
{
    if (!instance || !slots)
        return P_NULL_POINTER;
    const PAnimationSet* set = getAnimationSet();
    const uint32_t slotCount = set ? set->getSlotCount() : 0;
    const PAnimationSlot* table = set ? set->getSlots() : nullptr;
    uint32_t position = 0;
    while (position < slotCount) {
        const uint32_t nameIndex = table[table[position].nameMajorMap].targetNameIndex;
        uint32_t end = position + 1;
        while (end < slotCount && table[table[end].nameMajorMap].targetNameIndex == nameIndex)
            ++end;
        const PAnimationTargetRecord* record = instance->getTargetRecord(nameIndex);
        PObject* object = record ? record->object : nullptr;
        for (uint32_t p = position; object && p < end; ++p) {
            const uint32_t s = table[p].nameMajorMap;
            if (s >= slotCount || !slots[s].description.hasKeyType())
                continue;
            const float* value = slots[s].value;
            switch (slots[s].description.getKeyTypeIndex()) {
            case kShaderInstanceTextureParameter:
                writeTexture(object, set->getTargetName(nameIndex), value[0]);
                break;
            case kShaderParameterObjectColorParameter:
                writeData(object, value, 4, PShaderParameterType::kColor, kFormatFloat4);
                break;
            case kShaderParameterObjectFloatParameter:
                writeData(object, value, 1, PShaderParameterType::kConstant, kFormatFloat);
                break;
            default:
                break;
            }
        }
        position = end;
    }
    return PAnimationTargetBlenderController::applyToTargets(instance, slots);
}
