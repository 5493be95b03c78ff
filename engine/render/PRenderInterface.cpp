#include "engine/render/PRenderInterface.h"

namespace Zaviz {

// Out of line so that the interface's type information lives here once.
PRenderInterface::~PRenderInterface() = default;

bool PRenderInterface::beginScene(uint32_t flags)
{
    return flags == 0 || clear(flags);
}

}  // namespace Zaviz
