// Base of the Direct3D interface's device records: each knows the object it
// was made for and stands in one of the interface's lists (textures, vertex
// buffers, index buffers, render-instance data), so that terminate can hand
// every record back to its owner.
#pragma once

#include "engine/render/PRenderInterface.h"

namespace Zaviz {

class PRenderInterfaceBound;

class PCoreD3DBoundData : public PRenderInterfaceBoundData {
public:
    explicit PCoreD3DBoundData(PRenderInterfaceBound* owner) : owner(owner) {}

    PRenderInterfaceBound* owner;
    PCoreD3DBoundData* previous = nullptr;
    PCoreD3DBoundData* next = nullptr;
};

// An intrusive double list of device records, newest first.
class PCoreD3DBoundList {
public:
    void linkFront(PCoreD3DBoundData* record);
    // Takes the record out; nothing when it is not in this list.
    void unlink(PCoreD3DBoundData* record);
    PCoreD3DBoundData* front() const { return m_head; }
    bool empty() const { return m_head == nullptr; }

private:
    PCoreD3DBoundData* m_head = nullptr;
};

} // namespace Zaviz
