// Volumes and Volume INDEX FIELD on a simulated machine, in both widths: fields against the
// library's own records, the stack, the error flag, snapshots across calls and their memory.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/str.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"
#include "base/teardown.h"
#include "plugin/stack_support.h"
#include "plugin/test_support.h"
#include "volumes/sim_volumes.h"
#include "info/info_gather.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;
using plugin_test::Shown;

namespace {

// C: fixed, also mounted on a folder of E:, with a page file; D: a CD-ROM (Łódź in its folder
// mount point); X: a drive substituted for a folder of C:.
void Machine(sim::System& system) {
  system.AddVolume(u"c", u'C', u"\\Device\\HarddiskVolume1", 3);
  system.AddVolume(u"d", u'D', u"\\Device\\CdRom0", 5);
  system.volumes[0].pathNames = {u"C:\\", u"E:\\mnt\\c\\"};
  system.volumes[1].pathNames = {u"D:\\", u"C:\\\u0141\u00f3d\u017a\\"};
  system.SetMultiString(u"PagingFiles", {u"c:\\pagefile.sys 1024 4096"});
  system.drives |= 1u << 23;
  system.driveTypes[u"x:\\"] = 3;
  system.links[u"\\??\\x:"] = u"\\??\\C:\\work";
  // C: answers everything, the CD drive nothing (no disc), X: what C: answers.
  sim::System::RootFacts c;
  c.label = u"System";
  c.serial = 0x1234ABCD;
  c.freeBytes = 75666321408ull;
  c.totalBytes = 270553174016ull;
  system.roots[u"c:\\"] = c;
  system.roots[u"x:\\"] = c;
  system.extents[u"\\\\?\\volume{c}"] = {0};
}

CAWNTVolumes* TakeSimulated() { return MemNew<CAWNTVolumes>(kVolumeSnapshotFlags, sim::Api()); }
CAWNTVolumes* TakeNothing() { return nullptr; }
CAWNTVolumes* (*g_take)() = TakeSimulated;
CAWNTVolumes* Take() { return g_take(); }
bool SimulatedFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  return GatherVolumeFacts(volumes, facts, sim::FactsApi());
}
// Facts gathered whole but one block refused, as GatherVolumeFacts reports it.
bool FactsWithARefusedBlock(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  SimulatedFacts(volumes, facts);
  return false;
}
bool (*g_facts)(const CAWNTVolumes&, CAVolumeFactsList&) = SimulatedFacts;
bool Facts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) { return g_facts(volumes, facts); }
const CWInfoSourceApi kSources = {nullptr, nullptr, nullptr, Take, Facts, nullptr, nullptr, nullptr};

CWPluginSources SimulatedSources() {
  CWPluginSources sources = {};
  sources.info = &kSources;
  sources.volumeFacts = &sim::FactsApi();
  return sources;
}

template <typename Char>
struct Script : plugin_test::SnapshotScript<Char> {
  Script() { this->sources = SimulatedSources(); }
  std::basic_string<Char> Volumes(bool* error) { return this->Result(OpVolumes, error); }
  std::basic_string<Char> Volume(const std::string& index, const std::string& field, bool* error) {
    return this->Item(OpVolume, index, field, error);
  }
  std::basic_string<Char> VolumeOf(const std::basic_string<Char>& path, bool* error) {
    this->installer.Push(path);
    return this->Result(OpVolumeOf, error);
  }
};

// The latest list the plug-in holds, or null.
const CAVolumeSnapshot* VolumeSnapshot() {
  const CAPluginState* state = HeldPluginState();
  return state ? state->volumes.list : nullptr;
}

// The index of the record with the mount point, or -1.
int IndexOf(const CAWNTVolumes& volumes, const char16_t* mountPoint) {
  for (uint32_t i = 0; i < volumes.count; ++i) {
    if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, mountPoint).text) return static_cast<int>(i);
  }
  return -1;
}

