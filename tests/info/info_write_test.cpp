// The writers: JSON string escaping, the text output's quoting rule, both documents of a small
// sheet in full, section selection, and heap failure.
#include "info/info_write.h"

#include <gtest/gtest.h>

#include <string>

#include "heap_faults.h"
#include "info_test_util.h"
#include "leak_check.h"

namespace {
// Drives the JSON and text writers and compares their output byte for byte with expected strings.
// Case tables feed AppendJsonString and AppendTextValue through two small wrappers, while the
// whole-document writers print a sheet filled by FillSample, whose values let the tests tell
// absent, empty and quoted apart. The heap test repeats both documents while one allocation after
// another is made to fail. Because the fixture derives from LeakCheckTest, each test also checks
// that its heap blocks are given back.
class InfoWriteTest : public LeakCheckTest {};

// The length is passed explicitly, so a text with a zero byte inside reaches the writer whole.
std::string Json(const std::string& text) {
  CADynArray<char> out;
  EXPECT_TRUE(AppendJsonString(out, text.data(), static_cast<uint32_t>(text.size())));
  return AsString(out);
}

std::string Shown(const std::string& text) {
  CADynArray<char> out;
  EXPECT_TRUE(AppendTextValue(out, text.data(), static_cast<uint32_t>(text.size())));
  return AsString(out);
}

// Three groups matter here. Quotes, backslashes and controls are escaped, including 0x7F, the C1
// range and U+2028/U+2029, which JSON itself would allow raw. Valid UTF-8 passes unchanged. Each
// malformed byte becomes one U+FFFD: 0xFF and the cut-off lead byte 0xC3 give EF BF BD twice.
TEST_F(InfoWriteTest, JsonStringsEscapeQuotesBackslashesAndControlsAndKeepOtherCharacters) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\\u007f\""},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\""},  // C1 controls escaped, NBSP kept
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"/", "\"/\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad \xff\xc3", "\"bad \xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.text), c.json) << c.text;
}

TEST_F(InfoWriteTest, TextOutputQuotesOnlyWhatWouldBeAmbiguousOrUnreadable) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"C:\\pagefile.sys", "C:\\pagefile.sys"},
      {"\\\\?\\Volume{1}\\", "\\\\?\\Volume{1}\\"},
      {"say \"hi\"", "say \"hi\""},  // quotes inside stay
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", "\"\""},
      {"none", "\"none\""},
      {"None", "None"},
      {"(empty)", "\"(empty)\""},
      {"unavailable", "\"unavailable\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"\"quoted\"", "\"\\\"quoted\\\"\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {"bell\x07", "\"bell\\u0007\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.text;
    EXPECT_EQ(InfoTextNeedsQuotes(c.text.data(), static_cast<uint32_t>(c.text.size())), c.shown != c.text) << c.text;
  }
}

// A sheet with a value of every kind: texts that need escaping, a number, booleans, an absent
// field, a list section with two records, lists of texts empty and not.
void FillSample(CAInfoSheet& sheet) {
  // The final U+0001 is what forces quotes in the text document; once quoted, the inner quotes and
  // the backslash are escaped too.
  sheet.SetTextW(kInfoWindows, 0, kWinName, u"Win \"7\" \\ caf\u00e9\u0001", -1);
  sheet.SetNumber(kInfoWindows, 0, kWinBuild, 7601);
  sheet.SetBool(kInfoWindows, 0, kWinNT, true);
  sheet.SetBool(kInfoWindows, 0, kWinServer, false);
  // Present but without records: prints as "(empty)" or [], whereas a section never marked prints
  // as none or null.
  sheet.MarkPresent(kInfoUsb);
  for (int i = 0; i < 2; ++i) sheet.AddRecord(kInfoVolumes);
  sheet.SetTextW(kInfoVolumes, 0, kVolVolumeName, u"\\\\?\\Volume{1}\\", -1);
  sheet.SetTextUtf8(kInfoVolumes, 0, kVolDriveType, "fixed", -1);
  sheet.SetBool(kInfoVolumes, 0, kVolSubst, false);
  // The count includes each terminator: 3 + 1 for the first path and 7 + 1 for the second make 11.
  sheet.SetTextListW(kInfoVolumes, 0, kVolMountPoints, u"C:\\\0C:\\mnt\\\0", 11);
  // A null list of length 0 is still a stored value: it prints as an empty list, while the same
  // field of record 1, never set, prints as none.
  sheet.SetTextListW(kInfoVolumes, 0, kVolPageFiles, nullptr, 0);
  sheet.SetTextUtf8(kInfoVolumes, 1, kVolNativeName, "none", -1);
  // Record 0 is filled further after record 1 was touched, so values need not arrive in output
  // order. The explicit length 0 stores an empty text, which is not the same as an absent one.
  sheet.SetTextUtf8(kInfoVolumes, 0, kVolLabel, "", 0);
  // 2^64 - 1, which would come out wrong if the value passed through a signed or floating-point
  // type on its way to the output.
  sheet.SetNumber(kInfoVolumes, 0, kVolFreeBytes, 18446744073709551615ull);
  const uint32_t disks[] = {0, 4294967295u};
  sheet.SetNumberList(kInfoVolumes, 0, kVolDiskNumbers, disks, 2);
  sheet.SetNumberList(kInfoVolumes, 1, kVolDiskNumbers, nullptr, 0);
}

