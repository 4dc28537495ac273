// The whole volume enumeration on fuzzed simulated machines: volumes listed or not, drive letters of
// every type, folder mount points, link chains with cycles, \Device entries, page-file values and
// every option bit, with heap failure at any call. No crash, no leak, nothing left open, every
// record named, texts terminated, hashes without duplicates; without heap failure, the same records,
// hashes and messages as the enumeration whose lookups search the records.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "volumes/sim_volumes.h"

namespace {
// Reads the input a byte at a time; past its end every byte is 0.
struct Bytes {
  const uint8_t* data;
  size_t size;
  uint8_t Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

const char16_t* const kNames[] = {
    u"\\\\?\\Volume{a}\\", u"\\\\?\\Volume{b}\\", u"\\\\?\\Volume{c}\\", u"\\\\?\\VOLUME{A}\\", u"\\\\?\\Volume{d}\\",
    u"", u"x"};
const char16_t* const kLinkNames[] = {
    u"\\??\\Volume{a}", u"\\??\\Volume{b}", u"\\??\\Volume{c}", u"\\??\\Volume{d}", u"\\??\\C:", u"\\??\\D:",
    u"\\??\\E:", u"\\??\\N:", u"\\Device\\HarddiskVolume1", u"\\Device\\HarddiskVolume2", u"\\GLOBAL??\\L",
    u"\\??\\C:\\work", u"\\??\\UNC\\srv\\share", u""};
const char16_t* const kPaths[] = {u"C:\\", u"D:\\", u"E:\\", u"N:\\", u"C:\\mnt\\", u"C:\\mnt\\x\\", u"D:\\d\\",
                                  u"c:\\MNT\\"};
const char16_t* const kFolders[] = {u"mnt\\", u"mnt\\x\\", u"d\\", u"", u"deep\\er\\"};
const char16_t* const kDevices[] = {u"HarddiskVolume1", u"HarddiskVolume3", u"HarddiskVolumeShadowCopy1",
                                    u"Harddisk0", u"harddiskvolume9", u""};
const char16_t* const kPageEntries[] = {u"\\??\\C:\\pagefile.sys", u"\\??\\D:\\p.sys", u"c:\\pagefile.sys 16 32",
                                        u"?:\\pagefile.sys", u"\\??\\", u"\\??\\\\\\?\\Volume{a}\\pf.sys"};

template <size_t N>
const char16_t* Pick(const char16_t* const (&table)[N], uint8_t byte) {
  return table[byte % N];
}

void CheckTerminated(const char16_t* field) {
  for (int i = 0; i < 256; ++i)
    if (field[i] == 0) return;
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in = {data, size};
  sim::System system;
  const uint8_t apis = in.Next();
  system.volumeApi = !(apis & 1);
  system.pathNamesApi = !(apis & 2);
  system.nativeApi = !(apis & 4);
  system.deviceDirectory = !(apis & 8);
  system.memoryKey = !(apis & 16);
  const uint32_t flags = in.Next();
  const uint8_t fault = in.Next();

  for (uint8_t n = in.Next() % 5; n > 0; --n) {
    sim::Volume v;
    v.name = Pick(kNames, in.Next());
    const uint8_t shape = in.Next();
    v.listed = !(shape & 1);
    for (uint8_t k = (shape >> 1) % 3; k > 0; --k) v.pathNames.push_back(Pick(kPaths, in.Next()));
    for (uint8_t k = (shape >> 3) % 3; k > 0; --k) v.folders.push_back(Pick(kFolders, in.Next()));
    system.volumes.push_back(v);
    system.driveTypes[sim::Lower(v.name)] = in.Next() % 8;
  }
  system.drives = in.Next() | static_cast<uint32_t>(in.Next()) << 8;
  for (uint8_t n = in.Next() % 8; n > 0; --n) {
    const char16_t* path = Pick(kPaths, in.Next());
    const uint8_t what = in.Next();
    system.driveTypes[sim::Lower(path)] = what % 8;
    if (what & 8) system.mountPointVolumes[sim::Lower(path)] = Pick(kNames, in.Next());
  }
  for (uint8_t n = in.Next() % 10; n > 0; --n)
    system.links[sim::Lower(Pick(kLinkNames, in.Next()))] = Pick(kLinkNames, in.Next());
  for (uint8_t n = in.Next() % 5; n > 0; --n) system.devices.push_back(Pick(kDevices, in.Next()));
  for (uint8_t n = in.Next() % 3; n > 0; --n) {
    const char16_t* path = Pick(kPaths, in.Next());
    std::u16string device = std::u16string(u"\\\\.\\") + path[0] + u":";
    system.openable.push_back(sim::Lower(device));
  }
  const uint8_t pages = in.Next();
  for (int value = 0; value < 2; ++value) {
    if (!(pages & (1 << value))) continue;
    std::vector<std::u16string> entries;
    for (uint8_t n = in.Next() % 4; n > 0; --n) entries.push_back(Pick(kPageEntries, in.Next()));
    system.SetMultiString(value ? u"PagingFiles" : u"ExistingPageFiles", entries);
  }
  // Beyond the need: a few units to grow the buffer, or past 65536 to have the names skipped.
  system.pathNamesExtra = ((pages & 4) ? in.Next() * 2u : 0) + ((pages & 8) ? 65600u : 0);

  sim::System copy = system;
  sim::g_system = &system;
  sim::WarmCrcTable();
  const int32_t live = MemLiveBlocks();
  {
    const bool faults = (fault & 0x80) != 0;
    MemFaultAfter(faults ? (fault & 0x3F) + 1 : 0);
    sim::Recorder volumes(flags, sim::Api());
    MemFaultAfter(0);
    if (!faults) {
      // The same machine again, every lookup a search of the records.
      sim::g_system = &copy;
      sim::Recorder searched(flags, sim::Api(), false);
      sim::g_system = &system;
      if (!sim::SameEnumeration(volumes, searched)) abort();
      if (copy.calls != system.calls || copy.openSearches != 0 || copy.errorMode != 0) abort();
    }
    if ((flags & VolHashesOnly) && volumes.count) abort();
    for (uint32_t i = 0; i < volumes.count; ++i) {
      const CAWNTVolume& v = volumes[i];
      CheckTerminated(v.volumeName);
      CheckTerminated(v.devicePath);
      CheckTerminated(v.nativeName);
      if (!v.volumeName[0] && !v.nativeName[0] && !v.mountPoints.count) abort();  // a record without a name
      if (v.mountPoints.count && v.mountPoints.data[v.mountPoints.count - 1] != 0) abort();
      if (v.pageFiles.count && v.pageFiles.data[v.pageFiles.count - 1] != 0) abort();
      if (v.isSubst && (flags & VolRemoveSubst)) abort();
    }
    for (uint32_t i = 0; i < volumes.nameHashes.count; ++i)
      for (uint32_t j = i + 1; j < volumes.nameHashes.count; ++j)
        if (volumes.nameHashes[i] == volumes.nameHashes[j]) abort();
    if (!(flags & VolNameHashes) && volumes.nameHashes.count) abort();
  }
  if (MemLiveBlocks() != live) abort();
  if (system.openSearches != 0 || system.errorMode != 0) abort();
  sim::g_system = nullptr;
  return 0;
}
