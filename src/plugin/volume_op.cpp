// Volumes and Volume INDEX FIELD: a snapshot of the volume list and one field of a volume in it.
#include <string.h>

#include "plugin/stack_ops.h"

namespace {
CTSnapshot<CAWNTVolumes> g_volumes;

enum VolumeField : uint8_t { kOpVolumeName, kOpDevicePath, kOpNativeName, kOpDriveType, kOpSubst, kOpMerged, kOpMountPoints, kOpPageFiles };
struct FieldName {
  const char* name;
  VolumeField field;
};
const FieldName kFields[] = {
    {"volume_name", kOpVolumeName}, {"device_path", kOpDevicePath}, {"native_name", kOpNativeName},
    {"drive_type", kOpDriveType},   {"subst", kOpSubst},            {"merged", kOpMerged},
    {"mount_points", kOpMountPoints}, {"page_files", kOpPageFiles},
};
const char* const kDriveTypes[] = {"unknown", "no_root_dir", "removable", "fixed", "remote", "cdrom", "ramdisk"};

CAFact TextOrAbsent(const char16_t* text) { return text[0] ? FactWide(text, -1) : FactAbsent(); }

// The terminated texts of a list joined by '|' into a MemAlloc block (empty entries left out).
char16_t* JoinList(const CADynArray<char16_t>& list, int32_t* length) {
  char16_t* joined = static_cast<char16_t*>(MemAlloc((list.count + 1) * sizeof(char16_t)));
  if (!joined) return nullptr;
  uint32_t out = 0;
  bool entryOpen = false;
  for (uint32_t i = 0; i < list.count; ++i) {
    char16_t unit = list.data[i];
    if (unit == 0) {
      entryOpen = false;
      continue;
    }
    if (!entryOpen && out > 0) joined[out++] = u'|';
    entryOpen = true;
    joined[out++] = unit;
  }
  joined[out] = 0;
  *length = static_cast<int32_t>(out);
  return joined;
}
}  // namespace

void ReleaseVolumeSnapshot() { g_volumes.Replace(nullptr); }
const CAWNTVolumes* VolumeSnapshot() { return g_volumes.list; }

CAWNTVolumes* TakeVolumes() { return MemNew<CAWNTVolumes>(kVolumeSnapshotFlags); }

bool VolumeFact(const CAWNTVolume& volume, const char* field, CAFact* fact, char16_t** joined) {
  if (!field) return false;
  for (const FieldName& entry : kFields) {
    if (strcmp(entry.name, field) != 0) continue;
    int32_t length = 0;
    switch (entry.field) {
      case kOpVolumeName: *fact = TextOrAbsent(volume.volumeName); break;
      case kOpDevicePath: *fact = TextOrAbsent(volume.devicePath); break;
      case kOpNativeName: *fact = TextOrAbsent(volume.nativeName); break;
      case kOpDriveType:
        *fact = volume.driveType < sizeof kDriveTypes / sizeof kDriveTypes[0] ? FactUtf8(kDriveTypes[volume.driveType], -1)
                                                                              : FactAbsent();
        break;
      case kOpSubst: *fact = FactBool(volume.isSubst); break;
      case kOpMerged: *fact = FactBool(volume.hasMergedMountPoint); break;
      case kOpMountPoints:
      case kOpPageFiles:
        *joined = JoinList(entry.field == kOpMountPoints ? volume.mountPoints : volume.pageFiles, &length);
        if (!*joined) return false;
        *fact = FactWide(*joined, length);
        break;
    }
    return true;
  }
  return false;
}

template <typename Char>
void OpVolumes(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, CAWNTVolumes* (*take)()) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  // The previous list goes first, so that two are never held at once.
  ReleaseVolumeSnapshot();
  CAWNTVolumes* volumes = take();
  if (!volumes) {
    Ops::Fail();
    return;
  }
  g_volumes.Replace(volumes);
  if (!Ops::PushFact(FactNumber(volumes->count))) Ops::Fail();
}

template <typename Char>
void OpVolume(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
              NsisExtraParameters* extra) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  uint32_t index = 0;
  char field[32];
  CAFact fact;
  char16_t* joined = nullptr;
  const CAWNTVolumes* volumes = g_volumes.list;
  bool done = PopIndexAndField<Char>(&index, field, sizeof field) && volumes && index < volumes->count &&
              VolumeFact(volumes->data[index], field, &fact, &joined) && Ops::PushFact(fact);
  if (joined) MemFree(joined);
  if (!done) Ops::Fail();
}

template void OpVolumes<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, CAWNTVolumes* (*)());
template void OpVolumes<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  CAWNTVolumes* (*)());
template void OpVolume<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpVolume<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);
