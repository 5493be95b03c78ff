/*
 * Turns script source into a pack image and writes it to the release pack's place below a data
 * root. WriteGamePack assembles before it touches the disk, so refused source leaves the folders
 * and an earlier pack as they were.
 */
#include "tests/support/game/GamePacks.h"

#include <filesystem>
#include <fstream>

#include "framework/script/KdLSVirtualMachine.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace qorvtest {

std::vector<uint8_t> AssembleGamePack(const std::string& source, std::string& error)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    if (!assembler.Assemble(source, image)) {
        error = assembler.GetError();
        return {};
    }
    return image;
}

std::string GamePackPath(const std::string& packName)
{
    return std::string("CrossPlatform/Common/Standard/") + KdLSVirtualMachine::PackFolder + "/" + packName +
           "R.sccb";
}

bool WriteGamePack(const std::string& dataRoot, const std::string& packName, const std::string& source,
                   std::string& error)
{
    const std::vector<uint8_t> image = AssembleGamePack(source, error);
    // The assembler's message is already in error here.
    if (image.empty())
        return false;
    const std::filesystem::path path = std::filesystem::path(dataRoot) / GamePackPath(packName);
    // A missing folder keeps the stream from opening, so the check after the write covers a failed
    // folder call too.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace qorvtest
