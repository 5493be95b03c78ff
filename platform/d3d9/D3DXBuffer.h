// A reference-counted block of bytes handed out by the shader compiler
// (code, error listings, disassembly).
#pragma once

#include "platform/d3d9/D3D9Unknown.h"

#include <cstring>
#include <string>
#include <vector>

class D3DXBuffer : public D3D9Unknown {
public:
    explicit D3DXBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // A text with its terminating zero.
    static D3DXBuffer* FromText(const std::string& text)
    {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return new D3DXBuffer(std::move(bytes));
    }

    void* GetBufferPointer() { return m_bytes.data(); }
    uint32_t GetBufferSize() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};
