#include "game/components/hud/CHBook.h"

#include "framework/core/KdLog.h"

bool CHBook::AddTab(const char* name, const char* text, int32_t background, bool locked)
{
    if (m_tabs.Add(name, text, background, locked))
        return true;
    KdLog::Printf("CHBook::AddTab: the book \"%s\" holds %d tabs, \"%s\" is refused\n", m_variant.c_str(),
                  CBookTabs::kTabCount, name ? name : "");
    return false;
}

void CHBook::RefreshTabs()
{
}
