// Volumes, Volume INDEX FIELD and VolumeOf PATH: a snapshot of the volume list with its facts as the fact sheet's section, one field of a volume, the volume of a path.
#include "info/info_gather.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"

namespace {
// A fresh snapshot in place of the held one (which goes first, so that two are never held at
// once); false, and none held, when no list or no section could be had.
bool TakeSnapshot(CTSnapshot<CAVolumeSnapshot>& held, const CWInfoSourceApi& sources) {
  return held.Retake([&sources](CAVolumeSnapshot& snapshot) {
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

bool OpVolumes(CAOperationCall& call) {
  CAPluginState* state = PluginState();
  return state && TakeSnapshot(state->volumes, call.InfoSources()) &&
         call.Push(FactNumber(state->volumes.list->volumes.list->count));
}

bool OpVolume(CAOperationCall& call) {
  const CAPluginState* state = HeldPluginState();
  const CAVolumeSnapshot* snapshot = state ? state->volumes.list : nullptr;
  return PushIndexedSheetField(call, snapshot ? &snapshot->sheet : nullptr, kInfoVolumes);
}

bool OpVolumeOf(CAOperationCall& call) {
  char16_t* path = call.PopPath();
  CAPluginState* state = path ? PluginState() : nullptr;
  uint32_t index = kNoVolumeIndex;
  if (state && (state->volumes.list || TakeSnapshot(state->volumes, call.InfoSources())))
    index = VolumeOfPath(*state->volumes.list, path, call.VolumeFacts());
  MemFree(path);
  return index != kNoVolumeIndex && call.Push(FactNumber(index));
}
