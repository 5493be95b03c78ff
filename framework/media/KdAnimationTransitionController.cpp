/*
 * Fades the inputs of a weighted blender towards one target, one step per evaluation.
 * StartTransition picks the target and fixes the end on the linked time controller's clock;
 * buildJobData then reads that clock and runs Step before the base class uses the weights. Each
 * step closes the share of the remaining gap that it covers of the remaining time, which keeps the
 * fade linear at uneven frame times. The weights and the fade state live in the controller, so
 * network instances that share it advance one common fade. Load, save and clone add just the time
 * controller link to the base part, not a running fade.
 */
#include "framework/media/KdAnimationTransitionController.h"

#include <cmath>

#include "engine/animation/network/PTimeController.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

using namespace Zaviz;

namespace {

// Load and save both take the attribute from here, so they cannot disagree on its name.
int32_t timeControllerAttribute()
{
    return PRenderFile::attribute(KdAnimationTransitionController::classDescriptor(), "timeController");
}

} // namespace

KdAnimationTransitionController::KdAnimationTransitionController(PDatabase* database, const char* name)
    : PAnimationWeightedBlenderController(database, name)
{
}

KdAnimationTransitionController::~KdAnimationTransitionController()
{
    // The link was made with this field's address, so it is taken out before the field's memory
    // goes.
    unlinkField(this, &m_timeController);
}

PClassDescriptor* KdAnimationTransitionController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONTRANSITIONCONTROLLER");
}

const PClassDescriptor* KdAnimationTransitionController::getType() const
{
    return classDescriptor();
}

PResult KdAnimationTransitionController::SetTimeController(PTimeController* controller)
{
    if (!controller)
        return unlinkField(this, &m_timeController);
    return PLinkHandlerLinkResolver::instance()->linkField(this, controller, &m_timeController);
}

float KdAnimationTransitionController::GetCurrentTime() const
{
    return m_timeController ? m_timeController->getTime() : 0.0f;
}

// The strict comparison keeps the first of equal weights: {0.9, 0, 0} gives 1 and {0, 0} gives 0.
int32_t KdAnimationTransitionController::GetLowestWeightInput() const
{
    int32_t lowest = 0;
    for (uint32_t i = 1; i < getInputCount(); ++i) {
        if (getWeight(i) < getWeight(uint32_t(lowest)))
            lowest = int32_t(i);
    }
    return lowest;
}

int32_t KdAnimationTransitionController::GetHighestWeightInput() const
{
    int32_t highest = 0;
    for (uint32_t i = 1; i < getInputCount(); ++i) {
        if (getWeight(i) > getWeight(uint32_t(highest)))
            highest = int32_t(i);
    }
    return highest;
}

// Weights stay as they are, so a new start in mid-fade turns round without a jump: {0.3, 0.6}
// heads for input 0. A duration of zero or less leaves nothing to cover, and the next step snaps
// to the goal.
void KdAnimationTransitionController::StartTransition(float duration)
{
    m_targetInput = GetLowestWeightInput();
    // Measured from now: a controller last evaluated long ago would
    // otherwise see most of the transition as already covered and snap.
    m_previousTime = GetCurrentTime();
    m_endTime = m_previousTime + duration;
    m_transitioning = true;
}

// In a fade the target is the answer even while its weight is still the lowest.
int32_t KdAnimationTransitionController::GetSelectedInput() const
{
    return m_transitioning ? m_targetInput : GetHighestWeightInput();
}

void KdAnimationTransitionController::SetGoalWeights()
{
    for (uint32_t i = 0; i < getInputCount(); ++i)
        setWeight(i, int32_t(i) == m_targetInput ? kFullWeight : 0.0f);
    m_transitioning = false;
}

void KdAnimationTransitionController::FinishTransition()
{
    if (m_transitioning)
        SetGoalWeights();
}

// Worked example: a fade from 0 to 0.4 starts at {0.9, 0} with target 1. The step at 0.1 covers
// 0.1/0.4 and gives {0.675, 0.225}; the one at 0.2 covers 0.1/0.3 of what is left and gives {0.45,
// 0.45}. At 0.4 the share is 1 and the goals are set.
void KdAnimationTransitionController::Step(float time)
{
    if (m_transitioning) {
        // The fraction of the time still remaining that this step covers.
        // A transition whose end is not after the last step (a zero-length
        // one started in the same evaluation, or a clock that jumped) has
        // nothing left to cover: it snaps to its goal instead of dividing
        // by zero.
        const float remaining = m_endTime - m_previousTime;
        const float covered = remaining > 0.0f ? (time - m_previousTime) / remaining : 1.0f;
        // A NaN compares false with any number, so the finite test is what makes it snap to the
        // goals.
        if (!std::isfinite(covered) || double(covered) >= double(kFullWeight)) {
            SetGoalWeights();
        } else {
            // When the clock has run backwards the share is negative; held at 0, it leaves the
            // weights alone instead of pushing them away from their goals.
            const float fraction = covered > 0.0f ? covered : 0.0f;
            for (uint32_t i = 0; i < getInputCount(); ++i) {
                const float goal = int32_t(i) == m_targetInput ? kFullWeight : 0.0f;
                const float weight = getWeight(i);
                setWeight(i, weight + fraction * (goal - weight));
            }
        }
    }
    // Kept up to date outside a fade as well. A second step at the same time then covers 0 and
    // changes nothing, so two instances evaluated at one clock time do not speed up the fade.
    m_previousTime = time;
}

void* KdAnimationTransitionController::buildJobData(PAnimationNetworkInstance* instance, uint32_t* size,
                                                    void* nodeMemory)
{
    // Must come first, as the base class builds from the weights this step sets.
    Step(GetCurrentTime());
    return PAnimationWeightedBlenderController::buildJobData(instance, size, nodeMemory);
}

PResult KdAnimationTransitionController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* link = nullptr;
    // A missing attribute is corrupt data; an empty text is not rejected here and goes on to the
    // link request.
    if (!parser->getStringAttribute(timeControllerAttribute(), &link) || !link)
        return P_CORRUPT_DATA;
    const PResult result = requestFieldLink(this, link, &m_timeController);
    return result == P_OK ? PAnimationWeightedBlenderController::load(parser) : result;
}

PResult KdAnimationTransitionController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const PResult result =
        parser->writeLinkAttribute(timeControllerAttribute(), P_ATTRIBUTE_LINK, &m_timeController);
    return result == P_OK ? PAnimationWeightedBlenderController::save(parser) : result;
}

PResult KdAnimationTransitionController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationWeightedBlenderController::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type is checked before the cast, which itself checks nothing.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    KdAnimationTransitionController* copy = static_cast<KdAnimationTransitionController*>(clone);
    // Without a handler the copy is linked straight to the same time controller as the source. A
    // source without one leaves the copy's link untouched.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_timeController)
        result = linker->linkField(copy, m_timeController, &copy->m_timeController);
    return result;
}

PResult KdAnimationTransitionController::releaseLinks()
{
    unlinkField(this, &m_timeController);
    return PAnimationWeightedBlenderController::releaseLinks();
}