TEST_F(InfoWriteTest, TextDocumentPrintsEveryFieldOfTheSelectedSectionsInSchemaOrder) {
  CAInfoSheet sheet;
  FillSample(sheet);
  CADynArray<char> out;
  ASSERT_TRUE(WriteInfoText(sheet, (1u << kInfoWindows) | (1u << kInfoUsb) | (1u << kInfoVolumes), out));
  EXPECT_EQ(AsString(out),
            "Windows\n"
            "  name                \"Win \\\"7\\\" \\\\ caf\xc3\xa9\\u0001\"\n"
            "  major               none\n"
            "  minor               none\n"
            "  build               7601\n"
            "  service_pack        none\n"
            "  service_pack_major  none\n"
            "  kind                none\n"
            "  nt                  yes\n"
            "  win9x               none\n"
            "  server              no\n"
            "  wow64               none\n"
            "  os_64bit            none\n"
            "  native_arch         none\n"
            "  uefi                none\n"
            "  winpe               none\n"
            "  comctl_major        none\n"
            "  comctl_minor        none\n"
            "\n"
            "USB drives\n"
            "  (empty)\n"
            "\n"
            "Volumes\n"
            "  [0]\n"
            "    volume_name      \\\\?\\Volume{1}\\\n"
            "    device_path      none\n"
            "    native_name      none\n"
            "    drive_type       fixed\n"
            "    subst            no\n"
            "    merged           none\n"
            "    mount_points     C:\\\n"
            "                     C:\\mnt\\\n"
            "    page_files       (empty)\n"
            "    label            \"\"\n"
            "    file_system      none\n"
            "    serial_number    none\n"
            "    read_only        none\n"
            "    total_bytes      none\n"
            "    free_bytes       18446744073709551615\n"
            "    disk_free_bytes  none\n"
            "    disk_numbers     0\n"
            "                     4294967295\n"
            "    system           none\n"
            "  [1]\n"
            "    volume_name      none\n"
            "    device_path      none\n"
            "    native_name      \"none\"\n"
            "    drive_type       none\n"
            "    subst            none\n"
            "    merged           none\n"
            "    mount_points     none\n"
            "    page_files       none\n"
            "    label            none\n"
            "    file_system      none\n"
            "    serial_number    none\n"
            "    read_only        none\n"
            "    total_bytes      none\n"
            "    free_bytes       none\n"
            "    disk_free_bytes  none\n"
            "    disk_numbers     (empty)\n"
            "    system           none\n");
}

TEST_F(InfoWriteTest, JsonDocumentHasTheSameFactsWithTypedValues) {
  CAInfoSheet sheet;
  FillSample(sheet);
  CADynArray<char> out;
  ASSERT_TRUE(WriteInfoJson(sheet, (1u << kInfoUsb) | (1u << kInfoVolumes), out));
  EXPECT_EQ(AsString(out),
            "{\n"
            "  \"usb\": [],\n"
            "  \"volumes\": [\n"
            "    {\n"
            "      \"volume_name\": \"\\\\\\\\?\\\\Volume{1}\\\\\",\n"
            "      \"device_path\": null,\n"
            "      \"native_name\": null,\n"
            "      \"drive_type\": \"fixed\",\n"
            "      \"subst\": false,\n"
            "      \"merged\": null,\n"
            "      \"mount_points\": [\n"
            "        \"C:\\\\\",\n"
            "        \"C:\\\\mnt\\\\\"\n"
            "      ],\n"
            "      \"page_files\": [],\n"
            "      \"label\": \"\",\n"
            "      \"file_system\": null,\n"
            "      \"serial_number\": null,\n"
            "      \"read_only\": null,\n"
            "      \"total_bytes\": null,\n"
            "      \"free_bytes\": 18446744073709551615,\n"
            "      \"disk_free_bytes\": null,\n"
            "      \"disk_numbers\": [\n"
            "        0,\n"
            "        4294967295\n"
            "      ],\n"
            "      \"system\": null\n"
            "    },\n"
            "    {\n"
            "      \"volume_name\": null,\n"
            "      \"device_path\": null,\n"
            "      \"native_name\": \"none\",\n"
            "      \"drive_type\": null,\n"
            "      \"subst\": null,\n"
            "      \"merged\": null,\n"
            "      \"mount_points\": null,\n"
            "      \"page_files\": null,\n"
            "      \"label\": null,\n"
            "      \"file_system\": null,\n"
            "      \"serial_number\": null,\n"
            "      \"read_only\": null,\n"
            "      \"total_bytes\": null,\n"
            "      \"free_bytes\": null,\n"
            "      \"disk_free_bytes\": null,\n"
            "      \"disk_numbers\": [],\n"
            "      \"system\": null\n"
            "    }\n"
            "  ]\n"
            "}\n");

  out.Clear();
  ASSERT_TRUE(WriteInfoJson(sheet, 1u << kInfoWindows, out));
  const std::string windows = AsString(out);
  EXPECT_NE(windows.find("\"name\": \"Win \\\"7\\\" \\\\ caf\xc3\xa9\\u0001\",\n"), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"build\": 7601,\n"), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"nt\": true,\n"), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"comctl_minor\": null\n  }\n}\n"), std::string::npos) << windows;
}

