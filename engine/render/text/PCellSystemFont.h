// A font that may name a system font by kind (element SYSTEMFONT). No system
// font is ever opened this way: only a linked typeface makes it usable.
#pragma once

#include <cstdint>

#include "engine/render/text/PFont.h"

namespace Zaviz {

class PCellSystemFont : public PFont {
public:
    PCellSystemFont(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "fontType" and "fontSize" (6 when either is missing), then the FONT
    // part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult postClone() override;

    // Stores the kind: always 9, as no system font can be opened.
    PResult setSystemFont(int32_t fontType, int32_t pixels);
    int32_t getFontType() const { return m_fontType; }

private:
    int32_t m_fontType = 0;
};

} // namespace Zaviz
