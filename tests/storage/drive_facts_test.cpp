// A physical drive's facts: the storage descriptor's vendor and product texts, and the gathering
// through stand-in control requests.
#include "storage/drive_facts.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// A STORAGE_DEVICE_DESCRIPTOR answer: the fixed part, the vendor offset at 12, the product offset at
// 16, and the texts placed where their offsets say (0: none).
std::vector<uint8_t> Descriptor(uint32_t vendorOffset, const std::string& vendor, uint32_t productOffset,
                                const std::string& product, uint32_t size = 0) {
  // The 256 zero bytes give each placed text its terminator for free, as whatever follows it is
  // already 0. Only a text that reaches byte 255 goes without one.
  std::vector<uint8_t> bytes(256, 0);
  memcpy(bytes.data() + 12, &vendorOffset, 4);
  memcpy(bytes.data() + 16, &productOffset, 4);
  // An offset of 0 or past the block is still stored in its field, but no text is copied. A case
  // can so hand the parser an offset that leads nowhere, such as 300.
  if (vendorOffset && vendorOffset < bytes.size())
    memcpy(bytes.data() + vendorOffset, vendor.data(), std::min(vendor.size(), bytes.size() - vendorOffset));
  // The copy stops at the end of the block: "ProductX" at 250 has room for 6 characters and leaves
  // "Produc".
  if (productOffset && productOffset < bytes.size())
    memcpy(bytes.data() + productOffset, product.data(), std::min(product.size(), bytes.size() - productOffset));
  // The cut comes last, so it can remove the offset fields as well. With size 14 only the first
  // two bytes of the vendor offset at 12 remain, and the product offset at 16 is gone.
  if (size) bytes.resize(size);
  return bytes;
}

TEST(StorageDescriptorTexts, AreTrimmedAndEndAtTheirTerminatorOrTheAnswer) {
  // The split in "Gen\x01" "eric" keeps the e out of the hex escape, which would otherwise take it
  // as a further digit.
  const struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string vendor, product;
  } cases[] = {
      {"padded as USB sticks give them", Descriptor(40, "SanDisk ", 49, "Cruzer Blade    "), "SanDisk", "Cruzer Blade"},
      {"blanks before too", Descriptor(40, "   Kingston", 60, "  DataTraveler 3.0  "), "Kingston", "DataTraveler 3.0"},
      {"no texts (Wine's answer)", Descriptor(0, "", 0, ""), "", ""},
      {"only blanks", Descriptor(40, "        ", 60, "\t \r\n"), "", ""},
      {"a control character inside", Descriptor(40, "Gen\x01" "eric", 60, "Flash\tDisk"), "Gen eric", "Flash Disk"},
      {"a byte of the code page", Descriptor(40, "Caf\xe9", 60, "X"), "Caf\xe9", "X"},
      {"an offset into the fixed part", Descriptor(8, "", 20, ""), "", ""},
      {"an offset beyond the answer", Descriptor(300, "A", 256, "B"), "", ""},
      {"a text without terminator at the end", Descriptor(40, "Ven", 250, "ProductX", 256), "Ven", "Produc"},
      {"a short answer", Descriptor(40, "Ven", 60, "Prod", 14), "", ""},
      {"the same text for both", Descriptor(40, "Same", 40, ""), "Same", "Same"},
  };
  for (const Case& c : cases) {
    CADriveFacts facts;
    // The fill with 'x' shows a field the parser leaves unwritten: where the empty text is
    // expected, it must have stored the terminator itself.
    memset(&facts, 'x', sizeof facts);
    ParseStorageDescriptor(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &facts);
    EXPECT_EQ(std::string(facts.vendor), c.vendor) << c.what;
    EXPECT_EQ(std::string(facts.product), c.product) << c.what;
  }
  // A text longer than the room is cut; no answer gives the empty text.
  std::vector<uint8_t> long_text = Descriptor(40, std::string(200, 'v'), 0, "");
  char text[16];
  // Of the 16 bytes of room one goes to the terminator, so 15 characters are kept, and the
  // returned length does not count the terminator.
  EXPECT_EQ(StorageDescriptorText(long_text.data(), 256, 12, text, sizeof text), 15u);
  EXPECT_EQ(std::string(text), std::string(15, 'v'));
  // The buffer still holds the 15 characters of the call before, so the empty text proves that the
  // null answer cleared it.
  EXPECT_EQ(StorageDescriptorText(nullptr, 256, 12, text, sizeof text), 0u);
  EXPECT_EQ(std::string(text), "");
  // Read as an offset, the four bytes at 40 are "vvvv", or 0x76767676, far beyond the 256 bytes.
  EXPECT_EQ(StorageDescriptorText(long_text.data(), 256, 40, text, sizeof text), 0u) << "no offset field there";
}

