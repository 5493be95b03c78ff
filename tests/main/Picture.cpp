/*
 * Turns the bytes of a 24-bit BMP into RGB rows from the top down, refusing other depths and files
 * too short for their pixels.
 */
#include "tests/main/Picture.h"

namespace qorvtest {

namespace {

uint32_t Read32(const std::string& bytes, size_t at)
{
    // Through uint8_t first: a signed char of 0x80 or more would fill the higher bits with ones.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

} // namespace

bool ReadPicture(const std::string& bytes, Picture& picture)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint32_t offset = Read32(bytes, 10);
    picture.width = int32_t(Read32(bytes, 18));
    picture.height = int32_t(Read32(bytes, 22));
    // A negative height, which marks rows stored top-down, is refused; the mask drops the next
    // field's bytes.
    if (picture.width <= 0 || picture.height <= 0 || (Read32(bytes, 28) & 0xFFFFu) != 24)
        return false;
    // Rows are padded to 4 bytes: width 3 takes 12, not 9.
    const size_t row = (size_t(picture.width) * 3 + 3) / 4 * 4;
    if (offset + row * size_t(picture.height) > bytes.size())
        return false;
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    for (int32_t y = 0; y < picture.height; ++y) {
        // The file's last row is the picture's top.
        const char* source = bytes.data() + offset + row * size_t(picture.height - 1 - y);
        for (int32_t x = 0; x < picture.width; ++x) {
            uint8_t* pixel = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            pixel[0] = uint8_t(source[x * 3 + 2]);
            pixel[1] = uint8_t(source[x * 3 + 1]);
            pixel[2] = uint8_t(source[x * 3]);
        }
    }
    return true;
}

} // namespace qorvtest
