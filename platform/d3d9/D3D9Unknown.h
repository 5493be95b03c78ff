// Reference counting shared by every device object: made with one
// reference, deleted when the last Release drops it.
#pragma once

#include <cstdint>

class D3D9Unknown {
public:
    D3D9Unknown() = default;
    D3D9Unknown(const D3D9Unknown&) = delete;
    D3D9Unknown& operator=(const D3D9Unknown&) = delete;

    uint32_t AddRef() { return ++m_references; }
    // Returns the references left; the object is deleted at 0.
    uint32_t Release();
    uint32_t GetReferenceCount() const { return m_references; }

protected:
    virtual ~D3D9Unknown() = default;

private:
    uint32_t m_references = 1;
};
