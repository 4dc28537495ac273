// The include header's field lists, against the fact sheet's schema that the operations answer
// from: a field added to the sheet and not to the header would stop makensis for a script that
// asks for it by its right name; one in the header and not in the sheet would compile and fail.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "info/info_sheet.h"

namespace {

// The value of "!define NAME "..."" in the header text, or "<none>".
std::string DefineOf(const std::string& header, const std::string& name) {
  std::istringstream lines(header);
  std::string line;
  const std::string start = "!define " + name + " \"";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, start.size(), start) == 0 && line.size() > start.size() && line.back() == '"')
      return line.substr(start.size(), line.size() - start.size() - 1);
  }
  return "<none>";
}

std::string SchemaFields(uint32_t section) {
  const CAInfoSectionDef& def = InfoSectionDef(section);
  std::string fields;
  for (uint32_t f = 0; f < def.fieldCount; ++f) fields += (f ? " " : "") + std::string(def.fields[f].name);
  return fields;
}

TEST(HeaderFieldLists, NameEveryFieldOfTheSectionEachOperationAsks) {
  // The header of the plug-in folders, as an installer script includes it.
  std::ifstream file("Z:" SETUPKIT_PLUGIN_DIR "/setupkit.nsh", std::ios::binary);
  ASSERT_TRUE(file) << "no setupkit.nsh in " SETUPKIT_PLUGIN_DIR;
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  struct Case {
    const char* define;
    uint32_t section;
  } cases[] = {
      {"SETUPKIT_WINDOWS_FIELDS", kInfoWindows},
      {"SETUPKIT_MACHINE_FIELDS", kInfoMachine},
      {"SETUPKIT_USB_DRIVE_FIELDS", kInfoUsb},
      {"SETUPKIT_VOLUME_FIELDS", kInfoVolumes},
  };
  for (const Case& c : cases) EXPECT_EQ(DefineOf(header, c.define), SchemaFields(c.section)) << c.define;
}

}  // namespace
