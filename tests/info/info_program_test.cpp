// setupkit-info's program logic on invented machines: options, exit codes, sources that fail, and
// awkward texts from the sources in both outputs.
#include "info/info_program.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "info_test_util.h"
#include "leak_check.h"

namespace {
class InfoProgramTest : public LeakCheckTest {};

struct Outcome {
  int code;
  std::string out, err;
};

Outcome RunWith(const std::vector<const char*>& args, const CWInfoSourceApi& sources) {
  std::vector<const char*> argv = {"setupkit-info"};
  argv.insert(argv.end(), args.begin(), args.end());
  CADynArray<char> out, err;
  Outcome run;
  run.code = RunInfo(static_cast<int>(argv.size()), argv.data(), sources, out, err);
  run.out = AsString(out);
  run.err = AsString(err);
  return run;
}

// Every source of this machine fails.
bool WindowsFails(CAWinVersionInfo*, char*) { return false; }
const CWInfoSourceApi kFailingSources = {WindowsFails};

// A machine whose texts hold quotes, backslashes, control and non-ASCII characters.
const char16_t kAwkwardName[] = u"Win\u00e9 \"Q\" C:\\x\ty\u0001 \u20ac";
bool WindowsAwkward(CAWinVersionInfo* info, char* servicePack) {
  memcpy(info->name, kAwkwardName, sizeof(kAwkwardName));
  info->isNT = 1;
  info->major = 6;
  info->minor = 1;
  info->build = 7601;
  info->spMajor = 1;
  info->kind = 7;
  strcpy(servicePack, "Pack \xe9\\");  // code page 1252
  return true;
}
const CWInfoSourceApi kAwkwardSources = {WindowsAwkward};

TEST_F(InfoProgramTest, OptionsChooseTheFormAndTheSections) {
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
    EXPECT_EQ(err.count == 0, c.ok) << line;
    if (!ok) continue;
    EXPECT_EQ(options.json != 0, c.json) << line;
    EXPECT_EQ(options.help != 0, c.help) << line;
    EXPECT_EQ(options.sections, c.sections) << line;
  }
}

TEST_F(InfoProgramTest, HelpGoesToTheOutputAndAnUnknownOptionToTheErrorsWithExitTwo) {
  const Outcome help = RunWith({"--help"}, kFailingSources);
  EXPECT_EQ(help.code, kInfoExitOk);
  EXPECT_EQ(help.out, kInfoUsage);
  EXPECT_EQ(help.err, "");

  const Outcome bad = RunWith({"--json", "--frobnicate"}, kFailingSources);
  EXPECT_EQ(bad.code, kInfoExitUsage);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("setupkit-info: unknown option '--frobnicate'\n") + kInfoUsage);

  const Outcome section = RunWith({"--section", "disks"}, kFailingSources);
  EXPECT_EQ(section.code, kInfoExitUsage);
  EXPECT_EQ(section.err.rfind("setupkit-info: unknown section 'disks'\n", 0), 0u) << section.err;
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
    if (line.empty() || line[0] != ' ' || line.find('[') != std::string::npos) continue;
    ++lines;
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "none") == 0) ++none;
  }
  EXPECT_EQ(lines, kWinFieldCount + kMachFieldCount + 2u) << text.out;
  EXPECT_EQ(none, lines) << text.out;
  for (const char* title : {"Windows\n", "\nMachine\n", "\nUSB drives\n  none\n", "\nVolumes\n  none\n"})
    EXPECT_NE(text.out.find(title), std::string::npos) << title;

  const Outcome json = RunWith({"--json"}, kFailingSources);
  EXPECT_EQ(json.code, kInfoExitOk);
  EXPECT_NE(json.out.find("\"name\": null,"), std::string::npos);
  EXPECT_NE(json.out.find("\"rom_stamp\": null\n"), std::string::npos);
  EXPECT_NE(json.out.find("\"usb\": null,\n  \"volumes\": null\n}\n"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("true"), std::string::npos);
  EXPECT_EQ(json.out.find("false"), std::string::npos);
}

TEST_F(InfoProgramTest, AwkwardTextsFromTheSourcesAreEscapedInBothOutputs) {
  const Outcome text = RunWith({"--section", "windows"}, kAwkwardSources);
  EXPECT_EQ(text.code, kInfoExitOk);
  EXPECT_NE(text.out.find("  name                \"Win\xc3\xa9 \\\"Q\\\" C:\\\\x\\ty\\u0001 \xe2\x82\xac\"\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  service_pack        Pack \xc3\xa9\\\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("Machine"), std::string::npos);

  const Outcome json = RunWith({"--json", "--section=windows"}, kAwkwardSources);
  EXPECT_NE(json.out.find("\"name\": \"Win\xc3\xa9 \\\"Q\\\" C:\\\\x\\ty\\u0001 \xe2\x82\xac\",\n"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"service_pack\": \"Pack \xc3\xa9\\\\\",\n"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.rfind("{\n  \"windows\": {\n", 0), 0u) << json.out;
}
}  // namespace
