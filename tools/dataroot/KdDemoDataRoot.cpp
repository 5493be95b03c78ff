#include "tools/dataroot/KdDemoDataRoot.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/pack/KdLSPackAssembler.h"

namespace {

// The start-up packs lie in the folders of the default search lists:
// platform "CrossPlatform", content "Common", group "Standard".
struct Entry {
    const char* file;   // relative to the root
    const char* source; // script pack text, relative to the source folder
};

const Entry kEntries[] = {
    {"CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", "Menu.lsa"},
    {"CrossPlatform/Common/Standard/Scenario/Pack/GameR.sccb", "Game.lsa"},
};

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return false;
    std::stringstream bytes;
    bytes << input.rdbuf();
    text = bytes.str();
    return true;
}

} // namespace

std::vector<std::string> KdDemoDataRoot::ListFiles()
{
    std::vector<std::string> files;
    for (const Entry& entry : kEntries)
        files.push_back(entry.file);
    return files;
}

bool KdDemoDataRoot::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        output.close();
        if (!output) {
            m_error = "cannot write " + temporary;
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        m_error = "cannot replace " + path;
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool KdDemoDataRoot::Build(const std::string& sourceFolder, const std::string& root)
{
    m_error.clear();
    for (const Entry& entry : kEntries) {
        const std::string source = sourceFolder + "/" + entry.source;
        std::string text;
        if (!ReadText(source, text)) {
            m_error = "cannot read " + source;
            return false;
        }
        KdLSPackAssembler assembler;
        std::vector<uint8_t> image;
        if (!assembler.Assemble(text, image)) {
            m_error = source + ":" + assembler.GetError();
            return false;
        }
        if (!WriteFile(root + "/" + entry.file, image))
            return false;
    }
    return true;
}
