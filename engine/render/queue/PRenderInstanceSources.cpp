/*
 * Walks the render instances of a node, and the data sources of those that are stream instances,
 * to relate them to the segment sets owning the sources. findNodeSegmentSet takes its candidates
 * from the owners of the sources, and accepts tests a candidate both ways: from the set's segments
 * to the node, then from the node's stream instances back to the set. printRenderInstanceSources
 * walks a single instance the same way but only prints. No state is kept between calls.
 */
#include "engine/render/queue/PRenderInstanceSources.h"

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"

namespace Zaviz {

namespace {

// Sources are compared by pointer, so a second source with the same contents does not count.
// Instances that are not stream instances are passed over.
bool drawsSource(PRenderNode* node, const PRenderDataSource* source)
{
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance()) {
        PRenderStreamInstance* streamed = asRenderStreamInstance(instance);
        if (!streamed)
            continue;
        for (uint32_t i = 0; i < streamed->getSourceCount(); ++i)
            if (streamed->getSource(i) == source)
                return true;
    }
    return false;
}

// Refuses the set at the first test that fails. With segments A, B and C in the set and a node
// that draws only A and B, the first loop stops at C. A set without segments, or with null ones
// only, passes that loop and is judged by the second alone.
bool accepts(PRenderNode* node, PSegmentSet* set, const PRenderDataType* renderType)
{
    for (uint32_t i = 0; i < set->getSegmentCount(); ++i) {
        PRenderDataSource* segment = set->getSegment(i);
        if (!segment)
            continue;
        // findStream answers with an index, and one at or past the stream count means the type was
        // not found. A null render type leaves this test out.
        if (renderType && segment->findStream(renderType, 0) >= segment->getStreamCount())
            return false;
        if (!drawsSource(node, segment))
            return false;
    }
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance()) {
        PRenderStreamInstance* streamed = asRenderStreamInstance(instance);
        if (!streamed)
            continue;
        // One owned source is enough. A stream instance with no sources, or with null ones only,
        // leaves this false and so refuses the set.
        bool owned = false;
        for (uint32_t i = 0; i < streamed->getSourceCount() && !owned; ++i) {
            const PRenderDataSource* source = streamed->getSource(i);
            owned = source && source->getOwner() == set;
        }
        if (!owned)
            return false;
    }
    return true;
}

} // namespace

PSegmentSet* findNodeSegmentSet(PRenderNode* node, const PRenderDataType* renderType)
{
    if (!node)
        return nullptr;
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance()) {
        PRenderStreamInstance* streamed = asRenderStreamInstance(instance);
        if (!streamed)
            continue;
        for (uint32_t i = 0; i < streamed->getSourceCount(); ++i) {
            PRenderDataSource* source = streamed->getSource(i);
            PObject* owner = source ? source->getOwner() : nullptr;
            // The owner is known only as a PObject, and static_cast checks nothing at run time, so
            // the class has to be tested first.
            if (!owner || !owner->isA(PSegmentSet::classDescriptor()))
                continue;
            PSegmentSet* set = static_cast<PSegmentSet*>(owner);
            if (accepts(node, set, renderType))
                return set;
        }
    }
    return nullptr;
}

namespace Extra {

void printRenderInstanceSources(PRenderInstance* instance)
{
    if (!instance)
        return;
    PRenderStreamInstance* streamed = asRenderStreamInstance(instance);
    const char* name = instance->getName() ? instance->getName() : "";
    if (!streamed) {
        Zaviz::printf(
            "Zaviz::Extra::printRenderInstanceSources: The specified render instance (%s) is not a render "
            "stream instance\n",
            name);
        return;
    }
    Zaviz::printf("RenderStreamInstance %s has %d sources\n", name, int(streamed->getSourceCount()));
    for (uint32_t i = 0; i < streamed->getSourceCount(); ++i) {
        PRenderDataSource* source = streamed->getSource(i);
        if (!source) {
            Zaviz::printf("\t%d: is NULL\n", int(i));
            continue;
        }
        Zaviz::printf("\t%d: is %s with %d streams\n", int(i), source->getName() ? source->getName() : "",
                      int(source->getStreamCount()));
        for (uint32_t s = 0; s < source->getStreamCount(); ++s) {
            PRenderStream* stream = source->getStream(s);
            if (!stream) {
                Zaviz::printf("\t\t%d: is NULL\n", int(s));
                continue;
            }
            const PRenderDataType* renderType = stream->getRenderType();
            const PDataBlock* block = stream->getDataBlock();
            // The sign is tested before the cast because -1 would become index 4294967295. Without
            // a layout the data type prints as UNKNOWN.
            const PDataBlock::Stream* layout = block && stream->getSubStream() >= 0
                                                   ? block->getStream(uint32_t(stream->getSubStream()))
                                                   : nullptr;
            const char* renderTypeName =
                renderType && renderType->getName() ? renderType->getName() : "UNKNOWN";
            const char* dataTypeName =
                layout && layout->dataType && layout->dataType->name ? layout->dataType->name : "UNKNOWN";
            Zaviz::printf("\t\t%d: is of render type %s and data type %s\n", int(s), renderTypeName,
                          dataTypeName);
        }
    }
}

} // namespace Extra

} // namespace Zaviz
