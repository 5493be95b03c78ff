// A temporary folder for one test, removed with everything in it when the
// object goes away.
#pragma once

#include <string>

namespace qorvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a file or folder inside the temporary folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes a whole file inside the folder (creating parent folders); returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Reads a whole file; empty when it does not exist.
    static std::string Read(const std::string& path);

private:
    std::string m_path;
};

// A checked-in test fixture: the file of that name below tests/data (or
// below $QORV_TEST_DATA when it is set).
std::string DataPath(const std::string& name);

} // namespace qorvtest