// A DISK_GEOMETRY_EX answer as Windows gives it for a 16 GB stick (Cylinders 1946, RemovableMedia,
// 255 tracks of 63 sectors of 512 bytes, then DiskSize), cut to size bytes.
std::vector<uint8_t> Geometry(uint64_t diskSize, uint32_t size = 40) {
  std::vector<uint8_t> bytes(40, 0);
  const uint64_t cylinders = 1946;
  const uint32_t media = 11, tracks = 255, sectors = 63, sectorBytes = 512;
  memcpy(bytes.data(), &cylinders, 8);
  memcpy(bytes.data() + 8, &media, 4);
  memcpy(bytes.data() + 12, &tracks, 4);
  memcpy(bytes.data() + 16, &sectors, 4);
  memcpy(bytes.data() + 20, &sectorBytes, 4);
  memcpy(bytes.data() + 24, &diskSize, 8);
  bytes.resize(size);
  return bytes;
}

// Stand-in drives: whether the drive opens without rights and for reading, and what it answers. As
// on Windows, a request whose code asks for read access (bits 14-15) fails on a handle without it.
struct FakeDrive {
  bool opensWithoutRights, opensForReading;
  std::vector<uint8_t> descriptor, geometry;  // empty: the request fails
  bool answersLength;
  uint64_t length = 16008609792ull;  // what the length request answers
};
std::vector<FakeDrive> g_drives;
std::vector<std::string> g_calls;  // "open N", "open N read", control codes in hex, "close"
int g_open = 0;

CWDriveHandle FakeOpen(int32_t number, bool read) {
  g_calls.push_back("open " + std::to_string(number) + (read ? " read" : ""));
  if (number < 0 || static_cast<size_t>(number) >= g_drives.size()) return kNoDriveHandle;
  const FakeDrive& d = g_drives[number];
  if (!(read ? d.opensForReading : d.opensWithoutRights)) return kNoDriveHandle;
  ++g_open;
  return static_cast<CWDriveHandle>(number) * 2 + (read ? 1 : 0);
}
uint32_t FakeControl(CWDriveHandle handle, uint32_t code, const void*, uint32_t, void* out, uint32_t outBytes) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08X", code);
  g_calls.push_back(hex);
  const FakeDrive& d = g_drives[handle / 2];
  const bool readable = handle % 2 == 1;
  if (((code >> 14) & 3) != 0 && !readable) return 0xFFFFFFFFu;  // ERROR_ACCESS_DENIED
  const std::vector<uint8_t>* answer = code == kDriveQueryProperty ? &d.descriptor
                                       : code == kDriveGeometryEx  ? &d.geometry
                                                                   : nullptr;
  if (code == kDriveLengthInfo) {
    if (!d.answersLength || outBytes < 8) return 0xFFFFFFFFu;
    memcpy(out, &d.length, 8);
    return 8;
  }
  if (!answer || answer->empty()) return 0xFFFFFFFFu;
  const uint32_t n = std::min<uint32_t>(outBytes, static_cast<uint32_t>(answer->size()));
  memcpy(out, answer->data(), n);
  return n;
}
void FakeClose(CWDriveHandle) {
  g_calls.push_back("close");
  --g_open;
}
const CWDriveFactsApi kFakeApi = {FakeOpen, FakeControl, FakeClose};

TEST(DriveFacts, AreWhatTheDriveAnswers) {
  const std::vector<uint8_t> sandisk = Descriptor(40, "SanDisk ", 49, "Cruzer Blade    ");
  g_drives = {
      {true, true, sandisk, Geometry(16008609792ull), true},  // 0: answers everything
      {true, true, sandisk, {}, false},                       // 1: only its descriptor
      {false, false, {}, {}, false},                          // 2: does not open
  };
  const struct {
    int32_t number;
    bool hasSize;
    uint64_t size;
    const char* vendor;
  } cases[] = {{0, true, 16008609792ull, "SanDisk"}, {1, false, 0, "SanDisk"}, {2, false, 0, ""}, {-1, false, 0, ""},
               {7, false, 0, ""}};
  for (const auto& c : cases) {
    CADriveFacts facts;
    memset(&facts, 'x', sizeof facts);
    GatherDriveFacts(c.number, &facts, kFakeApi);
    EXPECT_EQ(facts.hasSize != 0, c.hasSize) << c.number;
    EXPECT_EQ(facts.sizeBytes, c.size) << c.number;
    EXPECT_EQ(std::string(facts.vendor), c.vendor) << c.number;
    EXPECT_EQ(g_open, 0) << c.number << ": every handle closed";
  }
}

