#include "app/context/CContextLoadedServices.h"

CContextLoadedServices& CContextLoadedServices::Get()
{
    static CContextLoadedServices defaults;
    return s_services ? *s_services : defaults;
}
