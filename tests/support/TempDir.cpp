#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qorvtest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qorv-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    m_path = made ? made : pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string TempDir::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string DataPath(const std::string& name)
{
    // The environment may point elsewhere; otherwise the folder the build
    // names, so that a test binary finds its fixtures from any folder.
    const char* root = std::getenv("QORV_TEST_DATA");
    return std::string(root && *root ? root : QORV_TEST_DATA_DIR) + "/" + name;
}

} // namespace qorvtest
