/*
 * Owns the grid container of a page and rebuilds it on each OnInit; m_list is found through it, so
 * OnRelease clears both.
 */
#include "game/components/hud/CHList.h"

#include "game/common/grid/CGridContainer.h"

CHList::~CHList()
{
    delete m_container;
}

void CHList::OnInit()
{
    delete m_container;
    m_container = new CGridContainer();
    m_container->Load(this, this, true);
    m_list = m_container->FindGrid("List");
}

void CHList::OnRelease()
{
    if (m_container)
        m_container->Unload();
    delete m_container;
    m_container = nullptr;
    m_list = nullptr;
}
