// The demo data root that `make run` boots on, made by the project's own
// writers from the sources in tools/run, byte-identical from run to run.
// Each file of the root is one entry of the builder's table: a subsystem whose
// boot loads a file adds its entry there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KdDemoDataRoot {
public:
    // The pixel boxes of the named nodes of the demo's HUD screens
    // (KdDemoTitleScene::FormatLayout), at the root's top, outside the
    // folders the game reads: the runs' pixel checks read them.
    static constexpr const char* kLayoutFile = "DemoLayout.txt";

    // Writes every file below root (folders made as needed; each file
    // replaced whole through a temporary file), its sources read from
    // sourceFolder. False at the first failure, with GetError().
    bool Build(const std::string& sourceFolder, const std::string& root);
    const std::string& GetError() const { return m_error; }

    // The files the last Build wrote, relative to the root, in order.
    const std::vector<std::string>& GetWrittenFiles() const { return m_written; }

private:
    // The shader and font databases and the UI scenes, written by the engine;
    // the photo detail's layout read from the source folder.
    bool WriteDatabases(const std::string& sourceFolder, const std::string& root);
    // The banks of the source folder's "Sounds.txt".
    bool WriteSoundBanks(const std::string& sourceFolder, const std::string& root);
    bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
    // A file relative to the root, kept in the written list.
    bool WriteRootFile(const std::string& root, const std::string& file, const std::vector<uint8_t>& bytes);

    std::string m_error;
    std::vector<std::string> m_written;
};