template <typename Char>
class VolumeOperations : public LeakCheckTest {
 protected:
  // The unload callback tears the library's process-wide objects down (the CRC table cache among
  // them): they start and end each test torn down, so the leak check sees the test's blocks only.
  void SetUp() override {
    ForgetUnloadCallbackForTesting();
    ReleasePluginState();
    TearDownProcessObjects();
    g_take = TakeSimulated;
    g_facts = SimulatedFacts;
    Machine(system_);
    sim::g_system = &system_;
    LeakCheckTest::SetUp();
    sim::WarmCrcTable();
  }
  void TearDown() override {
    TearDownProcessObjects();
    LeakCheckTest::TearDown();
    sim::g_system = nullptr;
  }
  sim::System system_;
};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(VolumeOperations, Widths);
}  // namespace

TYPED_TEST(VolumeOperations, EveryFieldOfTheSimulatedVolumes) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = true;
  std::basic_string<Char> count = script.Volumes(&error);
  EXPECT_FALSE(error);
  const CAWNTVolumes* volumes = VolumeSnapshot() ? VolumeSnapshot()->volumes.list : nullptr;
  ASSERT_NE(volumes, nullptr);
  EXPECT_EQ(count, T<Char>(std::to_string(volumes->count)));
  int c = IndexOf(*volumes, u"C:\\"), d = IndexOf(*volumes, u"D:\\"), x = IndexOf(*volumes, u"X:\\");
  ASSERT_TRUE(c >= 0 && d >= 0 && x >= 0) << "C: " << c << ", D: " << d << ", X: " << x;
  const struct {
    int index;
    const char* field;
    std::u16string value;
  } cases[] = {
      {c, "volume_name", u"\\\\?\\Volume{c}\\"},
      {c, "device_path", u"\\\\?\\Volume{c}"},
      {c, "native_name", u"\\Device\\HarddiskVolume1"},
      {c, "drive_type", u"fixed"},
      {c, "subst", u"0"},
      {c, "merged", u"0"},
      {c, "mount_points", u"C:\\|E:\\mnt\\c\\"},
      {c, "page_files", u"pagefile.sys"},
      {d, "drive_type", u"cdrom"},
      {d, "mount_points", u"D:\\|C:\\\u0141\u00f3d\u017a\\"},
      {d, "page_files", u""},  // an empty list: an empty text, no error
      {x, "volume_name", u""},
      {x, "device_path", u"\\\\.\\X:"},
      {x, "native_name", u"\\??\\C:\\work"},
      {x, "subst", u"1"},
      {x, "mount_points", u"X:\\"},
      // The facts: what C: answers, nothing from the CD drive without a disc.
      {c, "label", u"System"},
      {c, "file_system", u"NTFS"},
      {c, "serial_number", u"1234-ABCD"},
      {c, "read_only", u"0"},
      {c, "total_bytes", u"270553174016"},
      {c, "free_bytes", u"75666321408"},
      {c, "disk_numbers", u"0"},
      {c, "system", u"1"},
      {d, "label", u""},
      {d, "file_system", u""},
      {d, "serial_number", u""},
      {d, "read_only", u""},
      {d, "total_bytes", u""},
      {d, "disk_numbers", u""},
      {d, "system", u"0"},
      {x, "file_system", u"NTFS"},
      {x, "disk_numbers", u""},
      {x, "system", u"0"},
  };
  for (const auto& k : cases) {
    std::basic_string<Char> got = script.Volume(std::to_string(k.index), k.field, &error);
    // An ANSI installer (code page 1252) gets the code page's characters (ó), '?' for the others
    // rather than a look-alike (Ł is not L).
    std::basic_string<Char> want;
    for (char16_t unit : k.value) {
      want += sizeof(Char) == 2 || unit < 0x100 ? static_cast<Char>(unit) : static_cast<Char>('?');
    }
    EXPECT_EQ(got, want) << k.index << " " << k.field;
    EXPECT_FALSE(error) << k.index << " " << k.field;
  }
}

