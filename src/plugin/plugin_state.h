// What the plug-in keeps between calls, in one object: the lists taken by one operation and read
// by later ones, and the fact sheets kept for the next call. It is made by the first operation
// that keeps something and destroyed by the teardown (PluginTeardown), whole.
#pragma once
#include <stdint.h>

#include "base/mem.h"
#include "info/info_sheet.h"
#include "info/info_sources.h"

struct CAWindowsFacts;

// The latest list of a kind: replaced by the next one taken, freed with the state.
template <typename List>
struct CTSnapshot {
  List* list = nullptr;
  void Replace(List* fresh) {
    if (list) MemDelete(list);
    list = fresh;
  }
  // A fresh list in place of the held one, which goes first so that two are never held at once:
  // fill(list) makes it, and on false (or when the heap refuses) none is held.
  template <typename Fill>
  bool Retake(Fill fill) {
    Replace(nullptr);
    List* fresh = MemNew<List>();
    if (!fresh) return false;
    if (!fill(*fresh)) {
      MemDelete(fresh);
      return false;
    }
    list = fresh;
    return true;
  }
};

// The volume list an installer sees is setupkit-info's: network drives, folder mount points, the
// native volumes of \Device and the page files; substituted drives are kept and marked.
enum : uint32_t { kVolumeSnapshotFlags = kInfoVolumeFlags };
// The latest volume list: the volumes with their facts, and the Volumes section made of them.
struct CAVolumeSnapshot {
  CAInfoVolumes volumes;
  CAInfoSheet sheet;
};

struct CAPluginState {
  // The latest USB drive list as the USB drives section of a sheet (UsbDrives).
  CTSnapshot<CAInfoSheet> usbDrives;
  // The latest volume list (Volumes, VolumeOf).
  CTSnapshot<CAVolumeSnapshot> volumes;
  // The Windows section of the facts last asked, and those facts while the section holds them
  // (null: filled for no facts); filled once for facts that never change.
  CAInfoSheet windows;
  const CAWindowsFacts* windowsFrom = nullptr;
  uint32_t windowsParts = 0;  // the record's parts (kWinVersion* flags) the windows sheet shows
  // The sheet Machine fills for each call, fresh but keeping its blocks.
  CAInfoSheet scratch;

  ~CAPluginState() {
    usbDrives.Replace(nullptr);
    volumes.Replace(nullptr);
  }
};

// The plug-in's state, made on first use; null when the heap refuses.
CAPluginState* PluginState();
// The state if one is held, without making one: for operations that only read what an earlier one kept.
const CAPluginState* HeldPluginState();
// Destroys the state and everything it holds (the teardown; a later call makes a new one).
void ReleasePluginState();
