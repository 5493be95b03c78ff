// What the platform screens and system contexts share: they start and stop
// themselves on the node they are children of, and the screens route the
// script's events through themselves while they are in front.
#pragma once

#include <cstdint>

class CContext;

namespace CPlatformScreen {

// Posts the context's start at the layer on its parent; false when refused.
bool PostOwnStart(CContext* context, int32_t layer);
bool PostOwnStop(CContext* context);
// Makes the context the event context of the machine it raises its events on.
void MakeEventContext(CContext* context);

} // namespace CPlatformScreen