TYPED_TEST(VolumeOperations, VolumeBeforeVolumesAndBadArgumentsSetTheErrorFlag) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = false;
  EXPECT_EQ(script.Volume("0", "device_path", &error), T<Char>(""));
  EXPECT_TRUE(error) << "no list taken yet";
  script.Volumes(&error);
  uint32_t count = VolumeSnapshot()->volumes.list->count;
  const struct {
    std::string index;
    const char* field;
  } cases[] = {{std::to_string(count), "device_path"}, {"-1", "device_path"}, {"", "device_path"},
               {"1e2", "device_path"}, {"0", "mount_point"}, {"0", "Subst"}, {"0", ""}};
  for (const auto& k : cases) {
    EXPECT_EQ(script.Volume(k.index, k.field, &error), T<Char>("")) << k.index << " " << k.field;
    EXPECT_TRUE(error) << k.index << " " << k.field;
  }
  // A list that cannot be taken leaves none.
  g_take = TakeNothing;
  EXPECT_EQ(script.Volumes(&error), T<Char>(""));
  EXPECT_TRUE(error);
  EXPECT_EQ(script.Volume("0", "device_path", &error), T<Char>(""));
  EXPECT_TRUE(error);
}

TYPED_TEST(VolumeOperations, SnapshotsLiveUntilUnloadAndNothingLeaksOverAThousandCycles) {
  typedef TypeParam Char;
  int32_t afterFirst = 0;
  {
    Script<Char> script;
    bool error;
    for (int cycle = 0; cycle < 1000; ++cycle) {
      ASSERT_EQ(script.Volumes(&error), T<Char>("3"));
      ASSERT_EQ(script.Volume("0", "mount_points", &error), T<Char>("C:\\|E:\\mnt\\c\\"));
      ASSERT_EQ(script.Volume("2", "subst", &error), T<Char>("1"));
      if (cycle == 0) afterFirst = this->LiveSinceStart();
      ASSERT_EQ(this->LiveSinceStart(), afterFirst) << "cycle " << cycle << ": the old list was not freed";
    }
    EXPECT_GT(afterFirst, 0) << "the list lives between calls";
  }
  EXPECT_EQ(VolumeSnapshot(), nullptr) << "the unload callback frees the list";
}

// An installer that cannot keep the plug-in loaded (an older plug-in interface, no extra
// parameters, a refused registration): each call answers as with the callback and keeps nothing,
// so that a Volume after Volumes finds no list and VolumeOf takes one of its own.
TYPED_TEST(VolumeOperations, AnInstallerThatCannotKeepThePluginKeepsNothingBetweenCalls) {
  typedef TypeParam Char;
  typedef FakeStackInstaller<Char> Installer;
  struct Answer {
    std::basic_string<Char> volumes, volume, volumeOf;
    bool volumeError, volumeOfError;
  };
  enum Host { kKeeps, kOlderInterface, kNoExtra, kRefused };
  auto run = [](Host host) {
    Answer answer;
    Installer installer;
    if (host == kOlderInterface) installer.flags().pluginApiVersion = 0;
    if (host == kRefused) {
      installer.extra().registerPluginCallback = [](HMODULE, NsisPluginCallback) -> int __stdcall { return -1; };
    }
    auto call = [&](bool (*operation)(CAOperationCall&)) {
      installer.ClearError();
      if (host == kNoExtra) {
        installer.RunWithoutExtra(operation, SimulatedSources());
      } else {
        installer.Run(operation, SimulatedSources());
      }
      std::vector<Char> text(installer.stringSize());
      installer.Enter();
      CTPluginStack<Char>::Pop(text.data(), installer.stringSize());
      if (host != kKeeps) {
        EXPECT_EQ(HeldPluginState(), nullptr) << "a call kept its state";
      }
      return std::basic_string<Char>(text.data());
    };
    answer.volumes = call(OpVolumes);
    installer.Push(T<Char>("label"));
    installer.Push(T<Char>("0"));
    answer.volume = call(OpVolume);
    answer.volumeError = installer.error();
    installer.Push(T<Char>("C:\\Windows"));
    answer.volumeOf = call(OpVolumeOf);
    answer.volumeOfError = installer.error();
    EXPECT_TRUE(installer.Entries().empty());
    plugin_test::Unload<Char>();
    return answer;
  };
  const Answer kept = run(kKeeps);
  EXPECT_FALSE(kept.volumeError);
  EXPECT_EQ(kept.volume, T<Char>("System"));
  for (Host host : {kOlderInterface, kNoExtra, kRefused}) {
    SCOPED_TRACE(host);
    const Answer alone = run(host);
    EXPECT_EQ(alone.volumes, kept.volumes);
    EXPECT_EQ(alone.volume, std::basic_string<Char>());
    EXPECT_TRUE(alone.volumeError || host == kNoExtra) << "no list held, no error flag to set without extra parameters";
    EXPECT_EQ(alone.volumeOf, kept.volumeOf);
    EXPECT_FALSE(alone.volumeOfError);
  }
}

