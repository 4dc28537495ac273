// The exported operation REUC: expands the user and company names in $3 and $4.
#include "base/mem.h"
#include "plugin/env_refs.h"
#include "plugin/frame.h"
#include "plugin/user_name.h"

namespace {
const uint32_t kUserVar = kVar0 + 3;     // $3
const uint32_t kCompanyVar = kVar0 + 4;  // $4
const uint32_t kNameBufferSize = 256;
}  // namespace

SETUPKIT_EXPORT(REUC) {
  (void)extra;
  PluginPrologue(hwndParent, stringSize, variables, stackTop);
  char* user = VarPtr(kUserVar);
  char* company = VarPtr(kCompanyVar);
  char proposed[kNameBufferSize] = {0};

  char* expandedUser = nullptr;
  const char* newUser;
  if (user && *user) {
    newUser = expandedUser = ExpandEnvRefs(user);
  } else {
    newUser = GetUserFullName(proposed, kNameBufferSize) ? proposed : user;
  }
  char* newCompany = company && *company ? ExpandEnvRefs(company) : nullptr;

  // An empty result leaves its variable as it was.
  if (newUser && *newUser) SetVar(kUserVar, newUser);
  if (newCompany && *newCompany) SetVar(kCompanyVar, newCompany);
  if (expandedUser) MemFree(expandedUser);
  if (newCompany) MemFree(newCompany);
}
