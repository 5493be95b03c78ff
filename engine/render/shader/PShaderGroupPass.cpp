/*
 * Holds the render state of one shader group pass and moves it to and from scene files. Most state
 * setters store their values, set a bit in specified and raise the group's change counter, while
 * loading rebuilds specified from the attributes it finds. Saving writes a state's attributes when
 * its bit is set, so specified separates chosen states from defaults. Programs and target textures
 * are link fields that go through a link handler, and renderTargetMask tells which target records
 * are in use. Enumerated states are numbers in memory and names in the file, translated by the
 * tables below.
 */
#include "engine/render/shader/PShaderGroupPass.h"

#include <cstdio>
#include <initializer_list>

#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/objects/PObject.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderProgram.h"

namespace Zaviz {

namespace {

// Lookups receive a table without its length, so the null-name row has to stay last. That row also
// carries a value, here 7, the same as ALWAYS. The numbers are what the pass stores and the names
// are what the file holds, so renaming an entry changes what existing files mean.
const PLookupTableEntry kCompare[] = {{"NEVER", 0},  {"LESS", 1},    {"LEQUAL", 2},
                                      {"EQUAL", 3},  {"GREATER", 4}, {"NOTEQUAL", 5},
                                      {"GEQUAL", 6}, {"ALWAYS", 7},  {nullptr, 7}};
// One table serves source and destination factors, for colour and alpha alike. The null row
// carries 1, the value of ONE.
const PLookupTableEntry kBlendFactor[] = {{"ZERO", 0},
                                          {"ONE", 1},
                                          {"SRC_COLOR", 2},
                                          {"ONE_MINUS_SRC_COLOR", 3},
                                          {"DST_COLOR", 4},
                                          {"ONE_MINUS_DST_COLOR", 5},
                                          {"SRC_ALPHA", 6},
                                          {"ONE_MINUS_SRC_ALPHA", 7},
                                          {"DST_ALPHA", 8},
                                          {"ONE_MINUS_DST_ALPHA", 9},
                                          {"CONSTANT_COLOR", 10},
                                          {"ONE_MINUS_CONSTANT_COLOR", 11},
                                          {"CONSTANT_ALPHA", 12},
                                          {"ONE_MINUS_CONSTANT_ALPHA", 13},
                                          {"SRC_ALPHA_SATURATE", 14},
                                          {nullptr, 1}};
const PLookupTableEntry kBlendEquationTable[] = {{"ADD", 0}, {"SUBTRACT", 1}, {"REVERSE_SUBTRACT", 2},
                                                 {"MIN", 3}, {"MAX", 4},      {nullptr, 0}};
const PLookupTableEntry kCull[] = {{"NONE", 0}, {"CCW", 1}, {"CW", 2}, {nullptr, 0}};
// Here the null row carries 2, the value of SOLID, not the first entry's value as in the cull and
// stencil tables.
const PLookupTableEntry kFill[] = {{"POINT", 0}, {"LINE", 1}, {"SOLID", 2}, {nullptr, 2}};
const PLookupTableEntry kStencilOp[] = {{"KEEP", 0},         {"ZERO", 1},         {"REPLACE", 2},
                                        {"INCR_NO_WRAP", 3}, {"DECR_NO_WRAP", 4}, {"INCR_WRAP", 5},
                                        {"DECR_WRAP", 6},    {"INVERT", 7},       {nullptr, 0}};
// The values must agree with STENCIL_NONE, STENCILTEST and TWOSIDEDSTENCILTEST, because loadPass
// compares the number read through this table with those constants.
const PLookupTableEntry kStencilMode[] = {
    {"NONE", 0}, {"STENCILTEST", 1}, {"TWOSIDEDSTENCILTEST", 2}, {nullptr, 0}};

// Turns an attribute name into the index the parser works with, looked up in the pass element's
// descriptor. The names used in this code must therefore match the ones declared for
// SHADERGROUPPASS.
int32_t attribute(const char* name)
{
    return PRenderFile::attribute(PShaderGroupPass::passClass(), name);
}

// A caller with no handler of its own passes null and gets the shared link resolver, so the link
// setters need no null check.
PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

// Reads the pass element's attributes by name.
class PassReader {
public:
    explicit PassReader(PParser* parser) : m_parser(parser) {}
    // Tells whether the element carries the attribute, by trying to read it and dropping the
    // value. An index without a descriptor row counts as absent. The declared type picks the
    // parser call, since string attributes are fetched differently from numbers.
    bool has(const char* name) const
    {
        const char* text = nullptr;
        int32_t number = 0;
        const int32_t index = attribute(name);
        const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
        if (!row)
            return false;
        return row->type == P_ATTRIBUTE_STRING ? m_parser->getStringAttribute(index, &text)
                                               : m_parser->readAttribute(index, &number);
    }
    bool readInt(const char* name, int32_t* value) const
    {
        return m_parser->readAttribute(attribute(name), value);
    }
    // Unsigned values travel as signed integers. A mask of 0xFFFFFFFF is saved as -1, read here as
    // -1 and cast back to 0xFFFFFFFF. When the attribute is absent the target keeps its value.
    bool readUnsigned(const char* name, uint32_t* value) const
    {
        int32_t number = 0;
        if (!readInt(name, &number))
            return false;
        *value = uint32_t(number);
        return true;
    }
    // Any nonzero number reads as true, and an absent attribute leaves the target as it was, which
    // is how defaults survive a load.
    bool readBool(const char* name, bool* value) const
    {
        int32_t number = 0;
        if (!readInt(name, &number))
            return false;
        *value = number != 0;
        return true;
    }
    bool readFloat(const char* name, float* value) const
    {
        return m_parser->readAttribute(attribute(name), value);
    }
    // False means the attribute is missing, and the target is then untouched. A name that is
    // present counts as read whatever the table makes of it, so the result says nothing about
    // whether the name was known.
    bool readEnum(const char* name, const PLookupTableEntry* table, int32_t* value) const
    {
        const char* text = nullptr;
        if (!m_parser->getStringAttribute(attribute(name), &text) || !text)
            return false;
        *value = lookupValueByName(table, text);
        return true;
    }

private:
    PParser* m_parser;
};

// Used for states made of several attributes, so that they are stored together or not at all. It
// runs before the reads, which is why the callers can ignore the result of each read.
bool hasAll(const PassReader& reader, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (!reader.has(name))
            return false;
    }
    return true;
}

// The seven attributes of one stencil face, stored only when all are there.
bool readFace(const PassReader& reader, const char* side, PStencilFace* face)
{
    // The longest name built here, 2SidedStencilFrontStencilMask, has 29 characters plus the
    // terminator, so 40 bytes leave room. A longer side or suffix has to be checked against this
    // size, as snprintf would cut the name short and the lookup would use the wrong one.
    char names[7][40];
    const char* suffixes[7] = {"Func", "Ref", "Mask", "FailOp", "ZFailOp", "ZPassOp", "StencilMask"};
    for (int i = 0; i < 7; ++i)
        std::snprintf(names[i], sizeof(names[i]), "2SidedStencil%s%s", side, suffixes[i]);
    if (!hasAll(reader, {names[0], names[1], names[2], names[3], names[4], names[5], names[6]}))
        return false;
    // The order of the suffixes above fixes what each index means: 0 and 3 to 5 are names looked
    // up in tables, while 1, 2 and 6 are numbers. Reordering the suffixes means reordering these
    // reads.
    reader.readEnum(names[0], kCompare, &face->func);
    reader.readUnsigned(names[1], &face->ref);
    reader.readUnsigned(names[2], &face->mask);
    reader.readEnum(names[3], kStencilOp, &face->failOp);
    reader.readEnum(names[4], kStencilOp, &face->zFailOp);
    reader.readEnum(names[5], kStencilOp, &face->zPassOp);
    reader.readUnsigned(names[6], &face->stencilMask);
    return true;
}

PResult writeInt(PParser* parser, const char* name, int32_t value)
{
    return parser->writeAttribute(attribute(name), P_ATTRIBUTE_INT, &value);
}

PResult writeFloat(PParser* parser, const char* name, float value)
{
    return parser->writeAttribute(attribute(name), P_ATTRIBUTE_FLOAT, &value);
}

// Writes the name, not the number, so the file does not depend on the numeric codes. It is the
// counterpart of PassReader::readEnum and must be given the same table for the same attribute.
PResult writeEnum(PParser* parser, const char* name, const PLookupTableEntry* table, int32_t value)
{
    return parser->writeAttribute(attribute(name), P_ATTRIBUTE_STRING, lookupNameByValue(table, value));
}

PResult writeFace(PParser* parser, const char* side, const PStencilFace& face)
{
    char name[40];
    // Builds the attribute name in the one shared buffer, so the returned pointer holds its text
    // until the next call. That suffices here because each write turns the name into an index
    // before the next name is made.
    auto named = [&](const char* suffix) {
        std::snprintf(name, sizeof(name), "2SidedStencil%s%s", side, suffix);
        return name;
    };
    // Writes the same seven attributes that readFace demands. Leaving one out would make readFace
    // reject the whole face on the next load. The first failure stops the remaining writes and is
    // returned.
    PResult result = writeEnum(parser, named("Func"), kCompare, face.func);
    if (result == P_OK)
        result = writeInt(parser, named("Ref"), int32_t(face.ref));
    if (result == P_OK)
        result = writeInt(parser, named("Mask"), int32_t(face.mask));
    if (result == P_OK)
        result = writeEnum(parser, named("FailOp"), kStencilOp, face.failOp);
    if (result == P_OK)
        result = writeEnum(parser, named("ZFailOp"), kStencilOp, face.zFailOp);
    if (result == P_OK)
        result = writeEnum(parser, named("ZPassOp"), kStencilOp, face.zPassOp);
    if (result == P_OK)
        result = writeInt(parser, named("StencilMask"), int32_t(face.stencilMask));
    return result;
}

} // namespace

