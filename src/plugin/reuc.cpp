// The operation REUC: expands the user and company names in $3 and $4.
#include "base/mem.h"
#include "plugin/env_refs.h"
#include "plugin/operations.h"
#include "plugin/stack.h"

namespace {
const uint32_t kUserVar = kVar0 + 3;     // $3
const uint32_t kCompanyVar = kVar0 + 4;  // $4
const uint32_t kNameBufferSize = 256;    // characters
}  // namespace

template <typename Char>
void Reuc(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop, NsisExtraParameters* extra,
          const CTUserAccountApi<Char>& api) {
  typedef CTPluginFrame<Char> Frame;
  // Must come first: VarPtr and SetVar take no base pointer, so they rely on the frame set up
  // here.
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  Char* user = Frame::VarPtr(kUserVar);
  Char* company = Frame::VarPtr(kCompanyVar);
  Char proposed[kNameBufferSize] = {0};

  // Owns the heap block apart from newUser, which may instead point at the local buffer or the
  // variable itself, neither of which may go to MemFree.
  Char* expandedUser = nullptr;
  const Char* newUser;
  if (user && *user) {
    newUser = expandedUser = CTEnvRefs<Char>::Expand(user);
  } else {
    // If no name is found, newUser falls back to a null or empty user, which the test before
    // SetVar skips.
    newUser = CTUserName<Char>::Full(proposed, kNameBufferSize, api) ? proposed : user;
  }
  Char* newCompany = company && *company ? CTEnvRefs<Char>::Expand(company) : nullptr;

  // An empty result leaves its variable as it was.
  if (newUser && *newUser) Frame::SetVar(kUserVar, newUser);
  if (newCompany && *newCompany) Frame::SetVar(kCompanyVar, newCompany);
  // Tests the pointer, not the text, so an expansion that came out empty is freed too.
  if (expandedUser) MemFree(expandedUser);
  if (newCompany) MemFree(newCompany);
}

template void Reuc<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWUserAccountApi&);
template void Reuc<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*, const CWUserAccountApiW&);
