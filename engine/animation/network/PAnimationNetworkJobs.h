// The frame's evaluation of animation network instances, batch by batch:
// reset the scratch use, begin up to 32 instances (each evaluated inline, or
// submitted as a job to the batch pool when it is large enough to pay for
// the hand-over), kick the jobs, end the instances.
// The scratch block of inline evaluation belongs to the application; the
// job pool's workers each have their own scratch.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PBlockPool;
class PThreadPoolQueued;
struct PAnimationNetworkHooks;

struct PAnimationNetworkScratch {
    uint8_t* base;
    // In slots of 32 bytes.
    uint32_t capacity;
    uint32_t useCount;
};

// The largest scratch need of any network instance of any database: the
// capacity the application gives its scratch block.
uint32_t getLargestAnimationNetworkScratchNeed();
// Base and capacity in slots (the block holds capacity x 32 bytes); use 0.
PResult setAnimationNetworkScratch(void* base, uint32_t capacity);
void resetAnimationNetworkScratch();
const PAnimationNetworkScratch& getAnimationNetworkScratch();

// Engine start: the batch pool when the engine has one (else every
// instance is evaluated inline) and the job block pool "ANIThreadPoolJobs".
// 0, or 13 when the block pool cannot be made.
PResult initAnimationNetworkJobs();
// The same on a given pool (null: inline evaluation).
PResult initAnimationNetworkJobsOn(PThreadPoolQueued* pool);
// Forgets the pool and destroys the block pool: 0.
PResult shutdownAnimationNetworkJobs();
// Starts the submitted jobs of the batch (nothing without a pool).
void kickAnimationNetworkJobs();

PThreadPoolQueued* getAnimationNetworkJobPool();

// Instances whose evaluation is smaller than this much work (slots times
// nodes plus one, the target blender's writing) are evaluated inline even
// when there is a pool: handing a job to a worker and waiting for it costs
// more than such an evaluation. 0 hands every instance to the pool.
constexpr uint32_t kDefaultAnimationNetworkInlineWork = 256;
void setAnimationNetworkInlineWork(uint32_t work);
uint32_t getAnimationNetworkInlineWork();
PBlockPool* getAnimationNetworkJobBlocks();

// The database's batched update calls these.
const PAnimationNetworkHooks* animationNetworkHooks();

} // namespace Zaviz
