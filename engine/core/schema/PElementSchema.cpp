/*
 * Turns a fixed table of element types into class descriptors that can be found by element name.
 * kRows names each type, its parent and its run of kAttributes; the Schema singleton, made by the
 * first call that needs it, borrows descriptors from the classes that own one and constructs the
 * rest in place. Lookups by name use a hash table that depends on neither the singleton nor
 * registration. registerAll() passes the descriptors to PClassDescriptor and has to run before
 * attributeIndex() can give the indices filled in by registration. bindClass() and unbindClass()
 * attach and detach a creation callback.
 */
#include "engine/core/schema/PElementSchema.h"

#include <cstring>
#include <new>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PLayerSet.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"

namespace Zaviz {

namespace {

// One element type. A type whose class lives in this library takes its
// descriptor (and attribute rows) from the class; the others are made here
// from the row, with the parent named by its element.
struct SchemaRow {
    // Key of the row, compared exactly and with case. If two rows shared a name, lookups by name
    // would reach the first alone, though both would keep their own entry in Schema::types.
    const char* element;
    // Read only for rows without an owner; an owned descriptor is taken as it comes, so the parent
    // written in the NODE row has no effect here. Null gives a descriptor without a parent.
    const char* parent;
    // The answer of isCreatable(). It is false in every row without a parent, such as
    // TEXTUREIMAGE, and for some bases that other rows derive from, such as RENDERINSTANCE.
    bool creatable;
    // Position of the type's first row in kAttributes. It means nothing when the count is 0, where
    // it is written as 0 although that is TEXTURE's first row.
    uint16_t firstAttribute;
    // Length of the run that starts at firstAttribute: TEXTUREIMAGEBLOCK with 24 and 2 takes
    // kAttributes[24] and [25], typename and size. Inherited attributes are not counted, so
    // CUBEMAPTEXTURE has 0 while its parent TEXTURE has 24.
    uint16_t attributeCount;
    // Gives the descriptor that a class keeps for itself; null makes Schema construct one. It is
    // called while the singleton is being made, so it must not call back into functions that need
    // schema().
    PClassDescriptor* (*owner)();
};

// Sizes g_indices, and a static_assert below holds kAttributes to the same length. It has to grow
// with each row added; the positions run from 0 to 305.
constexpr uint32_t kOwnAttributeCount = 306;

// Global attribute indices of the rows made here, filled at registration.
int32_t g_indices[kOwnAttributeCount];

// Attribute rows of the types made here, laid end to end in the order of their kRows entries. Row
// n points at g_indices[n], so a row inserted in the middle means renumbering the rows after it
// and raising firstAttribute of the later types. Names repeat between types and each use has its
// own index: size is row 25 for TEXTUREIMAGEBLOCK, 143 for DATABLOCK and 184 for FONT. Types with
// a common parent repeat names too, as TEXTINSTANCE and TEXTKADRISINSTANCE do with scale, at 185
// and 200.
const PClassAttribute kAttributes[] = {
    // TEXTURE
    {"width", &g_indices[0], P_ATTRIBUTE_INT},
    {"height", &g_indices[1], P_ATTRIBUTE_INT},
    {"depth", &g_indices[2], P_ATTRIBUTE_INT},
    {"texelFormat", &g_indices[3], P_ATTRIBUTE_STRING},
    {"transient", &g_indices[4], P_ATTRIBUTE_INT},
    {"wrapS", &g_indices[5], P_ATTRIBUTE_INT},
    {"wrapT", &g_indices[6], P_ATTRIBUTE_INT},
    {"wrapR", &g_indices[7], P_ATTRIBUTE_INT},
    {"minFilter", &g_indices[8], P_ATTRIBUTE_INT},
    {"magFilter", &g_indices[9], P_ATTRIBUTE_INT},
    {"automipmap", &g_indices[10], P_ATTRIBUTE_INT},
    {"numberMipMapLevels", &g_indices[11], P_ATTRIBUTE_INT},
    {"msaaType", &g_indices[12], P_ATTRIBUTE_INT},
    {"gammaRemapR", &g_indices[13], P_ATTRIBUTE_INT},
    {"gammaRemapG", &g_indices[14], P_ATTRIBUTE_INT},
    {"gammaRemapB", &g_indices[15], P_ATTRIBUTE_INT},
    {"gammaRemapA", &g_indices[16], P_ATTRIBUTE_INT},
    {"enableCompare", &g_indices[17], P_ATTRIBUTE_INT},
    {"maxAnisotropy", &g_indices[18], P_ATTRIBUTE_FLOAT},
    {"lodBias", &g_indices[19], P_ATTRIBUTE_FLOAT},
    {"enableVertexTexture", &g_indices[20], P_ATTRIBUTE_INT},
    {"resolveMSAA", &g_indices[21], P_ATTRIBUTE_INT},
    {"borderColor", &g_indices[22], P_ATTRIBUTE_INT},
    {"imageBlockCount", &g_indices[23], P_ATTRIBUTE_INT},
    // TEXTUREIMAGEBLOCK
    {"typename", &g_indices[24], P_ATTRIBUTE_STRING},
    {"size", &g_indices[25], P_ATTRIBUTE_INT},
    // SHADERINSTANCE
    {"shaderGroup", &g_indices[26], P_ATTRIBUTE_STRING},
    {"parameterCount", &g_indices[27], P_ATTRIBUTE_INT},
    {"parameterSavedCount", &g_indices[28], P_ATTRIBUTE_INT},
    {"renderSortPriority", &g_indices[29], P_ATTRIBUTE_INT},
    // SHADERINPUT
    {"parameterID", &g_indices[30], P_ATTRIBUTE_INT},
    {"type", &g_indices[31], P_ATTRIBUTE_STRING},
    {"format", &g_indices[32], P_ATTRIBUTE_STRING},
    {"custom", &g_indices[33], P_ATTRIBUTE_STRING},
    {"texture", &g_indices[34], P_ATTRIBUTE_STRING},
    {"light", &g_indices[35], P_ATTRIBUTE_STRING},
    {"object", &g_indices[36], P_ATTRIBUTE_STRING},
    // SHADERINPUTDEFINITION
    {"name", &g_indices[37], P_ATTRIBUTE_STRING},
    {"type", &g_indices[38], P_ATTRIBUTE_STRING},
    {"format", &g_indices[39], P_ATTRIBUTE_STRING},
    // RISTREAM
    {"stream", &g_indices[40], P_ATTRIBUTE_STRING},
    {"id", &g_indices[41], P_ATTRIBUTE_INT},
    // RENDERINSTANCE
    {"streamCount", &g_indices[42], P_ATTRIBUTE_INT},
    {"shader", &g_indices[43], P_ATTRIBUTE_STRING},
    // RENDERSTREAMINSTANCE
    {"sourceCount", &g_indices[44], P_ATTRIBUTE_INT},
    {"indices", &g_indices[45], P_ATTRIBUTE_STRING},
    // RENDERINSTANCESOURCE
    {"source", &g_indices[46], P_ATTRIBUTE_STRING},
    // RENDERINSTANCESTREAM
    {"sourceID", &g_indices[47], P_ATTRIBUTE_INT},
    {"streamID", &g_indices[48], P_ATTRIBUTE_INT},
    // RENDERSTREAMMULTIINSTANCE
    {"instanceCount", &g_indices[49], P_ATTRIBUTE_INT},
    // CAMERANODE
    {"isPerspective", &g_indices[50], P_ATTRIBUTE_INT},
    {"nearPlane", &g_indices[51], P_ATTRIBUTE_FLOAT},
    {"farPlane", &g_indices[52], P_ATTRIBUTE_FLOAT},
    {"top", &g_indices[53], P_ATTRIBUTE_FLOAT},
    {"bottom", &g_indices[54], P_ATTRIBUTE_FLOAT},
    {"left", &g_indices[55], P_ATTRIBUTE_FLOAT},
    {"right", &g_indices[56], P_ATTRIBUTE_FLOAT},
    {"aspect", &g_indices[57], P_ATTRIBUTE_FLOAT},
    {"FOV", &g_indices[58], P_ATTRIBUTE_FLOAT},
    // RENDERSTREAM
    {"dataBlock", &g_indices[59], P_ATTRIBUTE_STRING},
    {"subStream", &g_indices[60], P_ATTRIBUTE_INT},
    // RENDERINDEXSOURCE
    {"primitive", &g_indices[61], P_ATTRIBUTE_STRING},
    {"minimumIndex", &g_indices[62], P_ATTRIBUTE_INT},
    {"maximumIndex", &g_indices[63], P_ATTRIBUTE_INT},
    {"primitiveRestart", &g_indices[64], P_ATTRIBUTE_INT},
    {"format", &g_indices[65], P_ATTRIBUTE_STRING},
    {"count", &g_indices[66], P_ATTRIBUTE_INT},
    // RENDERDATASOURCE
    {"streamCount", &g_indices[67], P_ATTRIBUTE_INT},
    {"packetCount", &g_indices[68], P_ATTRIBUTE_INT},
    {"packetListCount", &g_indices[69], P_ATTRIBUTE_INT},
    {"primitive", &g_indices[70], P_ATTRIBUTE_STRING},
    // RENDERDATASOURCEPACKETS
    {"maxElementCount", &g_indices[71], P_ATTRIBUTE_INT},
    // RENDERDATAPACKETSOURCE
    {"packetSource", &g_indices[72], P_ATTRIBUTE_INT},
    // SKINNODE
    {"jointCount", &g_indices[73], P_ATTRIBUTE_INT},
    {"skeleton", &g_indices[74], P_ATTRIBUTE_STRING},
    {"updateBounds", &g_indices[75], P_ATTRIBUTE_INT},
    {"fixedBoundsPivot", &g_indices[76], P_ATTRIBUTE_STRING},
    {"fixedBoundsMin", &g_indices[77], P_ATTRIBUTE_FLOAT3},
    {"fixedBoundsMax", &g_indices[78], P_ATTRIBUTE_FLOAT3},
    // SKINJOINT
    {"joint", &g_indices[79], P_ATTRIBUTE_STRING},
    // SHADERGROUPPASS
    {"vertexProgram", &g_indices[80], P_ATTRIBUTE_STRING},
    {"fragmentProgram", &g_indices[81], P_ATTRIBUTE_STRING},
    {"blendEnable", &g_indices[82], P_ATTRIBUTE_INT},
    {"blendSource", &g_indices[83], P_ATTRIBUTE_STRING},
    {"blendDest", &g_indices[84], P_ATTRIBUTE_STRING},
    {"blendSourceColor", &g_indices[85], P_ATTRIBUTE_STRING},
    {"blendDestColor", &g_indices[86], P_ATTRIBUTE_STRING},
    {"blendSourceAlpha", &g_indices[87], P_ATTRIBUTE_STRING},
    {"blendDestAlpha", &g_indices[88], P_ATTRIBUTE_STRING},
    {"blendEquationColor", &g_indices[89], P_ATTRIBUTE_STRING},
    {"blendEquationAlpha", &g_indices[90], P_ATTRIBUTE_STRING},
    {"alphaTestEnable", &g_indices[91], P_ATTRIBUTE_INT},
    {"alphaTestFunc", &g_indices[92], P_ATTRIBUTE_STRING},
    {"alphaTestRef", &g_indices[93], P_ATTRIBUTE_FLOAT},
    {"alphaToDitherEnable", &g_indices[94], P_ATTRIBUTE_INT},
    {"alphaToDitherLevel", &g_indices[95], P_ATTRIBUTE_INT},
    {"depthTestEnable", &g_indices[96], P_ATTRIBUTE_INT},
    {"depthTestFunc", &g_indices[97], P_ATTRIBUTE_STRING},
    {"depthMaskEnable", &g_indices[98], P_ATTRIBUTE_INT},
    {"cullFaceType", &g_indices[99], P_ATTRIBUTE_STRING},
    {"polyFillType", &g_indices[100], P_ATTRIBUTE_STRING},
    {"polyOffsetEnable", &g_indices[101], P_ATTRIBUTE_INT},
    {"polyOffsetFactor", &g_indices[102], P_ATTRIBUTE_FLOAT},
    {"polyOffsetUnits", &g_indices[103], P_ATTRIBUTE_FLOAT},
    {"colorMaskRed", &g_indices[104], P_ATTRIBUTE_INT},
    {"colorMaskGreen", &g_indices[105], P_ATTRIBUTE_INT},
    {"colorMaskBlue", &g_indices[106], P_ATTRIBUTE_INT},
    {"colorMaskAlpha", &g_indices[107], P_ATTRIBUTE_INT},
    {"stencilMode", &g_indices[108], P_ATTRIBUTE_STRING},
    {"2SidedStencilFrontFunc", &g_indices[109], P_ATTRIBUTE_STRING},
    {"2SidedStencilFrontRef", &g_indices[110], P_ATTRIBUTE_INT},
    {"2SidedStencilFrontMask", &g_indices[111], P_ATTRIBUTE_INT},
    {"2SidedStencilFrontFailOp", &g_indices[112], P_ATTRIBUTE_STRING},
    {"2SidedStencilFrontZFailOp", &g_indices[113], P_ATTRIBUTE_STRING},
    {"2SidedStencilFrontZPassOp", &g_indices[114], P_ATTRIBUTE_STRING},
    {"2SidedStencilFrontStencilMask", &g_indices[115], P_ATTRIBUTE_INT},
    {"2SidedStencilBackFunc", &g_indices[116], P_ATTRIBUTE_STRING},
    {"2SidedStencilBackRef", &g_indices[117], P_ATTRIBUTE_INT},
    {"2SidedStencilBackMask", &g_indices[118], P_ATTRIBUTE_INT},
    {"2SidedStencilBackFailOp", &g_indices[119], P_ATTRIBUTE_STRING},
    {"2SidedStencilBackZFailOp", &g_indices[120], P_ATTRIBUTE_STRING},
    {"2SidedStencilBackZPassOp", &g_indices[121], P_ATTRIBUTE_STRING},
    {"2SidedStencilBackStencilMask", &g_indices[122], P_ATTRIBUTE_INT},
    {"pointSize", &g_indices[123], P_ATTRIBUTE_FLOAT},
    {"pointTexCoordMask", &g_indices[124], P_ATTRIBUTE_INT},
    {"renderTargetMask", &g_indices[125], P_ATTRIBUTE_INT},
    {"clearMask", &g_indices[126], P_ATTRIBUTE_INT},
    {"normalizeEnable", &g_indices[127], P_ATTRIBUTE_INT},
    {"lineWidth", &g_indices[128], P_ATTRIBUTE_FLOAT},
    {"passConfigMask", &g_indices[129], P_ATTRIBUTE_INT},
    // LIGHTNODE
    {"type", &g_indices[130], P_ATTRIBUTE_STRING},
    {"color", &g_indices[131], P_ATTRIBUTE_FLOAT4},
    {"attenuation", &g_indices[132], P_ATTRIBUTE_FLOAT3},
    {"innerConeAngle", &g_indices[133], P_ATTRIBUTE_FLOAT},
    {"outerConeAngle", &g_indices[134], P_ATTRIBUTE_FLOAT},
    // RENDERINTERFACEBOUND
    {"localData", &g_indices[135], P_ATTRIBUTE_INT},
    {"isRenderTarget", &g_indices[136], P_ATTRIBUTE_INT},
    {"allocateSystem", &g_indices[137], P_ATTRIBUTE_INT},
    {"prioritizeRead", &g_indices[138], P_ATTRIBUTE_INT},
    {"automaticBind", &g_indices[139], P_ATTRIBUTE_INT},
    {"discardLocalAfterBind", &g_indices[140], P_ATTRIBUTE_INT},
    {"allocationStrategy", &g_indices[141], P_ATTRIBUTE_INT},
    // DATABLOCK
    {"streamCount", &g_indices[142], P_ATTRIBUTE_INT},
    {"size", &g_indices[143], P_ATTRIBUTE_INT},
    {"elementCount", &g_indices[144], P_ATTRIBUTE_INT},
    // DATABLOCKSTREAM
    {"dataType", &g_indices[145], P_ATTRIBUTE_STRING},
    {"renderType", &g_indices[146], P_ATTRIBUTE_STRING},
    {"stride", &g_indices[147], P_ATTRIBUTE_INT},
    {"offset", &g_indices[148], P_ATTRIBUTE_INT},
    // RENDERTARGET
    {"texture", &g_indices[149], P_ATTRIBUTE_STRING},
    {"face", &g_indices[150], P_ATTRIBUTE_INT},
    {"mip", &g_indices[151], P_ATTRIBUTE_INT},
    // SHADERGROUP
    {"parameterCount", &g_indices[152], P_ATTRIBUTE_INT},
    {"parameterSavedCount", &g_indices[153], P_ATTRIBUTE_INT},
    {"parameterStreamCount", &g_indices[154], P_ATTRIBUTE_INT},
    {"instancesRequireSorting", &g_indices[155], P_ATTRIBUTE_INT},
    {"defaultRenderSortPriority", &g_indices[156], P_ATTRIBUTE_INT},
    {"passCount", &g_indices[157], P_ATTRIBUTE_INT},
    // SHADERSTREAMDEFINITION
    {"renderTypeName", &g_indices[158], P_ATTRIBUTE_STRING},
    {"name", &g_indices[159], P_ATTRIBUTE_STRING},
    // SKELETON
    {"matrixCount", &g_indices[160], P_ATTRIBUTE_INT},
    // SHADERPROGRAMCODE
    {"codeSize", &g_indices[161], P_ATTRIBUTE_INT},
    {"codeType", &g_indices[162], P_ATTRIBUTE_STRING},
    {"profileType", &g_indices[163], P_ATTRIBUTE_INT},
    {"profile", &g_indices[164], P_ATTRIBUTE_INT},
    {"codeEntry", &g_indices[165], P_ATTRIBUTE_STRING},
    {"parameterCount", &g_indices[166], P_ATTRIBUTE_INT},
    {"streamCount", &g_indices[167], P_ATTRIBUTE_INT},
    // CGSTREAM
    {"cgStreamName", &g_indices[168], P_ATTRIBUTE_STRING},
    {"cgStreamDataType", &g_indices[169], P_ATTRIBUTE_STRING},
    {"cgStreamRenderType", &g_indices[170], P_ATTRIBUTE_STRING},
    // SHADERPROGRAM
    {"codeCount", &g_indices[171], P_ATTRIBUTE_INT},
    // VISIBLEPORTALNODE
    {"target", &g_indices[172], P_ATTRIBUTE_STRING},
    {"other", &g_indices[173], P_ATTRIBUTE_STRING},
    // SHADER
    {"streamCount", &g_indices[174], P_ATTRIBUTE_INT},
    {"parameterCount", &g_indices[175], P_ATTRIBUTE_INT},
    // SEGMENTSET
    {"segmentCount", &g_indices[176], P_ATTRIBUTE_INT},
    // PLACEHOLDER
    {"sizeX", &g_indices[177], P_ATTRIBUTE_FLOAT},
    {"sizeY", &g_indices[178], P_ATTRIBUTE_FLOAT},
    {"sizeZ", &g_indices[179], P_ATTRIBUTE_FLOAT},
    // LIGHTINFLUENCENODE
    {"lightCount", &g_indices[180], P_ATTRIBUTE_INT},
    {"behavior", &g_indices[181], P_ATTRIBUTE_STRING},
    // LIGHTINFLUENCE
    {"influence", &g_indices[182], P_ATTRIBUTE_STRING},
    // FONT
    {"typeFace", &g_indices[183], P_ATTRIBUTE_STRING},
    {"size", &g_indices[184], P_ATTRIBUTE_INT},
    // TEXTINSTANCE
    {"scale", &g_indices[185], P_ATTRIBUTE_INT},
    {"relativeZ", &g_indices[186], P_ATTRIBUTE_INT},
    {"relativeXY", &g_indices[187], P_ATTRIBUTE_INT},
    {"centerX", &g_indices[188], P_ATTRIBUTE_FLOAT},
    {"centerY", &g_indices[189], P_ATTRIBUTE_FLOAT},
    {"offsetX", &g_indices[190], P_ATTRIBUTE_FLOAT},
    {"offsetY", &g_indices[191], P_ATTRIBUTE_FLOAT},
    {"offsetZ", &g_indices[192], P_ATTRIBUTE_FLOAT},
    {"lineHeight", &g_indices[193], P_ATTRIBUTE_FLOAT},
    {"font", &g_indices[194], P_ATTRIBUTE_STRING},
    {"text", &g_indices[195], P_ATTRIBUTE_STRING},
    {"tracking", &g_indices[196], P_ATTRIBUTE_INT},
    {"xAxis", &g_indices[197], P_ATTRIBUTE_FLOAT4},
    {"yAxis", &g_indices[198], P_ATTRIBUTE_FLOAT4},
    {"3d", &g_indices[199], P_ATTRIBUTE_INT},
    // TEXTKADRISINSTANCE
    {"scale", &g_indices[200], P_ATTRIBUTE_INT},
    {"relativeZ", &g_indices[201], P_ATTRIBUTE_INT},
    {"relativeXY", &g_indices[202], P_ATTRIBUTE_INT},
    {"centerX", &g_indices[203], P_ATTRIBUTE_FLOAT},
    {"centerY", &g_indices[204], P_ATTRIBUTE_FLOAT},
    {"offsetX", &g_indices[205], P_ATTRIBUTE_FLOAT},
    {"offsetY", &g_indices[206], P_ATTRIBUTE_FLOAT},
    {"offsetZ", &g_indices[207], P_ATTRIBUTE_FLOAT},
    {"lineHeight", &g_indices[208], P_ATTRIBUTE_FLOAT},
    {"font", &g_indices[209], P_ATTRIBUTE_STRING},
    {"text", &g_indices[210], P_ATTRIBUTE_STRING},
    {"tracking", &g_indices[211], P_ATTRIBUTE_INT},
    {"xAxis", &g_indices[212], P_ATTRIBUTE_FLOAT4},
    {"yAxis", &g_indices[213], P_ATTRIBUTE_FLOAT4},
    {"3d", &g_indices[214], P_ATTRIBUTE_INT},
    {"textColor", &g_indices[215], P_ATTRIBUTE_FLOAT4},
    {"shadowEnabled", &g_indices[216], P_ATTRIBUTE_INT},
    {"shadowVisible", &g_indices[217], P_ATTRIBUTE_INT},
    {"shadowColor", &g_indices[218], P_ATTRIBUTE_FLOAT4},
    {"shadowOffsetX", &g_indices[219], P_ATTRIBUTE_FLOAT},
    {"shadowOffsetY", &g_indices[220], P_ATTRIBUTE_FLOAT},
    // TEXTSHADOWINSTANCE
    {"shadowOffsetX", &g_indices[221], P_ATTRIBUTE_FLOAT},
    {"shadowOffsetY", &g_indices[222], P_ATTRIBUTE_FLOAT},
    {"shadowOffsetZ", &g_indices[223], P_ATTRIBUTE_FLOAT},
    {"shadowVisible", &g_indices[224], P_ATTRIBUTE_INT},
    // SYSTEMFONT
    {"fontType", &g_indices[225], P_ATTRIBUTE_INT},
    {"fontSize", &g_indices[226], P_ATTRIBUTE_INT},
    // ANIMCLONERENAME
    {"stringBufferSize", &g_indices[227], P_ATTRIBUTE_INT},
    {"renameCount", &g_indices[228], P_ATTRIBUTE_INT},
    // ANIMATIONNETWORKINSTANCE
    {"target", &g_indices[229], P_ATTRIBUTE_STRING},
    // ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY
    {"rootOfTarget", &g_indices[230], P_ATTRIBUTE_STRING},
    // TIMEINTERVALCONTROLLER
    {"parent", &g_indices[231], P_ATTRIBUTE_STRING},
    {"localBase", &g_indices[232], P_ATTRIBUTE_FLOAT},
    {"localRange", &g_indices[233], P_ATTRIBUTE_FLOAT},
    // TIMESCALEOFFSETCONTROLLER
    {"parent", &g_indices[234], P_ATTRIBUTE_STRING},
    {"scale", &g_indices[235], P_ATTRIBUTE_FLOAT},
    {"offset", &g_indices[236], P_ATTRIBUTE_FLOAT},
    // CHANNELREF
    {"channel", &g_indices[237], P_ATTRIBUTE_STRING},
    {"targetName", &g_indices[238], P_ATTRIBUTE_STRING},
    // CONSTANTCHANNEL
    {"value", &g_indices[239], P_ATTRIBUTE_FLOAT4},
    {"targetName", &g_indices[240], P_ATTRIBUTE_STRING},
    {"keyType", &g_indices[241], P_ATTRIBUTE_STRING},
    // ANIMATIONCHANNELDATABLOCK
    {"keyCount", &g_indices[242], P_ATTRIBUTE_INT},
    {"keyType", &g_indices[243], P_ATTRIBUTE_STRING},
    // ANIMATIONCHANNEL
    {"timeBlock", &g_indices[244], P_ATTRIBUTE_STRING},
    {"valueBlock", &g_indices[245], P_ATTRIBUTE_STRING},
    // ANIMATION
    {"channelCount", &g_indices[246], P_ATTRIBUTE_INT},
    {"constantChannelCount", &g_indices[247], P_ATTRIBUTE_INT},
    {"constantChannelStartTime", &g_indices[248], P_ATTRIBUTE_FLOAT},
    {"constantChannelEndTime", &g_indices[249], P_ATTRIBUTE_FLOAT},
    // ANIMATIONREF
    {"animation", &g_indices[250], P_ATTRIBUTE_STRING},
    // ANIMATIONSET
    {"animationCount", &g_indices[251], P_ATTRIBUTE_INT},
    // ANIMATIONEVENT
    {"animationEventTime", &g_indices[252], P_ATTRIBUTE_FLOAT},
    {"animationEventId", &g_indices[253], P_ATTRIBUTE_INT},
    // ANIMATIONEVENTLIST
    {"eventCount", &g_indices[254], P_ATTRIBUTE_INT},
    // ANIMATIONDATASOURCE
    {"animationSet", &g_indices[255], P_ATTRIBUTE_STRING},
    // ANIMATIONEVENTCONTROLLER
    {"animationEventlist", &g_indices[256], P_ATTRIBUTE_STRING},
    {"timeController", &g_indices[257], P_ATTRIBUTE_STRING},
    // ANIMATIONCONTROLLER
    {"animation", &g_indices[258], P_ATTRIBUTE_STRING},
    {"timeController", &g_indices[259], P_ATTRIBUTE_STRING},
    // ANIMATIONCONTROLLERPERLINNOISE
    {"animDataSource", &g_indices[260], P_ATTRIBUTE_STRING},
    {"timeController", &g_indices[261], P_ATTRIBUTE_STRING},
    // ANIMATIONSLOTFILTERBLOCK
    {"blockNodeName", &g_indices[262], P_ATTRIBUTE_STRING},
    {"blockKeyType", &g_indices[263], P_ATTRIBUTE_STRING},
    // ANIMATIONSLOTFILTER
    {"animDataSource", &g_indices[264], P_ATTRIBUTE_STRING},
    {"blockCount", &g_indices[265], P_ATTRIBUTE_INT},
    // BLENDERINPUT
    {"input", &g_indices[266], P_ATTRIBUTE_STRING},
    // ANIMATIONBLENDERCONTROLLER
    {"inputCount", &g_indices[267], P_ATTRIBUTE_INT},
    // BLENDERWEIGHT
    {"weight", &g_indices[268], P_ATTRIBUTE_FLOAT},
    // ANIMATIONSPUTARGETBLENDERCONTROLLER
    {"dataSource", &g_indices[269], P_ATTRIBUTE_STRING},
    // ANIMATIONTARGETBLENDERCONTROLLER
    {"dataSource", &g_indices[270], P_ATTRIBUTE_STRING},
    // MORPHMODIFIERWEIGHTS
    {"weightCount", &g_indices[271], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKINSTANCE
    {"dynamicStreamCount", &g_indices[272], P_ATTRIBUTE_INT},
    {"modifierInputCount", &g_indices[273], P_ATTRIBUTE_INT},
    {"parameterCount", &g_indices[274], P_ATTRIBUTE_INT},
    {"modifierCount", &g_indices[275], P_ATTRIBUTE_INT},
    {"packetModifierCount", &g_indices[276], P_ATTRIBUTE_INT},
    {"network", &g_indices[277], P_ATTRIBUTE_STRING},
    // MODIFIERNETWORKINSTANCEDYNAMICSTREAM
    {"id", &g_indices[278], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKINSTANCEMODIFIERINPUT
    {"source", &g_indices[279], P_ATTRIBUTE_INT},
    {"stream", &g_indices[280], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKINSTANCECOMPILE
    {"uniqueInputCount", &g_indices[281], P_ATTRIBUTE_INT},
    {"packetCount", &g_indices[282], P_ATTRIBUTE_INT},
    {"maxElementCount", &g_indices[283], P_ATTRIBUTE_INT},
    {"memorySizeForProcess", &g_indices[284], P_ATTRIBUTE_INT},
    {"s_indexCountForProcess", &g_indices[285], P_ATTRIBUTE_INT},
    {"maxPacketOutputSize", &g_indices[286], P_ATTRIBUTE_INT},
    {"maxPacketIndexOutputSize", &g_indices[287], P_ATTRIBUTE_INT},
    {"maxTemporaryBufferSize", &g_indices[288], P_ATTRIBUTE_INT},
    {"totalInputPacketSize", &g_indices[289], P_ATTRIBUTE_INT},
    {"packetSizeCount", &g_indices[290], P_ATTRIBUTE_INT},
    {"packetModifierInputCount", &g_indices[291], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKINSTANCEUNIQUEINPUT
    {"uniqueInputSource", &g_indices[292], P_ATTRIBUTE_INT},
    {"uniqueInputStream", &g_indices[293], P_ATTRIBUTE_INT},
    {"uniqueInputElementSize", &g_indices[294], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE
    {"type", &g_indices[295], P_ATTRIBUTE_STRING},
    // MODIFIERNETWORKINSTANCEPACKET
    {"packetInputSource", &g_indices[296], P_ATTRIBUTE_INT},
    {"packetInputList", &g_indices[297], P_ATTRIBUTE_INT},
    // MODIFIERNETWORKMULTIINSTANCE
    {"instanceCount", &g_indices[298], P_ATTRIBUTE_INT},
    // MODIFIERNETWORK
    {"modifierCount", &g_indices[299], P_ATTRIBUTE_INT},
    {"streamingStrategy", &g_indices[300], P_ATTRIBUTE_STRING},
    // MODIFIERNETWORKENTRY
    {"name", &g_indices[301], P_ATTRIBUTE_STRING},
    // MODIFIERNETWORKCONNECTION
    {"modifier", &g_indices[302], P_ATTRIBUTE_INT},
    {"stream", &g_indices[303], P_ATTRIBUTE_INT},
    // ANIMATIONTRANSITIONCONTROLLER
    {"timeController", &g_indices[304], P_ATTRIBUTE_STRING},
    // D3DSHADER
    {"passCount", &g_indices[305], P_ATTRIBUTE_INT},
};

// A row's number is its index in Schema::types and the position getElementType() takes, and
// registration follows the same order, so moving a row changes all of these. A parent may stand
// below its child: TEXTURE comes well before RENDERINTERFACEBOUND. The attribute runs cover
// kAttributes without gap or overlap, each starting where the last one ended: TEXTURE 0 + 24 = 24,
// TEXTUREIMAGEBLOCK 24 + 2 = 26, SHADERINSTANCE 26 + 4 = 30, and so on to D3DSHADER, 305 + 1 =
// 306.
const SchemaRow kRows[] = {
    // Objects, databases and scene files
    {"ZAVZDATABASE", nullptr, false, 0, 0, &PDatabase::classDescriptor},
    {"LIBRARY", nullptr, false, 0, 0, &PSceneFileElements::libraryClass},
    {"TYPEINFO", nullptr, false, 0, 0, &PSceneFileElements::typeInfoClass},
    {"NODE", "XXX", true, 0, 0, &PNode::classDescriptor},
    {"TRANSFORM", nullptr, false, 0, 0, &PNode::transformClass},
    {"BOUNDINGBOX", nullptr, false, 0, 0, &PNode::boundingBoxClass},
    {"ROOTNODE", "NODE", true, 0, 0, &PRootNode::classDescriptor},
    {"XXX", nullptr, false, 0, 0, &PObject::classDescriptor},
    {"USERDATA", nullptr, false, 0, 0, &PSceneFileElements::userDataClass},
    {"USERATTRIBUTE", nullptr, false, 0, 0, &PUserAttributeList::attributeClass},
    {"USERATTRIBUTELIST", "XXX", true, 0, 0, &PUserAttributeList::classDescriptor},
    {"/", nullptr, false, 0, 0, &PObject::endOfChildrenClass},
    {"?xml", nullptr, false, 0, 0, &PSceneFileElements::xmlDeclarationClass},
    {"ZAVZFILE", nullptr, false, 0, 0, &PSceneFileElements::fileClass},
    {"LAYER", nullptr, false, 0, 0, &PLayerSet::layerClass},
    // Scene graph, rendering and text
    {"TEXTURE", "RENDERINTERFACEBOUND", true, 0, 24, nullptr},
    {"TEXTUREIMAGE", nullptr, false, 0, 0, nullptr},
    {"TEXTUREMIPMAP", nullptr, false, 0, 0, nullptr},
    {"TEXTUREIMAGEBLOCK", nullptr, false, 24, 2, nullptr},
    {"TEXTUREIMAGEBLOCKDATA", nullptr, false, 0, 0, nullptr},
    {"CUBEMAPTEXTURE", "TEXTURE", true, 0, 0, nullptr},
    {"SHADERINSTANCE", "XXX", true, 26, 4, nullptr},
    {"SHADERINPUT", nullptr, false, 30, 7, nullptr},
    {"SHADERINPUTDEFINITION", nullptr, false, 37, 3, nullptr},
    {"SHADERPARAMETEROBJECT", "XXX", true, 0, 0, nullptr},
    {"RISTREAM", nullptr, false, 40, 2, nullptr},
    {"RENDERINSTANCE", "RENDERINTERFACEBOUND", false, 42, 2, nullptr},
    {"RENDERSTREAMINSTANCE", "RENDERINSTANCE", true, 44, 2, nullptr},
    {"RENDERINSTANCESOURCE", nullptr, false, 46, 1, nullptr},
    {"RENDERINSTANCESTREAM", nullptr, false, 47, 2, nullptr},
    {"RENDERSTREAMMULTIINSTANCE", "RENDERSTREAMINSTANCE", true, 49, 1, nullptr},
    {"CAMERANODE", "NODE", true, 50, 9, nullptr},
    {"RENDERSTREAM", "XXX", true, 59, 2, nullptr},
    {"RENDERINDEXSOURCE", "RENDERINTERFACEBOUND", true, 61, 6, nullptr},
    {"INDEXSOURCEDATA", nullptr, false, 0, 0, nullptr},
    {"RENDERDATASOURCE", "XXX", true, 67, 4, nullptr},
    {"RENDERDATASOURCEPACKETS", nullptr, false, 71, 1, nullptr},
    {"RENDERDATAPACKETSOURCE", nullptr, false, 72, 1, nullptr},
    {"DYNAMICINDEXSOURCE", "RENDERINDEXSOURCE", true, 0, 0, nullptr},
    {"SKINNODE", "RENDERNODE", true, 73, 6, nullptr},
    {"SKINJOINT", nullptr, false, 79, 1, nullptr},
    {"VISIBLERENDERNODE", "NODE", true, 0, 0, nullptr},
    {"RENDERNODE", "VISIBLERENDERNODE", true, 0, 0, nullptr},
    {"SHADERGROUPPASS", nullptr, false, 80, 50, nullptr},
    {"LIGHTNODE", "NODE", true, 130, 5, nullptr},
    {"RENDERINTERFACEBOUND", "XXX", false, 135, 7, nullptr},
    {"DATABLOCK", "RENDERINTERFACEBOUND", true, 142, 3, nullptr},
    {"DATABLOCKSTREAM", nullptr, false, 145, 4, nullptr},
    {"DATABLOCKDATA", nullptr, false, 0, 0, nullptr},
    {"RENDERTARGET", nullptr, false, 149, 3, nullptr},
    {"SHADERGROUP", "XXX", true, 152, 6, nullptr},
    {"SHADERSTREAMDEFINITION", nullptr, false, 158, 2, nullptr},
    {"BINARYOBJECT", "XXX", true, 0, 0, &PBinaryObject::classDescriptor},
    {"BINARYDATA", nullptr, false, 0, 0, &PBinaryObject::dataClass},
    {"JOINTNODE", "NODE", true, 0, 0, nullptr},
    {"BUNDLENODE", "NODE", true, 0, 0, nullptr},
    {"SKELETON", "XXX", true, 160, 1, nullptr},
    {"INVERSEBINDMATRIX", nullptr, false, 0, 0, nullptr},
    {"COMPILENODE", "NODE", true, 0, 0, nullptr},
    {"SHADERPROGRAMCODE", nullptr, false, 161, 7, nullptr},
    {"SHADERPROGRAMCODEBLOCK", nullptr, false, 0, 0, nullptr},
    {"CGSTREAM", nullptr, false, 168, 3, nullptr},
    {"SHADERPROGRAM", "XXX", true, 171, 1, nullptr},
    {"VISIBLEPORTALNODE", "NODE", true, 172, 2, nullptr},
    {"PORTALNODE", "VISIBLEPORTALNODE", true, 0, 0, nullptr},
    {"SHADER", "XXX", false, 174, 2, nullptr},
    {"SEGMENTSET", "XXX", true, 176, 1, nullptr},
    {"PLACEHOLDER", "XXX", true, 177, 3, nullptr},
    {"PLACEHOLDERTRANSFORM", nullptr, false, 0, 0, nullptr},
    {"PLACEHOLDERPOINT", "PLACEHOLDER", true, 0, 0, nullptr},
    {"PLACEHOLDERCUBE", "PLACEHOLDER", true, 0, 0, nullptr},
    {"PLACEHOLDERSPHERE", "PLACEHOLDER", true, 0, 0, nullptr},
    {"LIGHTINFLUENCENODE", "NODE", true, 180, 2, nullptr},
    {"LIGHTINFLUENCE", nullptr, false, 182, 1, nullptr},
    {"TEXTINTERNALINSTANCE", "RENDERINSTANCE", false, 0, 0, nullptr},
    {"FONT", "XXX", true, 183, 2, nullptr},
    {"TEXTINSTANCE", "TEXTINTERNALINSTANCE", true, 185, 15, nullptr},
    {"COLORS", nullptr, false, 0, 0, nullptr},
    {"TEXTKADRISINSTANCE", "TEXTINTERNALINSTANCE", true, 200, 21, nullptr},
    {"TEXTSHADOWINSTANCE", "TEXTINSTANCE", true, 221, 4, nullptr},
    {"SYSTEMFONT", "FONT", true, 225, 2, nullptr},
    // Animation and modifier networks
    {"ANIMCLONERENAME", nullptr, false, 227, 2, nullptr},
    {"ANIMATIONNETWORKINSTANCE", "XXX", false, 229, 1, nullptr},
    {"ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", "ANIMATIONNETWORKINSTANCE", true, 230, 1, nullptr},
    {"TIMECONTROLLER", "ANIMATIONHIERARCHYNODE", true, 0, 0, nullptr},
    {"TIMEINTERVALCONTROLLER", "TIMECONTROLLER", true, 231, 3, nullptr},
    {"TIMESCALEOFFSETCONTROLLER", "TIMECONTROLLER", true, 234, 3, nullptr},
    {"CHANNELREF", nullptr, false, 237, 2, nullptr},
    {"CONSTANTCHANNEL", nullptr, false, 239, 3, nullptr},
    {"KEYS", nullptr, false, 0, 0, nullptr},
    {"ANIMATIONCHANNELDATABLOCK", "XXX", true, 242, 2, nullptr},
    {"ANIMATIONCHANNEL", "XXX", true, 244, 2, nullptr},
    {"ANIMATION", "XXX", true, 246, 4, nullptr},
    {"ANIMATIONHIERARCHYNODE", "XXX", false, 0, 0, nullptr},
    {"ANIMATIONREF", nullptr, false, 250, 1, nullptr},
    {"ANIMATIONSET", "ANIMATIONHIERARCHYNODE", true, 251, 1, nullptr},
    {"ANIMATIONEVENT", nullptr, false, 252, 2, nullptr},
    {"ANIMATIONEVENTLIST", "XXX", true, 254, 1, nullptr},
    {"ANIMATIONDATASOURCE", "ANIMATIONHIERARCHYNODE", false, 255, 1, nullptr},
    {"ANIMATIONEVENTCONTROLLER", "ANIMATIONDATASOURCE", true, 256, 2, nullptr},
    {"ANIMATIONCONTROLLER", "ANIMATIONDATASOURCE", true, 258, 2, nullptr},
    {"ANIMATIONCONTROLLERPERLINNOISE", "ANIMATIONDATASOURCE", true, 260, 2, nullptr},
    {"ANIMATIONSLOTFILTERBLOCK", nullptr, false, 262, 2, nullptr},
    {"ANIMATIONSLOTFILTER", "ANIMATIONDATASOURCE", true, 264, 2, nullptr},
    {"BLENDERINPUT", nullptr, false, 266, 1, nullptr},
    {"ANIMATIONBLENDERCONTROLLER", "ANIMATIONDATASOURCE", false, 267, 1, nullptr},
    {"BLENDERWEIGHT", nullptr, false, 268, 1, nullptr},
    {"ANIMATIONWEIGHTEDBLENDERCONTROLLER", "ANIMATIONBLENDERCONTROLLER", true, 0, 0, nullptr},
    {"ANIMATIONADDITIVEBLENDERCONTROLLER", "ANIMATIONBLENDERCONTROLLER", true, 0, 0, nullptr},
    {"ANIMATIONSPUTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", true, 269, 1, nullptr},
    {"ANIMATIONTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", true, 270, 1, nullptr},
    {"MORPHMODIFIERWEIGHTS", "XXX", true, 271, 1, nullptr},
    {"WEIGHTS", nullptr, false, 0, 0, nullptr},
    {"DYNAMICSTREAM", "RENDERSTREAM", true, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCE", "RENDERSTREAMINSTANCE", true, 272, 6, nullptr},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAM", nullptr, false, 278, 1, nullptr},
    {"MODIFIERNETWORKINSTANCEMODIFIERINPUT", nullptr, false, 279, 2, nullptr},
    {"MODIFIERNETWORKINSTANCECOMPILE", nullptr, false, 281, 11, nullptr},
    {"MODIFIERNETWORKINSTANCEUNIQUEINPUT", nullptr, false, 292, 3, nullptr},
    {"MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT", nullptr, false, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE", nullptr, false, 295, 1, nullptr},
    {"MODIFIERNETWORKINSTANCEPACKETSIZEIDS", nullptr, false, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCEPACKETSIZESOURCES", nullptr, false, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES", nullptr, false, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS", nullptr, false, 0, 0, nullptr},
    {"MODIFIERNETWORKINSTANCEPACKET", nullptr, false, 296, 2, nullptr},
    {"MODIFIERNETWORKMULTIINSTANCE", "MODIFIERNETWORKINSTANCE", true, 298, 1, nullptr},
    {"MODIFIERNETWORK", "XXX", true, 299, 2, nullptr},
    {"MODIFIERNETWORKENTRY", nullptr, false, 301, 1, nullptr},
    {"MODIFIERNETWORKCONNECTION", nullptr, false, 302, 2, nullptr},
    {"ANIMATIONTARGETBLENDERMORPHTARGET", "ANIMATIONTARGETBLENDERCONTROLLER", true, 0, 0, nullptr},
    {"ANIMATIONNETWORKINSTANCEMORPHTARGET", "ANIMATIONNETWORKINSTANCE", true, 0, 0, nullptr},
    // Framework animation and cutscenes
    {"ANIMATIONTRANSITIONCONTROLLER", "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, 304, 1, nullptr},
    {"KADRISTARGETBLENDER", "ANIMATIONTARGETBLENDERCONTROLLER", true, 0, 0, nullptr},
    {"KDANIMATIONNETWORKINSTANCECUTSCENE", "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", true, 0, 0, nullptr},
    // Geometry utilities and extras
    {"SKYBOXNODE", "VISIBLERENDERNODE", true, 0, 0, nullptr},
    {"ZAVZMESH", "XXX", true, 0, 0, nullptr},
    {"ZAVZABTRIANGLETREE", "XXX", true, 0, 0, nullptr},
    // Direct3D 9 back end
    {"D3DSHADER", "SHADER", true, 305, 1, nullptr},
    {"D3DPASS", nullptr, false, 0, 0, nullptr},
    {"D3DSTATE", nullptr, false, 0, 0, nullptr},
};

// Taken from the table itself, so a new row resizes the arrays in Schema and extends the loops
// over the rows without further edits.
constexpr uint32_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Ties the table to the count in the class's public interface. A row added or removed here has to
// change that constant too, or the build stops.
static_assert(kRowCount == PElementSchema::kElementTypeCount, "one row per element type");
// Checks the total alone. It does not compare firstAttribute and attributeCount with the runs, nor
// the g_indices numbers with the row positions, so those have to be kept in step by hand.
static_assert(sizeof(kAttributes) / sizeof(kAttributes[0]) == kOwnAttributeCount, "attribute rows");

// The rows by element name: an open table of row numbers plus one (0 is an
// empty slot), at most a quarter full, made once. Class descriptors are
// found by name in every frame's hot paths (a type test finds both
// classes), where a walk of every row with strcmp cost more than the work.
constexpr uint32_t kRowTableSize = 1024;
// Allows up to 256 rows. The size must also stay a power of two, because the probes wrap with &
// (kRowTableSize - 1), and the empty slots left over are what ends a search for an unknown name.
static_assert(kRowTableSize >= 4 * kRowCount, "the row table stays sparse");

// 32-bit FNV-1a over the bytes of the name up to its terminator; the name must not be null.
// RowTable and findRow() both use it, so a change here moves the stored rows and the searches
// together.
uint32_t nameHash(const char* name)
{
    uint32_t hash = 2166136261u;
    // Each byte is mixed in before the multiplication, which wraps modulo 2^32 as unsigned
    // arithmetic does. Going through uint8_t makes a character above 127 hash alike whether char
    // is signed or not.
    for (; *name; ++name)
        hash = (hash ^ uint8_t(*name)) * 16777619u;
    // For "/" (47) the low ten bits go from 453 to 490 with the xor; times 403, the low ten bits
    // of the multiplier, that is 197470, or 862 modulo 1024. Its search thus starts at slot 862.
    return hash;
}

// Filled by its constructor and only read after that. It holds row numbers while the names stay in
// kRows, so a filled slot says nothing about a name until strcmp has confirmed it.
struct RowTable {
    RowTable()
    {
        // Of rows of the same name the first is found, as a walk finds it.
        for (uint32_t i = 0; i < kRowCount; ++i) {
            // The low ten bits of the hash choose the first slot to try. Names that agree in those
            // bits spread over the following free slots, with the earlier row nearer the start.
            uint32_t at = nameHash(kRows[i].element) & (kRowTableSize - 1);
            // Linear probing that goes on from slot 1023 to slot 0. It stops at an empty slot or
            // at one that already holds this name.
            for (; slots[at] != 0; at = (at + 1) & (kRowTableSize - 1))
                if (std::strcmp(kRows[slots[at] - 1].element, kRows[i].element) == 0)
                    break;
            // A slot still filled at this point holds the same name from an earlier row, so the
            // later row is left out. Otherwise the row goes in raised by one: row 11, "/", is
            // stored as 12. The cast loses nothing, as the values stay at or below 256.
            if (slots[at] == 0)
                slots[at] = uint16_t(i + 1);
        }
    }
    // Cleared before the constructor body runs, which the probing relies on to recognise free
    // slots. It is also why row 0 has to be stored as 1.
    uint16_t slots[kRowTableSize] = {};
};

// Row number of an element name, or -1 when no row has it. It needs only kRows and its own table,
// so the Schema constructor can call it while the singleton is still being made. The name must not
// be null; both callers check that first.
int32_t findRow(const char* element)
{
    // Constructed at the first lookup; a thread that arrives meanwhile waits until the table is
    // complete, as the language lays down for local statics.
    static const RowTable table;
    // Takes the same path of slots as the insertion did. Rows are never taken out of the table, so
    // the first empty slot proves that the name is absent.
    for (uint32_t at = nameHash(element) & (kRowTableSize - 1); table.slots[at] != 0;
         at = (at + 1) & (kRowTableSize - 1)) {
        // Undoes the plus one. The loop condition has ruled out 0, so the subtraction cannot wrap,
        // and a stored 1 leads to row 0.
        const uint32_t row = table.slots[at] - 1u;
        // Different names can lie on one probe path, so a mismatch here means going on to the next
        // slot, not giving up.
        if (std::strcmp(kRows[row].element, element) == 0)
            return int32_t(row);
    }
    return -1;
}

// Holds a descriptor pointer for each row and six descriptors for classes without an element name,
// which find(), rowOf() and getElementType() do not reach. Some members point into the object
// itself, so it must stay at one address and not be copied.
struct Schema {
    Schema();

    // Entry i belongs to kRows[i] and is either the owner's descriptor or the address of
    // storage[i].
    PClassDescriptor* types[kRowCount];
    // Raw bytes in which the constructor builds descriptors with placement new, aligned explicitly
    // because an unsigned char array need not be aligned for PClassDescriptor. Slots of rows with
    // an owner stay unused. No destructor runs on what is built here, which fits an object that is
    // never destroyed.
    alignas(PClassDescriptor) unsigned char storage[kRowCount][sizeof(PClassDescriptor)];
    // This and the five members after it are initialised in the order of their declaration, before
    // the constructor body starts on the rows.
    PClassDescriptor databaseRequest{PBase::classDescriptor()};
    PClassDescriptor renderInterface{PBase::classDescriptor()};
    PClassDescriptor stream{PBase::classDescriptor()};
    // Is given the address of stream, which stands above it and is therefore already constructed.
    // Keep the two in this order.
    PClassDescriptor fileStream{&stream};
    // Depends on renderInterface in the same way, so that member has to stay above this one.
    PClassDescriptor coreD3DRenderInterface{&renderInterface};
    PClassDescriptor vertexAttributeTable{PBase::classDescriptor()};
};

// Works in two passes because a row's parent can stand later in the table. The first settles every
// address; the second constructs the descriptors, which can then refer to one another whatever
// their order.
Schema::Schema()
{
    // Without an owner the pointer names memory in which no descriptor exists yet. The address may
    // be passed on, but nothing may be read through it until the second pass has reached that row.
    for (uint32_t i = 0; i < kRowCount; ++i)
        types[i] = kRows[i].owner ? kRows[i].owner() : reinterpret_cast<PClassDescriptor*>(storage[i]);
    for (uint32_t i = 0; i < kRowCount; ++i) {
        const SchemaRow& row = kRows[i];
        // Such a descriptor is used as its class made it; the parent and the attribute run in the
        // row are ignored.
        if (row.owner)
            continue;
        PClassDescriptor* parent = nullptr;
        if (row.parent) {
            // For TEXTURE this finds RENDERINTERFACEBOUND further down the table. That descriptor
            // is constructed later in this same loop, but its address already stands in types.
            const int32_t parentRow = findRow(row.parent);
            // A name that matches no row leaves the type without a parent and reports nothing, so
            // the spelling in the parent column has to match an element exactly.
            parent = parentRow >= 0 ? types[parentRow] : nullptr;
        }
        // Null for a type without attributes, whose firstAttribute of 0 would otherwise point at
        // TEXTURE's width. Else it is the start of the run inside the static table: LIGHTNODE gets
        // &kAttributes[130] and a count of 5.
        const PClassAttribute* attributes = row.attributeCount ? &kAttributes[row.firstAttribute] : nullptr;
        // Constructs at the very address stored in types[i], so the parent pointers that children
        // earlier in the table were given now lead to a real descriptor.
        new (storage[i]) PClassDescriptor(row.element, nullptr, parent, attributes, row.attributeCount, 0);
    }
}

// The one Schema, made by whichever call needs it first. That call also runs each owner function
// in kRows; coming back here from one of them would re-enter the initialisation of the static,
// which the language leaves undefined.
Schema& schema()
{
    // Never destroyed: descriptors may be looked at while static objects go
    // at exit.
    static Schema* const instance = new Schema;
    return *instance;
}

// Row number of a descriptor, or -1. Unlike findRow() it walks the rows one by one, so it costs
// more with each row added. An element-less descriptor such as stream has no row and gives -1.
int32_t rowOf(const PClassDescriptor* descriptor)
{
    const Schema& s = schema();
    for (uint32_t i = 0; i < kRowCount; ++i) {
        // Compares addresses, not names: a second descriptor made elsewhere for the same element
        // name would not match.
        if (s.types[i] == descriptor)
            return int32_t(i);
    }
    return -1;
}

} // namespace

// Registers the element-less descriptors and then those of the rows. The descriptors themselves
// are complete before the first registration, because schema() returns only after its constructor
// has run. Until registration, the g_indices slots read 0.
PResult PElementSchema::registerAll()
{
    Schema& s = schema();
    // Bases stand before what builds on them: PBase first, stream before fileStream,
    // renderInterface before coreD3DRenderInterface. A new entry should keep to that.
    PClassDescriptor* const elementLess[] = {
        PBase::classDescriptor(),
        &s.databaseRequest,
        &s.renderInterface,
        &s.stream,
        PParser::classDescriptor(),
        &s.fileStream,
        PBinaryParser::classDescriptor(),
        PXMLParser::classDescriptor(),
        &s.coreD3DRenderInterface,
        &s.vertexAttributeTable,
    };
    for (PClassDescriptor* descriptor : elementLess)
        PClassDescriptor::registerClass(descriptor);
    // Follows the row order, so a child can be registered ahead of its parent, as TEXTURE is ahead
    // of RENDERINTERFACEBOUND. Owned descriptors are in types too and are registered here with the
    // others.
    for (PClassDescriptor* descriptor : s.types)
        PClassDescriptor::registerClass(descriptor);
    return P_OK;
}

// Takes out the rows first and the element-less descriptors after them, the reverse of the two
// groups in registerAll(). The descriptors stay alive, so find() and the accessors below still
// answer afterwards.
void PElementSchema::unregisterAll()
{
    Schema& s = schema();
    for (PClassDescriptor* descriptor : s.types)
        PClassDescriptor::unregister(descriptor);
    // Lists the six descriptors that Schema holds as members, in exactly the reverse of the order
    // they were registered in, so that fileStream goes before stream and coreD3DRenderInterface
    // before renderInterface.
    PClassDescriptor* const elementLess[] = {
        &s.vertexAttributeTable, &s.coreD3DRenderInterface, &s.fileStream, &s.stream,
        &s.renderInterface,      &s.databaseRequest,
    };
    for (PClassDescriptor* descriptor : elementLess)
        PClassDescriptor::unregister(descriptor);
}

// Descriptor for an exact element name, or null for an unknown or null one. It can be called
// before registerAll(), since the row table and the Schema are both made when first needed.
PClassDescriptor* PElementSchema::find(const char* elementName)
{
    if (!elementName)
        return nullptr;
    const int32_t row = findRow(elementName);
    // The singleton is asked for only once a row is found, so looking up an unknown name does not
    // cause it to be made.
    return row >= 0 ? schema().types[row] : nullptr;
}

// Reports the table's flag, whether or not bindClass() has given the type a callback yet.
// Descriptors outside the rows, the element-less ones included, give false. Each call takes the
// walk of rowOf().
bool PElementSchema::isCreatable(const PClassDescriptor* descriptor)
{
    const int32_t row = rowOf(descriptor);
    return row >= 0 && kRows[row].creatable;
}

// Lets a caller list the types by counting up from 0: position 0 is ZAVZDATABASE, 15 is TEXTURE,
// and any position from kRowCount on gives null. The positions are row numbers and change when
// rows are moved.
PClassDescriptor* PElementSchema::getElementType(uint32_t position)
{
    return position < kRowCount ? schema().types[position] : nullptr;
}

// Global index of a class's attribute; 0 for a null argument, an unknown name or a row without an
// index slot, and also for a slot that registration has not filled yet. Only the descriptor's own
// rows are searched: width is found for TEXTURE, while for CUBEMAPTEXTURE, whose row lists none,
// the caller has to ask with the parent's descriptor.
int32_t PElementSchema::attributeIndex(const PClassDescriptor* descriptor, const char* name)
{
    if (!descriptor || !name)
        return 0;
    // With a count of 0 the body never runs, so the null attribute pointer given to types without
    // attributes is not followed.
    for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
        const PClassAttribute& row = descriptor->attributes[i];
        // The slot is read at each call, so the answer is whatever registration has stored there
        // by then. The first row of the name decides.
        if (row.name && std::strcmp(row.name, name) == 0)
            return row.index ? *row.index : 0;
    }
    return 0;
}

// Gives a type its creation callback and passes its object size to the registration. The
// descriptor need not come from kRows. A null one is turned down before anything is changed.
PResult PElementSchema::bindClass(PClassDescriptor* descriptor, PCreateCallback create, uint32_t objectSize)
{
    if (!descriptor)
        return P_NULL_POINTER;
    // Stored ahead of the registration, so registerWithSize() already sees it. It stays in place
    // whatever that call answers, and the answer goes back to the caller.
    descriptor->create = create;
    return PClassDescriptor::registerWithSize(descriptor, objectSize);
}

// Clears the callback and the object size but does not unregister the type, so find() and the
// attribute indices are unaffected and the class can be bound again. A null descriptor is ignored.
void PElementSchema::unbindClass(PClassDescriptor* descriptor)
{
    if (!descriptor)
        return;
    descriptor->create = nullptr;
    descriptor->objectSize = 0;
}

// This accessor and the five below serve classes with no element name for find() to look up. Each
// makes the Schema if nothing has yet, and the address stays the same until the program ends.
PClassDescriptor* PElementSchema::databaseRequestClass()
{
    return &schema().databaseRequest;
}

// The same descriptor that coreD3DRenderInterface was constructed with.
PClassDescriptor* PElementSchema::renderInterfaceClass()
{
    return &schema().renderInterface;
}

// The same descriptor that fileStream was constructed with, so the two accessors give related but
// distinct addresses.
PClassDescriptor* PElementSchema::streamClass()
{
    return &schema().stream;
}

// Stays usable after unregisterAll(), which takes the descriptor out of registration without
// destroying it.
PClassDescriptor* PElementSchema::fileStreamClass()
{
    return &schema().fileStream;
}

// Has no row, so isCreatable() answers false for it even after bindClass().
PClassDescriptor* PElementSchema::coreD3DRenderInterfaceClass()
{
    return &schema().coreD3DRenderInterface;
}

// Unlike the D3DSHADER, D3DPASS and D3DSTATE types it cannot be listed with getElementType().
PClassDescriptor* PElementSchema::vertexAttributeTableClass()
{
    return &schema().vertexAttributeTable;
}

} // namespace Zaviz
