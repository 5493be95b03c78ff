/*
 * Turns layer names in a scene file into bits of the set's mask and back. Loading asks PLayer for
 * the layer of each name and adds its bit; saving walks the process-wide layer list and writes the
 * names whose bits are set. Both go through the LAYER descriptor and its one attribute, whose
 * index is kept in s_nameAttribute.
 */
#include "engine/core/scene/PLayerSet.h"

#include "engine/core/file/PParser.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PLayer.h"

namespace Zaviz {

int32_t PLayerSet::s_nameAttribute = 0;

namespace {

const PClassAttribute kLayerAttributes[] = {
    {"name", &PLayerSet::s_nameAttribute, P_ATTRIBUTE_STRING},
};

PResult advance(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    // A reader that stops without an error of its own still gives P_CORRUPT_DATA, so a failed step
    // never returns P_OK.
    return parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
}

} // namespace

PClassDescriptor* PLayerSet::layerClass()
{
    static PClassDescriptor descriptor("LAYER", nullptr, nullptr, kLayerAttributes, 1, 0);
    return &descriptor;
}

PResult PLayerSet::registerClasses()
{
    return PClassDescriptor::registerClass(layerClass());
}

void PLayerSet::unregisterClasses()
{
    PClassDescriptor::unregister(layerClass());
}

bool PLayerSet::contains(const PLayer* layer) const
{
    if (!layer)
        return false;
    // Compared with the bit itself, not with zero: mask 5 holds bit 4 (5 & 4 is 4) but not bit 2
    // (5 & 2 is 0), while a bit of 0 always matches.
    return (getMask() & layer->getBit()) == layer->getBit();
}

PResult PLayerSet::add(const PLayer* layer)
{
    if (!layer)
        return P_NULL_POINTER;
    if (contains(layer))
        return P_INVALID_ARGUMENT;
    setMask(getMask() | layer->getBit());
    return P_OK;
}

// Adds to the mask already there without clearing it, and bits added before a failure stay set.
// With no LAYER at the current element it returns P_OK and the parser does not move.
PResult PLayerSet::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    while (parser->isCurrentElement(layerClass())) {
        const char* name = nullptr;
        if (!parser->getStringAttribute(s_nameAttribute, &name) || !name)
            return P_CORRUPT_DATA;
        PLayer* layer = PLayer::findOrCreate(name, true);
        if (!layer)
            return P_CORRUPT_DATA;
        PResult result = add(layer);
        if (result != P_OK)
            return result;
        // Past the end of LAYER (it has no children), onto what follows.
        result = advance(parser);
        if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
            result = P_CORRUPT_DATA;
        if (result == P_OK)
            result = advance(parser);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PLayerSet::save(PParser* parser) const
{
    if (!parser)
        return P_NULL_POINTER;
    for (const PLayer* layer = PLayer::getFirst(); layer; layer = layer->getNext()) {
        // A layer without bit holds no membership: writing it into every set
        // would make the set fail to load again (5, listed twice).
        if (layer->getBit() == 0 || !contains(layer))
            continue;
        PResult result = parser->beginElement(layerClass());
        if (result == P_OK)
            result = parser->writeAttribute(s_nameAttribute, P_ATTRIBUTE_STRING, layer->getName());
        if (result == P_OK)
            result = parser->endElement();
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace Zaviz
