// InfoJson PATH on invented machines, in both widths: the document is setupkit-info's, the file is
// replaced in one step, failures set the error flag.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "info/info_sheet.h"
#include "info/info_sources.h"
#include "info/info_write.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "plugin/operations.h"
#include "plugin/stack_support.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;

namespace {

bool InventedWindows(CAWinVersionInfo* info) {
  *info = CAWinVersionInfo();
  info->platform.isNT = info->platform.hasWideApi = 1;
  info->major = 10;
  info->build = 19045;
  info->kind = kWin10;
  const char16_t name[] = u"Windows 10 Build 19045 \u00e9\u4e2d";
  memcpy(info->name, name, sizeof name);
  return true;
}
CVSystemInfo* NoMachine() { return nullptr; }
bool NoUsb(CADynArray<CADriveIdentity>&) { return false; }
CAWNTVolumes* NoVolumes() { return nullptr; }
const CWInfoSourceApi kSources = {InventedWindows, NoMachine, NoUsb, NoVolumes, nullptr, nullptr, nullptr, nullptr};

// What the fake file system was given.
std::u16string g_path;
std::string g_content;
bool g_refuse;
bool RecordFile(const char16_t* path, const uint8_t* data, uint32_t size) {
  if (g_refuse) return false;
  g_path = path;
  g_content.assign(reinterpret_cast<const char*>(data), size);
  return true;
}
// The invented machine, its document recorded by RecordFile; real: written to disk.
CWPluginSources Sources(bool real = false) {
  CWPluginSources sources = {};
  sources.info = &kSources;
  if (!real) sources.replaceFile = RecordFile;
  return sources;
}

// Runs the gatherer and the writer directly on the same sources, so the tests hold no stored
// document that would have to follow each new field. The text is taken by its count, not by a
// terminator.
std::string ExpectedDocument() {
  CAInfoSheet sheet;
  GatherInfoSheet(sheet, kInfoAllSections, kSources);
  CADynArray<char> json;
  EXPECT_TRUE(WriteInfoJson(sheet, kInfoAllSections, json));
  return std::string(json.data, json.count);
}

template <typename Char>
class InfoJsonOperation : public LeakCheckTest {
 protected:
  void SetUp() override {
    g_path.clear();
    g_content.clear();
    g_refuse = false;
    LeakCheckTest::SetUp();
  }
};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(InfoJsonOperation, Widths);
}  // namespace

TYPED_TEST(InfoJsonOperation, WritesSetupkitInfosDocumentAndPushesItsSize) {
  typedef TypeParam Char;
  std::string expected = ExpectedDocument();
  ASSERT_FALSE(expected.empty());
  FakeStackInstaller<Char> installer;
  installer.Push(T<Char>("sentinel"));
  installer.Push(T<Char>("C:\\out\\caf\xe9.json"));  // é: in code page 1252 for the ANSI installer
  installer.Run(OpInfoJson, Sources());
  EXPECT_FALSE(installer.error());
  EXPECT_EQ(installer.Entries(),
            (std::vector<std::basic_string<Char>>{T<Char>(std::to_string(expected.size())), T<Char>("sentinel")}));
  EXPECT_EQ(g_path, u"C:\\out\\caf\u00e9.json");
  EXPECT_EQ(g_content, expected);
  EXPECT_NE(g_content.find("\"name\": \"Windows 10 Build 19045 \xc3\xa9\xe4\xb8\xad\""), std::string::npos)
      << g_content.substr(0, 200);
}

