/*
 * Remembers the most recently constructed application, which GetInstance returns until that same
 * object is destroyed.
 */
#include "app/application/FWApplication.h"

namespace {
FWApplication* s_application = nullptr;
}

FWApplication::FWApplication()
{
    s_application = this;
}

FWApplication::~FWApplication()
{
    if (s_application == this)
        s_application = nullptr;
}

FWApplication* FWApplication::GetInstance()
{
    return s_application;
}
