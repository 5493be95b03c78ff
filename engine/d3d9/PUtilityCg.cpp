/*
 * Connects the two skinning parameter names to their sources, looks up Cg profile rows, and builds
 * shader programs from files. Starting and stopping work on shared static entries and on sources
 * made on first use, and stopping detaches only those sources, so a restart can connect them
 * again. The profile look-ups search one table and fall back to its first row. Program creation
 * reads the files into temporary buffers, picks the main code from what was read, and frees the
 * buffers before returning.
 */
#include "engine/d3d9/PUtilityCg.h"

#include <strings.h>

#include "engine/core/io/PStream.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/d3d9/PCgSkinParameterSource.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

namespace Zaviz {

namespace {

using Row = PCoreD3DCgHandler::ProfileRow;

// Order matters. Row 0 is the fallback of both look-ups, and a search by profile returns the first
// match: 6148 stands in VP30 and VP10, so it gives VP30. The row count must agree with
// kProfileCount, which getProfileName uses as its bound.
constexpr Row kProfiles[PUtilityCg::kProfileCount] = {
    {"UNKNOWN", CGprofile(6145), CGprofile(6145), CGprofile(6145), 0},
    {"VP20", CGprofile(6146), CGprofile(6146), CGprofile(7005), 1},
    {"VP30", CGprofile(6148), CGprofile(6148), CGprofile(7005), 1},
    {"ARBVP1", CGprofile(6150), CGprofile(6150), CGprofile(7005), 1},
    {"FP20", CGprofile(6147), CGprofile(6147), CGprofile(7006), 2},
    {"FP30", CGprofile(6149), CGprofile(6149), CGprofile(7006), 2},
    {"ARBFP1", CGprofile(7000), CGprofile(7000), CGprofile(7006), 2},
    {"VP10", CGprofile(6148), CGprofile(6148), CGprofile(7005), 1},
    {"FP10", CGprofile(6149), CGprofile(6149), CGprofile(7006), 2},
    {"VP40", CGprofile(7001), CGprofile(7001), CGprofile(7005), 1},
    {"FP40", CGprofile(6151), CGprofile(6151), CGprofile(7006), 2},
    {"VP40_BIN", CGprofile(7001), CGprofile(7001), CGprofile(7005), 1},
    {"FP40_BIN", CGprofile(6151), CGprofile(6151), CGprofile(7006), 2},
    {"VP10_SCE", CGprofile(7005), CGprofile(7001), CGprofile(7005), 1},
    {"FP10_SCE", CGprofile(7006), CGprofile(6151), CGprofile(7006), 2},
    {"VP10B_SCE", CGprofile(7005), CGprofile(7001), CGprofile(7005), 1},
    {"FP10B_SCE", CGprofile(7006), CGprofile(6151), CGprofile(7006), 2},
    {"VP10C_SCE", CGprofile(7005), CGprofile(7001), CGprofile(7005), 1},
    {"FP10C_SCE", CGprofile(7006), CGprofile(6151), CGprofile(7006), 2},
};

// Never destroyed: the registered entries point at them until the very end.
PCgSkinParameterSource* skinSource(bool local)
{
    static PCgSkinParameterSource* const localSource = new PCgSkinParameterSource(true);
    static PCgSkinParameterSource* const worldSource = new PCgSkinParameterSource(false);
    return local ? localSource : worldSource;
}

// interfaceData 0: uploaded per render instance.
PShaderParameterSourceEntry g_localEntry{"ZavizCgSkinningLocalMatrices", nullptr, nullptr, nullptr};
PShaderParameterSourceEntry g_worldEntry{"ZavizCgSkinningWorldMatrices", nullptr, nullptr, nullptr};

// An entry of that name registered before (by this start or another) is the
// one given the source.
PResult connect(PShaderParameterSourceEntry* ours, PShaderParameterSource* source)
{
    // Looked up by name, so the entry that gets the source may be a different object from ours.
    PShaderParameterSourceEntry* entry = findShaderParameterSource(ours->name);
    if (!entry) {
        const PResult registered = registerShaderParameterSource(ours);
        if (registered != P_OK)
            return registered;
        entry = ours;
    }
    // A source already there is kept. Starting twice without a stop between therefore reports
    // P_SET_ONCE.
    if (entry->source)
        return P_SET_ONCE;
    entry->source = source;
    return P_OK;
}

// A file's bytes whole (text with a terminating zero): 0; 10 when it does
// not open; 13 when it cannot be read. The caller frees the bytes.
PResult readWholeFile(const char* path, bool text, uint8_t** outData, uint32_t* outSize)
{
    *outData = nullptr;
    *outSize = 0;
    PStream* stream = openFileStreamByName(path);
    if (!stream)
        return P_FILE_NOT_FOUND;
    *outData = static_cast<uint8_t*>(stream->readAll(outSize, text));
    stream->close();
    delete stream;
    // Having opened the stream, no data can only mean that the read gave nothing back, which is
    // reported apart from a missing file.
    return *outData ? P_OK : P_OUT_OF_MEMORY;
}

} // namespace

PUtilityCg* PUtilityCg::instance()
{
    static PUtilityCg* const utility = new PUtilityCg;
    return utility;
}

PResult PUtilityCg::initialise()
{
    const PResult local = connect(&g_localEntry, skinSource(true));
    // The second connection is made even when the first fails; the first error is the one
    // returned.
    const PResult world = connect(&g_worldEntry, skinSource(false));
    return local != P_OK ? local : world;
}

PResult PUtilityCg::shutdown()
{
    for (const bool local : {true, false}) {
        // Searched by name again, because connect may have filled an entry registered elsewhere.
        // Comparing the source leaves alone an entry that was given another one.
        PShaderParameterSourceEntry* entry =
            findShaderParameterSource(local ? g_localEntry.name : g_worldEntry.name);
        if (entry && entry->source == skinSource(local))
            entry->source = nullptr;
    }
    return P_OK;
}

// Gives this file's own entry, which is not the registered one if that name was taken before the
// start.
PShaderParameterSourceEntry* PUtilityCg::getLocalMatricesEntry()
{
    return &g_localEntry;
}

PShaderParameterSourceEntry* PUtilityCg::getWorldMatricesEntry()
{
    return &g_worldEntry;
}

const char* PUtilityCg::getProfileName(uint32_t index)
{
    return index < kProfileCount ? kProfiles[index].name : nullptr;
}

const PCoreD3DCgHandler::ProfileRow* PUtilityCg::findProfileByName(const char* name)
{
    if (!name)
        return &kProfiles[0];
    // The prefix test is case-sensitive, unlike the comparison below: "CgVP40" and "Cgvp40" find
    // VP40, while "cgVP40" keeps its prefix and ends at the UNKNOWN row.
    if (name[0] == 'C' && name[1] == 'g')
        name += 2;
    for (const Row& row : kProfiles)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return &kProfiles[0];
}

const PCoreD3DCgHandler::ProfileRow* PUtilityCg::findProfile(int32_t profile)
{
    for (const Row& row : kProfiles)
        if (row.profile == profile)
            return &row;
    // The handler is asked only for profiles the table lacks, so a table row takes precedence.
    if (const Row* row = PCoreD3DCgHandler::acceptsProfile(profile))
        return row;
    return &kProfiles[0];
}

PShaderProgram* PUtilityCg::createCgProgramFromFiles(PDatabase* database, const char* name,
                                                     const char* sourcePath, const char* binaryPath,
                                                     int32_t kind, PResult* outResult)
{
    PResult ignored = P_OK;
    // Bound to a local when the caller wants no result, so the code below can write and test it
    // freely.
    PResult& result = outResult ? *outResult : ignored;
    if (!database || !name || (!sourcePath && !binaryPath)) {
        result = P_NULL_POINTER;
        return nullptr;
    }
    uint8_t* source = nullptr;
    uint8_t* binary = nullptr;
    uint32_t sourceSize = 0;
    uint32_t binarySize = 0;
    // A path not given counts as a file not found, so one missing file does not stop the other
    // from being used.
    const PResult sourceRead =
        sourcePath ? readWholeFile(sourcePath, true, &source, &sourceSize) : P_FILE_NOT_FOUND;
    const PResult binaryRead =
        binaryPath ? readWholeFile(binaryPath, false, &binary, &binarySize) : P_FILE_NOT_FOUND;
    PShaderProgram* program = nullptr;
    // A failed read of either file ends the attempt, even if the other one was read.
    if (sourceRead == P_OUT_OF_MEMORY || binaryRead == P_OUT_OF_MEMORY) {
        result = P_OUT_OF_MEMORY;
    } else if (!source && !binary) {
        result = P_FILE_NOT_FOUND;
    } else if (binary && binarySize > 0) {
        // The binary is the program's first code, with its size passed explicitly because it was
        // read without a terminating zero.
        program = PShaderProgram::create(database, name, reinterpret_cast<const char*>(binary), nullptr,
                                         CG_PROFILE_UNKNOWN, kind, findShaderCodeType("CgRsxBinary"), &result,
                                         binarySize);
        // The source becomes a second code, added only if the program was made.
        PShaderProgramCode* code = program && source ? program->addCode(&result) : nullptr;
        if (code) {
            result =
                code->setCode(source, sourceSize, findShaderCodeType("CgSource"), kind, CG_PROFILE_UNKNOWN);
            if (result == P_OK)
                compileShaderProgramCode(code);
        }
        // All or nothing: if adding or setting the source code left an error in result, the
        // program with its binary code goes too.
        if (program && result != P_OK) {
            delete program;
            program = nullptr;
        }
    } else if (source) {
        // Reached without a binary and also with an empty one, so a zero-length binary file falls
        // back to the source.
        program = PShaderProgram::create(database, name, reinterpret_cast<const char*>(source), nullptr,
                                         CG_PROFILE_UNKNOWN, kind, findShaderCodeType("CgSource"), &result,
                                         sourceSize);
    } else {
        // An empty binary and no source: nothing to make a program of.
        result = P_INSUFFICIENT_DATA;
    }
    // Each path after the argument check arrives here, so the branches above must not free the
    // buffers or return early.
    PMemoryBase::operator delete(source);
    PMemoryBase::operator delete(binary);
    return program;
}

} // namespace Zaviz