// A standard user may open a disk without rights but not for reading: the geometry, which needs no
// access, gives the size; the length request (read access) is the fallback of an elevated installer.
TEST(DriveFacts, TheSizeComesWithoutRightsFromTheGeometry) {
  const std::vector<uint8_t> sandisk = Descriptor(40, "SanDisk ", 49, "Cruzer Blade    ");
  const struct Case {
    const char* what;
    FakeDrive drive;
    bool hasSize;
    uint64_t size;
    std::vector<std::string> calls;
  } cases[] = {
      {"a standard user: no rights, geometry answers",
       {true, false, sandisk, Geometry(16008609792ull), true},
       true,
       16008609792ull,
       {"open 0", "002D1400", "000700A0", "close"}},
      {"an administrator: the geometry is enough",
       {true, true, sandisk, Geometry(8004304896ull), true},
       true,
       8004304896ull,
       {"open 0", "002D1400", "000700A0", "close"}},
      {"an administrator, a drive without geometry: the length",
       {true, true, sandisk, {}, true},
       true,
       16008609792ull,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read", "0007405C", "close"}},
      {"a standard user, a drive without geometry: no size",
       {true, false, sandisk, {}, true},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read"}},
      {"a geometry answer without its DiskSize is not believed",
       {true, false, sandisk, Geometry(16008609792ull, 31), false},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read"}},
      {"DiskSize whole in 32 bytes",
       {true, false, sandisk, Geometry(512, 32), false},
       true,
       512,
       {"open 0", "002D1400", "000700A0", "close"}},
      {"a drive answering neither",
       {true, true, {}, {}, false},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read", "0007405C", "close"}},
      {"a drive that opens only for reading",
       {false, true, {}, {}, true},
       true,
       16008609792ull,
       {"open 0", "open 0 read", "0007405C", "close"}},
      // A card reader's empty slot may answer its geometry with a DiskSize of 0: no size, and the
      // length is asked where it can be.
      {"a standard user, a geometry of 0 bytes",
       {true, false, sandisk, Geometry(0), true},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read"}},
      {"an administrator, a geometry of 0 bytes: the length",
       {true, true, sandisk, Geometry(0), true},
       true,
       16008609792ull,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read", "0007405C", "close"}},
      {"a geometry and a length of 0 bytes",
       {true, true, sandisk, Geometry(0), true, 0},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read", "0007405C", "close"}},
      {"a geometry of 0 bytes cut short",
       {true, false, sandisk, Geometry(0, 30), false},
       false,
       0,
       {"open 0", "002D1400", "000700A0", "close", "open 0 read"}},
  };
  for (const Case& c : cases) {
    g_drives = {c.drive};
    g_calls.clear();
    CADriveFacts facts;
    GatherDriveFacts(0, &facts, kFakeApi);
    EXPECT_EQ(facts.hasSize != 0, c.hasSize) << c.what;
    EXPECT_EQ(facts.sizeBytes, c.size) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
    EXPECT_EQ(g_open, 0) << c.what;
  }
  uint64_t size = 1;
  EXPECT_FALSE(GeometryDiskSize(nullptr, 40, &size));
  EXPECT_EQ(size, 1u);
}

#ifdef _WIN32
// Wine's one disk answers a descriptor without texts; what it says of its size is printed.
TEST(DriveFactsWin32, WinesDiskAnswersWithoutTexts) {
  CADriveFacts facts;
  GatherDriveFacts(0, &facts);
  EXPECT_EQ(std::string(facts.vendor), "");
  EXPECT_EQ(std::string(facts.product), "");
  printf("PhysicalDrive0: size %s (%llu bytes)\n", facts.hasSize ? "answered" : "not answered",
         static_cast<unsigned long long>(facts.sizeBytes));
  CADriveFacts none;
  GatherDriveFacts(99, &none);
  EXPECT_FALSE(none.hasSize);
  // The handle without rights opens, and what it answers of each request is printed.
  const CWDriveFactsApi& api = Win32DriveFactsApi();
  const CWDriveHandle drive = api.open(0, false);
  ASSERT_NE(drive, kNoDriveHandle);
  alignas(8) uint8_t answer[256] = {};
  const uint32_t geometry = api.control(drive, kDriveGeometryEx, nullptr, 0, answer, sizeof answer);
  const uint32_t length = api.control(drive, kDriveLengthInfo, nullptr, 0, answer, sizeof answer);
  api.close(drive);
  printf("without rights: geometry %d bytes, length %d bytes\n", static_cast<int>(geometry), static_cast<int>(length));
}
#endif
}  // namespace
