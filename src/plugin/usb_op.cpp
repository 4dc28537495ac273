// UsbDrives and UsbDrive INDEX FIELD: a snapshot of the USB drive list as the fact sheet's section, and one field of a drive in it.
#include "plugin/operations.h"
#include "plugin/plugin_state.h"

bool OpUsbDrives(CAOperationCall& call) {
  CAPluginState* state = PluginState();
  if (!state) return false;
  const CWInfoSourceApi& sources = call.InfoSources();
  // A failed scan leaves no list.
  const bool taken = state->usbDrives.Retake([&sources](CAInfoSheet& sheet) {
    // The drives' letters come from a volume list of their own, freed once they are joined: only
    // what the join needs, so that no network drive is asked anything.
    CAInfoVolumes volumes;
    const bool listed = sources.joinVolumes ? sources.joinVolumes(volumes) : TakeInfoVolumes(sources, volumes);
    // A volume list the heap cut short would leave drives without their letters: the call fails.
    return !volumes.listLost && GatherUsbSection(sheet, sources, listed ? &volumes : nullptr) &&
           sheet.lostValues == 0;
  });
  return taken && call.Push(FactNumber(state->usbDrives.list->RecordCount(kInfoUsb)));
}

bool OpUsbDrive(CAOperationCall& call) {
  const CAPluginState* state = HeldPluginState();
  return PushIndexedSheetField(call, state ? state->usbDrives.list : nullptr, kInfoUsb);
}
