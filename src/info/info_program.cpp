// setupkit-info's options, its gathering of the selected sections and its printing.
#include "info/info_program.h"

#include <string.h>

#include "base/mem.h"
#include "info/info_gather.h"
#include "info/info_write.h"
#include "setupkit_version.h"

// Turns a command line into output text: the arguments become flags and a section mask, the
// sources fill a sheet for the sections in that mask, and a JSON or text writer appends the sheet
// to the caller's buffer. RunInfo drives these steps and picks the exit code. The volume list is
// taken once per gathering and lent to both the USB and the volumes section. A source that is null
// or reports failure leaves values absent without changing the exit code.
const char kInfoUsage[] =
    "Usage: setupkit-info [--json] [--section NAME]... [--help] [--version]\n"
    "Prints what the setupkit library sees on this machine.\n"
    "  --json           one JSON document (UTF-8) instead of text\n"
    "  --section NAME   only this section: windows, machine, usb or volumes (may be repeated)\n"
    "  --help           this text\n"
    "  --version        the version of setupkit\n";

const char kInfoVersionLine[] = "setupkit-info " SETUPKIT_VERSION "\n";

namespace {
const char kSectionOption[] = "--section";
const char kVolumesLostReason[] = "out of memory while the volume list was built";

// The terminator stays out of the array, so successive calls build one continuous text.
void Append(CADynArray<char>& out, const char* text) { out.AppendCopy(text, static_cast<uint32_t>(strlen(text))); }

// Gives false in every case, so that the parser can report and fail in one statement. A null
// argument drops the quoted part.
bool Refuse(CADynArray<char>& err, const char* what, const char* argument) {
  Append(err, "setupkit-info: ");
  Append(err, what);
  if (argument) {
    Append(err, " '");
    Append(err, argument);
    Append(err, "'");
  }
  Append(err, "\n");
  return false;
}
}  // namespace

// Stops at the first bad argument. Help and version are only noted here, so "--help --bogus" is
// still refused.
bool ParseInfoOptions(int argc, const char* const* argv, CAInfoOptions* options, CADynArray<char>& err) {
  *options = CAInfoOptions{};
  uint32_t chosen = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    const size_t prefix = sizeof(kSectionOption) - 1;
    if (strcmp(arg, "--json") == 0) {
      options->json = 1;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 || strcmp(arg, "/?") == 0) {
      options->help = 1;
    } else if (strcmp(arg, "--version") == 0) {
      options->version = 1;
    } else if (strncmp(arg, kSectionOption, prefix) == 0 && (arg[prefix] == 0 || arg[prefix] == '=')) {
      // After "=" the name is the rest of the same argument. Otherwise the next argument is
      // consumed, whatever it looks like: "--section --json" is refused as an unknown section
      // named --json.
      const char* name = arg[prefix] == '=' ? arg + prefix + 1 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!name) return Refuse(err, "--section needs a name", nullptr);
      const uint32_t section = InfoSectionByName(name);
      if (section >= kInfoSectionCount) return Refuse(err, "unknown section", name);
      // The range check above keeps the shift inside the mask. OR makes a repeated name harmless;
      // usb and volumes give 4 | 8 = 12.
      chosen |= 1u << section;
    } else {
      return Refuse(err, "unknown option", arg);
    }
  }
  options->sections = chosen ? chosen : kInfoAllSections;
  return true;
}

