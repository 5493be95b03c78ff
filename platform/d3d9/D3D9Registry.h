// The system registry values the graphics code reads. There is no
// registry here: every value reads as not present.
#pragma once

#include "platform/d3d9/D3D9Types.h"

enum class D3D9RegistryRoot : uint32_t {
    LocalMachine,
    CurrentUser,
};

// NotFound: the value is not there, so value is left as it was.
D3D9Result D3D9ReadRegistryDword(D3D9RegistryRoot root, const char* key, const char* name, uint32_t& value);
