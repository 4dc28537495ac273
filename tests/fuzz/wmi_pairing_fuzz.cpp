// WMI pairing: BuildWmiDriveRecords on fuzzed rows of disks, USB devices and controller associations against a plain model, twice for sameness, in another row order, with heap failure.
//
// Rows are drawn from small pools of real identifiers (so that disks, devices and controllers meet)
// mixed with fuzzed texts. ParseUsbDeviceId, ParseUsbHardwareId and SerialFromDevicePath, fuzzed on
// their own, stand in for themselves; the model restates the rows' selection, the mass-storage
// signs (service or description) and the disk kinds they count for, the controller assignment and
// the scores. It pairs without regard to order: the one device with the highest score gives the
// disk its ids, two or more with that score give none. Reversing the device rows, and the
// associations when no disk has two, must not change the answer.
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
// Several ids share a serial text with kDeviceIds, such as 4C530012345678, 20060413092100000 and
// AAAA1111, so pool picks alone can reach the serial part of the score. The lowercase entry
// exercises the prefix test that decides a disk's kind.
const char* const kDiskIds[] = {
    "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0",
    "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0",
    "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&3C4D5E6F&0",
    "IDE\\Disk\\VEN_WINE",
    "SCSI\\DISK&VEN_SAMSUNG&PROD_SSD\\4&1A2B&0",
    "SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\7&1C8B7B1&0&000000",
    "USBSTOR\\DISK&VEN_GENERIC-&PROD_SD_MMC&REV_1.00\\20060413092100000&0",
    "usbstor\\disk&ven_x&prod_y\\AAAA1111&0",
};
const char* const kDeviceIds[] = {
    "USB\\VID_0781&PID_5567\\4C530012345678", "USB\\VID_058F&PID_6387\\6&1F2E3D4C&0&1",
    "USB\\VID_058F&PID_6387\\X&3C4D5E6F",    "USB\\VID_046D&PID_C31C\\6&3A1B2C4D&0&2",
    "USB\\ROOT_HUB30\\4&2B8E0B4&0&0",        "USB\\VID_046D&PID_C52B&MI_00\\7&2A2B3C&0&0000",
    "USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X", "USB\\VID_0BDA&PID_0177\\20060413092100000",
    "USB\\VID_0BDA&PID_0177&MI_00\\6&2A3B4C5D&0&0000", "USB\\VID_058F&PID_6387\\AAAA1111",
};
// Both services come in two spellings because the match ignores case; the others are no
// mass-storage sign.
const char* const kServices[] = {"USBSTOR", "UASPStor", "usbstor", "UASPSTOR", "HidUsb", "usbccgp", ""};
const char* const kControllers[] = {"ctl=\"PCI\\\\VEN_8086&DEV_A36D\"", "ctl=\"PCI\\\\VEN_1B21&DEV_1242\"", ""};
// "Removable Fixed" holds two of the words the model looks for, so it tests which one wins.
const char* const kMediaTypes[] = {"Removable Media", "Fixed hard disk media", "External hard disk media",
                                   "Removable Fixed", "Unknown", ""};
// Only the first text contains "USB Mass Storage". A device with a localized caption can count as
// mass storage only through its service.
const char* const kCaptions[] = {"USB Mass Storage Device", "Generic USB Hub", "USB Input Device", "",
                                 "USB-Massenspeicherger\xe4t", "P\xe9riph\xe9rique de stockage de masse USB"};

template <size_t N>
std::string Pick(FuzzedDataProvider& in, const char* const (&pool)[N]) {
  // Values 0 to 199 pick from the pool and 200 to 255 give a fuzzed text. Once the input is used
  // up ConsumeIntegral returns 0, which picks the first entry.
  const uint8_t choice = in.ConsumeIntegral<uint8_t>();
  if (choice < 200) return pool[choice % N];
  return in.ConsumeRandomLengthString(300);
}

// The field must hold kDriveTextSize characters. c_str() ends at the first zero byte, so a fuzzed
// text with a zero inside arrives shortened.
void Put(char* field, const std::string& text) { StrCopyA(field, text.c_str(), kDriveTextSize); }

// Builds the quoted form that DeviceIdOf undoes: A\B becomes dep="A\\B". A quote inside a fuzzed
// id is not escaped, so DeviceIdOf stops there.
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
  // Equal counts come first, so that b[i] stays in range below.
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

