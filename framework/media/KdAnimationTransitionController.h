// A weighted blender that cross-fades its inputs towards one selected input
// over a given time of its own clock. The selected input weighs 0.9 (the
// full weight), every other input 0; each evaluation moves the weights
// linearly towards those goals until the transition's end time. Every
// animated object puts one between its two animation controllers and its
// target blender.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationBlenderController.h"

namespace Zaviz {
class PTimeController;
}

class KdAnimationTransitionController : public Zaviz::PAnimationWeightedBlenderController {
public:
    // The weight of a selected input, and the fraction of the remaining time
    // at which a step completes the transition at once.
    static constexpr float kFullWeight = 0.9f;

    KdAnimationTransitionController(Zaviz::PDatabase* database, const char* name);
    ~KdAnimationTransitionController() override;

    const Zaviz::PClassDescriptor* getType() const override;
    static Zaviz::PClassDescriptor* classDescriptor();

    // "timeController" (a link, required but may be empty), then the
    // weighted-blender part.
    Zaviz::PResult load(Zaviz::PParser* parser) override;
    Zaviz::PResult save(Zaviz::PParser* parser) override;
    Zaviz::PResult cloneInto(Zaviz::PObject* clone, Zaviz::PLinkHandler* handler) override;
    Zaviz::PResult releaseLinks() override;

    // The transition step at the time controller's time, then the weighted
    // blender's job data from the weights.
    void* buildJobData(Zaviz::PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    // The build steps the transition's weights, which every instance shares.
    bool buildsJobDataOnAnyThread() const override { return false; }

    // Null clears the link.
    Zaviz::PResult SetTimeController(Zaviz::PTimeController* controller);
    Zaviz::PTimeController* GetTimeController() const { return m_timeController; }
    // The time controller's current time; 0 without one.
    float GetCurrentTime() const;

    // Moves towards the lowest-weight input, ending `duration` from now.
    void StartTransition(float duration);
    // The target while transitioning, else the highest-weight input.
    int32_t GetSelectedInput() const;
    // Sets the goal weights at once and ends a running transition.
    void FinishTransition();
    // The first input of the lowest (highest) weight; 0 without inputs.
    int32_t GetLowestWeightInput() const;
    int32_t GetHighestWeightInput() const;

    // One step of the transition at time t (what each evaluation runs).
    void Step(float time);

    bool IsTransitioning() const { return m_transitioning; }
    float GetEndTime() const { return m_endTime; }
    float GetPreviousTime() const { return m_previousTime; }
    int32_t GetTargetInput() const { return m_targetInput; }

private:
    void SetGoalWeights();

    Zaviz::PTimeController* m_timeController = nullptr;
    float m_endTime = 0.0f;
    float m_previousTime = 0.0f;
    int32_t m_targetInput = 0;
    bool m_transitioning = false;
};
