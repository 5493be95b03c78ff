// The data source that replaces its input's values with smooth noise of its
// time (four octaves of integer noise, 100 apart for each component), or,
// for rotations, perturbs the quaternion's w and normalises it. The same
// time always gives the same noise.
#pragma once

#include <cstdint>

#include "engine/animation/network/PAnimationDataSource.h"

namespace Zaviz {

class PTimeController;

class PAnimationControllerPerlinNoise : public PAnimationDataSource {
public:
    PAnimationControllerPerlinNoise(PDatabase* database, const char* name);
    ~PAnimationControllerPerlinNoise() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "animDataSource" and "timeController" (both required), then the data
    // source part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Input 0 "Anim Data Source", input 1 "Time controller".
    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    uint32_t getJobDataSize() const override;
    // A block without entries whose payload is the time.
    void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory) override;
    bool buildsJobDataOnAnyThread() const override { return true; }
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    // 17 without a set, 19 when the source follows another set; null
    // clears.
    PResult setDataSource(PAnimationDataSource* source, PLinkHandler* handler);
    PAnimationDataSource* getDataSource() const { return m_dataSource; }
    PResult setTimeController(PTimeController* controller, PLinkHandler* handler);
    PTimeController* getTimeController() const { return m_timeController; }

    // The noise itself: integer noise of 32-bit wrapping arithmetic,
    // smoothed with its neighbours, interpolated, summed over four octaves.
    static float integerNoise(int32_t i);
    static float noise(float x);

private:
    PAnimationDataSource* m_dataSource = nullptr;
    PTimeController* m_timeController = nullptr;
};

} // namespace Zaviz
