// Benchmark rows of settings files: a round trip of 100,000 keys through a text file against
// SimpleIni, one changed key saved into such a file with and without the writers' lock and the
// changed-file check, and 1,000 keys against the system's own INI functions.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <stdio.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "cfg/cfg_core.h"
#include "cfg/cfg_file_io.h"
#include "cfg/cfg_registry.h"

namespace {
// Measures text settings files in the temporary folder in three comparisons: a bulk save and load
// against SimpleIni, a one-key save through two differently built stores, and a small save and
// load against the Windows INI functions. Settings supplies each entry in both forms, as section
// and key for the INI side and as one path for ours. SaveOurs and LoadOurs are the timed work,
// while FileStore and Discard mostly run in the untimed preparation. The load rows read the files
// that the last save repetition left, so saving has to come first. These flags serve AddStorage,
// Set and Get alike.
const uint32_t kFileFlags = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;

// Section00\Key00000 = "Some value 00000": a section and a key for the INI side, one path for ours.
struct Setting {
  std::string section, key, path, value;
};
std::vector<Setting> Settings(int count) {
  std::vector<Setting> settings;
  // Keeps the divisor below at 1 or more when count is under 100. For 100,000 settings it is
  // 1,000, so i = 12345 becomes Section12, Key00345 with the value "Some value 12345".
  int perSection = count / 100 > 0 ? count / 100 : 1;
  char section[16], key[16], value[32];
  for (int i = 0; i < count; ++i) {
    snprintf(section, sizeof section, "Section%02d", i / perSection);
    snprintf(key, sizeof key, "Key%05d", i % perSection);
    snprintf(value, sizeof value, "Some value %05d", i);
    settings.push_back({section, key, std::string(section) + "\\" + key, value});
  }
  return settings;
}

std::string TempPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
  return std::string(folder) + name;
}
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Destroys a store without its closing commit, which would rewrite the file once more.
void Discard(CACfg* store) {
  // Lets the preparation steps call this before any store exists.
  if (!store) return;
  // SaveOurs leaves holding switched off, so it has to be switched on again before the delete.
  store->SetHoldingWrites(true);
  delete store;
}

// The caller owns the store and hands it to Discard, not to a plain delete.
CACfg* FileStore(const std::u16string& path) {
  CACfg* store = CreateCfg();
  CACfgStorageParams params(path.c_str());
  store->AddStorage(kFileFlags, &params);
  return store;
}

// Expects a store opened on kFileFlags and leaves it with holding off, which the one-key rows rely
// on: their later Set then saves at once.
void SaveOurs(CACfg* store, const std::vector<Setting>& settings) {
  store->SetHoldingWrites(true);
  for (const Setting& s : settings) {
    store->Set(s.path.c_str(), s.value.data(), static_cast<uint32_t>(s.value.size()), CFGT_ANSI, kFileFlags);
  }
  // Holding ends before the closing Set, which carries no key and no value. The changes gathered
  // by the loop thus reach the file in one commit inside the timed span, not in one per key.
  store->SetHoldingWrites(false);
  store->Set(nullptr, nullptr, 0, CFGT_RAW, 0);
}

uint64_t LoadOurs(CACfg* store, const std::vector<Setting>& settings) {
  uint64_t sum = 0;
  for (const Setting& s : settings) {
    uint32_t length = 0;
    const uint8_t* value = store->Get(s.path.c_str(), &length, CFGT_ANSI, kFileFlags);
    // Touches the value's last byte, so length must be at least 1; the values made by Settings are
    // never empty. A key that is not found adds 0.
    sum += value ? value[length - 1] + length : 0;
  }
  return sum;
}