PClassDescriptor* PShaderGroupPass::passClass()
{
    return PRenderFile::element("SHADERGROUPPASS");
}

// This and the six accessors after it expose the file-local tables, so other code can translate
// state values with the same names the scene files use.
const PLookupTableEntry* PShaderGroupPass::compareNames()
{
    return kCompare;
}
const PLookupTableEntry* PShaderGroupPass::blendFactorNames()
{
    return kBlendFactor;
}
const PLookupTableEntry* PShaderGroupPass::blendEquationNames()
{
    return kBlendEquationTable;
}
const PLookupTableEntry* PShaderGroupPass::cullNames()
{
    return kCull;
}
const PLookupTableEntry* PShaderGroupPass::fillNames()
{
    return kFill;
}
const PLookupTableEntry* PShaderGroupPass::stencilOpNames()
{
    return kStencilOp;
}
const PLookupTableEntry* PShaderGroupPass::stencilModeNames()
{
    return kStencilMode;
}

// Assigning a fresh object resets the fields to their defaults in one step, and the saved group
// pointer is put back because the pass would otherwise lose its owner. The link fields are
// overwritten directly, without unlinkField, so a pass that holds links should go through
// releasePassLinks first.
void PShaderGroupPass::initPassDefaults()
{
    PShaderGroup* owner = group;
    *this = PShaderGroupPass();
    group = owner;
}

