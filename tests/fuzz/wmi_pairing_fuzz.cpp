// WMI pairing: BuildWmiDriveRecords on fuzzed rows of disks, hubs and controller associations against a plain model, twice for sameness, with heap failure.
//
// Rows are drawn from small pools of real identifiers (so that disks, devices and controllers meet)
// mixed with fuzzed texts. ParseUsbDeviceId and SerialFromDevicePath, fuzzed on their own, stand
// in for themselves; the model restates the rows' selection, the controller assignment, the
// scores and the tie rule.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "storage/wmi_drives.h"

namespace {
const char* const kDiskIds[] = {
    "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0",
    "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0",
    "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&3C4D5E6F&0",
    "IDE\\Disk\\VEN_WINE",
    "SCSI\\DISK&VEN_SAMSUNG&PROD_SSD\\4&1A2B&0",
};
const char* const kDeviceIds[] = {
    "USB\\VID_0781&PID_5567\\4C530012345678", "USB\\VID_058F&PID_6387\\6&1F2E3D4C&0&1",
    "USB\\VID_058F&PID_6387\\X&3C4D5E6F",    "USB\\VID_046D&PID_C31C\\6&3A1B2C4D&0&2",
    "USB\\ROOT_HUB30\\4&2B8E0B4&0&0",        "USB\\VID_046D&PID_C52B&MI_00\\7&2A2B3C&0&0000",
};
const char* const kControllers[] = {"ctl=\"PCI\\\\VEN_8086&DEV_A36D\"", "ctl=\"PCI\\\\VEN_1B21&DEV_1242\"", ""};
const char* const kMediaTypes[] = {"Removable Media", "Fixed hard disk media", "External hard disk media",
                                   "Removable Fixed", "Unknown", ""};
const char* const kCaptions[] = {"USB Mass Storage Device", "Generic USB Hub", "USB Input Device", ""};

template <size_t N>
std::string Pick(FuzzedDataProvider& in, const char* const (&pool)[N]) {
  const uint8_t choice = in.ConsumeIntegral<uint8_t>();
  if (choice < 200) return pool[choice % N];
  return in.ConsumeRandomLengthString(300);
}

void Put(char* field, const std::string& text) { StrCopyA(field, text.c_str(), kDriveTextSize); }

std::string Doubled(const std::string& id) {
  std::string out = "dep=\"";
  for (char c : id) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out + "\"";
}

void Check(bool ok) {
  if (!ok) abort();
}

// Field by field: the records' padding bytes are not part of the answer.
bool SameRecords(const CAWmiDriveList& a, const CAWmiDriveList& b) {
  if (a.count != b.count) return false;
  for (uint32_t i = 0; i < a.count; ++i) {
    const CAWmiDriveRecord& x = a[i];
    const CAWmiDriveRecord& y = b[i];
    if (strcmp(x.name, y.name) || x.number != y.number || x.mediaKind != y.mediaKind || strcmp(x.serial, y.serial) ||
        x.usb.vendorId != y.usb.vendorId || x.usb.productId != y.usb.productId || x.usb.revision != y.usb.revision ||
        strcmp(x.pnpDeviceId, y.pnpDeviceId) || strcmp(x.controller, y.controller) || x.bestScore != y.bestScore)
      return false;
  }
  return true;
}

struct ModelDisk {
  std::string pnp, controller, serial;
  int32_t number;
  uint32_t media, best;
  int32_t vendor, product;
};

std::vector<ModelDisk> Model(const CAWmiScanRows& rows) {
  std::vector<ModelDisk> disks;
  for (uint32_t i = 0; i < rows.disks.count; ++i) {
    const CAWmiDiskRow& row = rows.disks[i];
    if (!row.hasIndex || !row.hasPnpDeviceId || !row.pnpDeviceId[0] || row.index > 0x7FFFFFFFu) continue;
    ModelDisk d = {row.pnpDeviceId, "", "", static_cast<int32_t>(row.index), 0, 0, -1, -1};
    char serial[kDriveTextSize];
    if (SerialFromDevicePath(row.pnpDeviceId, serial, kDriveTextSize, "\\", 0)) d.serial = serial;
    if (row.hasMediaType) {
      const std::string media = row.mediaType;
      if (media.find("Removable") != std::string::npos) d.media = 2;
      if (media.find("Fixed") != std::string::npos || media.find("External") != std::string::npos) d.media = 1;
    }
    disks.push_back(d);
  }
  if (disks.empty()) return disks;
  std::vector<std::pair<int32_t, int32_t>> mass;
  for (uint32_t i = 0; i < rows.hubs.count; ++i) {
    const CAWmiHubRow& row = rows.hubs[i];
    const bool marked = (row.hasCaption && strstr(row.caption, "USB Mass Storage")) ||
                        (row.hasDescription && strstr(row.description, "USB Mass Storage")) ||
                        (row.hasName && strstr(row.name, "USB Mass Storage"));
    CAUsbSerialId id;
    if (marked && row.hasPnpDeviceId && ParseUsbDeviceId(row.pnpDeviceId, id))
      mass.push_back({id.id.vendorId, id.id.productId});
  }
  struct Link {
    std::string controller;
    CAUsbSerialId id;
  };
  std::vector<Link> links;
  for (uint32_t i = 0; i < rows.controllers.count; ++i) {
    const CAWmiControllerRow& row = rows.controllers[i];
    if (!row.hasAntecedent || !row.hasDependent || !row.antecedent[0] || !row.dependent[0]) continue;
    // The device id: the first quoted value with "\x" reduced to "\", or the whole reference.
    std::string dependent = row.dependent, deviceId;
    const size_t quote = dependent.find('"');
    if (quote != std::string::npos) {
      for (size_t k = quote + 1; k < dependent.size() && dependent[k] != '"'; ++k) {
        if (dependent[k] == '\\') {
          if (k + 1 == dependent.size()) break;
          deviceId += '\\';
          ++k;
        } else {
          deviceId += dependent[k];
        }
      }
    }
    if (deviceId.empty()) deviceId = dependent;
    for (ModelDisk& d : disks)
      if (deviceId.find(d.pnp) != std::string::npos) d.controller = row.antecedent;
    Link link = {row.antecedent, CAUsbSerialId()};
    if (ParseUsbDeviceId(deviceId.c_str(), link.id)) links.push_back(link);
  }
  for (ModelDisk& d : disks) {
    if (d.controller.empty()) continue;
    for (const Link& l : links) {
      if (l.controller != d.controller) continue;
      uint32_t score = 1;
      for (const auto& m : mass)
        if (m.first == l.id.id.vendorId && m.second == l.id.id.productId) score = 3;
      // Segments: the zero-separated runs of the serial bytes within its length.
      std::string serial(l.id.serial, l.id.serialLength);
      size_t start = 0;
      while (start < serial.size()) {
        size_t end = serial.find('\0', start);
        if (end == std::string::npos) end = serial.size();
        if (end - start >= 4 && d.pnp.find(serial.substr(start, end - start)) != std::string::npos) {
          score |= 4;
          break;
        }
        start = end + 1;
      }
      if (score > d.best) {
        d.best = score;
        d.vendor = l.id.id.vendorId;
        d.product = l.id.id.productId;
      } else if (score == d.best) {
        d.vendor = d.product = -1;
      }
    }
  }
  return disks;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t fault = in.ConsumeIntegral<uint8_t>();
  CAWmiScanRows rows;
  for (int guard = 0; in.remaining_bytes() > 0 && guard < 40; ++guard) {
    switch (in.ConsumeIntegral<uint8_t>() % 3) {
      case 0: {
        CAWmiDiskRow row = {};
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        row.hasIndex = flags & 1;
        row.hasPnpDeviceId = flags & 2;
        row.hasMediaType = flags & 4;
        row.index = (flags & 8) ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 3);
        Put(row.pnpDeviceId, Pick(in, kDiskIds));
        Put(row.mediaType, Pick(in, kMediaTypes));
        rows.disks.Append(&row);
        break;
      }
      case 1: {
        CAWmiHubRow row = {};
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        row.hasCaption = flags & 1;
        row.hasDescription = flags & 2;
        row.hasName = flags & 4;
        row.hasPnpDeviceId = !(flags & 8);
        Put(row.caption, Pick(in, kCaptions));
        Put(row.description, Pick(in, kCaptions));
        Put(row.name, Pick(in, kCaptions));
        Put(row.pnpDeviceId, Pick(in, kDeviceIds));
        rows.hubs.Append(&row);
        break;
      }
      default: {
        CAWmiControllerRow row = {};
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        row.hasAntecedent = !(flags & 1);
        row.hasDependent = !(flags & 2);
        Put(row.antecedent, Pick(in, kControllers));
        const std::string device = (flags & 4) ? Pick(in, kDiskIds) : Pick(in, kDeviceIds);
        Put(row.dependent, (flags & 8) ? device : Doubled(device));
        rows.controllers.Append(&row);
        break;
      }
    }
  }

