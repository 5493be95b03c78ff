// A render interface for tests: it records every call in order and keeps a
// small software colour buffer, so that clears and framebuffer reads can be
// checked without a device.
#pragma once

#include "engine/render/PRenderInterface.h"

#include <string>
#include <vector>

namespace Zaviz {

class PRecordingRenderInterface : public PRenderInterface {
public:
    // The colour buffer has the given size until a window record or a
    // viewport gives another.
    PRecordingRenderInterface(uint32_t width = 4, uint32_t height = 4);

    void terminate() override;
    bool beginScene(uint32_t clearFlags) override;
    bool endScene() override;
    bool clear(uint32_t clearFlags) override;
    void initialize(FWD3DWindowRecord* windowRecord) override;
    PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    PResult setClearColor(float red, float green, float blue, float alpha) override;
    PResult setDepthMask(bool enableWrites) override;
    PResult setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor) override;
    PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) override;
    PResult readFramebuffer(void* destination) override;
    PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                             const uint32_t* indices, uint32_t count, const Matrix4* transform) override;
    PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const float* textureCoordinates, PTexture* texture, const uint32_t* indices,
                                     uint32_t count) override;

    // Every call, one line each: the operation's name and its arguments.
    const std::vector<std::string>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Number of recorded calls whose line starts with name.
    int32_t CountCalls(const char* name) const;
    // Makes the next operations of this name fail (false, or result 9).
    void FailOperation(const char* name) { m_failing = name; }
    // Colour buffer pixel (red, green, blue bytes), y from the top row.
    const uint8_t* GetPixel(uint32_t x, uint32_t y) const;

private:
    void Record(const std::string& line) { m_calls.push_back(line); }
    bool Failing(const char* name) const { return m_failing == name; }

    std::vector<std::string> m_calls;
    std::string m_failing;
    std::vector<uint8_t> m_colour;  // rows top first, 3 bytes a pixel
    uint32_t m_width;
    uint32_t m_height;
    uint8_t m_clearColour[3] = {};
};

}  // namespace Zaviz