TEST_F(InfoWriteTest, AbsentListSectionsAndAnEmptySelection) {
  CAInfoSheet sheet;
  CADynArray<char> out;
  // Nothing was set or marked in this sheet, so both list sections are null rather than [].
  ASSERT_TRUE(WriteInfoJson(sheet, (1u << kInfoUsb) | (1u << kInfoVolumes), out));
  EXPECT_EQ(AsString(out), "{\n  \"usb\": null,\n  \"volumes\": null\n}\n");
  out.Clear();
  ASSERT_TRUE(WriteInfoText(sheet, 1u << kInfoVolumes, out));
  EXPECT_EQ(AsString(out), "Volumes\n  none\n");
  out.Clear();
  ASSERT_TRUE(WriteInfoJson(sheet, 0, out));
  EXPECT_EQ(AsString(out), "{}\n");
}

// A source that failed: its fields say "unavailable" (text) or null (JSON), never "none", and each
// such section says why, also one whose records stand (the USB drives of the Setup API scan).
TEST_F(InfoWriteTest, UnavailableFieldsAndTheirReasons) {
  CAInfoSheet sheet;
  sheet.SetNumber(kInfoMachine, 0, kMachProcessorCount, 2);
  sheet.MarkUnavailable(kInfoMachine, (1u << kMachBoardSerial) | (1u << kMachBiosVersion), "WMI did not answer in time");
  const uint32_t drive = sheet.AddRecord(kInfoUsb);
  ASSERT_EQ(drive, 0u);
  sheet.SetNumber(kInfoUsb, drive, kUsbNumber, 1);
  sheet.MarkUnavailable(kInfoUsb, 0, "WMI could not be reached or its query failed");
  const uint32_t sections = (1u << kInfoMachine) | (1u << kInfoUsb);

  CADynArray<char> out;
  ASSERT_TRUE(WriteInfoText(sheet, sections, out));
  const std::string text = AsString(out);
  struct Case {
    const char* line;
  } lines[] = {
      {"\n  processor_count     2\n"},
      {"\n  board_serial        unavailable\n"},
      {"\n  bios_version        unavailable\n"},
      {"\n  board_product       none\n"},
      {"\n  (unavailable: WMI did not answer in time)\n\nUSB drives\n"},
      {"\n    number                1\n"},
      {"\n  (unavailable: WMI could not be reached or its query failed)\n"},
  };
  for (const Case& c : lines) EXPECT_NE(text.find(c.line), std::string::npos) << c.line << " in\n" << text;

  out.Clear();
  ASSERT_TRUE(WriteInfoJson(sheet, sections, out));
  const std::string json = AsString(out);
  for (const char* piece : {"\"board_serial\": null,", "\"bios_version\": null,", "\"processor_count\": 2,",
                            "\n  \"unavailable\": {\n    \"machine\": \"WMI did not answer in time\",\n"
                            "    \"usb\": \"WMI could not be reached or its query failed\"\n  }\n}\n"}) {
    EXPECT_NE(json.find(piece), std::string::npos) << piece << " in\n" << json;
  }
  // Only the selected sections' reasons; none at all when every source answered.
  out.Clear();
  ASSERT_TRUE(WriteInfoJson(sheet, 1u << kInfoWindows, out));
  EXPECT_EQ(AsString(out).find("unavailable"), std::string::npos);
  sheet.Reset();
  out.Clear();
  ASSERT_TRUE(WriteInfoJson(sheet, sections, out));
  EXPECT_EQ(AsString(out).find("unavailable"), std::string::npos) << "Reset forgets the marks";
}

TEST_F(InfoWriteTest, HeapFailureLeavesTheOutputAsItWas) {
  CAInfoSheet sheet;
  FillSample(sheet);
  for (int json = 0; json < 2; ++json) {
    CADynArray<char> whole;
    whole.AppendCopy("kept", 4);
    ASSERT_TRUE(json ? WriteInfoJson(sheet, kInfoAllSections, whole) : WriteInfoText(sheet, kInfoAllSections, whole));
    int failures = 0;
    ForEachHeapFault([&](HeapFault& fault) {
      CADynArray<char> out;
      out.AppendCopy("kept", 4);
      fault.Arm();
      const bool written = json ? WriteInfoJson(sheet, kInfoAllSections, out) : WriteInfoText(sheet, kInfoAllSections, out);
      fault.Disarm();
      // A failed reallocation may be made good by a fresh block: then the output is whole.
      EXPECT_EQ(AsString(out), written ? AsString(whole) : "kept") << fault.n();
      failures += !written;
    });
    EXPECT_GT(failures, 0);
  }
}
}  // namespace
