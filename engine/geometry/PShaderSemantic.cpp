/*
 * Translates between vertex semantic names and render data types in both directions, and sorts
 * light and eye parameter names into numeric codes. Both directions of the binding lookup ask a
 * linked list of user records first and then a constant built-in table, so a user record can
 * override a built-in row. The list is threaded through the callers' own records and shared by the
 * whole program without a lock, so changes to it must not overlap with lookups. The parameter
 * parser uses neither list nor table, only substring tests whose order decides the code.
 */
#include "engine/geometry/PShaderSemantic.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/data/PRenderDataType.h"

namespace Zaviz {

namespace {

// The type is kept by name and looked up at each request, so the table can be constant and does
// not depend on when types are registered.
struct Binding {
    const char* semantic;
    const char* renderType;
};

// Searched in order: the first row whose name matches wins, and a type's
// first row gives its semantic name.
constexpr Binding kBindings[] = {
    {"POS", "Vertex"},
    {"POSITION", "Vertex"},
    {"VERTEX", "Vertex"},
    {"NORMAL", "Normal"},
    {"TEXCOORD", "ST"},
    {"TEXCOORD0", "ST"},
    {"TEXCOORD1", "ST"},
    {"TEXCOORD2", "ST"},
    {"TEXCOORD3", "ST"},
    {"TEXCOORD4", "SkinIndices"},
    {"TEXCOORD5", "SkinWeights"},
    {"TEXCOORD6", "ST"},
    {"TEXCOORD7", "ST"},
    {"TEXCOORD8", "ST"},
    {"TEXCOORD9", "ST"},
    {"TEX0", "ST"},
    {"TEX1", "ST"},
    {"TEX2", "ST"},
    {"TEX3", "ST"},
    {"TEX4", "ST"},
    {"TEX5", "ST"},
    {"TEX6", "ST"},
    {"TEX7", "ST"},
    {"TEX8", "ST"},
    {"TEX9", "ST"},
    {"UV", "ST"},
    {"FACE", "ST"},
    {"SPECULAR", "Color"},
    {"COLOR", "Color"},
    {"COLOR0", "Color"},
    {"COLOR1", "Color"},
    {"COLORRGB", "Color"},
    {"TANGENT", "Tangent"},
    {"BINORMAL", "Binormal"},
    {"BITANGENT", "Binormal"},
    {"BLENDWEIGHT", "SkinWeights"},
    {"BLENDINDICES", "SkinIndices"},
    {"BIND_SHAPE_POSITION", "SkinnableVertex"},
    {"BIND_SHAPE_NORMAL", "SkinnableNormal"},
    {"JOINTS_AND_WEIGHTS", "SkinWeights"},
    {"ATTR0", "Vertex"},
    {"ATTR1", "SkinWeights"},
    {"ATTR2", "Normal"},
    {"ATTR3", "Color"},
    {"ATTR4", "Color"},
    {"ATTR7", "SkinIndices"},
    {"ATTR14", "Tangent"},
    {"ATTR15", "Binormal"},
    {"TEXTANGENT", "Tangent"},
    {"TEXBINORMAL", "Binormal"},
    {"TEXBITANGENT", "Binormal"},
    {"WPOS", "ScreenVertex"},
    {"HPOS", "ScreenVertex"},
    {"MT1_POSITION", "MorphTarget1_Position"},
    {"MT2_POSITION", "MorphTarget2_Position"},
    {"MT3_POSITION", "MorphTarget3_Position"},
    {"MT1_NORMAL", "MorphTarget1_Normal"},
    {"MT2_NORMAL", "MorphTarget2_Normal"},
    {"MT3_NORMAL", "MorphTarget3_Normal"},
    {"MT1_TANGENT", "MorphTarget1_Tangent"},
    {"MT2_TANGENT", "MorphTarget2_Tangent"},
};

// Returned by reference so that adding and removing can treat the head like any other next link.
PSemanticBinding*& userBindings()
{
    static PSemanticBinding* head = nullptr;
    return head;
}

// Adding or dropping a row means changing this number too.
static_assert(sizeof(kBindings) / sizeof(kBindings[0]) == 61, "the built-in table has 61 rows");

bool contains(const std::string& text, size_t from, const char* part)
{
    return text.find(part, from) != std::string::npos;
}

} // namespace

// Only the record's address counts as a duplicate. Two records may carry the same semantic, and
// the one added earlier then answers.
PResult addSemanticBinding(PSemanticBinding* binding)
{
    if (!binding || !binding->semantic || !binding->renderType)
        return P_NULL_POINTER;
    PSemanticBinding** link = &userBindings();
    for (; *link; link = &(*link)->next) {
        if (*link == binding)
            return P_DUPLICATE_NAME;
    }
    // The walk has stopped at the link that holds null, either the head or the last record's next,
    // so one write appends in both cases. The new record must end the list, whatever its next held
    // before.
    binding->next = nullptr;
    *link = binding;
    return P_OK;
}

// Walks the links rather than the records, so the first record needs no special case. A binding
// that is null or not listed changes nothing.
void removeSemanticBinding(PSemanticBinding* binding)
{
    for (PSemanticBinding** link = &userBindings(); *link; link = &(*link)->next) {
        if (*link == binding) {
            *link = binding->next;
            binding->next = nullptr;
            return;
        }
    }
}

PRenderDataType* getSemanticRenderType(const char* name)
{
    if (!name)
        return nullptr;
    for (PSemanticBinding* user = userBindings(); user; user = user->next) {
        // Case matters here, unlike in the table below: "texcoord1" passes by a user record
        // "TEXCOORD1" and ends at the built-in row.
        if (std::strcmp(user->semantic, name) == 0)
            return user->renderType;
    }
    for (const Binding& binding : kBindings) {
        if (strcasecmp(binding.semantic, name) == 0)
            return PRenderDataType::find(binding.renderType);
    }
    return nullptr;
}

// User records are matched by type pointer, built-in rows by type name. Several rows share a type
// and the first one answers, so "Color" gives "SPECULAR" and "SkinWeights" gives "TEXCOORD5".
const char* getRenderTypeSemantic(const PRenderDataType* type)
{
    if (!type)
        return nullptr;
    for (PSemanticBinding* user = userBindings(); user; user = user->next) {
        if (user->renderType == type)
            return user->semantic;
    }
    for (const Binding& binding : kBindings) {
        if (std::strcmp(binding.renderType, type->getName()) == 0)
            return binding.semantic;
    }
    return nullptr;
}

int32_t parseParameterSemantic(const char* name)
{
    if (!name)
        return 50;
    std::string text(name);
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Most parts count only from this word onwards: "lightPosWorld" gives 11, but "worldLightPos"
    // gives 9 because "world" stands before it.
    const size_t light = text.find("light");
    if (light != std::string::npos) {
        const bool world = contains(text, light, "ws") || contains(text, light, "world");
        const bool camera = contains(text, light, "cs") || contains(text, light, "cam");
        if (contains(text, light, "col"))
            return 4;
        if (contains(text, light, "po"))
            return world ? 11 : camera ? 13 : 9;
        if (contains(text, light, "dir"))
            return world ? 10 : camera ? 12 : 8;
        // These parts may stand anywhere in the name, so "innerConeLight" gives 6.
        if (contains(text, 0, "att"))
            return 5;
        if (contains(text, 0, "cone"))
            return contains(text, 0, "inner") ? 6 : 7;
        // A name with "light" is never tried as an eye name: "lightCamera" ends here with 50.
        return 50;
    }
    // "cam" is tried only when "eye" is missing. "cameraPosWorld" gives 17 and "eyeDir" gives 14.
    size_t eye = text.find("eye");
    if (eye == std::string::npos)
        eye = text.find("cam");
    if (eye == std::string::npos)
        return 50;
    const bool world = contains(text, eye, "ws") || contains(text, eye, "world");
    if (contains(text, eye, "po"))
        return world ? 17 : 15;
    if (contains(text, eye, "dir"))
        return world ? 16 : 14;
    return 50;
}

void printSemanticBindings(bool withUser)
{
    char line[kPrintBufferSize];
    printString("Internal Bindings:\n");
    int row = 0;
    for (const Binding& binding : kBindings) {
        std::snprintf(line, sizeof line, "%03d: %s binds to type %s\n", row++, binding.semantic,
                      binding.renderType);
        printString(line);
    }
    if (!withUser)
        return;
    printString("User Bindings:\n");
    row = 0;
    for (PSemanticBinding* user = userBindings(); user; user = user->next) {
        std::snprintf(line, sizeof line, "%03d: %s binds to type %s\n", row++, user->semantic,
                      user->renderType->getName());
        printString(line);
    }
}

PUtilitySemantic* PUtilitySemantic::instance()
{
    static PUtilitySemantic utility;
    return &utility;
}

} // namespace Zaviz
