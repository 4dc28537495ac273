// setupkit-info's program logic on invented machines: options, exit codes, sources that fail, and
// awkward texts from the sources in both outputs.
#include "info/info_program.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "awkward_machine.h"
#include "info_test_util.h"
#include "leak_check.h"
#include "setupkit_version.h"

namespace {
// Runs setupkit-info's option parser and its whole program logic on invented arguments and
// sources, and checks exit codes, output and error text. RunWith puts a program name before the
// arguments, calls RunInfo and copies both buffers into strings for the tests to compare. Three
// source tables serve different ends: one fails throughout, one gives texts that need escaping,
// and one counts how often it is asked. That count is a global, so it has to be reset before each
// run.
class InfoProgramTest : public LeakCheckTest {};

// Holds copies as strings, because the buffers RunInfo writes to end with RunWith.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome RunWith(const std::vector<const char*>& args, const CWInfoSourceApi& sources) {
  // RunInfo skips the first argument, so without this name the first real option would be lost.
  std::vector<const char*> argv = {"setupkit-info"};
  argv.insert(argv.end(), args.begin(), args.end());
  CADynArray<char> out, err;
  Outcome run;
  run.code = RunInfo(static_cast<int>(argv.size()), argv.data(), sources, out, err);
  run.out = AsString(out);
  run.err = AsString(err);
  return run;
}

const CWInfoSourceApi& kFailingSources = awkward::kFailingSources;
const CWInfoSourceApi& kAwkwardSources = awkward::kSources;

TEST_F(InfoProgramTest, OptionsChooseTheFormAndTheSections) {
  // The sections are a bit mask, one bit for each section index: windows and machine together give
  // 3. The first --section replaces the default of all sections and further ones add to it. Rows
  // with ok false do not have their last three columns compared.
  struct Case {
    std::vector<const char*> args;
    bool ok, json, help;
    uint32_t sections;
  } cases[] = {
      {{}, true, false, false, kInfoAllSections},
      {{"--json"}, true, true, false, kInfoAllSections},
      {{"--section", "usb"}, true, false, false, 1u << kInfoUsb},
      {{"--section=volumes", "--json"}, true, true, false, 1u << kInfoVolumes},
      {{"--section", "windows", "--section=machine"}, true, false, false, 3u},
      {{"--help"}, true, false, true, kInfoAllSections},
      {{"/?"}, true, false, true, kInfoAllSections},
      {{"--section"}, false, false, false, 0},
      {{"--section", "Windows"}, false, false, false, 0},
      {{"--section="}, false, false, false, 0},
      {{"--sections", "usb"}, false, false, false, 0},
      {{"--JSON"}, false, false, false, 0},
      {{"-j"}, false, false, false, 0},
      {{"usb"}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"setupkit-info"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CAInfoOptions options;
    CADynArray<char> err;
    const bool ok = ParseInfoOptions(static_cast<int>(argv.size()), argv.data(), &options, err);
    const std::string line = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(ok, c.ok) << line;
    // The error buffer must be filled exactly when parsing fails, so an accepted line prints no
    // warning.
    EXPECT_EQ(err.count == 0, c.ok) << line;
    if (!ok) continue;
    EXPECT_EQ(options.json != 0, c.json) << line;
    EXPECT_EQ(options.help != 0, c.help) << line;
    EXPECT_EQ(options.sections, c.sections) << line;
  }
}

TEST_F(InfoProgramTest, HelpGoesToTheOutputAndAnUnknownOptionToTheErrorsWithExitTwo) {
  // The exact comparison also shows that no section is printed along with the help.
  const Outcome help = RunWith({"--help"}, kFailingSources);
  EXPECT_EQ(help.code, kInfoExitOk);
  EXPECT_EQ(help.out, kInfoUsage);
  EXPECT_EQ(help.err, "");

  // The valid --json before the unknown option must not lead to any output: the whole line is
  // parsed before anything is printed.
  const Outcome bad = RunWith({"--json", "--frobnicate"}, kFailingSources);
  EXPECT_EQ(bad.code, kInfoExitUsage);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("setupkit-info: unknown option '--frobnicate'\n") + kInfoUsage);

  const Outcome section = RunWith({"--section", "disks"}, kFailingSources);
  EXPECT_EQ(section.code, kInfoExitUsage);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // and leaves the usage text after it unchecked.
  EXPECT_EQ(section.err.rfind("setupkit-info: unknown section 'disks'\n", 0), 0u) << section.err;
}