void GatherInfoSheet(CAInfoSheet& sheet, uint32_t sections, const CWInfoSourceApi& sources) {
  if (sections & (1u << kInfoWindows)) {
    CAWinVersionInfo info;
    memset(&info, 0, sizeof(info));
    if (sources.windows && sources.windows(&info)) FillWindowsSection(sheet, info);
  }
  if (sections & (1u << kInfoMachine)) {
    if (CVSystemInfo* machine = sources.machine ? sources.machine() : nullptr) FillMachineSection(sheet, *machine);
  }
  const bool usb = (sections & (1u << kInfoUsb)) != 0, volumes = (sections & (1u << kInfoVolumes)) != 0;
  CAInfoVolumes held;
  // The USB drives' letters come from the volumes: one list serves both sections.
  const bool listed = (usb || volumes) && TakeInfoVolumes(sources, held);
  if (usb) GatherUsbSection(sheet, sources, listed ? &held : nullptr);
  if (volumes && listed) {
    FillVolumesSection(sheet, held.list->data, held.list->count, held.Facts());
    if (held.factsLost) ++sheet.lostValues;
  }
  // A list the heap cut short is shown as none at all, with the reason, rather than as a shorter one.
  if (held.listLost) {
    ++sheet.lostValues;
    if (volumes) sheet.MarkUnavailable(kInfoVolumes, 0, kVolumesLostReason);
  }
}

void CAInfoVolumes::Release() {
  if (list) {
    list->CAWNTVolumes::~CAWNTVolumes();  // the list's own destructor: its class has no virtual one
    MemFree(list);
    list = nullptr;
  }
  facts.Clear();
  factsLost = false;
  listLost = false;
}

bool TakeInfoVolumes(const CWInfoSourceApi& sources, CAInfoVolumes& volumes) {
  volumes.Release();
  volumes.list = sources.volumes ? sources.volumes() : nullptr;
  if (!volumes.list) return false;
  if (volumes.list->LostToMemory()) {
    volumes.Release();
    volumes.listLost = true;
    return false;
  }
  if (sources.volumeFacts && !sources.volumeFacts(*volumes.list, volumes.facts)) volumes.factsLost = true;
  if (!sources.volumeFacts || volumes.facts.count != volumes.list->count) volumes.facts.Clear();
  return true;
}

bool GatherUsbSection(CAInfoSheet& sheet, const CWInfoSourceApi& sources, const CAInfoVolumes* volumes) {
  CADynArray<CADriveIdentity> drives;
  if (!sources.usbDrives || !sources.usbDrives(drives)) return false;
  CADynArray<CADriveFacts> facts;
  const bool withFacts = sources.driveFacts && drives.count && facts.InsertGap(0, drives.count, false);
  if (sources.driveFacts && drives.count && !withFacts) ++sheet.lostValues;
  for (uint32_t i = 0; withFacts && i < drives.count; ++i) sources.driveFacts(drives.data[i].number, &facts.data[i]);
  const CAVolumeFacts* volumeFacts = volumes ? volumes->Facts() : nullptr;
  if (volumes && volumes->factsLost) ++sheet.lostValues;
  FillUsbSection(sheet, drives.data, drives.count, withFacts ? facts.data : nullptr,
                 volumeFacts ? volumes->list : nullptr, volumeFacts);
  const uint8_t wmi = sources.usbWmiOutcome ? sources.usbWmiOutcome() : 0;
  if (wmi) sheet.MarkUnavailable(kInfoUsb, 0, InfoWmiReason(wmi));
  return true;
}

int RunInfo(int argc, const char* const* argv, const CWInfoSourceApi& sources, CADynArray<char>& out,
            CADynArray<char>& err) {
  CAInfoOptions options;
  if (!ParseInfoOptions(argc, argv, &options, err)) {
    Append(err, kInfoUsage);
    return kInfoExitUsage;
  }
  if (options.help) {
    Append(out, kInfoUsage);
    return kInfoExitOk;
  }
  if (options.version) {
    Append(out, kInfoVersionLine);
    return kInfoExitOk;
  }
  CAInfoSheet sheet;
  GatherInfoSheet(sheet, options.sections, sources);
  const bool written = options.json ? WriteInfoJson(sheet, options.sections, out)
                                    : WriteInfoText(sheet, options.sections, out);
  if (!written) {
    Append(err, "setupkit-info: out of memory\n");
    return kInfoExitNoMemory;
  }
  // Lost values cost a message but not the exit code, since the sheet was still written in full.
  if (sheet.lostValues) Append(err, "setupkit-info: out of memory, some values are shown as absent\n");
  return kInfoExitOk;
}
