// The natives every virtual machine binds itself: the script classes
// "string", "Convert" and "Math".
#pragma once

class KdLSDefinitionTable;

namespace KdLSBuiltInNatives {

// Binds "string", "Convert" and "Math", in that order; names the pack does
// not declare are logged and skipped.
void Register(KdLSDefinitionTable& definitions);

} // namespace KdLSBuiltInNatives
