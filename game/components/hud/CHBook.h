// The book drawn around the pages of the book players, in the variants
// "Notepad" and "HQ". Until the book draws its tabs it loads no scene: Load
// answers true and the element shows nothing.
#pragma once

#include <string>

#include "framework/media/KdResourceUserInterface.h"

class CHBook : public KdResourceUserInterface {
public:
    explicit CHBook(const char* variant)
        : KdResourceUserInterface((std::string("HBook-") + (variant ? variant : "")).c_str(), 0, 1280, 1280),
          m_variant(variant ? variant : "")
    {
    }
    bool Load(KdLoadOptions) override { return true; }
    const char* GetVariant() const { return m_variant.c_str(); }

private:
    std::string m_variant;
};
