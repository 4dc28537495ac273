// FindMountPoint and AddMountPointToVolume against a plain model of a record's mount-point list:
// drive roots at the front, each path once (case-insensitively), exact and longest-prefix search.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "volumes/volumes.h"

namespace {
// Upper and lower case pairs, one of them outside ASCII, make texts that differ only in case
// likely.
const char16_t kUnits[] = {u'C', u'c', u':', u'\\', u'm', u'M', u'x', 0x0416, 0x0436, u'1'};

// Folds unit by unit, so the length never changes and callers can compare sizes first.
std::u16string Lower(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) out += CharToLowerW(c);
  return out;
}
// The first unit is not checked: any unit followed by a colon and a backslash counts as a root.
bool Root(const std::u16string& s) { return s.size() == 3 && s[1] == u':' && s[2] == u'\\'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Texts are runs of units cut at 0xFF bytes; a byte's low bits pick the unit, and a run of
  // "r" bytes (0xFE) makes a drive root.
  std::vector<std::u16string> texts(1);
  // The cut that creates text 40 also ends the loop, so the searched path is then empty.
  for (size_t i = 0; i < size && texts.size() < 40; ++i) {
    if (data[i] == 0xFF) {
      texts.emplace_back();
    } else if (data[i] == 0xFE) {
      // Appended even past the 300-unit limit, and a root only when nothing else is in the text.
      texts.back() += u"D:\\";
    } else if (texts.back().size() < 300) {
      texts.back() += kUnits[data[i] % 10];
    }
  }
  // The last text is the path to search for; the ones before it are the mount points to add.
  const std::u16string path = texts.back();
  texts.pop_back();

  const int32_t live = MemLiveBlocks();
  {
    CAWNTVolume volume;
    std::vector<std::u16string> model;
    bool root = false, merged = false;
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool asMerged = i % 3 == 1;
      bool present = false;
      // Empty texts never count as present, so each one must be added again, as a lone terminator.
      for (const auto& m : model) present |= !m.empty() && m.size() == texts[i].size() && Lower(m) == Lower(texts[i]);
      const bool added = volume.AddMountPointToVolume(texts[i].c_str(), asMerged);
      if (added == present) abort();
      if (added) {
        if (Root(texts[i])) {
          model.insert(model.begin(), texts[i]);
          root = true;
        } else {
          model.push_back(texts[i]);
        }
        // A rejected duplicate must leave the merged flag as it was.
        merged |= asMerged;
      }
    }
    std::u16string stored(volume.mountPoints.data, volume.mountPoints.count);
    std::u16string expected;
    for (const auto& m : model) expected += m + u'\0';
    if (stored != expected || (volume.hasDriveRoot != 0) != root || (volume.hasMergedMountPoint != 0) != merged) abort();

    // Offsets of the model's entries in the list.
    std::vector<size_t> offsets;
    size_t at = 0;
    for (const auto& m : model) {
      offsets.push_back(at);
      at += m.size() + 1;
    }
    size_t exact = SIZE_MAX, prefix = SIZE_MAX, prefixLength = 0;
    for (size_t i = 0; i < model.size(); ++i) {
      const std::u16string& m = model[i];
      if (m.empty()) continue;
      if (exact == SIZE_MAX && m.size() == path.size() && Lower(m) == Lower(path)) exact = i;
      if (m.size() <= path.size() && m.size() > prefixLength && Lower(m) == Lower(path.substr(0, m.size()))) {
        prefix = i;
        prefixLength = m.size();
      }
    }
    CAWNTVolume::Found e = volume.FindMountPoint(CAWNTVolume::kExact, path.c_str());
    CAWNTVolume::Found p = volume.FindMountPoint(CAWNTVolume::kPrefix, path.c_str());
    // Pointers are compared, not texts, so a result must lie in the volume's own list.
    if (exact == SIZE_MAX ? e.text != nullptr || e.length != 0
                          : e.text != volume.mountPoints.data + offsets[exact] || e.length != model[exact].size())
      abort();
    if (prefix == SIZE_MAX ? p.text != nullptr || p.length != 0
                           : p.text != volume.mountPoints.data + offsets[prefix] || p.length != prefixLength)
      abort();
  }
  // Compared after the scope closes, once the volume has been destroyed.
  if (MemLiveBlocks() != live) abort();
  return 0;
}
