// The natives every virtual machine binds itself: the script classes
// "string", "Convert" and "Math".
#pragma once

#include <cstdint>

class KdLSDefinitionTable;
class KdLSInstance;
class KdLSValueStack;
class KdLSVirtualMachine;

namespace KdLSBuiltInNatives {

// Natives shared by classes whose constructor makes no native object
// (returns the address 0) and whose other natives only drop their arguments.
void ReturnZeroAddress(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                       KdLSVirtualMachine* vm);
void PopArgumentsOnly(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                      KdLSVirtualMachine* vm);
// "string::operator+=": appends the text of the "string" argument. The
// interpreter recognises it, to append a text constant without making a
// "string" of it first.
void StringAppend(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                  KdLSVirtualMachine* vm);

// Binds "string", "Convert" and "Math", in that order; names the pack does
// not declare are logged and skipped.
void Register(KdLSDefinitionTable& definitions);

} // namespace KdLSBuiltInNatives
