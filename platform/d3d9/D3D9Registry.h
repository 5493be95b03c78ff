// The system registry values the graphics code reads. There is no system
// registry here: a value reads as present only after the program (or a
// test) has set it with D3D9SetRegistryDword.
#pragma once

#include "platform/d3d9/D3D9Types.h"

enum class D3D9RegistryRoot : uint32_t {
    LocalMachine,
    CurrentUser,
};

// NotFound: the value is not there, so value is left as it was.
D3D9Result D3D9ReadRegistryDword(D3D9RegistryRoot root, const char* key, const char* name, uint32_t& value);
// Sets the value (key and name compared without regard to case, as the
// registry does).
void D3D9SetRegistryDword(D3D9RegistryRoot root, const char* key, const char* name, uint32_t value);
// Forgets every value set.
void D3D9ClearRegistry();