// A pass without a group has no counter to raise, so its setters still work and merely store.
void PShaderGroupPass::changed()
{
    if (group)
        group->bumpChangeCounter();
}

// --- Setters ----------------------------------------------------------------------------------

PResult PShaderGroupPass::setBlend(bool enable, int32_t source, int32_t destination)
{
    // The colour factors are reused for alpha. With source 6 and destination 7, both colour and
    // alpha blend with SRC_ALPHA and ONE_MINUS_SRC_ALPHA.
    return setSeparateBlend(enable, source, destination, source, destination);
}

PResult PShaderGroupPass::setSeparateBlend(bool enable, int32_t sourceColor, int32_t destinationColor,
                                           int32_t sourceAlpha, int32_t destinationAlpha)
{
    blendEnable = enable;
    blendSourceColor = sourceColor;
    blendDestColor = destinationColor;
    blendSourceAlpha = sourceAlpha;
    blendDestAlpha = destinationAlpha;
    // The bit is set even when blending is being disabled: "off" is then an explicit choice that
    // savePass writes, unlike a state that was not specified at all. The other enable flags work
    // the same way.
    specified |= kBlend;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setBlendColor(float red, float green, float blue, float alpha)
{
    blendColor[0] = red;
    blendColor[1] = green;
    blendColor[2] = blue;
    blendColor[3] = alpha;
    specified |= kBlendColor;
    changed();
    return P_OK;
}

// The function is a value of kCompare, for example 4 for GREATER. The three values share one bit,
// so they are saved together, and loadPass accepts them together.
PResult PShaderGroupPass::setAlphaTest(bool enable, int32_t function, float reference)
{
    alphaTestEnable = enable;
    alphaTestFunc = function;
    alphaTestRef = reference;
    specified |= kAlphaTest;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setAlphaToDither(bool enable, int32_t level)
{
    alphaToDitherEnable = enable;
    alphaToDitherLevel = level;
    specified |= kAlphaToDither;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setBlendEquation(int32_t colour, int32_t alpha)
{
    blendEquationColor = colour;
    blendEquationAlpha = alpha;
    specified |= kBlendEquation;
    changed();
    return P_OK;
}

// Testing and writing depth are separate states with their own bits, so changing the test leaves
// setDepthMask's choice alone.
PResult PShaderGroupPass::setDepthTest(bool enable, int32_t function)
{
    depthTestEnable = enable;
    depthTestFunc = function;
    specified |= kDepthTest;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setDepthMask(bool enable)
{
    depthMaskEnable = enable;
    specified |= kDepthMask;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setCullFace(int32_t cull)
{
    cullFaceType = cull;
    specified |= kCullFace;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setPolygonFill(int32_t fill)
{
    polyFillType = fill;
    specified |= kPolygonFill;
    changed();
    return P_OK;
}

// Factor and units are kept even when the offset is disabled, and savePass writes them along with
// the flag.
PResult PShaderGroupPass::setPolygonOffset(bool enable, float factor, float units)
{
    polyOffsetEnable = enable;
    polyOffsetFactor = factor;
    polyOffsetUnits = units;
    specified |= kPolygonOffset;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    colorMaskRed = red;
    colorMaskGreen = green;
    colorMaskBlue = blue;
    colorMaskAlpha = alpha;
    specified |= kColorMask;
    changed();
    return P_OK;
}

// When disabled, both faces are still stored but the mode becomes STENCIL_NONE, and savePass then
// writes the mode without any face attributes.
PResult PShaderGroupPass::setTwoSidedStencil(bool enable, const PStencilFace& frontFace,
                                             const PStencilFace& backFace)
{
    stencilMode = enable ? TWOSIDEDSTENCILTEST : STENCIL_NONE;
    front = frontFace;
    back = backFace;
    specified |= kStencil;
    changed();
    return P_OK;
}

// Both faces receive the same values, so front and back agree in the single-face mode. The file
// holds just the front face for this mode.
PResult PShaderGroupPass::setStencil(bool enable, const PStencilFace& face)
{
    stencilMode = enable ? STENCILTEST : STENCIL_NONE;
    front = face;
    back = face;
    specified |= kStencil;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setPointSize(float size)
{
    pointSize = size;
    specified |= kPointSize;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setPointTexCoordMask(uint32_t mask)
{
    pointTexCoordMask = mask;
    specified |= kPointTexCoordMask;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setNormalize(bool enable)
{
    normalizeEnable = enable;
    specified |= kNormalize;
    changed();
    return P_OK;
}

PResult PShaderGroupPass::setLineWidth(float width)
{
    lineWidth = width;
    specified |= kLineWidth;
    changed();
    return P_OK;
}

// No bit in specified belongs to the clear mask, because savePass writes it unconditionally and
// loadPass requires it.
PResult PShaderGroupPass::setClearMask(uint32_t mask)
{
    clearMask = mask;
    changed();
    return P_OK;
}

// The group keeps a mask of its own that depends on its passes, so it is told to update it
// whenever a pass's mask changes. Like the clear mask, this value is saved without a bit in
// specified.
PResult PShaderGroupPass::setPassConfigMask(uint32_t mask)
{
    passConfigMask = mask;
    if (group) {
        group->bumpChangeCounter();
        group->updatePassMask();
    }
    return P_OK;
}

// Withdraws states without resetting their values: savePass skips them from now on, yet the fields
// keep what was last set. Clearing kBlend from kBlend and kDepthTest leaves kDepthTest.
void PShaderGroupPass::clearSpecified(uint32_t bits)
{
    specified &= ~bits;
    changed();
}

// The shared step behind colour and depth targets. The index is not checked here, so callers must
// keep it below kRenderTargetCount. Face and level change only after the link succeeded, so they
// keep describing the linked texture. The mask and the change counter are left to the callers,
// which lets copyPassStates relink records that are not in use.
PResult PShaderGroupPass::setTarget(PObject* owner, uint32_t index, PTexture* texture, uint32_t face,
                                    uint32_t mip, PLinkHandler* handler)
{
    PRenderTargetReference& target = renderTargets[index];
    const PResult result = linker(handler)->linkField(owner, texture, &target.texture);
    if (result == P_OK) {
        target.face = face;
        target.level = mip;
    }
    return result;
}

PResult PShaderGroupPass::setColorTarget(PObject* owner, uint32_t index, PTexture* texture, uint32_t face,
                                         uint32_t mip, PLinkHandler* handler)
{
    // Depth uses the record at kDepthTargetIndex of the same array, so a colour index must stay
    // below it or it would overwrite the depth target.
    if (index >= kDepthTargetIndex)
        return P_OUT_OF_RANGE;
    const PResult result = setTarget(owner, index, texture, face, mip, handler);
    // The record counts as in use only once its texture is linked. Colour index 2, for instance,
    // adds 4 to the mask.
    if (result == P_OK)
        renderTargetMask |= 1u << index;
    changed();
    return result;
}

// Takes the record out of use by dropping its mask bit. Index 2 turns a mask of 5 into 1. The
// record itself is not touched.
PResult PShaderGroupPass::clearColorTarget(uint32_t index)
{
    if (index >= kDepthTargetIndex)
        return P_OUT_OF_RANGE;
    renderTargetMask &= ~(1u << index);
    return P_OK;
}

// Returns the record whether or not its mask bit is set, so a caller that needs to know if the
// target is in use must look at renderTargetMask as well.
PResult PShaderGroupPass::getColorTarget(uint32_t index, PRenderTargetReference* target) const
{
    if (index >= kDepthTargetIndex)
        return P_OUT_OF_RANGE;
    if (!target)
        return P_NULL_POINTER;
    *target = renderTargets[index];
    return P_OK;
}

// Works like setColorTarget with the index fixed, except that the change counter moves only when
// the link succeeds.
PResult PShaderGroupPass::setDepthTarget(PObject* owner, PTexture* texture, uint32_t face, uint32_t mip,
                                         PLinkHandler* handler)
{
    const PResult result = setTarget(owner, kDepthTargetIndex, texture, face, mip, handler);
    if (result == P_OK) {
        renderTargetMask |= 1u << kDepthTargetIndex;
        changed();
    }
    return result;
}

PResult PShaderGroupPass::clearDepthTarget()
{
    renderTargetMask &= ~(1u << kDepthTargetIndex);
    return P_OK;
}

PResult PShaderGroupPass::getDepthTarget(PRenderTargetReference* target) const
{
    if (!target)
        return P_NULL_POINTER;
    *target = renderTargets[kDepthTargetIndex];
    return P_OK;
}

// The owner is the object the link is made for, normally the group, since a pass is not a PObject
// that could hold links itself. The counter is raised before linking, so it moves even if the link
// fails.
PResult PShaderGroupPass::setVertexProgram(PObject* owner, PShaderProgram* program, PLinkHandler* handler)
{
    changed();
    return linker(handler)->linkField(owner, program, &vertexProgram);
}

PResult PShaderGroupPass::setFragmentProgram(PObject* owner, PShaderProgram* program, PLinkHandler* handler)
{
    changed();
    return linker(handler)->linkField(owner, program, &fragmentProgram);
}

// --- Copy and release -------------------------------------------------------------------------

PResult PShaderGroupPass::copyPassStates(PShaderGroupPass* destination, PLinkHandler* handler) const
{
    if (!destination)
        return P_NULL_POINTER;
    // Links are made for the destination's group rather than the source's, since the passes may
    // belong to different groups.
    PObject* owner = destination->group;
    // The programs go first because their failure ends the copy: at that point the destination's
    // render states and targets are still unchanged, though its vertex program may already be the
    // new one.
    PResult result = destination->setVertexProgram(owner, vertexProgram, handler);
    if (result == P_OK)
        result = destination->setFragmentProgram(owner, fragmentProgram, handler);
    if (result != P_OK)
        return result;
    // The plain fields are copied whole; the links keep their own fields and
    // are set through the handler below.
    PShaderGroupPass copy = *this;
    // The group and link fields of the destination are put into the copy before it is assigned.
    // Otherwise the assignment would move the pass to the source's group and replace its links
    // behind the handler's back.
    copy.group = destination->group;
    copy.vertexProgram = destination->vertexProgram;
    copy.fragmentProgram = destination->fragmentProgram;
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        copy.renderTargets[i] = destination->renderTargets[i];
    *destination = copy;
    // Runs over the full array, not just the records in the mask, so the destination's records
    // follow the source's. The mask itself came across with the plain fields.
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        destination->setTarget(owner, i, renderTargets[i].texture, renderTargets[i].face,
                               renderTargets[i].level, handler);
    destination->changed();
    return P_OK;
}

PResult PShaderGroupPass::releasePassLinks(PObject* owner)
{
    // A failed unlink does not stop the others. The first failure is remembered and returned: if
    // the vertex program unlinks and the fragment program fails, the fragment result comes back
    // after the targets have been handled too.
    PResult result = unlinkField(owner, &vertexProgram);
    const PResult fragment = unlinkField(owner, &fragmentProgram);
    if (result == P_OK)
        result = fragment;
    // Every record, not only those of the mask: a cleared target keeps its
    // link until here.
    for (PRenderTargetReference& target : renderTargets) {
        const PResult unlinked = unlinkField(owner, &target.texture);
        if (result == P_OK)
            result = unlinked;
    }
    return result;
}

// --- Scene files ------------------------------------------------------------------------------

PResult PShaderGroupPass::loadPass(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    if (!parser->isCurrentElement(passClass()))
        return P_CORRUPT_DATA;
    PObject* owner = group;
    const PassReader reader(parser);
    const char* text = nullptr;
    // Program requests may fail without failing the pass.
    if (parser->getStringAttribute(attribute("vertexProgram"), &text) && text)
        requestFieldLink(owner, text, &vertexProgram);
    if (parser->getStringAttribute(attribute("fragmentProgram"), &text) && text)
        requestFieldLink(owner, text, &fragmentProgram);

    // Gathers the states found in this element and replaces specified in one go further down, so
    // bits from before the load do not survive it.
    uint32_t bits = 0;
    // The short form gives one source and one destination, which are used for colour and alpha. It
    // wins when both forms are present. savePass writes the long form, so a pass loaded this way
    // is saved with four factors.
    if (reader.has("blendEnable") && reader.has("blendSource") && reader.has("blendDest")) {
        reader.readBool("blendEnable", &blendEnable);
        reader.readEnum("blendSource", kBlendFactor, &blendSourceColor);
        reader.readEnum("blendDest", kBlendFactor, &blendDestColor);
        blendSourceAlpha = blendSourceColor;
        blendDestAlpha = blendDestColor;
        bits |= kBlend;
    } else if (hasAll(reader, {"blendSourceColor", "blendDestColor", "blendSourceAlpha", "blendDestAlpha"})) {
        // The test above does not ask for blendEnable, so without that attribute the flag keeps
        // the value it had before the load.
        reader.readBool("blendEnable", &blendEnable);
        reader.readEnum("blendSourceColor", kBlendFactor, &blendSourceColor);
        reader.readEnum("blendDestColor", kBlendFactor, &blendDestColor);
        reader.readEnum("blendSourceAlpha", kBlendFactor, &blendSourceAlpha);
        reader.readEnum("blendDestAlpha", kBlendFactor, &blendDestAlpha);
        bits |= kBlend;
    }
    if (hasAll(reader, {"blendEquationColor", "blendEquationAlpha"})) {
        reader.readEnum("blendEquationColor", kBlendEquationTable, &blendEquationColor);
        reader.readEnum("blendEquationAlpha", kBlendEquationTable, &blendEquationAlpha);
        bits |= kBlendEquation;
    }
    if (hasAll(reader, {"alphaTestEnable", "alphaTestFunc", "alphaTestRef"})) {
        reader.readBool("alphaTestEnable", &alphaTestEnable);
        reader.readEnum("alphaTestFunc", kCompare, &alphaTestFunc);
        reader.readFloat("alphaTestRef", &alphaTestRef);
        bits |= kAlphaTest;
    }
    if (hasAll(reader, {"alphaToDitherEnable", "alphaToDitherLevel"})) {
        reader.readBool("alphaToDitherEnable", &alphaToDitherEnable);
        reader.readInt("alphaToDitherLevel", &alphaToDitherLevel);
        bits |= kAlphaToDither;
    }
    if (hasAll(reader, {"depthTestEnable", "depthTestFunc"})) {
        reader.readBool("depthTestEnable", &depthTestEnable);
        reader.readEnum("depthTestFunc", kCompare, &depthTestFunc);
        bits |= kDepthTest;
    }
    // A state with a single attribute needs no check beforehand: the read reports whether it was
    // there, and the bit follows from that.
    if (reader.readBool("depthMaskEnable", &depthMaskEnable))
        bits |= kDepthMask;
    if (reader.readEnum("cullFaceType", kCull, &cullFaceType))
        bits |= kCullFace;
    if (reader.readEnum("polyFillType", kFill, &polyFillType))
        bits |= kPolygonFill;
    // Offset values are stored as they are found; the group counts only
    // when all three are there.
    const bool offsetEnable = reader.readBool("polyOffsetEnable", &polyOffsetEnable);
    const bool offsetFactor = reader.readFloat("polyOffsetFactor", &polyOffsetFactor);
    const bool offsetUnits = reader.readFloat("polyOffsetUnits", &polyOffsetUnits);
    if (offsetEnable && offsetFactor && offsetUnits)
        bits |= kPolygonOffset;
    if (hasAll(reader, {"colorMaskRed", "colorMaskGreen", "colorMaskBlue", "colorMaskAlpha"})) {
        reader.readBool("colorMaskRed", &colorMaskRed);
        reader.readBool("colorMaskGreen", &colorMaskGreen);
        reader.readBool("colorMaskBlue", &colorMaskBlue);
        reader.readBool("colorMaskAlpha", &colorMaskAlpha);
        bits |= kColorMask;
    }
    if (reader.readEnum("stencilMode", kStencilMode, &stencilMode)) {
        // Mode NONE has no faces to read, so it stays complete and counts as a specified state.
        bool complete = true;
        if (stencilMode == TWOSIDEDSTENCILTEST)
            complete = readFace(reader, "Back", &back);
        // The front face is read before complete is consulted, so a missing back face does not
        // skip it. If a back attribute is missing, back keeps its values, front is still stored,
        // and kStencil is not set.
        if (stencilMode == STENCILTEST || stencilMode == TWOSIDEDSTENCILTEST)
            complete = readFace(reader, "Front", &front) && complete;
        if (complete)
            bits |= kStencil;
    }
    if (reader.readFloat("pointSize", &pointSize))
        bits |= kPointSize;
    if (reader.readUnsigned("pointTexCoordMask", &pointTexCoordMask))
        bits |= kPointTexCoordMask;
    if (reader.readBool("normalizeEnable", &normalizeEnable))
        bits |= kNormalize;
    if (reader.readFloat("lineWidth", &lineWidth))
        bits |= kLineWidth;
    specified = bits;
    // The pass configuration mask may be absent and then becomes 1, whereas the target and clear
    // masks below are required and their absence makes the data corrupt.
    if (!reader.readUnsigned("passConfigMask", &passConfigMask))
        passConfigMask = 1;
    if (!reader.readUnsigned("renderTargetMask", &renderTargetMask) ||
        !reader.readUnsigned("clearMask", &clearMask))
        return P_CORRUPT_DATA;

    PResult result = PRenderFile::advance(parser);
    // The children carry their place through the mask: the next child belongs to the next set bit,
    // counting up. With a mask of 5, the first child fills record 0 and the second fills record 2.
    // savePass must write them in the same order.
    for (uint32_t i = 0; result == P_OK && i < kRenderTargetCount; ++i) {
        if (renderTargetMask & (1u << i))
            result = PRenderInterface::loadRenderTarget(renderTargets[i], parser, owner);
    }
    // After the announced targets nothing else may follow, so an extra child is treated as corrupt
    // data. The advance below then leaves the parser behind this pass, ready for the caller's next
    // element.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    if (result == P_OK)
        result = PRenderFile::advance(parser);
    changed();
    return result;
}

// Writes the element so that loadPass can restore it: links that are set, then the states whose
// bit is in specified, then the masks, then the targets in use as children. Every write depends on
// the result so far, so the first failure ends the work and is returned, with the element left
// unfinished.
PResult PShaderGroupPass::savePass(PParser* parser) const
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = parser->beginElement(passClass());
    if (result == P_OK && vertexProgram)
        result = parser->writeLinkAttribute(attribute("vertexProgram"), P_ATTRIBUTE_LINK, &vertexProgram);
    if (result == P_OK && fragmentProgram)
        result = parser->writeLinkAttribute(attribute("fragmentProgram"), P_ATTRIBUTE_LINK, &fragmentProgram);
    // The four-factor form is used even when colour and alpha agree, because it can express both
    // cases.
    if (result == P_OK && (specified & kBlend)) {
        result = writeInt(parser, "blendEnable", blendEnable ? 1 : 0);
        if (result == P_OK)
            result = writeEnum(parser, "blendSourceColor", kBlendFactor, blendSourceColor);
        if (result == P_OK)
            result = writeEnum(parser, "blendDestColor", kBlendFactor, blendDestColor);
        if (result == P_OK)
            result = writeEnum(parser, "blendSourceAlpha", kBlendFactor, blendSourceAlpha);
        if (result == P_OK)
            result = writeEnum(parser, "blendDestAlpha", kBlendFactor, blendDestAlpha);
    }
    if (result == P_OK && (specified & kBlendEquation)) {
        result = writeEnum(parser, "blendEquationColor", kBlendEquationTable, blendEquationColor);
        if (result == P_OK)
            result = writeEnum(parser, "blendEquationAlpha", kBlendEquationTable, blendEquationAlpha);
    }
    if (result == P_OK && (specified & kAlphaTest)) {
        result = writeInt(parser, "alphaTestEnable", alphaTestEnable ? 1 : 0);
        if (result == P_OK)
            result = writeEnum(parser, "alphaTestFunc", kCompare, alphaTestFunc);
        if (result == P_OK)
            result = writeFloat(parser, "alphaTestRef", alphaTestRef);
    }
    if (result == P_OK && (specified & kAlphaToDither)) {
        result = writeInt(parser, "alphaToDitherEnable", alphaToDitherEnable ? 1 : 0);
        if (result == P_OK)
            result = writeInt(parser, "alphaToDitherLevel", alphaToDitherLevel);
    }
    if (result == P_OK && (specified & kDepthTest)) {
        result = writeInt(parser, "depthTestEnable", depthTestEnable ? 1 : 0);
        if (result == P_OK)
            result = writeEnum(parser, "depthTestFunc", kCompare, depthTestFunc);
    }
    if (result == P_OK && (specified & kDepthMask))
        result = writeInt(parser, "depthMaskEnable", depthMaskEnable ? 1 : 0);
    if (result == P_OK && (specified & kCullFace))
        result = writeEnum(parser, "cullFaceType", kCull, cullFaceType);
    if (result == P_OK && (specified & kPolygonFill))
        result = writeEnum(parser, "polyFillType", kFill, polyFillType);
    if (result == P_OK && (specified & kPolygonOffset)) {
        result = writeInt(parser, "polyOffsetEnable", polyOffsetEnable ? 1 : 0);
        if (result == P_OK)
            result = writeFloat(parser, "polyOffsetFactor", polyOffsetFactor);
        if (result == P_OK)
            result = writeFloat(parser, "polyOffsetUnits", polyOffsetUnits);
    }
    if (result == P_OK && (specified & kColorMask)) {
        result = writeInt(parser, "colorMaskRed", colorMaskRed ? 1 : 0);
        if (result == P_OK)
            result = writeInt(parser, "colorMaskGreen", colorMaskGreen ? 1 : 0);
        if (result == P_OK)
            result = writeInt(parser, "colorMaskBlue", colorMaskBlue ? 1 : 0);
        if (result == P_OK)
            result = writeInt(parser, "colorMaskAlpha", colorMaskAlpha ? 1 : 0);
    }
    // Which faces are written depends on the mode, by the same conditions loadPass uses: none for
    // NONE, front for STENCILTEST, back and front for TWOSIDEDSTENCILTEST.
    if (result == P_OK && (specified & kStencil)) {
        result = writeEnum(parser, "stencilMode", kStencilMode, stencilMode);
        if (result == P_OK && stencilMode == TWOSIDEDSTENCILTEST)
            result = writeFace(parser, "Back", back);
        if (result == P_OK && (stencilMode == STENCILTEST || stencilMode == TWOSIDEDSTENCILTEST))
            result = writeFace(parser, "Front", front);
    }
    if (result == P_OK && (specified & kPointSize))
        result = writeFloat(parser, "pointSize", pointSize);
    if (result == P_OK && (specified & kPointTexCoordMask))
        result = writeInt(parser, "pointTexCoordMask", int32_t(pointTexCoordMask));
    if (result == P_OK && (specified & kNormalize))
        result = writeInt(parser, "normalizeEnable", normalizeEnable ? 1 : 0);
    if (result == P_OK && (specified & kLineWidth))
        result = writeFloat(parser, "lineWidth", lineWidth);
    // These three masks have no bit in specified and are written every time. loadPass needs
    // renderTargetMask to know how many children to expect and rejects an element without it or
    // clearMask.
    if (result == P_OK)
        result = writeInt(parser, "passConfigMask", int32_t(passConfigMask));
    if (result == P_OK)
        result = writeInt(parser, "renderTargetMask", int32_t(renderTargetMask));
    if (result == P_OK)
        result = writeInt(parser, "clearMask", int32_t(clearMask));
    // Remembers whether a child was written, because an element with children is closed by a
    // different parser call than one without. A mask with no bit set for any record gives an
    // element without children.
    bool children = false;
    for (uint32_t i = 0; result == P_OK && i < kRenderTargetCount; ++i) {
        if (renderTargetMask & (1u << i)) {
            result = PRenderInterface::saveRenderTarget(renderTargets[i], parser);
            children = true;
        }
    }
    if (result == P_OK)
        result = children ? parser->endElementWithChildren(passClass()) : parser->endElement();
    return result;
}

} // namespace Zaviz