  const int32_t before = MemLiveBlocks();
  if (fault & 0x80) MemFaultAfter((fault & 0x0F) + 1, (fault & 0x10) != 0);
  CAWmiDriveList* faulted = BuildWmiDriveRecords(rows);
  const bool struck = MemFaultHit();
  MemFaultAfter(0);

  CAWmiDriveList* first = BuildWmiDriveRecords(rows);
  CAWmiDriveList* second = BuildWmiDriveRecords(rows);
  Check(first && second);
  Check(SameRecords(*first, *second));
  if (faulted && !struck) Check(SameRecords(*faulted, *first));
  if (faulted) Check(faulted->count <= first->count);

  const std::vector<ModelDisk> model = Model(rows);
  Check(model.size() == first->count);
  for (uint32_t i = 0; i < first->count; ++i) {
    const CAWmiDriveRecord& r = (*first)[i];
    const ModelDisk& m = model[i];
    Check(m.pnp == r.pnpDeviceId && m.controller == r.controller && m.serial == r.serial);
    Check(m.number == r.number && m.media == r.mediaKind && m.best == r.bestScore);
    Check(m.vendor == r.usb.vendorId && m.product == r.usb.productId && r.usb.revision == -1);
    Check(r.pci.vendor == -1 && r.pci.device == -1);
    char name[64];
    snprintf(name, sizeof(name), "\\\\.\\PhysicalDrive%d", m.number);
    Check(strcmp(name, r.name) == 0);
    // A disk has a USB identity only from a device on its own controller.
    if (r.usb.vendorId >= 0) Check(r.controller[0] != '\0' && r.bestScore >= 1);
  }
  MemDelete(faulted);
  MemDelete(first);
  MemDelete(second);
  if (MemLiveBlocks() != before) abort();
  return 0;
}