// A script of the volume operations with one heap block refused, at each place in turn: every
// call gives its answer or fails whole (the error flag and one empty text), a Volume after a
// Volumes that failed finds no list, and nothing is left after the unload (the leak check). Every
// call that answers gives the answer it gives untouched, whether the fault came from the first call
// (while the enumeration runs) or once the list was held.
TYPED_TEST(VolumeOperations, EveryCallOfAScriptAnswersOrFailsWholeWhereverTheHeapRefuses) {
  typedef TypeParam Char;
  struct Step {
    std::basic_string<Char> answer;
    bool error;
  };
  const char* const kSteps[] = {"Volumes", "mount_points", "label", "free_bytes", "VolumeOf", "mount_points of 1"};
  // The script; the fault armed before the first call, or (afterList) once the list is held.
  auto run = [](HeapFault* fault, bool afterList) {
    std::vector<Step> steps;
    Script<Char> script;
    bool error = false;
    if (fault && !afterList) fault->Arm();
    std::basic_string<Char> answer = script.Volumes(&error);
    steps.push_back({answer, error});
    if (fault && afterList) fault->Arm();
    for (const char* field : {"mount_points", "label", "free_bytes"}) {
      answer = script.Volume("0", field, &error);
      steps.push_back({answer, error});
    }
    answer = script.VolumeOf(T<Char>("C:\\\xa3\\file"), &error);
    steps.push_back({answer, error});
    answer = script.Volume("1", "mount_points", &error);
    steps.push_back({answer, error});
    if (fault) fault->Disarm();
    return steps;
  };
  const std::vector<Step> clean = run(nullptr, false);
  for (size_t i = 0; i < clean.size(); ++i) EXPECT_FALSE(clean[i].error) << kSteps[i];
  for (bool afterList : {false, true}) {
    SCOPED_TRACE(afterList ? "the fault once the list is held" : "the fault from the first call");
    const uint32_t runs = ForEachHeapFault([&](HeapFault& fault) {
      const std::vector<Step> steps = run(&fault, afterList);
      ASSERT_EQ(steps.size(), clean.size());
      for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(kSteps[i]);
        if (steps[i].error) {
          EXPECT_EQ(steps[i].answer, std::basic_string<Char>());
        } else {
          // A list the heap cut short is never given out: no fewer volumes, none in another place.
          EXPECT_EQ(steps[i].answer, clean[i].answer);
        }
        if (i >= 1 && i <= 3 && steps[0].error) {
          EXPECT_TRUE(steps[i].error) << "a field of a list never taken";
        }
      }
    });
    EXPECT_GT(runs, 3u);
  }
}

TEST(VolumeOperationJoin, ListsJoinWithoutEmptyEntries) {
  sim::WarmCrcTable();
  CAWNTVolume volume;
  const char16_t units[] = u"A:\\\0\0B:\\x\\\0";  // an empty entry between two
  ASSERT_TRUE(volume.mountPoints.AppendCopy(units, sizeof units / 2 - 1));
  CAInfoSheet sheet;
  FillVolumesSection(sheet, &volume, 1);
  FakeStackInstaller<char16_t> installer;
  ASSERT_TRUE(PushSheetField(installer.EnterCall(), sheet, kInfoVolumes, 0, "mount_points"));
  EXPECT_EQ(installer.Entries(), std::vector<std::u16string>{u"A:\\|B:\\x\\"});
}

