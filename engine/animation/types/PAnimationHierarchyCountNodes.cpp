/*
 * Sorts the nodes of a network walk into time controllers and data sources; a visit adds to at
 * most one count, and nothing here stops the walk.
 */
#include "engine/animation/types/PAnimationHierarchyCountNodes.h"

#include "engine/animation/network/PAnimationDataSource.h"
#include "engine/animation/network/PTimeController.h"

namespace Zaviz {

bool PAnimationHierarchyCountNodes::enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    if (node->isA(PTimeController::classDescriptor()))
        ++m_timeControllerCount;
    else if (node->isA(PAnimationDataSource::classDescriptor()))
        ++m_dataSourceCount;
    return true;
}

} // namespace Zaviz
