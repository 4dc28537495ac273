// The late-bound native (ntdll) function table and object-namespace operations.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <winternl.h>

#include "base/dll.h"

// Opens a named object of the NT namespace: NtOpenSymbolicLinkObject, NtOpenDirectoryObject, NtOpenSection.
typedef NTSTATUS(NTAPI* NtOpenObjectFn)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);

// ntdll's native functions, all twenty required. Information classes are passed as plain numbers.
class CWNTNativeApi : public CADllApi {
 public:
  ULONG(NTAPI* RtlNtStatusToDosError)(NTSTATUS status) = nullptr;
  VOID(NTAPI* RtlInitUnicodeString)(PUNICODE_STRING string, PCWSTR text) = nullptr;
  NTSTATUS(NTAPI* NtOpenFile)
  (PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io, ULONG share,
   ULONG options) = nullptr;
  NTSTATUS(NTAPI* NtCreateFile)
  (PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
   PLARGE_INTEGER allocationSize, ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options, PVOID eaBuffer,
   ULONG eaLength) = nullptr;
  NTSTATUS(NTAPI* NtClose)(HANDLE handle) = nullptr;
  NTSTATUS(NTAPI* NtDeleteFile)(POBJECT_ATTRIBUTES attributes) = nullptr;
  NtOpenObjectFn NtOpenSymbolicLinkObject = nullptr;
  NTSTATUS(NTAPI* NtCreateSymbolicLinkObject)
  (PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PUNICODE_STRING target) = nullptr;
  NTSTATUS(NTAPI* NtQuerySymbolicLinkObject)(HANDLE link, PUNICODE_STRING target, PULONG returnedLength) = nullptr;
  NTSTATUS(NTAPI* NtMakeTemporaryObject)(HANDLE handle) = nullptr;
  NtOpenObjectFn NtOpenSection = nullptr;
  NTSTATUS(NTAPI* NtMapViewOfSection)
  (HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits, SIZE_T commitSize, PLARGE_INTEGER offset,
   PSIZE_T viewSize, ULONG inheritDisposition, ULONG allocationType, ULONG protection) = nullptr;
  NTSTATUS(NTAPI* NtUnmapViewOfSection)(HANDLE process, PVOID base) = nullptr;
  NTSTATUS(NTAPI* ZwQuerySystemInformation)
  (ULONG informationClass, PVOID buffer, ULONG length, PULONG returnedLength) = nullptr;
  NTSTATUS(NTAPI* ZwQueryObject)
  (HANDLE handle, ULONG informationClass, PVOID buffer, ULONG length, PULONG returnedLength) = nullptr;
  NtOpenObjectFn NtOpenDirectoryObject = nullptr;
  NTSTATUS(NTAPI* NtQueryDirectoryObject)
  (HANDLE directory, PVOID buffer, ULONG length, BOOLEAN singleEntry, BOOLEAN restart, PULONG context,
   PULONG returnedLength) = nullptr;
  NTSTATUS(NTAPI* NtQueryInformationFile)
  (HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, ULONG informationClass) = nullptr;
  NTSTATUS(NTAPI* NtQueryDirectoryFile)
  (HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
   ULONG informationClass, BOOLEAN singleEntry, PUNICODE_STRING fileName, BOOLEAN restart) = nullptr;
  NTSTATUS(NTAPI* NtQueryInformationProcess)
  (HANDLE process, ULONG informationClass, PVOID buffer, ULONG length, PULONG returnedLength) = nullptr;

  explicit CWNTNativeApi(const char* moduleName = "ntdll.dll");
};

// The process-wide table, built at first use and freed at exit.
CWNTNativeApi& GetNativeApi();

// Attributes naming the object at name, compared without regard to case, with no root directory
// and no security; name must outlive them.
void InitNtObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name);

// Opens the object at the NT path (case-insensitive) with open, one of the table's open functions,
// and returns its status. The caller tests the table's availability; null arguments (or a table
// without RtlInitUnicodeString) give STATUS_INVALID_PARAMETER without a call.
NTSTATUS OpenNtObject(HANDLE* handle, NtOpenObjectFn open, const char16_t* path, ACCESS_MASK access,
                      const CWNTNativeApi& api = GetNativeApi());

// Reads the target of the symbolic link at the NT path into target, a buffer of capacity bytes.
// On true the text and its terminator lie within the capacity; a target that does not fit, an
// unavailable table or null arguments give false, with an empty text when the capacity holds one.
bool QuerySymbolicLinkTarget(const char16_t* path, char16_t* target, uint16_t capacity,
                             const CWNTNativeApi& api = GetNativeApi());
