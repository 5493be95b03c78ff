/*
 * Starts the engine for the geometry tests, routes its printing to a capturing object while that
 * object lives, and copies vertex and index data out of a render data source into plain vectors.
 * The start function may run before every test: the hooks go in once, and the engine is started
 * again if an earlier test stopped it.
 */
#include "GeometryFixtures.h"

#include <gtest/gtest.h>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

using namespace Zaviz;

namespace geometrytest {

void startGeometryEngine()
{
    // A function static is initialised on the first call only, so a later restart of the engine
    // does not add the hooks twice; the chain stops at the first that fails.
    static const bool hooked = PRenderEngine::addHooks() == P_OK && PAnimationEngine::addHooks() == P_OK &&
                               PModifierEngine::addHooks() == P_OK && PGeometryEngine::addHooks() == P_OK;
    ASSERT_TRUE(hooked);
    // Other tests of this binary stop the engine when they end.
    if (!isInitialised()) {
        ASSERT_EQ(Zaviz::initialise(), P_OK);
    }
}

CapturePrint::CapturePrint()
{
    setPrintCallback(this);
}

CapturePrint::~CapturePrint()
{
    resetPrintCallback();
}

std::vector<float> readFloats(PRenderDataSource* source, uint32_t stream, uint32_t components)
{
    std::vector<float> values;
    PRenderStream* renderStream = source->getStream(stream);
    PDataBlock* block = renderStream->getDataBlock();
    const PDataBlock::Stream* layout = block->getStream(uint32_t(renderStream->getSubStream()));
    const uint8_t* data = static_cast<const uint8_t*>(block->getData()) + layout->offset;
    for (uint32_t i = 0; i < block->getElementCount(); ++i) {
        // Steps by the stride rather than by the component count, so a stream that shares its
        // block with others is still read element by element.
        const float* element = reinterpret_cast<const float*>(data + size_t(i) * layout->stride);
        values.insert(values.end(), element, element + components);
    }
    return values;
}

std::vector<uint32_t> readIndices(PRenderDataSource* source)
{
    std::vector<uint32_t> indices;
    PRenderIndexSource* indexSource = source->getIndexSource();
    for (uint32_t i = 0; indexSource && i < indexSource->getCount(); ++i)
        indices.push_back(indexSource->getIndex(i));
    return indices;
}

} // namespace geometrytest
