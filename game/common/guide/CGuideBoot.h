// Joins the button guide's descriptions to the program: the boot table's
// "CGuidePools" entry, the "GuideGroup" and "GuideLayout" natives, and the
// functions that give every guided context its layout.
#pragma once

class CContextGuided;
class CGuideLayoutParam;

namespace CGuideBoot {

void Install();

// The layout functions a guided context calls as it is made and destroyed.
CGuideLayoutParam* MakeLayout(CContextGuided* owner);
void ReleaseLayout(CGuideLayoutParam* layout);

} // namespace CGuideBoot
