// Base of the animation set and of every node of an animation network: the
// node interface through which networks are wired (inputs and outputs with
// their kinds and names) and walked (visit), and the visit mark of the loop
// detector. Only subclasses are made.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PAnimationHierarchyVisitContext;

class PAnimationHierarchyNode : public PObject {
public:
    // What flows along a connection.
    enum ConnectionType : int32_t {
        P_CONNECTION_NONE = 0,
        P_CONNECTION_TIME = 1,
        P_CONNECTION_ANIMATION = 2,
        P_CONNECTION_SLOT_ARRAY = 3,
    };

    PAnimationHierarchyNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Connections carry objects: time controllers and data sources are
    // nodes, but an animation (what a set puts out and a controller takes
    // in) is a plain object.
    virtual uint32_t getOutputCount() const;
    virtual PObject* getOutput(uint32_t index);
    virtual uint32_t getInputCount() const = 0;
    virtual PObject* getInput(uint32_t index) = 0;
    virtual PResult setInput(uint32_t index, PObject* node) = 0;
    virtual int32_t getInputType(uint32_t index) const = 0;
    virtual PResult getInputName(uint32_t index, char* buffer, uint32_t length) const = 0;
    virtual int32_t getOutputType(uint32_t index) const = 0;
    // "Output": 1 without a buffer, 17 when it cannot hold the name and its
    // terminator.
    virtual PResult getOutputName(uint32_t index, char* buffer, uint32_t length) const;
    virtual bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument) = 0;

    uint32_t getVisitMark() const { return m_visitMark; }
    void setVisitMark(uint32_t mark) { m_visitMark = mark; }

    // Copies a name with its terminator into a caller's buffer: 1 without a
    // buffer, 17 when the buffer is too short, else 0.
    static PResult copyName(const char* name, char* buffer, uint32_t length);

private:
    // Never saved or cloned.
    uint32_t m_visitMark = 0;
};

} // namespace Zaviz