void RoundTripRows() {
  const std::vector<Setting> settings = Settings(100000);
  const std::string oursPath = TempPath("setupkit_bench_ours.ini"), theirsPath = TempPath("setupkit_bench_si.ini");
  const std::u16string oursWide = Wide(oursPath);

  CACfg* store = nullptr;
  std::unique_ptr<CSimpleIniA> ini;
  // The old store goes first and the file after it, so the new store starts with no file and each
  // repetition writes a complete one.
  auto fresh = [&] {
    Discard(store);
    store = nullptr;
    DeleteFileA(oursPath.c_str());
    store = FileStore(oursWide);
  };
  auto freshIni = [&] {
    ini.reset(new CSimpleIniA());
    DeleteFileA(theirsPath.c_str());
  };
  bench::Timing save = bench::MeasureBest({[&] { SaveOurs(store, settings); }, fresh},
                                          {[&] {
                                             for (const Setting& s : settings)
                                               ini->SetValue(s.section.c_str(), s.key.c_str(), s.value.c_str());
                                             ini->SaveFile(theirsPath.c_str());
                                           },
                                           freshIni},
                                          5);
  bench::AddRow({"Save of 100k keys: Set holding writes, one commit to a text file", "SimpleIni SetValue, SaveFile",
                 bench::Unit::kNanosecondsPerOp, static_cast<double>(settings.size()), save, bench::AtMost(0.5)});

  // Unlike fresh, this leaves the file in place and replaces only the store, so no values read in
  // an earlier repetition can answer the Gets.
  auto reopen = [&] {
    Discard(store);
    store = FileStore(oursWide);
  };
  auto reopenIni = [&] { ini.reset(new CSimpleIniA()); };
  bench::Timing load = bench::MeasureBest({[&] { bench::Keep(LoadOurs(store, settings)); }, reopen},
                                          {[&] {
                                             ini->LoadFile(theirsPath.c_str());
                                             uint64_t sum = 0;
                                             for (const Setting& s : settings) {
                                               const char* v = ini->GetValue(s.section.c_str(), s.key.c_str(), "");
                                               // A missing key yields the empty default and adds 0,
                                               // as in LoadOurs. A found one adds 'S' (83) plus 16
                                               // characters, 99 in all.
                                               sum += static_cast<uint8_t>(v[0]) + strlen(v);
                                             }
                                             bench::Keep(sum);
                                           },
                                           reopenIni},
                                          5);
  bench::AddRow({"Load of that file in a fresh store, Get of every key", "SimpleIni LoadFile, GetValue",
                 bench::Unit::kNanosecondsPerOp, static_cast<double>(settings.size()), load, bench::AtMost(0.5)});
  // The store is discarded before its file is deleted; a closing commit after the deletion would
  // write the file again.
  Discard(store);
  ini.reset();
  DeleteFileA(oursPath.c_str());
  DeleteFileA(theirsPath.c_str());
}

// File storages whose saves do not lock the file.
const CACfgFileIo& UnlockedIo() {
  // Built on the first call and kept until the program ends, so the address handed to each storage
  // stays valid.
  static const CACfgFileIo io = CfgUnlockedFileIoOn(Win32FileApi());
  return io;
}
// Has the signature of a storage factory, so it can stand in the list given to CreateCfgWith and
// pass the unlocked functions on to the storage.
CACfgStorage* UnlockedFileFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &UnlockedIo());
}

