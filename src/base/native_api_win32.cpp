// The native (ntdll) function table, object opening and symbolic links.
#include <string.h>

#include "base/native_api.h"

namespace {
const NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
const ULONG kObjCaseInsensitive = 0x40;
// READ_CONTROL | SYMBOLIC_LINK_QUERY.
const ACCESS_MASK kLinkQueryAccess = 0x20001;
}  // namespace

CWNTNativeApi::CWNTNativeApi(const char* moduleName) : CADllApi(moduleName) {
  // The section functions come last, after the query functions that follow them in the fields.
  available =
      Bind(RtlNtStatusToDosError, "RtlNtStatusToDosError") && Bind(RtlInitUnicodeString, "RtlInitUnicodeString") &&
      Bind(NtOpenFile, "NtOpenFile") && Bind(NtCreateFile, "NtCreateFile") && Bind(NtClose, "NtClose") &&
      Bind(NtDeleteFile, "NtDeleteFile") && Bind(NtOpenSymbolicLinkObject, "NtOpenSymbolicLinkObject") &&
      Bind(NtCreateSymbolicLinkObject, "NtCreateSymbolicLinkObject") &&
      Bind(NtQuerySymbolicLinkObject, "NtQuerySymbolicLinkObject") &&
      Bind(NtMakeTemporaryObject, "NtMakeTemporaryObject") &&
      Bind(ZwQuerySystemInformation, "ZwQuerySystemInformation") && Bind(ZwQueryObject, "ZwQueryObject") &&
      Bind(NtOpenDirectoryObject, "NtOpenDirectoryObject") && Bind(NtQueryDirectoryObject, "NtQueryDirectoryObject") &&
      Bind(NtQueryInformationFile, "NtQueryInformationFile") && Bind(NtQueryDirectoryFile, "NtQueryDirectoryFile") &&
      Bind(NtQueryInformationProcess, "NtQueryInformationProcess") && Bind(NtOpenSection, "NtOpenSection") &&
      Bind(NtMapViewOfSection, "NtMapViewOfSection") && Bind(NtUnmapViewOfSection, "NtUnmapViewOfSection");
}

CWNTNativeApi& GetNativeApi() { return ProcessTable<CWNTNativeApi>(); }

NTSTATUS OpenNtObject(HANDLE* handle, NtOpenObjectFn open, const char16_t* path, ACCESS_MASK access,
                      const CWNTNativeApi& api) {
  if (!handle || !open || !path || !api.RtlInitUnicodeString) return kStatusInvalidParameter;
  UNICODE_STRING name;
  api.RtlInitUnicodeString(&name, reinterpret_cast<PCWSTR>(path));
  OBJECT_ATTRIBUTES attributes;
  InitNtObjectAttributes(&attributes, &name);
  return open(handle, access, &attributes);
}

void InitNtObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name) {
  // 24 bytes on x86, 48 on x86-64, where the record carries padding after Length and Attributes.
  memset(attributes, 0, sizeof(*attributes));
  attributes->Length = sizeof(*attributes);
  attributes->RootDirectory = nullptr;
  attributes->ObjectName = name;
  attributes->Attributes = kObjCaseInsensitive;
  attributes->SecurityDescriptor = nullptr;
  attributes->SecurityQualityOfService = nullptr;
}

bool QuerySymbolicLinkTarget(const char16_t* path, char16_t* target, uint16_t capacity, const CWNTNativeApi& api) {
  // The system is offered the whole capacity, but the answer counts only when its terminator fits
  // too: a target that fills the buffer exactly comes back unterminated.
  uint16_t usable = capacity & ~1u;
  if (!target || usable < sizeof(char16_t)) return false;
  target[0] = 0;
  if (!path || !api.available) return false;

  HANDLE link = nullptr;
  if (OpenNtObject(&link, api.NtOpenSymbolicLinkObject, path, kLinkQueryAccess, api) < 0) return false;
  UNICODE_STRING text;
  text.Length = 0;
  text.MaximumLength = usable;
  text.Buffer = reinterpret_cast<PWSTR>(target);
  ULONG returnedLength = 0;
  NTSTATUS status = api.NtQuerySymbolicLinkObject(link, &text, &returnedLength);
  api.NtClose(link);

  if (status < 0 || text.Length + sizeof(char16_t) > usable) {
    target[0] = 0;
    return false;
  }
  target[text.Length / sizeof(char16_t)] = 0;
  return true;
}
