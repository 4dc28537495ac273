// The volume of a path: any spelling, any answer the system gives for its mount point (the answer
// itself, and the folders climbed above one that names no volume), any device target of a network
// drive, against the promises: an index of the list or none, a share's root only for a path on no
// record, of the form \\server\share\, nothing written beyond a buffer, nothing leaked.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "volumes/sim_volumes.h"
#include "volumes/volume_facts.h"

namespace {
// Units the texts are made of: the separators and prefixes paths are spelled with, a few letters.
const char16_t kUnits[] = {u'\\', u'\\', u'/', u':', u'?', u'.', u'C', u'c', u'N', u's', u'x', u'U', u'~', 0x0416, u';', u'0'};

void Check(bool condition) {
  if (!condition) abort();
}

struct Answers {
  bool pathFails = false, names = false;
  std::u16string path, target;
  int calls = 0;
};
Answers* g_answers = nullptr;

bool VolumePathName(const char16_t* path, char16_t* volumePath, uint32_t units) {
  // The first call gets the input's answer; the folders climbed later are their own answers.
  const std::u16string answer = g_answers->calls++ == 0 ? g_answers->path : std::u16string(path);
  if (g_answers->calls == 1 && g_answers->pathFails) return false;
  if (answer.size() + 1 > units) return false;
  memcpy(volumePath, answer.c_str(), (answer.size() + 1) * sizeof(char16_t));
  return true;
}
bool VolumeNameForMountPoint(const char16_t* mountPoint, char16_t* name, uint32_t units) {
  if (!g_answers->names || sim::Lower(mountPoint) != u"c:\\" || units < 20) return false;
  memcpy(name, u"\\\\?\\Volume{c}\\", sizeof(u"\\\\?\\Volume{c}\\"));
  return true;
}
bool DosDeviceTarget(const char16_t*, char16_t* target, uint32_t units) {
  if (g_answers->target.size() + 1 > units) return false;
  memcpy(target, g_answers->target.c_str(), (g_answers->target.size() + 1) * sizeof(char16_t));
  return true;
}
uint32_t ErrorMode(uint32_t) { return 0; }
const CWVolumeFactsApi kApi = {nullptr, nullptr, nullptr, VolumePathName, VolumeNameForMountPoint,
                               DosDeviceTarget, nullptr, ErrorMode};

bool IsShareRootText(const std::u16string& s) {
  if (s.size() < 6 || s[0] != u'\\' || s[1] != u'\\' || s.back() != u'\\') return false;
  size_t slashes = 0;
  for (char16_t c : s) slashes += c == u'\\';
  return slashes == 4 && s.find(u'/') == std::u16string::npos && s[2] != u'\\' && s[s.size() - 2] != u'\\';
}

// C: with its volume name, the network drive N:, a share's record.
void AddRecord(CAWNTVolumes& volumes, const char16_t* mountPoint, const char16_t* name, uint32_t type) {
  const CAWNTVolume fresh;
  Check(volumes.Append(&fresh));
  CAWNTVolume& v = volumes.data[volumes.count - 1];
  v.driveType = type;
  if (name) memcpy(v.volumeName, name, (StrLenW(name) + 1) * sizeof(char16_t));
  Check(v.AddMountPointToVolume(mountPoint, false));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: bit 0 the system gives no mount point for the path, bit 1 it names C:\'s volume,
  // bits 2-7 a heap fault (0: none). Then three texts cut at 0xFF bytes: the path, the mount point
  // the system answers, the network drive's device target; a byte picks a unit by its value.
  if (size == 0) return 0;
  Answers answers;
  answers.pathFails = data[0] & 1;
  answers.names = (data[0] >> 1) & 1;
  const uint32_t fault = data[0] >> 2;
  std::u16string texts[3];
  size_t which = 0;
  for (size_t i = 1; i < size && which < 3; ++i) {
    if (data[i] == 0xFF) {
      ++which;
      continue;
    }
    if (texts[which].size() < 300) texts[which] += kUnits[data[i] % (sizeof(kUnits) / sizeof(kUnits[0]))];
  }
  answers.path = texts[1];
  answers.target = texts[2];
  g_answers = &answers;
  const int32_t live = MemLiveBlocks();
  {
    CAWNTVolumes volumes(VolHashesOnly, sim::Api());  // asks nothing: a list to fill by hand
    AddRecord(volumes, u"C:\\", u"\\\\?\\Volume{c}\\", 3);
    AddRecord(volumes, u"N:\\", nullptr, 4);
    AddRecord(volumes, u"\\\\s\\x\\", nullptr, 4);
    char16_t* share = nullptr;
    if (fault) MemFaultAfter(fault);
    const uint32_t index = VolumeIndexOfPath(volumes, texts[0].c_str(), kApi, &share);
    answers.calls = 0;
    const uint32_t direct = VolumeIndexOfMountPoint(volumes, texts[1].c_str());
    MemFaultAfter(0);
    Check(index == kNoVolumeIndex || index < volumes.count);
    Check(direct == kNoVolumeIndex || direct < volumes.count);
    if (share) {
      Check(index == kNoVolumeIndex);
      Check(IsShareRootText(share));
      MemFree(share);
    }
    // A path that is its own share's record, in any case of letters, finds it.
    if (!fault && !answers.pathFails) {
      answers.calls = 0;
      answers.path = u"\\\\S\\X\\";
      Check(VolumeIndexOfPath(volumes, u"\\\\s\\x\\y", kApi) == 2);
    }
  }
  Check(MemLiveBlocks() == live);
  g_answers = nullptr;
  return 0;
}
