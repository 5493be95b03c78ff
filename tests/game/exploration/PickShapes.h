// Shapes for the picking tests: triangle-list render sources with a float3
// "Vertex" stream, a cube among them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/support/game/TemplateScene.h"

namespace qorvtest {

// A triangle list source with a float3 "Vertex" stream.
inline Zaviz::PRenderDataSource* Source(Zaviz::PDatabase* database, const std::string& name,
                                        const std::vector<float>& positions,
                                        const std::vector<uint16_t>& indices)
{
    // One entry, matching the stream count of 1 passed below, so the positions are stream 0 of the
    // new source.
    const Zaviz::PDataBlock::StreamTypeIndex streams[] = {
        {Zaviz::getDataTypeIndex("float3"), Zaviz::PRenderDataType::vertex()}};
    // Three floats make a vertex: the 24 floats of a cube give 8. The list must hold whole
    // triples, because the copy below writes every float of it.
    const uint32_t vertexCount = uint32_t(positions.size() / 3);
    Zaviz::PRenderDataSource* source = Zaviz::Extra::createRenderDataSource(
        database, name.c_str(), vertexCount, uint32_t(indices.size()),
        Zaviz::PRenderIndexSource::kFormatUShort, Zaviz::PPrimitiveType::kTriangles, 1, streams, nullptr);
    EXPECT_NE(source, nullptr) << name;
    // EXPECT_NE records a failure and carries on, so this return is what keeps the copies below
    // from using a null source. The caller gets the null.
    if (!source)
        return nullptr;
    // Four bytes a float, packed with no gap between vertices: a cube copies 24 * 4 = 96 bytes.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions.data(), positions.size() * 4);
    // Two bytes an index, in step with kFormatUShort above; a wider format would need another
    // element type here as well. A cube copies 36 * 2 = 72 bytes.
    std::memcpy(source->getIndexSource()->getIndices(), indices.data(), indices.size() * 2);
    return source;
}

// The twelve triangles of the cube -h..h.
inline Zaviz::PRenderDataSource* CubeSource(Zaviz::PDatabase* database, const std::string& name, float h)
{
    std::vector<float> positions;
    // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 (binary 101) is (h, -h, h). The index list below relies on this numbering.
    for (int corner = 0; corner < 8; ++corner) {
        positions.push_back(corner & 1 ? h : -h);
        positions.push_back(corner & 2 ? h : -h);
        positions.push_back(corner & 4 ? h : -h);
    }
    // Two triangles a face, in the order z = -h, z = h, y = -h, y = h, x = -h, x = h. All twelve
    // wind the same way: for 0, 1, 3 the cross product of the edges points along +z, into the
    // cube. Keep that when changing a face.
    const std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return Source(database, name, positions, indices);
}

// A render node drawing the cube -0.5..0.5 (its box the same) at (x, 0, z)
// below the parent (the root when none), named for COLLADA too.
inline Zaviz::PRenderNode* AddCube(TemplateScene& scene, const char* name, Zaviz::PNode* parent, float x,
                                   float z)
{
    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent ? parent : scene.GetRoot(), name);
    auto* instance = Zaviz::createAndAddObject<Zaviz::PRenderStreamInstance>(
        scene.GetDatabase(), (std::string(name) + "Instance").c_str());
    Zaviz::PRenderDataSource* source = CubeSource(scene.GetDatabase(), std::string(name) + "Source", 0.5f);
    // The chain does the building as well as the checking. It stops at the first failure, so no
    // call is made on a null pointer, and the source count is set before slot 0 is filled.
    EXPECT_TRUE(node && instance && source && instance->setSourceCount(1) == Zaviz::P_OK &&
                instance->setSource(0, source, nullptr) == Zaviz::P_OK &&
                node->addRenderInstance(instance) == Zaviz::P_OK);
    if (!node)
        return nullptr;
    EXPECT_TRUE(SetColladaNodeName(node, name));
    // The box is in the node's own space and repeats the 0.5 given to CubeSource; change the two
    // together.
    node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -0.5f), Vector3::constructXYZ(0.5f, 0.5f, 0.5f));
    Matrix4 at = Matrix4::constructIdentity();
    at.setTranslation(Vector3::constructXYZ(x, 0.0f, z));
    node->setLocalTransform(at);
    return node;
}

} // namespace qorvtest