// A joined list longer than a variable, as Volume pushes it: cut at the installer's string size
// (1024, and 8192 for the large-strings build) before the terminator, a Unicode installer's cut
// never between the halves of a pair that straddles it; an ANSI installer gets the code page's
// form cut to the same size.
TEST(VolumeOperationJoin, ALongListIsCutAtTheStringSizeBetweenWholeCharacters) {
  sim::WarmCrcTable();
  const std::u16string pair = u"\U0001F4BE";
  for (int32_t size : {1024, 8192}) {
    for (int32_t pairAt : {size - 3, size - 2, size - 1}) {
      SCOPED_TRACE("string size " + std::to_string(size) + ", a pair at unit " + std::to_string(pairAt));
      // "A:\\|" and then the second mount point, its pair at pairAt of the joined text.
      const std::u16string second = u"B:\\" + std::u16string(static_cast<size_t>(pairAt) - 7, u'm') + pair + u"\\z\\";
      const std::u16string joined = u"A:\\|" + second;
      ASSERT_EQ(joined.substr(static_cast<size_t>(pairAt), 2), pair);
      std::u16string units = u"A:\\" + std::u16string(1, u'\0') + second + std::u16string(1, u'\0');
      CAWNTVolume volume;
      ASSERT_TRUE(volume.mountPoints.AppendCopy(units.data(), static_cast<uint32_t>(units.size())));
      CAInfoSheet sheet;
      FillVolumesSection(sheet, &volume, 1);

      FakeStackInstaller<char16_t> unicode(size);
      ASSERT_TRUE(PushSheetField(unicode.EnterCall(), sheet, kInfoVolumes, 0, "mount_points"));
      const size_t kept = pairAt == size - 2 ? static_cast<size_t>(size) - 2 : static_cast<size_t>(size) - 1;
      EXPECT_EQ(unicode.Entries(), std::vector<std::u16string>{joined.substr(0, kept)});

      FakeStackInstaller<char> ansi(size);
      ASSERT_TRUE(PushSheetField(ansi.EnterCall(), sheet, kInfoVolumes, 0, "mount_points"));
      std::string narrow(4 * joined.size() + 1, '\0');
      narrow.resize(static_cast<size_t>(ConvToNarrow(joined.data(), static_cast<int32_t>(joined.size()), &narrow[0],
                                                     static_cast<int32_t>(narrow.size()),
                                                     kCodecAnsi | kCodecNoBestFit | '?')));
      EXPECT_EQ(ansi.Entries(), std::vector<std::string>{narrow.substr(0, static_cast<size_t>(size) - 1)});
    }
  }
}

// A path's volume is the one of its mount point: a folder mount point's, not the drive's.
TYPED_TEST(VolumeOperations, VolumeOfAPathIsTheVolumeOfItsMountPoint) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = true;
  // Without a list one is taken first.
  EXPECT_EQ(VolumeSnapshot(), nullptr);
  const std::basic_string<Char> first = script.VolumeOf(T<Char>("C:\\Program Files\\Example"), &error);
  EXPECT_FALSE(error);
  ASSERT_NE(VolumeSnapshot(), nullptr);
  const CAWNTVolumes& volumes = *VolumeSnapshot()->volumes.list;
  const int c = IndexOf(volumes, u"C:\\"), d = IndexOf(volumes, u"D:\\"), x = IndexOf(volumes, u"X:\\");
  EXPECT_EQ(first, T<Char>(std::to_string(c)));
  const struct {
    std::u16string path;
    int index;  // -1: the error flag
  } cases[] = {
      {u"C:\\", c},
      {u"c:\\windows\\system32", c},
      {u"C:", c},  // the mount point lacks its backslash
      {u"C:\\\u0141\u00f3d\u017a\\setup", d},
      {u"C:\\\u0141\u00f3d\u017a", d},
      {u"E:\\mnt\\c\\data", c},
      {u"D:\\", d},
      {u"X:\\work", x},
      {u"Q:\\nothing", -1},
      {u"\\\\server", -1},
      {u"", -1},
  };
  for (const auto& k : cases) {
    if (sizeof(Char) == 1 && k.path.find(u'\u0141') != std::u16string::npos) continue;  // not in code page 1252
    std::basic_string<Char> path;
    for (char16_t unit : k.path) path += static_cast<Char>(unit);
    const std::basic_string<Char> got = script.VolumeOf(path, &error);
    EXPECT_EQ(got, k.index < 0 ? T<Char>("") : T<Char>(std::to_string(k.index))) << Shown(k.path);
    EXPECT_EQ(error, k.index < 0) << Shown(k.path);
  }
}