TYPED_TEST(InfoJsonOperation, NoPathOrAFileThatCannotBeWrittenSetsTheErrorFlag) {
  typedef TypeParam Char;
  {
    FakeStackInstaller<Char> installer;
    installer.Push(T<Char>("sentinel"));
    installer.Push(T<Char>(""));
    installer.Run(OpInfoJson, Sources());
    EXPECT_TRUE(installer.error()) << "empty path";
    EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(""), T<Char>("sentinel")}));
  }
  {
    FakeStackInstaller<Char> installer;
    installer.Run(OpInfoJson, Sources());
    EXPECT_TRUE(installer.error()) << "empty stack";
    EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>("")}));
  }
  g_refuse = true;
  FakeStackInstaller<Char> installer;
  installer.Push(T<Char>("sentinel"));
  installer.Push(T<Char>("C:\\x.json"));
  installer.Run(OpInfoJson, Sources());
  EXPECT_TRUE(installer.error()) << "refused write";
  EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(""), T<Char>("sentinel")}));
}

TYPED_TEST(InfoJsonOperation, AHeapFailureAnywhereFailsTheCallAndLosesNothing) {
  typedef TypeParam Char;
  ForEachHeapFault(
      [&](HeapFault& heap) {
        FakeStackInstaller<Char> installer;
        installer.Push(T<Char>("sentinel"));
        installer.Push(T<Char>("C:\\x.json"));
        g_content.clear();
        heap.Arm();
        installer.Run(OpInfoJson, Sources());
        bool hit = heap.Disarm();
        auto entries = installer.Entries();
        ASSERT_EQ(entries.size(), 2u) << "fault " << heap.n();
        if (!hit) {
          EXPECT_FALSE(installer.error());
          return;
        }
        // Either the call failed, or the document was written whole.
        if (installer.error()) {
          EXPECT_EQ(entries[0], T<Char>("")) << "fault " << heap.n();
        } else {
          EXPECT_EQ(g_content, ExpectedDocument()) << "fault " << heap.n();
        }
      },
      400);
}

TEST(InfoJsonFile, TheFileIsReplacedOnDisk) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::string path = std::string(folder) + "setupkit-infojson-" + std::to_string(GetCurrentProcessId()) + ".json";
  FILE* old = fopen(path.c_str(), "wb");
  ASSERT_NE(old, nullptr);
  fputs("an older and much longer content that must not survive in any part", old);
  fclose(old);
  FakeStackInstaller<char> installer;
  installer.Push(path);
  installer.Run(OpInfoJson, Sources(true));
  EXPECT_FALSE(installer.error());
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string content;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  fclose(file);
  remove(path.c_str());
  EXPECT_EQ(content, ExpectedDocument());
  // A folder that does not exist: nothing is written.
  FakeStackInstaller<char> missing;
  missing.Push(std::string(folder) + "setupkit-no-such-folder\\x.json");
  missing.Run(OpInfoJson, Sources(true));
  EXPECT_TRUE(missing.error());
}

// The operations know exactly the fields of setupkit-info's sections, under the same names: they
// ask the sheet, so every field of it is answered and nothing else is.
TEST(OperationFieldNames, AreTheFactSheetsNames) {
  CAInfoSheet sheet;
  sheet.AddRecord(kInfoUsb);
  sheet.AddRecord(kInfoVolumes);
  auto known = [&](uint32_t section, const char* field) {
    FakeStackInstaller<char16_t> installer;
    return PushSheetField(installer.EnterCall(), sheet, section, 0, field);
  };
  for (uint32_t section = 0; section < kInfoSectionCount; ++section) {
    const CAInfoSectionDef& def = InfoSectionDef(section);
    for (uint32_t f = 0; f < def.fieldCount; ++f) {
      EXPECT_TRUE(known(section, def.fields[f].name)) << def.name << "." << def.fields[f].name;
    }
    // Names the sheet does not have are unknown to the operations too.
    EXPECT_FALSE(known(section, def.name)) << def.name;
  }
  EXPECT_EQ(InfoSectionDef(kInfoWindows).fieldCount, 17u);
  EXPECT_EQ(InfoSectionDef(kInfoMachine).fieldCount, 13u);
  EXPECT_EQ(InfoSectionDef(kInfoUsb).fieldCount, 18u);
  EXPECT_EQ(InfoSectionDef(kInfoVolumes).fieldCount, 17u);  // disk_free_bytes is the 17th
}
