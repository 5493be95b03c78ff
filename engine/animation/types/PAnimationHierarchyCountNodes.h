// Counts the time controllers and data sources a network walk meets. A node
// reached over several paths is counted once per path, so the counts are
// upper bounds of the distinct nodes.
#pragma once

#include <cstdint>

#include "engine/animation/types/PAnimationHierarchyVisitContext.h"

namespace Zaviz {

class PAnimationHierarchyCountNodes : public PAnimationHierarchyVisitContext {
public:
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;

    uint32_t getTimeControllerCount() const { return m_timeControllerCount; }
    uint32_t getDataSourceCount() const { return m_dataSourceCount; }

private:
    uint32_t m_timeControllerCount = 0;
    uint32_t m_dataSourceCount = 0;
};

} // namespace Zaviz
