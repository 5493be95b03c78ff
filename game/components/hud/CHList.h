// The base of the HUD pages that hold a grid (the headquarters map, the
// notepad tabs): once its scene is set up it loads the grids of the scene's
// "LDGrid" templates and keeps the one named "List"; at release they go back
// to their pools.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CGrid;
class CGridContainer;

class CHList : public KdResourceUserInterface {
public:
    explicit CHList(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
    ~CHList() override;

    CGridContainer* GetGridContainer() const { return m_container; }
    // The grid "List"; null without one.
    CGrid* GetList() const { return m_list; }

    void OnInit() override;
    void OnRelease() override;

private:
    CGridContainer* m_container = nullptr;
    CGrid* m_list = nullptr;
};
