// Version: the project's version, so that an installer script can require a minimum.
#include "plugin/stack_ops.h"
#include "setupkit_version.h"

const char kSetupKitVersion[] = SETUPKIT_VERSION;

template <typename Char>
void OpVersion(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  if (!Ops::PushFact(FactAnsi(kSetupKitVersion, -1))) Ops::Fail();
}

template void OpVersion<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpVersion<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);
