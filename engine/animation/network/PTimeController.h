// Time controllers: network nodes that map the global animation clock (or
// their parent controller's time) to a local time. The plain controller
// answers the clock, the interval controller wraps the time into a looping
// interval (played backwards for a negative range), the scale-offset
// controller scales and shifts it. Controllers chain through their parents.
#pragma once

#include <cstdint>

#include "engine/animation/data/PAnimationHierarchyNode.h"

namespace Zaviz {

class PTimeController : public PAnimationHierarchyNode {
public:
    PTimeController(PDatabase* database, const char* name);
    // Counted as a layout change (see PAnimationLayoutChanges.h): a frame
    // that kept this controller's class reads it no more.
    ~PTimeController() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    int32_t getOutputType(uint32_t index) const override;
    // "Time" for output 0.
    PResult getOutputName(uint32_t index, char* buffer, uint32_t length) const override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    // The current local time; the plain controller answers the clock.
    virtual float getTime();

    // Parent chains come from files: a chain longer than this (a loop) is
    // cut there, the controller at the cut reading the clock.
    static constexpr uint32_t kMaxChainDepth = 256;

protected:
    // The parent's time, or the clock without a parent.
    static float timeOf(PTimeController* parent);
};

// The part the interval and scale-offset controllers share: the parent
// link as input 0 "Parent Time Controller".
class PTimeControllerWithParent : public PTimeController {
public:
    PTimeControllerWithParent(PDatabase* database, const char* name) : PTimeController(database, name) {}
    ~PTimeControllerWithParent() override;

    PResult releaseLinks() override;

    uint32_t getInputCount() const override;
    PObject* getInput(uint32_t index) override;
    // A time controller becomes the parent, null clears it; 20 for any
    // other object.
    PResult setInput(uint32_t index, PObject* node) override;
    int32_t getInputType(uint32_t index) const override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t length) const override;
    // Enter, the parent's walk (from this controller), leave.
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) override;

    PTimeController* getParent() const { return m_parent; }
    // Links through the handler (null: the default handler).
    PResult setParent(PTimeController* parent, PLinkHandler* handler);

protected:
    // The "parent" link and two float attributes of the element: load and
    // save in the order link, floats, then the object part.
    PResult loadParentAndFloats(PParser* parser, const char* first, float* firstValue, const char* second,
                                float* secondValue);
    PResult saveParentAndFloats(PParser* parser, const char* first, const float* firstValue,
                                const char* second, const float* secondValue);

    PTimeController* m_parent = nullptr;
};

class PTimeIntervalController : public PTimeControllerWithParent {
public:
    PTimeIntervalController(PDatabase* database, const char* name) : PTimeControllerWithParent(database, name)
    {
    }

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // localBase + the time since the start wrapped into the range (its sign
    // gives the direction); localBase for a range of 0.
    float getTime() override;

    // Not saved: playback sets it to restart the interval.
    void setStartTime(float time) { m_startTime = time; }
    void setLocalBase(float base) { m_localBase = base; }
    void setLocalRange(float range) { m_localRange = range; }
    float getStartTime() const { return m_startTime; }
    float getLocalBase() const { return m_localBase; }
    float getLocalRange() const { return m_localRange; }

private:
    float m_startTime = 0.0f;
    float m_localBase = 0.0f;
    float m_localRange = 0.0f;
};

class PTimeScaleOffsetController : public PTimeControllerWithParent {
public:
    PTimeScaleOffsetController(PDatabase* database, const char* name)
        : PTimeControllerWithParent(database, name)
    {
    }

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // time x scale + offset.
    float getTime() override;

    void setScale(float scale) { m_scale = scale; }
    void setOffset(float offset) { m_offset = offset; }
    float getScale() const { return m_scale; }
    float getOffset() const { return m_offset; }

private:
    float m_scale = 1.0f;
    float m_offset = 0.0f;
};

} // namespace Zaviz
