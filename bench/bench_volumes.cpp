// Rows of the volume enumeration: every option bit on a simulated machine of 64 volumes with 8
// mount points each, against the system calls of the same enumeration made without its decisions;
// and the same list with the facts of its volumes, against those calls and the facts' calls alone.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench.h"
#include "volumes/sim_volumes.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"

namespace {
const uint32_t kEveryBit = VolKeepNonLocal | VolScanMountPoints | VolScanAllTypes | VolNativeVolumes | VolPageFiles |
                           VolRemoveSubst | VolNameHashes;
const uint32_t kMountPointsPerVolume = 8;

using sim::Number;

// Volume i mounted at its drive letter (the first 24: C: to Z:) and at folders C:\mnt\v<i>\<k>\ up
// to 8 mount points, all of them on C:'s volume, with its link and \Device entry; page files
// on C: and D:.
sim::System Machine(uint32_t volumes) {
  sim::System system;
  for (uint32_t i = 0; i < volumes; ++i) {
    const char16_t letter = i < 24 ? static_cast<char16_t>(u'C' + i) : 0;
    const std::u16string device = u"\\Device\\HarddiskVolume" + Number(i + 1);
    sim::Volume& v = system.AddVolume(u"0000-" + Number(i), letter, device, 3);
    for (uint32_t k = letter ? 1 : 0; k < kMountPointsPerVolume; ++k) {
      const std::u16string folder = u"mnt\\v" + Number(i) + u"\\" + Number(k) + u"\\";
      v.pathNames.push_back(u"C:\\" + folder);
      system.volumes[0].folders.push_back(folder);
    }
    for (const auto& path : v.pathNames) system.mountPointVolumes[sim::Lower(path)] = v.name;
    system.devices.push_back(device.substr(8));
  }
  for (const char16_t* other : {u"Harddisk0", u"HarddiskVolumeShadowCopy1", u"Ramdisk", u"Null"})
    system.devices.push_back(other);
  system.SetMultiString(u"ExistingPageFiles", {u"\\??\\C:\\pagefile.sys", u"\\??\\D:\\pagefile.sys"});
  // The facts: every root answers, every volume lies on a disk of its own (the last ones on two).
  for (uint32_t i = 0; i < volumes; ++i) {
    const sim::Volume& v = system.volumes[i];
    sim::System::RootFacts facts;
    facts.label = u"Volume " + Number(i);
    facts.serial = 0x10000 * i + 7;
    facts.freeBytes = 1000000ull * i;
    facts.totalBytes = 4000000000ull;
    system.roots[sim::Lower(v.pathNames.empty() ? v.name : v.pathNames[0])] = facts;
    const std::u16string device = sim::Lower(v.name.substr(0, v.name.size() - 1));
    system.extents[device] = i + 8 < volumes ? std::vector<uint32_t>{i} : std::vector<uint32_t>{i, i + 1};
  }
  return system;
}

// The calls the facts make for a list of volumes, with nothing decided about them: each root's
// information and space, each device's extents, the Windows folder and its mount point.
uint64_t FactsCallsAlone(const CWVolumeFactsApi& api, const CAWNTVolumes& volumes) {
  uint64_t keep = 0;
  const uint32_t mode = api.setErrorMode(0x8001);
  alignas(8) uint8_t extents[8 + 24 * kMaxVolumeDisks];
  for (uint32_t i = 0; i < volumes.count; ++i) {
    const CAWNTVolume& v = volumes.data[i];
    const char16_t* root = v.FirstMountPoint() ? v.FirstMountPoint() : v.volumeName;
    char16_t label[kVolumeLabelUnits], fileSystem[kFileSystemUnits];
    uint32_t serial = 0, flags = 0;
    uint64_t freeBytes = 0, totalBytes = 0, diskFree = 0;
    keep += api.volumeInformation(root, label, kVolumeLabelUnits, &serial, &flags, fileSystem, kFileSystemUnits);
    keep += api.diskFreeSpace(root, &freeBytes, &totalBytes, &diskFree) + freeBytes;
    uint32_t error = 0;
    if (v.devicePath[0]) keep += api.diskExtents(v.devicePath, extents, sizeof(extents), &error);
  }
  char16_t folder[262], mountPoint[262], name[256];
  if (api.windowsDirectory(folder, 262) && api.volumePathName(folder, mountPoint, 262))
    keep += 1 + api.volumeNameForMountPoint(mountPoint, name, 256);
  api.setErrorMode(mode);
  return keep;
}

// The system calls the enumeration makes, in the same order, with nothing decided about them.
uint64_t CallsAlone(const CWNTVolumesApi& api) {
  uint64_t keep = 0;
  char16_t name[256], other[256], path[256];
  std::vector<std::u16string> names;
  api.volumeApiAvailable();
  api.pathNamesApiAvailable();
  CWVolumeHandle search = api.findFirstVolume(name, 256);
  for (bool found = search != kNoVolumeHandle; found; found = api.findNextVolume(search, name, 256)) {
    names.push_back(name);
    std::vector<char16_t> paths(256);
    uint32_t length = 0;
    api.getVolumePathNames(name, paths.data(), 256, &length);
    keep += api.getDriveType(paths.data());
  }
  api.findVolumeClose(search);
  const uint32_t drives = api.getLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (!(drives & (1u << letter))) continue;
    const char16_t root[] = {static_cast<char16_t>(u'A' + letter), u':', u'\\', 0};
    keep += api.getDriveType(root);
    api.volumeApiAvailable();
    const uint32_t mode = api.setErrorMode(0x8001);
    keep += api.getVolumeNameForMountPoint(root, other, 256);
    api.setErrorMode(mode);
  }
  for (const std::u16string& volume : names) {
    const uint32_t mode = api.setErrorMode(0x8001);
    api.volumeApiAvailable();
    std::u16string base = u"C:\\";
    CWVolumeHandle mounts = api.findFirstMountPoint(volume.c_str(), path, 253);
    for (bool found = mounts != kNoVolumeHandle; found; found = api.findNextMountPoint(mounts, path, 253)) {
      const std::u16string full = base + path;
      keep += api.getDriveType(full.c_str());
      api.volumeApiAvailable();
      const uint32_t inner = api.setErrorMode(0x8001);
      keep += api.getVolumeNameForMountPoint(full.c_str(), other, 256);
      api.setErrorMode(inner);
    }
    if (mounts != kNoVolumeHandle) api.findMountPointClose(mounts);
    api.setErrorMode(mode);
  }
  for (const std::u16string& volume : names) {
    std::u16string link = volume.substr(0, volume.size() - 1);
    link[1] = u'?';
    link[2] = u'?';
    keep += api.querySymbolicLink(link.c_str(), name, sizeof(name));
    keep += api.querySymbolicLink(name, other, sizeof(other));
  }
  api.nativeApiAvailable();
  CWVolumeHandle directory = kNoVolumeHandle;
  if (api.openDirectory(u"\\Device", &directory) >= 0) {
    alignas(8) uint8_t buffer[512];
    uint32_t context = 0;
    CANtDirectoryEntry entry = {nullptr, 0};
    for (bool restart = true; api.queryDirectory(directory, buffer, 512, restart, &context, &entry) >= 0;
         restart = false)
      keep += entry.nameBytes;
    api.closeObject(directory);
  }
  CWVolumeHandle key = api.openMachineKey(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management");
  if (key != kNoVolumeHandle) {
    uint8_t value[1024];
    uint32_t bytes = sizeof(value);
    keep += api.readValue(key, u"ExistingPageFiles", value, &bytes);
    api.closeKey(key);
  }
  return keep;
}

void EnumerationRow(uint32_t volumes) {
  sim::System machine = Machine(volumes);
  sim::System system;
  sim::g_system = &system;
  uint32_t records = 0;
  bench::Timing t = bench::MeasureBest({[&] {
                                          CAWNTVolumes enumeration(kEveryBit, sim::Api());
                                          bench::Keep(enumeration.count + enumeration.nameHashes.count);
                                        },
                                        [&] { system = machine; }},
                                       {[&] { bench::Keep(CallsAlone(sim::Api())); }, [&] { system = machine; }});
  // One more run of each side, to count its calls.
  system = machine;
  {
    CAWNTVolumes enumeration(kEveryBit, sim::Api());
    records = enumeration.count;
  }
  const uint64_t ourCalls = system.calls;
  system = machine;
  bench::Keep(CallsAlone(sim::Api()));
  const uint64_t referenceCalls = system.calls;
  sim::g_system = nullptr;

  char name[96];
  snprintf(name, sizeof(name), "Volume enumeration, every option, %u volumes x %u mount points", volumes,
           kMountPointsPerVolume);
  char note[160];
  snprintf(note, sizeof(note), "%u volumes: %u records, %.1f system calls per volume (alone: %.1f)", volumes, records,
           static_cast<double>(ourCalls) / volumes, static_cast<double>(referenceCalls) / volumes);
  bench::AddRow({name, "its system calls alone", bench::Unit::kNanosecondsPerOp, static_cast<double>(volumes), t,
                 bench::AtMost(4.0), note});
}

// The cost per volume of a larger machine against that of the 64-volume one, measured side by side:
// one enumeration of the larger machine against as many of the 64-volume one as make the same
// number of volumes. Linear in volumes keeps the ratio near 1; at 1,024 volumes the records (1.6
// KiB each) no longer fit the processor's caches, which costs some of its own.
void PerVolumeRow(uint32_t volumes, double goal) {
  const uint32_t kSmall = 64;
  const uint32_t rounds = volumes / kSmall;
  sim::System large = Machine(volumes), small = Machine(kSmall);
  sim::System system;
  sim::g_system = &system;
  std::vector<sim::System> smallSystems(rounds);
  bench::Timing t = bench::MeasureBest({[&] {
                                          CAWNTVolumes enumeration(kEveryBit, sim::Api());
                                          bench::Keep(enumeration.count);
                                        },
                                        [&] { system = large; }},
                                       {[&] {
                                          for (sim::System& each : smallSystems) {
                                            sim::g_system = &each;
                                            CAWNTVolumes enumeration(kEveryBit, sim::Api());
                                            bench::Keep(enumeration.count);
                                          }
                                          sim::g_system = &system;
                                        },
                                        [&] {
                                          for (sim::System& each : smallSystems) each = small;
                                        }});
  sim::g_system = nullptr;
  char name[96];
  snprintf(name, sizeof(name), "Volume enumeration, cost per volume, %u against %u volumes", volumes, kSmall);
  char against[64];
  snprintf(against, sizeof(against), "%u enumerations of %u volumes", rounds, kSmall);
  bench::AddRow({name, against, bench::Unit::kNanosecondsPerOp, static_cast<double>(volumes), t, bench::AtMost(goal)});
}
}  // namespace