namespace {
int g_sourcesAsked;
bool CountWindows(CAWinVersionInfo*) { return ++g_sourcesAsked, false; }
CVSystemInfo* CountMachine() { return ++g_sourcesAsked, nullptr; }
bool CountUsb(CADynArray<CADriveIdentity>&) { return ++g_sourcesAsked, false; }
CAWNTVolumes* CountVolumes() { return ++g_sourcesAsked, nullptr; }
const CWInfoSourceApi kCountingSources = {CountWindows, CountMachine, CountUsb, CountVolumes, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST_F(InfoProgramTest, VersionPrintsOneLineAndAsksNoSource) {
  const std::string line = std::string("setupkit-info ") + SETUPKIT_VERSION + "\n";
  EXPECT_EQ(kInfoVersionLine, line);
  // Shows which option wins: --help beats --version even when it comes later, and an unknown
  // option beats both the version and its exit code. Names are matched with their case, so
  // --Version is unknown.
  struct Case {
    std::vector<const char*> args;
    int code;
    std::string out;
  } cases[] = {
      {{"--version"}, kInfoExitOk, line},
      {{"--json", "--version"}, kInfoExitOk, line},
      {{"--version", "--section", "usb"}, kInfoExitOk, line},
      {{"--version", "--help"}, kInfoExitOk, kInfoUsage},
      {{"--version", "--frobnicate"}, kInfoExitUsage, ""},
      {{"--Version"}, kInfoExitUsage, ""},
  };
  for (const Case& c : cases) {
    // Must come before RunWith, or calls from an earlier case would be blamed on this one.
    g_sourcesAsked = 0;
    const Outcome run = RunWith(c.args, kCountingSources);
    const std::string what = std::string(c.args[0]) + (c.args.size() > 1 ? std::string(" ") + c.args[1] : "");
    EXPECT_EQ(run.code, c.code) << what;
    EXPECT_EQ(run.out, c.out) << what;
    EXPECT_EQ(run.err.empty(), c.code == kInfoExitOk) << what;
    EXPECT_EQ(g_sourcesAsked, 0) << what;
  }
}

TEST_F(InfoProgramTest, AMachineWhoseEverySourceFailsStillPrintsEverySectionAbsent) {
  const Outcome text = RunWith({}, kFailingSources);
  EXPECT_EQ(text.code, kInfoExitOk);
  EXPECT_EQ(text.err, "");
  size_t lines = 0, none = 0;
  for (size_t at = 0; at < text.out.size();) {
    const size_t end = text.out.find('\n', at);
    const std::string line = text.out.substr(at, end - at);
    at = end + 1;
    // Leaves only the lines that show a value: section titles are not indented, and lines with a
    // '[' are passed over.
    if (line.empty() || line[0] != ' ' || line.find('[') != std::string::npos) continue;
    ++lines;
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "none") == 0) ++none;
  }
  // One line for each field of the two record sections, plus a single "none" each for USB drives
  // and volumes.
  EXPECT_EQ(lines, kWinFieldCount + kMachFieldCount + 2u) << text.out;
  EXPECT_EQ(none, lines) << text.out;
  // The newline before a title makes sure it starts a line. Windows has none because its section
  // opens the output.
  for (const char* title : {"Windows\n", "\nMachine\n", "\nUSB drives\n  none\n", "\nVolumes\n  none\n"})
    EXPECT_NE(text.out.find(title), std::string::npos) << title;

  const Outcome json = RunWith({"--json"}, kFailingSources);
  EXPECT_EQ(json.code, kInfoExitOk);
  EXPECT_NE(json.out.find("\"name\": null,"), std::string::npos);
  // No comma follows, as rom_stamp is the last member of its object.
  EXPECT_NE(json.out.find("\"rom_stamp\": null\n"), std::string::npos);
  // A list that could not be read is null, not an empty array, which would claim that there are no
  // drives or volumes.
  EXPECT_NE(json.out.find("\"usb\": null,\n  \"volumes\": null\n}\n"), std::string::npos) << json.out;
  // Flags have to be null as well: a false here would state something that no source has said.
  EXPECT_EQ(json.out.find("true"), std::string::npos);
  EXPECT_EQ(json.out.find("false"), std::string::npos);
}

// A volume list whose enumeration the heap cut short (a name hash refused): the only volume the
// machine has is shown as no list at all, with the reason, never as a shorter list.
bool NoVolumeApi() { return false; }
uint32_t DriveC() { return 1u << 2; }
CAWNTVolumes* VolumesCutShort() {
  static CWNTVolumesApi api = {};
  api.volumeApiAvailable = NoVolumeApi;
  api.getLogicalDrives = DriveC;
  MemFaultAfter(2, true);  // the list's own block is given, every later one refused
  CAWNTVolumes* volumes = MemNew<CAWNTVolumes>(VolNameHashes | VolHashesOnly, api);
  MemFaultAfter(0);
  return volumes;
}

