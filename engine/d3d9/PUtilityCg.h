// The engine utility "Cg" (priority 64): connects the skinning parameter
// names to their sources when the engine starts. Also the table of Cg
// profile names with its look-ups.
#pragma once

#include <cstdint>

#include "engine/core/attributes/PUtility.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"

namespace Zaviz {

class PDatabase;
class PShaderProgram;
struct PShaderParameterSourceEntry;

class PUtilityCg : public PUtility {
public:
    static constexpr uint32_t kProfileCount = 19;

    PUtilityCg() : PUtility("Cg", 64) {}
    static PUtilityCg* instance();

    // Registers "ZavizCgSkinningLocalMatrices" and
    // "ZavizCgSkinningWorldMatrices" and gives each its source: 0, or 23
    // when an entry has a source already (it keeps it).
    PResult initialise() override;
    // Takes the sources off the entries it gave them to, so that a later
    // start connects them again: 0.
    PResult shutdown() override;

    static PShaderParameterSourceEntry* getLocalMatricesEntry();
    static PShaderParameterSourceEntry* getWorldMatricesEntry();

    // The row's name for 0-18, else null.
    static const char* getProfileName(uint32_t index);
    // A leading "Cg" is skipped, then names compare without regard to
    // case; no match gives the "UNKNOWN" row.
    static const PCoreD3DCgHandler::ProfileRow* findProfileByName(const char* name);
    // The row of that Cg profile, else the Direct3D handler's row, else the
    // "UNKNOWN" row.
    static const PCoreD3DCgHandler::ProfileRow* findProfile(int32_t profile);

    // A program in the database from a Cg source file and/or a compiled
    // binary file (either path may be null): with a binary, a "CgRsxBinary"
    // code and, when there is a source, a "CgSource" code; else the
    // "CgSource" code alone; both of the unknown profile and the kind. Null
    // with 1 for no database, no name or no path; 10 when no file opens; 13
    // when one cannot be read; else the program's creation error.
    static PShaderProgram* createCgProgramFromFiles(PDatabase* database, const char* name,
                                                    const char* sourcePath, const char* binaryPath,
                                                    int32_t kind, PResult* outResult);
};

} // namespace Zaviz
