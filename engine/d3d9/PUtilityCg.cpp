#include "engine/d3d9/PUtilityCg.h"

#include <strings.h>

#include "engine/d3d9/PCgSkinParameterSource.h"
#include "engine/render/shader/PShaderParameterSource.h"

namespace Zaviz {

namespace {

using Row = PCoreD3DCgHandler::ProfileRow;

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
    PShaderParameterSourceEntry* entry = findShaderParameterSource(ours->name);
    if (!entry) {
        const PResult registered = registerShaderParameterSource(ours);
        if (registered != P_OK)
            return registered;
        entry = ours;
    }
    if (entry->source)
        return P_SET_ONCE;
    entry->source = source;
    return P_OK;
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
    const PResult world = connect(&g_worldEntry, skinSource(false));
    return local != P_OK ? local : world;
}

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
    if (const Row* row = PCoreD3DCgHandler::acceptsProfile(profile))
        return row;
    return &kProfiles[0];
}

} // namespace Zaviz