// A network drive (no volume name, drive type 4) is a record of its own with what its share answers.
TYPED_TEST(VolumeOperations, NetworkDrivesAreListedAsRemote) {
  typedef TypeParam Char;
  this->system_.drives |= 1u << (u'N' - u'A');
  this->system_.driveTypes[u"n:\\"] = 4;
  sim::System::RootFacts share;
  share.label = u"Builds";
  share.fileSystem = u"NTFS";
  share.serial = 0xC0FFEE00;
  share.freeBytes = 1000;
  share.totalBytes = 5000;
  this->system_.roots[u"n:\\"] = share;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.Volumes(&error), T<Char>("4"));
  const int n = IndexOf(*VolumeSnapshot()->volumes.list, u"N:\\");
  ASSERT_GE(n, 0);
  const std::string index = std::to_string(n);
  const struct {
    const char* field;
    const char* value;
  } cases[] = {{"drive_type", "remote"}, {"volume_name", ""},         {"device_path", ""},
               {"label", "Builds"},      {"serial_number", "C0FF-EE00"}, {"free_bytes", "1000"},
               {"total_bytes", "5000"},  {"disk_numbers", ""},       {"system", "0"}};
  for (const auto& k : cases) {
    EXPECT_EQ(script.Volume(index, k.field, &error), T<Char>(k.value)) << k.field;
    EXPECT_FALSE(error) << k.field;
  }
  EXPECT_EQ(script.VolumeOf(T<Char>("N:\\setup\\app"), &error), T<Char>(index));
  EXPECT_FALSE(error);
  // A folder typed in .onVerifyInstDir that does not exist yet: Windows refuses such a remote path
  // as a whole, and the drive is the volume all the same.
  this->system_.volumePathAnswers[u"n:\\not\\yet"] = u"";
  EXPECT_EQ(script.VolumeOf(T<Char>("N:\\not\\yet"), &error), T<Char>(index));
  EXPECT_FALSE(error);
  // VolumeOf asks a network drive's space of now too, each of the three counts.
  sim::System::RootFacts& root = this->system_.roots[u"n:\\"];
  root.freeBytes = 10;
  root.diskFreeBytes = 20;
  root.totalBytes = 30;
  EXPECT_EQ(script.VolumeOf(T<Char>("N:\\setup"), &error), T<Char>(index));
  EXPECT_EQ(script.Volume(index, "free_bytes", &error), T<Char>("10"));
  EXPECT_EQ(script.Volume(index, "disk_free_bytes", &error), T<Char>("20"));
  EXPECT_EQ(script.Volume(index, "total_bytes", &error), T<Char>("30"));
  EXPECT_FALSE(error);
}

// A path on a share no record has adds the share's record to the list held: remote, the share's
// root its mount point, the facts its root answers; later calls find it, a fresh list drops it.
TYPED_TEST(VolumeOperations, AShareGetsARecordInTheListHeld) {
  typedef TypeParam Char;
  sim::System::RootFacts share;
  share.label = u"Builds";
  share.fileSystem = u"NTFS";
  share.freeBytes = 1000;
  share.totalBytes = 5000;
  this->system_.roots[u"\\\\server\\share\\"] = share;
  this->system_.volumePathAnswers[u"\\\\server\\share\\dir"] = u"\\\\server\\share\\";
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.Volumes(&error), T<Char>("3"));
  EXPECT_EQ(script.VolumeOf(T<Char>("\\\\server\\share\\dir"), &error), T<Char>("3"));
  EXPECT_FALSE(error);
  const struct {
    const char* field;
    const char* value;
  } cases[] = {{"drive_type", "remote"},  {"mount_points", "\\\\server\\share\\"}, {"volume_name", ""},
               {"label", "Builds"},       {"file_system", "NTFS"},                 {"free_bytes", "1000"},
               {"total_bytes", "5000"},   {"disk_numbers", ""}};
  for (const auto& k : cases) {
    EXPECT_EQ(script.Volume("3", k.field, &error), T<Char>(k.value)) << k.field;
    EXPECT_FALSE(error) << k.field;
  }
  // The Wine answer: GetVolumePathNameW fails for a share, whose root is then the path's own, in
  // any spelling of the share: one record for all of them.
  for (const char* spelling : {"\\\\SERVER\\share\\other\\app", "//server/Share/new", "\\\\?\\UNC\\Server\\SHARE",
                               "\\\\server\\share\\"}) {
    EXPECT_EQ(script.VolumeOf(T<Char>(spelling), &error), T<Char>("3")) << spelling;
    EXPECT_FALSE(error) << spelling;
  }
  EXPECT_EQ(VolumeSnapshot()->volumes.list->count, 4u);
  EXPECT_EQ(VolumeSnapshot()->volumes.facts.count, 4u);
  EXPECT_EQ(script.Volumes(&error), T<Char>("3"));
  EXPECT_EQ(script.Volume("3", "drive_type", &error), T<Char>(""));
  EXPECT_TRUE(error);
  // A server without a share is on no volume.
  EXPECT_EQ(script.VolumeOf(T<Char>("\\\\server"), &error), T<Char>(""));
  EXPECT_TRUE(error);
}

