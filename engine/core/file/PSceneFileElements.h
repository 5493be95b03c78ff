// The record elements of a scene file that no class stands behind: LIBRARY
// (a group of top-level objects), TYPEINFO (object counts for reserving
// pool room), USERDATA (one user-data entry of an object: a link, or the
// owned object inside) and the XML document elements "?xml" and ZAVZFILE. Each has a
// descriptor of its own without parent.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PClassDescriptor;

class PSceneFileElements {
public:
    static PClassDescriptor* libraryClass();
    static PClassDescriptor* typeInfoClass();
    static PClassDescriptor* userDataClass();
    static PClassDescriptor* xmlDeclarationClass();
    static PClassDescriptor* fileClass();

    static PResult registerClasses();
    static void unregisterClasses();

    static int32_t s_libraryTypeAttribute;
    static int32_t s_typeNameAttribute;
    static int32_t s_typeCountAttribute;
    static int32_t s_userDataObjectAttribute;
    static int32_t s_versionAttribute;
};

} // namespace Zaviz
