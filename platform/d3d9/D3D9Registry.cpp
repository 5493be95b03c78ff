#include "platform/d3d9/D3D9Registry.h"

D3D9Result D3D9ReadRegistryDword(D3D9RegistryRoot, const char*, const char*, uint32_t&)
{
    return D3D9Result::NotFound;
}
