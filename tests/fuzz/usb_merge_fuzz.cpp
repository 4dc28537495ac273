// USB drive merge: MergeUsbDriveScans and MergeDriveIdentity on fuzzed records of both scans against a plain model, with the promises checked apart: one entry per drive number, the Setup API identity wins, WMI's order does not matter, heap failure loses entries and no memory.
//
// Records are drawn from small pools (numbers 0 to 3, a stick's and an SSD's ids, serials that
// agree in their first characters or not, PCI identities present or absent) mixed with fuzzed
// values, so that the two scans meet on the same drives.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "storage/usb_drives.h"

namespace {
struct Ids {
  int32_t vendor, product;
};
const Ids kIds[] = {{0x0781, 0x5567}, {0x04E8, 0x61F5}, {0x0781, 0x5581}, {-1, -1}, {0x0781, -1}, {-1, 0x5567}};
const int32_t kRevisions[] = {-1, 0x100, 0x200};
const char* const kSerials[] = {"",         "AB",        "4c530012345678", "4C530012", "4C530013345678",
                                "4c530012345678XYZ", "000000000272", "abc"};

// A broken promise names its line before the abort.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  fprintf(stderr, "usb_merge: check at line %d failed\n", line);
  abort();
}

std::string Upper(const char* text) {
  std::string out;
  for (size_t i = 0; text[i] && i < kDriveTextSize - 1; ++i)
    out += (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
  return out;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ModelSerialsMatch(const std::string& a, const std::string& b) {
  if (a.size() < 3 || b.size() < 3) return true;
  const size_t n = std::min<size_t>(std::min(a.size(), b.size()), 8);
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

struct Entry {
  std::string name, serial;
  int32_t number;
  uint32_t media;
  int32_t vendor, product, revision;
  int32_t pciVendor, pciDevice;
};

bool HasPci(int32_t vendor, int32_t device) { return vendor >= 0 && device >= 0; }

Entry FromRecord(const CADriveIdentity& r) {
  return {r.name, Upper(r.serial), r.number, r.mediaKind, r.usb.vendorId, r.usb.productId, r.usb.revision,
          r.pci.vendor, r.pci.device};
}

void Fill(Entry& e, const Entry& r) {
  if (e.serial.empty() || (r.serial.size() > e.serial.size() && ModelSerialsMatch(e.serial, r.serial)))
    e.serial = r.serial;
  if (e.media == 0) e.media = r.media;
  if (!HasPci(e.pciVendor, e.pciDevice) && HasPci(r.pciVendor, r.pciDevice)) {
    e.pciVendor = r.pciVendor;
    e.pciDevice = r.pciDevice;
  }
}

void ModelMerge(std::vector<Entry>& list, const CADriveIdentity& record) {
  if (record.usb.vendorId < 0 || record.usb.productId < 0 || !record.name[0]) return;
  const Entry r = FromRecord(record);
  for (Entry& e : list) {
    const bool same = r.number >= 0 ? e.number == r.number : (e.number < 0 && e.name == r.name);
    if (!same) continue;
    if (e.vendor == r.vendor && e.product == r.product && e.revision < 0) e.revision = r.revision;
    Fill(e, r);
    return;
  }
  list.push_back(r);
}

bool HasIdentity(const CADriveIdentity& r) { return r.usb.vendorId >= 0 && r.usb.productId >= 0 && r.number >= 0; }
// A record the merge takes: with an identity and a name.
bool Taken(const CADriveIdentity& r) { return HasIdentity(r) && r.name[0]; }

std::vector<Entry> ModelScans(const CADriveScanList* setup, const CAWmiDriveList* wmi) {
  std::vector<Entry> list;
  if (setup)
    for (uint32_t i = 0; i < setup->count; ++i)
      if (HasIdentity((*setup)[i])) ModelMerge(list, (*setup)[i]);
  if (wmi)
    for (uint32_t i = 0; i < wmi->count; ++i)
      if (HasIdentity((*wmi)[i])) ModelMerge(list, (*wmi)[i]);
  if (setup)
    for (uint32_t i = 0; i < setup->count; ++i) {
      const CADriveScanRecord& r = (*setup)[i];
      if (r.number < 0 || HasIdentity(r)) continue;
      for (Entry& e : list)
        if (e.number == r.number) Fill(e, FromRecord(r));
    }
  return list;
}

bool Same(const CADriveList& list, const std::vector<Entry>& model) {
  if (list.count != model.size()) return false;
  for (uint32_t i = 0; i < list.count; ++i) {
    const CADriveIdentity& d = list[i];
    const Entry& m = model[i];
    if (m.name != d.name || m.serial != d.serial || m.number != d.number || m.media != d.mediaKind ||
        m.vendor != d.usb.vendorId || m.product != d.usb.productId || m.revision != d.usb.revision ||
        m.pciVendor != d.pci.vendor || m.pciDevice != d.pci.device)
      return false;
  }
  return true;
}

void FillRecord(FuzzedDataProvider& in, CADriveIdentity& r) {
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  r.number = (flags & 1) ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-1, 3);
  SetDriveName(r, r.number);
  if (flags & 2) StrCopyA(r.name, in.ConsumeRandomLengthString(300).c_str(), kDriveTextSize);
  const Ids& ids = kIds[in.ConsumeIntegralInRange<size_t>(0, sizeof(kIds) / sizeof(kIds[0]) - 1)];
  r.usb.vendorId = ids.vendor;
  r.usb.productId = ids.product;
  r.usb.revision = kRevisions[in.ConsumeIntegralInRange<size_t>(0, 2)];
  r.mediaKind = (flags & 4) ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 2);
  const std::string serial = (flags & 8) ? in.ConsumeRandomLengthString(300)
                                         : kSerials[in.ConsumeIntegralInRange<size_t>(0, 7)];
  StrCopyA(r.serial, serial.c_str(), kDriveTextSize);
  if (flags & 16) {
    r.pci.vendor = 0x8086;
    r.pci.device = (flags & 32) ? 0xA36D : 0xA352;
  }
}

// Entries by number, for comparisons that do not depend on the order of the list.
std::vector<std::pair<int32_t, Ids>> ByNumber(const CADriveList& list) {
  std::vector<std::pair<int32_t, Ids>> out;
  for (uint32_t i = 0; i < list.count; ++i) out.push_back({list[i].number, {list[i].usb.vendorId, list[i].usb.productId}});
  std::sort(out.begin(), out.end(), [](const std::pair<int32_t, Ids>& a, const std::pair<int32_t, Ids>& b) {
    return a.first < b.first;
  });
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t control = in.ConsumeIntegral<uint8_t>();
  const int32_t before = MemLiveBlocks();
  {
    CADriveScanList setup;
    CAWmiDriveList wmi;
    for (int guard = 0; in.remaining_bytes() > 0 && guard < 24; ++guard) {
      if (in.ConsumeBool()) {
        CADriveScanRecord r;
        FillRecord(in, r);
        r.usbConflict = r.usb.vendorId < 0 ? in.ConsumeBool() : 0;
        setup.Append(&r);
      } else {
        CAWmiDriveRecord r;
        FillRecord(in, r);
        wmi.Append(&r);
      }
    }
    const CADriveScanList* setupScan = (control & 1) ? nullptr : &setup;
    const CAWmiDriveList* wmiScan = (control & 2) ? nullptr : &wmi;

    CADriveList list;
    Check(MergeUsbDriveScans(list, setupScan, wmiScan) == (setupScan || wmiScan));
    Check(Same(list, ModelScans(setupScan, wmiScan)));

    // One entry per drive number, each with an identity, the serial in upper case.
    for (uint32_t i = 0; i < list.count; ++i) {
      Check(list[i].number >= 0 && list[i].usb.vendorId >= 0 && list[i].usb.productId >= 0);
      for (uint32_t k = i + 1; k < list.count; ++k) Check(list[i].number != list[k].number);
      for (const char* p = list[i].serial; *p; ++p) Check(!(*p >= 'a' && *p <= 'z'));
    }
    // The Setup API identity wins for every drive it gave one.
    if (setupScan) {
      for (uint32_t i = 0; i < list.count; ++i) {
        for (uint32_t s = 0; s < setup.count; ++s) {
          if (!Taken(setup[s]) || setup[s].number != list[i].number) continue;
          Check(setup[s].usb.vendorId == list[i].usb.vendorId && setup[s].usb.productId == list[i].usb.productId);
          break;
        }
      }
    }
    // WMI's records in the other order: the same drives, and the same identity for every drive the
    // Setup API scan identified.
    if (wmiScan) {
      CAWmiDriveList reversed;
      for (uint32_t i = wmi.count; i-- > 0;) reversed.Append(&wmi[i]);
      CADriveList other;
      MergeUsbDriveScans(other, setupScan, &reversed);
      const auto a = ByNumber(list), b = ByNumber(other);
      Check(a.size() == b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        Check(a[i].first == b[i].first);
        bool setupKnows = false;
        if (setupScan)
          for (uint32_t s = 0; s < setup.count; ++s) setupKnows |= Taken(setup[s]) && setup[s].number == a[i].first;
        if (setupKnows) Check(a[i].second.vendor == b[i].second.vendor && a[i].second.product == b[i].second.product);
      }
    }

    // MergeDriveIdentity on every record as it comes, numbers below 0 too.
    CADriveList direct;
    std::vector<Entry> model;
    for (uint32_t i = 0; i < setup.count; ++i) {
      MergeDriveIdentity(direct, setup[i]);
      ModelMerge(model, setup[i]);
    }
    for (uint32_t i = 0; i < wmi.count; ++i) {
      MergeDriveIdentity(direct, wmi[i]);
      ModelMerge(model, wmi[i]);
    }
    Check(Same(direct, model));

    // Heap failure: fewer entries, never more, and nothing left behind.
    if (control & 0x80) {
      CADriveList faulted;
      MemFaultAfter((control & 0x0F) + 1, (control & 0x10) != 0);
      MergeUsbDriveScans(faulted, setupScan, wmiScan);
      MemFaultAfter(0);
      Check(faulted.count <= list.count);
      for (uint32_t i = 0; i < faulted.count; ++i)
        for (uint32_t k = i + 1; k < faulted.count; ++k) Check(faulted[i].number != faulted[k].number);
    }
  }
  if (MemLiveBlocks() != before) abort();
  return 0;
}
