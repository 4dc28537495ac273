// The operation REUC: expands the user and company names in $3 and $4.
#include "base/mem.h"
#include "plugin/env_refs.h"
#include "plugin/operations.h"

namespace {
const uint32_t kUserVar = kVar0 + 3;     // $3
const uint32_t kCompanyVar = kVar0 + 4;  // $4
const uint32_t kNameBufferSize = 256;    // characters
}  // namespace

template <typename Char>
bool Reuc(CAOperationCall& call) {
  typedef CTPluginFrame<Char> Frame;
  const CTUserAccountApi<Char>& api = call.UserAccount<Char>();
  Char* user = Frame::VarPtr(kUserVar);
  Char* company = Frame::VarPtr(kCompanyVar);
  Char proposed[kNameBufferSize] = {0};

  Char* expandedUser = nullptr;
  const Char* newUser;
  if (user && *user) {
    newUser = expandedUser = CTEnvRefs<Char>::Expand(user);
  } else {
    newUser = CTUserName<Char>::Full(proposed, kNameBufferSize, api) ? proposed : user;
  }
  Char* newCompany = company && *company ? CTEnvRefs<Char>::Expand(company) : nullptr;

  // An empty result leaves its variable as it was.
  if (newUser && *newUser) Frame::SetVar(kUserVar, newUser);
  if (newCompany && *newCompany) Frame::SetVar(kCompanyVar, newCompany);
  if (expandedUser) MemFree(expandedUser);
  if (newCompany) MemFree(newCompany);
  return true;
}

template bool Reuc<char>(CAOperationCall&);
template bool Reuc<char16_t>(CAOperationCall&);
