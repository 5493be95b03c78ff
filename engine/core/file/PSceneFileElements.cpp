/*
 * Describes the scene file's bookkeeping elements to the class registry, so that the parser finds
 * them by element name as it finds object classes. Each getter builds its descriptor on the first
 * call and then returns the same one, which lets PXMLParser compare elements by pointer. The
 * attribute tables tie a name in the text to an index variable that readers and writers use.
 */
#include "engine/core/file/PSceneFileElements.h"

#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

// Zero stands for no attribute: the XML reader stores a value only when its index is above zero.
int32_t PSceneFileElements::s_libraryTypeAttribute = 0;
int32_t PSceneFileElements::s_typeNameAttribute = 0;
int32_t PSceneFileElements::s_typeCountAttribute = 0;
int32_t PSceneFileElements::s_userDataObjectAttribute = 0;
int32_t PSceneFileElements::s_versionAttribute = 0;

namespace {

const PClassAttribute kLibraryAttributes[] = {
    {"type", &PSceneFileElements::s_libraryTypeAttribute, P_ATTRIBUTE_STRING},
};

// The row count is passed by hand in typeInfoClass(), so a new row needs the 2 there raised.
const PClassAttribute kTypeInfoAttributes[] = {
    {"typeName", &PSceneFileElements::s_typeNameAttribute, P_ATTRIBUTE_STRING},
    {"typeCount", &PSceneFileElements::s_typeCountAttribute, P_ATTRIBUTE_INT},
};

const PClassAttribute kUserDataAttributes[] = {
    {"object", &PSceneFileElements::s_userDataObjectAttribute, P_ATTRIBUTE_STRING},
};

const PClassAttribute kFileAttributes[] = {
    {"version", &PSceneFileElements::s_versionAttribute, P_ATTRIBUTE_STRING},
};

} // namespace

PClassDescriptor* PSceneFileElements::libraryClass()
{
    static PClassDescriptor descriptor("LIBRARY", nullptr, nullptr, kLibraryAttributes, 1, 0);
    return &descriptor;
}

PClassDescriptor* PSceneFileElements::typeInfoClass()
{
    static PClassDescriptor descriptor("TYPEINFO", nullptr, nullptr, kTypeInfoAttributes, 2, 0);
    return &descriptor;
}

PClassDescriptor* PSceneFileElements::userDataClass()
{
    static PClassDescriptor descriptor("USERDATA", nullptr, nullptr, kUserDataAttributes, 1, 0);
    return &descriptor;
}

PClassDescriptor* PSceneFileElements::xmlDeclarationClass()
{
    // The question mark belongs to the name, since the parser strips only the "<" before looking
    // it up.
    static PClassDescriptor descriptor("?xml", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* PSceneFileElements::fileClass()
{
    static PClassDescriptor descriptor("ZAVZFILE", nullptr, nullptr, kFileAttributes, 1, 0);
    return &descriptor;
}

// Must run before a file is read: PXMLParser skips elements the registry does not know, so
// readHeader() would end with P_CORRUPT_DATA.
PResult PSceneFileElements::registerClasses()
{
    PClassDescriptor::registerClass(libraryClass());
    PClassDescriptor::registerClass(typeInfoClass());
    PClassDescriptor::registerClass(userDataClass());
    PClassDescriptor::registerClass(xmlDeclarationClass());
    return PClassDescriptor::registerClass(fileClass());
}

// Takes the classes out in reverse order; the descriptors are statics, so pointers to them outlive
// this call.
void PSceneFileElements::unregisterClasses()
{
    PClassDescriptor::unregister(fileClass());
    PClassDescriptor::unregister(xmlDeclarationClass());
    PClassDescriptor::unregister(userDataClass());
    PClassDescriptor::unregister(typeInfoClass());
    PClassDescriptor::unregister(libraryClass());
}

} // namespace Zaviz
