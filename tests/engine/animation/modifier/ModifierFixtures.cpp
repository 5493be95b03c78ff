#include "ModifierFixtures.h"

#include <gtest/gtest.h>

#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"

using namespace Zaviz;

namespace modifiertest {

void startModifierEngine()
{
    static const bool started = [] {
        if (PRenderEngine::addHooks() != P_OK)
            return false;
        const PResult added = addEngineHooks(PModifierEngine::hooks());
        if (added != P_OK && added != P_DUPLICATE_NAME)
            return false;
        // Tests of other folders in this binary may have started the engine
        // without the modifier hooks: start it again with them.
        if (added == P_OK && isInitialised())
            Zaviz::terminate();
        return Zaviz::initialise() == P_OK;
    }();
    ASSERT_TRUE(started);
}

} // namespace modifiertest
