#include "engine/render/PRenderInterface.h"

namespace Zaviz {

// Out of line so that the interface's type information lives here once.
PRenderInterface::~PRenderInterface() = default;

}  // namespace Zaviz
