// Volumes, Volume INDEX FIELD and VolumeOf PATH: a snapshot of the volume list with its facts as the fact sheet's section, one field of a volume, the volume of a path.
#include "info/info_gather.h"
#include "plugin/stack_ops.h"

namespace {
CTSnapshot<CAVolumeSnapshot> g_volumes;

// A fresh snapshot in place of the held one (which goes first, so that two are never held at
// once); false, and none held, when no list or no section could be had.
bool TakeSnapshot(const CWInfoSourceApi& sources) {
  return g_volumes.Retake([&sources](CAVolumeSnapshot& snapshot) {
    if (!TakeInfoVolumes(sources, snapshot.volumes)) return false;
    const CAWNTVolumes& list = *snapshot.volumes.list;
    FillVolumesSection(snapshot.sheet, list.data, list.count, snapshot.volumes.Facts());
    return snapshot.sheet.lostValues == 0 && !snapshot.volumes.factsLost;
  });
}

// The volume of path in the snapshot; a path on a share no record has adds the share's record to
// the list, its facts and the sheet, so that later calls find it as any other. kNoVolumeIndex
// when it lies on no volume, or when the share's record cannot be had whole.
uint32_t VolumeOfPath(CAVolumeSnapshot& snapshot, const char16_t* path, const CWVolumeFactsApi& api) {
  CAWNTVolumes& list = *snapshot.volumes.list;
  char16_t* share = nullptr;
  uint32_t index = VolumeIndexOfPath(list, path, api, &share);
  CAVolumeFactsList& facts = snapshot.volumes.facts;
  bool added = false;
  if (index == kNoVolumeIndex && share && facts.count == list.count &&
      snapshot.sheet.RecordCount(kInfoVolumes) == list.count) {
    index = AddShareVolume(list, facts, share, api);
    const uint32_t lost = snapshot.sheet.lostValues;
    if (index != kNoVolumeIndex && AddVolumeRecord(snapshot.sheet, list.data[index], &facts.data[index]) != index) {
      // No record in the sheet: the list gives the share up again.
      list.data[index].~CAWNTVolume();
      list.Remove(index, 1);
      facts.Remove(index, 1);
      index = kNoVolumeIndex;
    }
    if (snapshot.sheet.lostValues != lost) index = kNoVolumeIndex;
    added = index != kNoVolumeIndex;
  }
  MemFree(share);
  // The room of now: the space asked again (a share just added has just answered it).
  if (index != kNoVolumeIndex && !added && index < facts.count && facts.count == list.count) {
    RefreshVolumeSpace(list.data[index], facts.data[index], api);
    SetVolumeSpace(snapshot.sheet, index, facts.data[index]);
  }
  return index;
}
}  // namespace

void ReleaseVolumeSnapshot() { g_volumes.Replace(nullptr); }
const CAVolumeSnapshot* VolumeSnapshot() { return g_volumes.list; }

template <typename Char>
void OpVolumes(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CWInfoSourceApi& sources) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  if (!TakeSnapshot(sources) || !Ops::PushFact(FactNumber(g_volumes.list->volumes.list->count))) Ops::Fail();
}

template <typename Char>
void OpVolume(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
              NsisExtraParameters* extra) {
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  const CAVolumeSnapshot* snapshot = g_volumes.list;
  PushIndexedSheetField<Char>(snapshot ? &snapshot->sheet : nullptr, kInfoVolumes);
}

template <typename Char>
void OpVolumeOf(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra, const CWInfoSourceApi& sources, const CWVolumeFactsApi& facts) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char16_t* path = Ops::PopPath(stringSize);
  uint32_t index = kNoVolumeIndex;
  if (path && (g_volumes.list || TakeSnapshot(sources))) index = VolumeOfPath(*g_volumes.list, path, facts);
  MemFree(path);
  if (index == kNoVolumeIndex || !Ops::PushFact(FactNumber(index))) Ops::Fail();
}

template void OpVolumes<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoSourceApi&);
template void OpVolumes<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  const CWInfoSourceApi&);
template void OpVolume<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpVolume<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);
template void OpVolumeOf<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoSourceApi&,
                               const CWVolumeFactsApi&);
template void OpVolumeOf<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                   const CWInfoSourceApi&, const CWVolumeFactsApi&);