// VolumeOf asks the space of the volume it gives again, once: the room of now in the list held,
// absent when the root no longer answers; the other facts stay those of the list.
TYPED_TEST(VolumeOperations, VolumeOfGivesTheFreeSpaceOfNow) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.Volumes(&error), T<Char>("3"));
  const std::string c = std::to_string(IndexOf(*VolumeSnapshot()->volumes.list, u"C:\\"));
  EXPECT_EQ(script.Volume(c, "free_bytes", &error), T<Char>("75666321408"));
  const struct {
    const char* what;
    bool answers;
    uint64_t freeBytes, totalBytes;
    const char* free;
    const char* total;
  } steps[] = {
      {"300 MB written", true, 75666321408ull - 314572800, 270553174016ull, "75351748608", "270553174016"},
      {"a quota lowered", true, 1000, 2000, "1000", "2000"},
      {"the root no longer answers", false, 0, 0, "", ""},
      {"it answers again", true, 5, 6, "5", "6"},
  };
  for (const auto& step : steps) {
    sim::System::RootFacts& root = this->system_.roots[u"c:\\"];
    root.space = step.answers;
    root.freeBytes = step.freeBytes;
    root.totalBytes = step.totalBytes;
    root.label = u"Renamed";
    const uint64_t before = this->system_.calls;
    EXPECT_EQ(script.VolumeOf(T<Char>("C:\\Program Files"), &error), T<Char>(c)) << step.what;
    EXPECT_FALSE(error) << step.what;
    EXPECT_EQ(script.Volume(c, "free_bytes", &error), T<Char>(step.free)) << step.what;
    EXPECT_FALSE(error) << step.what;
    EXPECT_EQ(script.Volume(c, "total_bytes", &error), T<Char>(step.total)) << step.what;
    EXPECT_EQ(script.Volume(c, "label", &error), T<Char>("System")) << step.what << ": the list's label";
    // GetVolumePathNameW, GetVolumeNameForVolumeMountPointW, the error mode set and restored, and
    // one GetDiskFreeSpaceExW.
    EXPECT_EQ(this->system_.calls - before, 5u) << step.what;
  }
}

// Facts the heap refused fail Volumes (no list held) rather than pass for absent ones; without the
// Windows folder's volume no volume's system field is decided.
TYPED_TEST(VolumeOperations, LostFactsFailVolumesAndAnUndecidedSystemIsAbsent) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = false;
  g_facts = FactsWithARefusedBlock;
  EXPECT_EQ(script.Volumes(&error), T<Char>(""));
  EXPECT_TRUE(error);
  EXPECT_EQ(VolumeSnapshot(), nullptr);
  g_facts = SimulatedFacts;
  this->system_.windowsFolder = u"";
  EXPECT_EQ(script.Volumes(&error), T<Char>("3"));
  EXPECT_FALSE(error);
  for (const char* index : {"0", "1", "2"}) {
    EXPECT_EQ(script.Volume(index, "system", &error), T<Char>("")) << index;
    EXPECT_FALSE(error) << index;
  }
  // C: has no quota here: the volume's free bytes are the caller's.
  EXPECT_EQ(script.Volume("0", "disk_free_bytes", &error), T<Char>("75666321408"));
  EXPECT_FALSE(error);
}