TEST_F(InfoProgramTest, AVolumeListCutShortByTheHeapIsShownAsNoneWithTheReason) {
  CAWNTVolumes* cut = VolumesCutShort();
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->LostToMemory());
  EXPECT_EQ(cut->nameHashes.count, 0u);
  cut->CAWNTVolumes::~CAWNTVolumes();
  MemFree(cut);
  CWInfoSourceApi sources = kAwkwardSources;
  sources.volumes = VolumesCutShort;
  const Outcome text = RunWith({"--section", "volumes"}, sources);
  EXPECT_EQ(text.code, kInfoExitOk);
  EXPECT_EQ(text.out, "Volumes\n  none\n  (unavailable: out of memory while the volume list was built)\n");
  EXPECT_EQ(text.err, "setupkit-info: out of memory, some values are shown as absent\n");
  const Outcome json = RunWith({"--json", "--section", "volumes"}, sources);
  EXPECT_EQ(json.out,
            "{\n  \"volumes\": null,\n  \"unavailable\": {\n    \"volumes\": \"out of memory while the volume list "
            "was built\"\n  }\n}\n");
  // The USB drives, which take their letters from the same list, keep their drives without them.
  const Outcome usb = RunWith({"--section", "usb"}, sources);
  EXPECT_NE(usb.out.find("[1]"), std::string::npos) << usb.out;
  EXPECT_EQ(usb.out.find("unavailable"), std::string::npos) << usb.out;
  EXPECT_EQ(usb.err, text.err);
}

TEST_F(InfoProgramTest, AwkwardTextsFromTheSourcesAreEscapedInBothOutputs) {
  const Outcome text = RunWith({}, kAwkwardSources);
  const Outcome json = RunWith({"--json"}, kAwkwardSources);
  EXPECT_EQ(text.code, kInfoExitOk);
  EXPECT_EQ(json.code, kInfoExitOk);
  EXPECT_EQ(text.err + json.err, "");
  // Each fact as the text output shows it and as the JSON document holds it.
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"  name                \"Win\xc3\xa9 \\\"Q\\\" C:\\\\x\\ty\\u0001 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd!\"\n",
       "\"name\": \"Win\xc3\xa9 \\\"Q\\\" C:\\\\x\\ty\\u0001 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd!\",\n"},
      {"  service_pack        \"Pack \xc3\xa9\\\\\\u007f\"\n", "\"service_pack\": \"Pack \xc3\xa9\\\\\\u007f\",\n"},
      {"  description         \"2 x \\\"Fast\\\" CPU\\\\3 \xc3\xa9\\n, 3000 MHz, 16384 MB RAM\"\n",
       "\"description\": \"2 x \\\"Fast\\\" CPU\\\\3 \xc3\xa9\\n, 3000 MHz, 16384 MB RAM\",\n"},
      {"  physical_memory     17179869184\n", "\"physical_memory\": 17179869184,\n"},
      {"  product_uuid        uuid \"1\"\n", "\"product_uuid\": \"uuid \\\"1\\\"\",\n"},
      {"  board_manufacturer  \"Caf\xc3\xa9 \\\\ Co\\u0001\"\n", "\"board_manufacturer\": \"Caf\xc3\xa9 \\\\ Co\\u0001\",\n"},
      {"  board_product       \xe4\xb8\xbb\xe6\x9d\xbf \xf0\x9f\x9a\x80\n",
       "\"board_product\": \"\xe4\xb8\xbb\xe6\x9d\xbf \xf0\x9f\x9a\x80\",\n"},
      {"  board_serial        none\n", "\"board_serial\": null,\n"},
      {"  bios_version        \"none\"\n", "\"bios_version\": \"none\",\n"},
      {"  rom_date            05/23/19\n", "\"rom_date\": \"05/23/19\",\n"},
      {"  rom_stamp           30352F32332F313900FC00\n", "\"rom_stamp\": \"30352F32332F313900FC00\"\n"},
      {"    serial                \"SN\\\"\\\\\\u0002\xc3\xa9\"\n", "\"serial\": \"SN\\\"\\\\\\u0002\xc3\xa9\",\n"},
      {"    volume_name      \"\\\\\\\\?\\\\Volume{\\\"q\\\"\\t\xc3\xa9}\\\\\"\n",
       "\"volume_name\": \"\\\\\\\\?\\\\Volume{\\\"q\\\"\\t\xc3\xa9}\\\\\",\n"},
      {"    mount_points     C:\\\n                     C:\\mnt \"\xe2\x82\xac\"\\\n",
       "\"mount_points\": [\n        \"C:\\\\\",\n        \"C:\\\\mnt \\\"\xe2\x82\xac\\\"\\\\\"\n      ],\n"},
      {"    native_name      \\??\\C:\\w\xef\xbf\xbdrk\n", "\"native_name\": \"\\\\??\\\\C:\\\\w\xef\xbf\xbdrk\",\n"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(text.out.find(c.text), std::string::npos) << c.text << "\n" << text.out;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << c.json << "\n" << json.out;
  }
}
}  // namespace