// Changes only ASCII letters, independent of the locale; bytes such as \xe4 stay as they are.
std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Usable(const CAWmiControllerRow& row) {
  // The flags matter on their own: the fuzzer fills the texts even when a flag is clear, so text
  // alone does not make a row usable.
  return row.hasAntecedent && row.hasDependent && row.antecedent[0] && row.dependent[0];
}

// The device id of an association: the first quoted value with "\x" reduced to "\", or the whole reference.
std::string DeviceIdOf(const CAWmiControllerRow& row) {
  std::string dependent = row.dependent, deviceId;
  const size_t quote = dependent.find('"');
  if (quote != std::string::npos) {
    // A value without its closing quote, as a cut field can leave it, runs to the end of the text.
    for (size_t k = quote + 1; k < dependent.size() && dependent[k] != '"'; ++k) {
      if (dependent[k] == '\\') {
        // A backslash as the very last character has no partner and is dropped.
        if (k + 1 == dependent.size()) break;
        deviceId += '\\';
        ++k;
      } else {
        deviceId += dependent[k];
      }
    }
  }
  // An empty quoted value also falls back: dep="" gives dep="" and not an empty id.
  return deviceId.empty() ? dependent : deviceId;
}

// Whether a disk meets two associations of different controllers (then the later one decides, so
// their order matters).
bool AnyDiskAssociatedTwice(const CAWmiScanRows& rows) {
  // Looks at disk rows that Model drops as well. That can only answer true too often, which merely
  // keeps the associations in their order.
  for (uint32_t d = 0; d < rows.disks.count; ++d) {
    const std::string pnp = rows.disks[d].pnpDeviceId;
    if (pnp.empty()) continue;
    std::string controller;
    for (uint32_t i = 0; i < rows.controllers.count; ++i) {
      const CAWmiControllerRow& row = rows.controllers[i];
      if (!Usable(row) || DeviceIdOf(row).find(pnp) == std::string::npos) continue;
      // Repeated associations with the same controller are no conflict, since either order gives
      // the same result.
      if (!controller.empty() && controller != row.antecedent) return true;
      controller = row.antecedent;
    }
  }
  return false;
}

// An empty controller means no association matched, best 0 that no device was scored, and vendor
// and product -1 that the disk has no USB ids. media is 1 for fixed or external, 2 for removable,
// otherwise 0.
struct ModelDisk {
  std::string pnp, controller, serial;
  int32_t number;
  uint32_t media, best;
  int32_t vendor, product;
};