// The list and its facts, as setupkit-info and the Volumes operation take them.
void FactsRow(uint32_t volumes) {
  sim::System machine = Machine(volumes);
  sim::System system;
  sim::g_system = &system;
  bench::Timing t = bench::MeasureBest({[&] {
                                          CAWNTVolumes enumeration(kEveryBit, sim::Api());
                                          CAVolumeFactsList facts;
                                          GatherVolumeFacts(enumeration, facts, sim::FactsApi());
                                          bench::Keep(enumeration.count + facts.count);
                                        },
                                        [&] { system = machine; }},
                                       {[&] { bench::Keep(CallsAlone(sim::Api())); }, [&] { system = machine; }});
  // The facts' calls need records to name their roots: they are timed apart, on a list built
  // beforehand, and join the reference's time.
  system = machine;
  CAWNTVolumes listed(kEveryBit, sim::Api());
  bench::Timing alone = bench::MeasureBest({[&] { bench::Keep(FactsCallsAlone(sim::FactsApi(), listed)); }},
                                           {[&] { bench::Keep(FactsCallsAlone(sim::FactsApi(), listed)); }});
  t.reference += alone.reference;
  sim::g_system = nullptr;

  char name[96];
  snprintf(name, sizeof(name), "Volume list with its facts, every option, %u volumes x %u mount points", volumes,
           kMountPointsPerVolume);
  bench::AddRow({name, "its system calls alone", bench::Unit::kNanosecondsPerOp, static_cast<double>(volumes), t,
                 bench::AtMost(4.0), "label, file system, serial, space, disk extents and the system volume"});
}

SETUPKIT_BENCH_GROUP(VolumeRows, "Volume enumeration") {
  bench::AddLegend("Volume enumeration: ns per volume on a simulated machine (maps and lists answer its calls).");
  EnumerationRow(64);
  EnumerationRow(256);
  EnumerationRow(1024);
  PerVolumeRow(256, 1.15);
  PerVolumeRow(1024, 1.3);
  FactsRow(64);
}
