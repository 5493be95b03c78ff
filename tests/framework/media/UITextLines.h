// Text lines for the text-control tests: a render node carrying styled text
// instances that draw through a shader with the parameters of the UI's text
// shader, so that they can hold a "texBase" text texture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PTextKadris.h"

namespace qorvtest {

// A node "name" under the parent with count text instances, each with a
// shader instance of its own; the instances in the node's order.
inline std::vector<Zaviz::PTextKadris*> MakeTextLines(Zaviz::PNode* parent, const char* name, int count,
                                                      Zaviz::PRenderNode** outNode)
{
    Zaviz::PDatabase* database = parent->getDatabase();
    auto* group =
        Zaviz::createAndAddObject<Zaviz::PShaderGroup>(database, (std::string(name) + "Group").c_str());
    EXPECT_NE(group, nullptr);
    const int32_t float1 = int32_t(Zaviz::getDataTypeIndex("float"));
    const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
    struct Definition {
        const char* name;
        int32_t type;
        int32_t format;
    };
    const Definition definitions[] = {
        {"texBase", 3, 37},      {"colTextColor", 1, float4}, {"colShadowColor", 1, float4},
        {"fOffsetX", 0, float1}, {"fOffsetY", 0, float1},     {"bShadowVisible", 0, float1}};
    EXPECT_EQ(group->setParameterCount(6), 0);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(
            group->setParameterDefinition(i, definitions[i].name, definitions[i].type, definitions[i].format),
            0);
    EXPECT_EQ(group->setParameterStreamCount(2), 0);
    EXPECT_EQ(group->setParameterStream(0, "ScreenVertex", Zaviz::PRenderDataType::screenVertex()), 0);
    EXPECT_EQ(group->setParameterStream(1, "ST", Zaviz::PRenderDataType::st()), 0);

    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent, name);
    EXPECT_NE(node, nullptr);
    for (int i = 0; i < count; ++i) {
        const std::string lineName = std::string(name) + "Line" + std::to_string(i);
        Zaviz::PResult result = -1;
        Zaviz::PShaderInstance* shader =
            Zaviz::createShaderInstance(database, (lineName + "Shader").c_str(), group, &result);
        auto* line = Zaviz::createAndAddObject<Zaviz::PTextKadris>(database, lineName.c_str());
        EXPECT_TRUE(shader && line) << lineName;
        EXPECT_EQ(line->setShaderInstance(shader, static_cast<Zaviz::PLinkHandler*>(nullptr)), 0);
        EXPECT_EQ(line->postClone(), 0);
        EXPECT_EQ(node->addRenderInstance(line), 0);
    }
    std::vector<Zaviz::PTextKadris*> lines;
    for (auto* at = node->getFirstRenderInstance(); at; at = at->getNextInstance())
        lines.push_back(Zaviz::asTextKadris(at));
    *outNode = node;
    return lines;
}

} // namespace qorvtest