// Selects the disks, gathers mass-storage signs by vendor and product, reads the associations for
// controllers and USB devices, then scores the devices on each disk's controller. Disks keep their
// row order, because the result is compared with the records index by index.
std::vector<ModelDisk> Model(const CAWmiScanRows& rows) {
  std::vector<ModelDisk> disks;
  for (uint32_t i = 0; i < rows.disks.count; ++i) {
    const CAWmiDiskRow& row = rows.disks[i];
    // The number is a signed 32-bit value, so an index above 0x7FFFFFFF drops the row. A non-empty
    // id is needed later too: searching for an empty text would match every association.
    if (!row.hasIndex || !row.hasPnpDeviceId || !row.pnpDeviceId[0] || row.index > 0x7FFFFFFFu) continue;
    ModelDisk d = {row.pnpDeviceId, "", "", static_cast<int32_t>(row.index), 0, 0, -1, -1};
    char serial[kDriveTextSize];
    if (SerialFromDevicePath(row.pnpDeviceId, serial, kDriveTextSize, "\\", 0)) d.serial = serial;
    if (row.hasMediaType) {
      const std::string media = row.mediaType;
      if (media.find("Removable") != std::string::npos) d.media = 2;
      // Runs after the "Removable" test and overrides it: "Removable Fixed" is set to 2, then to
      // 1.
      if (media.find("Fixed") != std::string::npos || media.find("External") != std::string::npos) d.media = 1;
    }
    disks.push_back(d);
  }
  if (disks.empty()) return disks;
  // Mass-storage devices by ids: whether the description marks them, and their services.
  struct Mass {
    int32_t vendor, product;
    bool text, bulkOnly, uas;
  };
  std::vector<Mass> mass;
  for (uint32_t i = 0; i < rows.hubs.count; ++i) {
    const CAWmiHubRow& row = rows.hubs[i];
    const bool text = (row.hasCaption && strstr(row.caption, "USB Mass Storage")) ||
                      (row.hasDescription && strstr(row.description, "USB Mass Storage")) ||
                      (row.hasName && strstr(row.name, "USB Mass Storage"));
    const std::string service = row.hasService ? Lower(row.service) : "";
    const bool bulkOnly = row.hasService && service == "usbstor";
    const bool uas = row.hasService && service == "uaspstor";
    CAUsbId id;
    if (!(text || bulkOnly || uas) || !row.hasPnpDeviceId || !ParseUsbHardwareId(row.pnpDeviceId, id)) continue;
    bool found = false;
    // Rows with the same vendor and product merge by OR, so the order of the device rows cannot
    // change the outcome.
    for (Mass& m : mass) {
      if (m.vendor == id.vendorId && m.product == id.productId) {
        m.text |= text;
        m.bulkOnly |= bulkOnly;
        m.uas |= uas;
        found = true;
      }
    }
    if (!found) mass.push_back({id.vendorId, id.productId, text, bulkOnly, uas});
  }
  struct Link {
    std::string controller;
    CAUsbSerialId id;
  };
  std::vector<Link> links;
  for (uint32_t i = 0; i < rows.controllers.count; ++i) {
    const CAWmiControllerRow& row = rows.controllers[i];
    if (!Usable(row)) continue;
    const std::string deviceId = DeviceIdOf(row);
    // A later match overwrites an earlier one, so the last association naming the disk decides its
    // controller.
    for (ModelDisk& d : disks)
      if (deviceId.find(d.pnp) != std::string::npos) d.controller = row.antecedent;
    Link link = {row.antecedent, CAUsbSerialId()};
    // An association whose id does not parse as a USB device can still assign a controller above,
    // but is no candidate for pairing.
    if (ParseUsbDeviceId(deviceId.c_str(), link.id)) links.push_back(link);
  }
  for (ModelDisk& d : disks) {
    if (d.controller.empty()) continue;
    // Eight characters cover "usbstor\" with its backslash; a shorter id simply compares unequal.
    const bool bulkOnlyDisk = Lower(d.pnp.c_str()).compare(0, 8, "usbstor\\") == 0;
    uint32_t ties = 0;
    for (const Link& l : links) {
      if (l.controller != d.controller) continue;
      // 1 stands for sharing the controller, 3 for a mass-storage sign that counts, and a serial
      // match adds 4. The results are 1, 3, 5 or 7, so a serial match without a sign (5) beats a
      // sign alone (3).
      uint32_t score = 1;
      for (const Mass& m : mass) {
        if (m.vendor != l.id.id.vendorId || m.product != l.id.id.productId) continue;
        const bool counts = (m.bulkOnly || m.uas) ? (bulkOnlyDisk ? m.bulkOnly : m.uas) : m.text;
        if (counts) score = 3;
      }
      // Segments: the zero-separated runs of the serial bytes within its length.
      std::string serial(l.id.serial, l.id.serialLength);
      size_t start = 0;
      while (start < serial.size()) {
        size_t end = serial.find('\0', start);
        if (end == std::string::npos) end = serial.size();
        // Runs under 4 bytes are skipped, including empty ones between two zeros. With "ab", a
        // zero and 4C530012345678, the run 0 to 2 is too short; start becomes 3 and the run 3 to
        // 17 is searched for in the disk's id.
        if (end - start >= 4 && d.pnp.find(serial.substr(start, end - start)) != std::string::npos) {
          score |= 4;
          break;
        }
        start = end + 1;
      }
      // Only a strictly higher score replaces the candidate and restarts the count. Scores 3, 5, 5
      // end with two ties and no ids; a following 7 would bring ties back to 1.
      if (score > d.best) {
        d.best = score;
        d.vendor = l.id.id.vendorId;
        d.product = l.id.id.productId;
        ties = 1;
      } else if (score == d.best) {
        ++ties;
      }
    }
    // best keeps its value although the ids are withdrawn, and the record's bestScore must agree.
    // Two links with identical ids also count as a tie.
    if (ties > 1) d.vendor = d.product = -1;
  }
  return disks;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t fault = in.ConsumeIntegral<uint8_t>();
  CAWmiScanRows rows;
  // Ends with the input or after 40 rows, which bounds the nested searches over the rows.
  for (int guard = 0; in.remaining_bytes() > 0 && guard < 40; ++guard) {
    switch (in.ConsumeIntegral<uint8_t>() % 3) {
      case 0: {
        CAWmiDiskRow row = {};
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        row.hasIndex = flags & 1;
        row.hasPnpDeviceId = flags & 2;
        row.hasMediaType = flags & 4;
        // The small range makes equal indexes on several disks likely; the full range reaches
        // values too large for a drive number.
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
        row.hasService = (flags & 16) != 0;
        Put(row.caption, Pick(in, kCaptions));
        Put(row.description, Pick(in, kCaptions));
        Put(row.name, Pick(in, kCaptions));
        Put(row.pnpDeviceId, Pick(in, kDeviceIds));
        Put(row.service, Pick(in, kServices));
        rows.hubs.Append(&row);
        break;
      }
      default: {
        CAWmiControllerRow row = {};
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        row.hasAntecedent = !(flags & 1);
        row.hasDependent = !(flags & 2);
        Put(row.antecedent, Pick(in, kControllers));
        // Disk ids give a disk its controller, device ids supply candidates; a pairing needs both
        // kinds of row with the same antecedent.
        const std::string device = (flags & 4) ? Pick(in, kDiskIds) : Pick(in, kDeviceIds);
        // The bare id takes the path of DeviceIdOf that finds no quoted value.
        Put(row.dependent, (flags & 8) ? device : Doubled(device));
        rows.controllers.Append(&row);
        break;
      }
    }
  }

  // Taken after the rows are filled, so blocks they hold are in both this count and the final one.
  const int32_t before = MemLiveBlocks();
  // The low four bits give 1 to 16, never the 0 that turns the fault off.
  if (fault & 0x80) MemFaultAfter((fault & 0x0F) + 1, (fault & 0x10) != 0);
  CAWmiDriveList* faulted = BuildWmiDriveRecords(rows);
  const bool struck = MemFaultHit();
  // The builds from here on must succeed, so the fault has to be off first.
  MemFaultAfter(0);

  CAWmiDriveList* first = BuildWmiDriveRecords(rows);
  CAWmiDriveList* second = BuildWmiDriveRecords(rows);
  Check(first && second);
  Check(SameRecords(*first, *second));
  // A run the fault did not reach must give the full answer. One that it struck may return null or
  // fewer records, but not more.
  if (faulted && !struck) Check(SameRecords(*faulted, *first));
  if (faulted) Check(faulted->count <= first->count);

  // The same rows with the devices reversed, and the associations too when no disk has two.
  {
    // Lives in its own scope, so it is gone before the final block count.
    CAWmiScanRows other;
    // Disks stay in order, since SameRecords compares by index.
    for (uint32_t i = 0; i < rows.disks.count; ++i) other.disks.Append(&rows.disks[i]);
    for (uint32_t i = rows.hubs.count; i-- > 0;) other.hubs.Append(&rows.hubs[i]);
    const bool reverseLinks = !AnyDiskAssociatedTwice(rows);
    for (uint32_t i = 0; i < rows.controllers.count; ++i)
      other.controllers.Append(&rows.controllers[reverseLinks ? rows.controllers.count - 1 - i : i]);
    // If a row could not be appended, the two inputs differ and their answers cannot be compared.
    if (other.disks.count == rows.disks.count && other.hubs.count == rows.hubs.count &&
        other.controllers.count == rows.controllers.count) {
      CAWmiDriveList* reordered = BuildWmiDriveRecords(other);
      Check(reordered != nullptr);
      Check(SameRecords(*reordered, *first));
      MemDelete(reordered);
    }
  }

  const std::vector<ModelDisk> model = Model(rows);
  // Also keeps model[i] in range in the loop below.
  Check(model.size() == first->count);
  for (uint32_t i = 0; i < first->count; ++i) {
    const CAWmiDriveRecord& r = (*first)[i];
    const ModelDisk& m = model[i];
    Check(m.pnp == r.pnpDeviceId && m.controller == r.controller && m.serial == r.serial);
    Check(m.number == r.number && m.media == r.mediaKind && m.best == r.bestScore);
    Check(m.vendor == r.usb.vendorId && m.product == r.usb.productId && r.usb.revision == -1);
    Check(r.pci.vendor == -1 && r.pci.device == -1);
    char name[64];
    // Index 2 gives \\.\PhysicalDrive2. The number is never negative, so 17 characters and at most
    // 10 digits fit the buffer.
    snprintf(name, sizeof(name), "\\\\.\\PhysicalDrive%d", m.number);
    Check(strcmp(name, r.name) == 0);
    // A disk has a USB identity only from a device on its own controller.
    if (r.usb.vendorId >= 0) Check(r.controller[0] != '\0' && r.bestScore >= 1);
  }
  MemDelete(faulted);
  MemDelete(first);
  MemDelete(second);
  // By now the three lists are released, so a difference means that a build, perhaps the one cut
  // short by the fault, left a block behind.
  if (MemLiveBlocks() != before) abort();
  return 0;
}