// One key changed in a loaded 100,000-key file and saved at once: the lock file, the file's one
// name and the removal of stale temporary files, against the same save without the lock; and the
// commit of a store that only read the file, which writes nothing.
void OneKeySaveRows() {
  const std::vector<Setting> settings = Settings(100000);
  const std::string lockedPath = TempPath("setupkit_bench_locked.ini"), plainPath = TempPath("setupkit_bench_plain.ini");
  const std::u16string lockedWide = Wide(lockedPath), plainWide = Wide(plainPath);
  DeleteFileA(lockedPath.c_str());
  DeleteFileA(plainPath.c_str());
  CACfg* locked = FileStore(lockedWide);
  SaveOurs(locked, settings);
  CACfgCore* plain = CreateCfgWith({CreateCfgRegistryStorage, UnlockedFileFactory});
  CACfgStorageParams params(plainWide.c_str());
  plain->AddStorage(kFileFlags, &params);
  SaveOurs(plain, settings);
  const Setting& changed = settings[settings.size() / 2];
  uint32_t round = 0;
  auto saveOne = [&](CACfg* store) {
    std::string value = "changed " + std::to_string(++round);
    store->Set(changed.path.c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kFileFlags);
  };
  bench::Timing save = bench::MeasureBest({[&] { saveOne(locked); }}, {[&] { saveOne(plain); }}, 9);
  bench::AddRow({"Save of one changed key into a 100k-key file, with lock and changed-file check",
                 "the same save without them", bench::Unit::kNanosecondsPerOp, 1, save, bench::AtMost(1.2)});

  // A store that read every key of that file and changed nothing: its commit has nothing to write.
  CACfg* reader = FileStore(lockedWide);
  bench::Keep(LoadOurs(reader, settings));
  bench::Timing unchanged = bench::MeasureBest({[&] { bench::Keep(reader->Set(nullptr, nullptr, 0, CFGT_RAW, 0)); }},
                                               {[&] { saveOne(locked); }}, 9);
  bench::AddRow({"Commit of a store that read that file and changed nothing", "the save of one changed key",
                 bench::Unit::kNanosecondsPerOp, 1, unchanged, bench::AtMost(0.05)});
  delete reader;
  Discard(locked);
  Discard(plain);
  DeleteFileA(lockedPath.c_str());
  DeleteFileA(plainPath.c_str());
}

// The system's INI functions write and read the file at every call: 1,000 keys, for scale.
void SystemIniRows() {
  const std::vector<Setting> settings = Settings(1000);
  const std::string oursPath = TempPath("setupkit_bench_ours1k.ini"), theirsPath = TempPath("setupkit_bench_sys1k.ini");
  const std::u16string oursWide = Wide(oursPath);
  CACfg* store = nullptr;
  auto fresh = [&] {
    Discard(store);
    DeleteFileA(oursPath.c_str());
    store = FileStore(oursWide);
  };
  bench::Timing save = bench::MeasureBest(
      {[&] { SaveOurs(store, settings); }, fresh},
      {[&] {
         // Each call names the file by its path and keeps no handle between calls, so this side
         // pays for file access 1,000 times where ours commits once.
         for (const Setting& s : settings)
           WritePrivateProfileStringA(s.section.c_str(), s.key.c_str(), s.value.c_str(), theirsPath.c_str());
       },
       [&] { DeleteFileA(theirsPath.c_str()); }},
      3);
  bench::AddRow({"Save of 1,000 keys to a text file", "WritePrivateProfileStringA per key",
                 bench::Unit::kNanosecondsPerOp, static_cast<double>(settings.size()), save, bench::AtMost(1.0)});
  bench::Timing load = bench::MeasureBest({[&] { bench::Keep(LoadOurs(store, settings)); },
                                           [&] {
                                             Discard(store);
                                             store = FileStore(oursWide);
                                           }},
                                          {[&] {
                                            uint64_t sum = 0;
                                            char value[64];
                                            for (const Setting& s : settings)
                                              sum += GetPrivateProfileStringA(s.section.c_str(), s.key.c_str(), "",
                                                                              value, sizeof value, theirsPath.c_str());
                                            bench::Keep(sum);
                                          }},
                                          3);
  bench::AddRow({"Load of 1,000 keys, Get of every key", "GetPrivateProfileStringA per key",
                 bench::Unit::kNanosecondsPerOp, static_cast<double>(settings.size()), load, bench::AtMost(1.0)});
  Discard(store);
  DeleteFileA(oursPath.c_str());
  DeleteFileA(theirsPath.c_str());
}
}  // namespace

SETUPKIT_BENCH_GROUP(CfgFileRows, "Settings files") {
  // The three functions use different file names and delete their files at the end, so none finds
  // settings written by another.
  RoundTripRows();
  OneKeySaveRows();
  SystemIniRows();
  bench::AddLegend("Settings files: keys Section00\\Key00000 .. with values \"Some value 00000\" (quoted in our text "
                   "format); SimpleIni in sections, the same keys and values; files in the temporary folder.");
}
