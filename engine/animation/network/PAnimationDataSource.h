// Base of the nodes of an animation network that put out slot arrays. Every
// data source follows the slot table of one animation set; each frame it may
// build a job data block for its evaluation function, and it may keep node
// memory from frame to frame.
#pragma once

#include <cstdint>

#include "engine/animation/data/PAnimationHierarchyNode.h"
#include "engine/animation/network/PAnimationSlotValue.h"

namespace Zaviz {

class PAnimationNetworkInstance;
class PAnimationSet;
struct PAnimationFrameLines;

class PAnimationDataSource : public PAnimationHierarchyNode {
public:
    PAnimationDataSource(PDatabase* database, const char* name);
    ~PAnimationDataSource() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "animationSet" (required), then the object part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    int32_t getOutputType(uint32_t index) const override;
    // "Slot Array" for output 0.
    PResult getOutputName(uint32_t index, char* buffer, uint32_t length) const override;

    // Bytes of node memory the evaluation keeps between frames.
    virtual uint32_t getInstanceMemorySize() const;
    // Size of the job data block, and of the worker memory the evaluation
    // needs, for planning.
    virtual uint32_t getJobDataSize() const;
    virtual uint32_t getWorkingSize() const;
    // This frame's job data block (null and size 0 when none).
    virtual void* buildJobData(PAnimationNetworkInstance* instance, uint32_t* size, void* nodeMemory);
    // The build as a function the network keeps with the node, so that a
    // frame calls it without reading the node's class (the object's first
    // line, which the build may read nothing else of): by default one that
    // calls buildJobData through the class.
    virtual PAnimationBuildFunction getBuildFunction() const;
    // Whether buildJobData may run on a worker while other networks are
    // built and evaluated (and again, should its first block not fit): it
    // reads only this node's settings and links, the instance's bound
    // targets and the node memory, and changes nothing but the node memory,
    // the same way each time. A build that changes shared state or calls
    // out (events, scripts) runs on the frame's thread: false, the default.
    virtual bool buildsJobDataOnAnyThread() const { return false; }
    virtual PAnimationEvaluateFunction getEvaluateFunction() const = 0;
    // Notes where this frame's build and evaluation of the node read outside
    // the network's own memory, given the block it built and the node
    // memory: by default the node's own fields and the memory the block's
    // entries name. Sources that read more (linked objects) add it.
    virtual void noteFrameLines(PAnimationFrameLines* lines, const void* jobData,
                                const void* nodeMemory) const;

    PAnimationSet* getAnimationSet() const { return m_animationSet; }
    // Where the set is held: a hint to fetch ahead, never read through.
    const void* getAnimationSetField() const { return &m_animationSet; }
    // Links through the handler (null: the default handler).
    PResult setAnimationSet(PAnimationSet* set, PLinkHandler* handler);

    // The input checks of every slot-array input: 17 when this source has
    // no set, 19 when the other follows another set, else 0.
    PResult checkSameSet(const PAnimationDataSource* other) const;

protected:
    // The input name, for inputs named by their kind: 1 without a buffer,
    // 17 when it cannot hold the name and its terminator.
    static PResult inputName(const char* name, char* buffer, uint32_t length)
    {
        return copyName(name, buffer, length);
    }

    PAnimationSet* m_animationSet = nullptr;
};

// The object when it is a data source, else null.
PAnimationDataSource* asAnimationDataSource(PObject* object);

} // namespace Zaviz
