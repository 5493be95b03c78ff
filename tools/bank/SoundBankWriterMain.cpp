// qorvbank: writes the sound banks of a description below an output root.
//   qorvbank <description.txt> <output root>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os/FileSystem.h"
#include "tools/bank/SoundBankDescription.h"

namespace {

// Makes the folders of the path first, as a bank may lie in one that does not exist yet. A path
// without a slash needs none. The write call reports success as 0.
bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !qorv::os::createFolders(path.substr(0, slash).c_str()))
        return false;
    return qorv::os::writeFileReplacing(path.c_str(), data, size) == 0;
}

} // namespace

// Returns 2 for wrong arguments and 1 for any later failure. It stops at the first bank that
// fails, and files written before that stay in place.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorvbank <description.txt> <output root>\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "qorvbank: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    std::vector<SoundBankDescription> banks;
    std::string error;
    // The whole description is parsed before the first write, so a bad line leaves the output root
    // untouched.
    if (!ParseSoundBankDescriptions(text.str(), banks, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string root = argv[2];
    for (const SoundBankDescription& bank : banks) {
        std::vector<uint8_t> image;
        // The image is complete in memory before its file is opened for writing, so a bank that
        // cannot be encoded does not replace an existing file.
        if (!qorv::sound::WriteSoundBank(bank.subSounds, image, error)) {
            std::fprintf(stderr, "qorvbank: %s: %s\n", bank.path.c_str(), error.c_str());
            return 1;
        }
        const std::string path = root + "/" + bank.path;
        if (!WriteWhole(path, image.data(), image.size())) {
            std::fprintf(stderr, "qorvbank: cannot write %s\n", path.c_str());
            return 1;
        }
        if (bank.writeIndex) {
            const std::string table = MakeSoundBankIndexTable(bank);
            // The parser sets writeIndex only where this path is not empty, so the result cannot
            // be the bare root.
            const std::string indexPath = root + "/" + SoundBankIndexPath(bank.path);
            if (!WriteWhole(indexPath, table.data(), table.size())) {
                std::fprintf(stderr, "qorvbank: cannot write %s\n", indexPath.c_str());
                return 1;
            }
        }
    }
    return 0;
}
