// The pictures the program writes (RenderFrame): 24-bit bottom-up BMPs read
// as rows of red, green, blue from the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorvtest {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// False for bytes that are not a whole 24-bit BMP.
bool ReadPicture(const std::string& bytes, Picture& picture);

} // namespace qorvtest
