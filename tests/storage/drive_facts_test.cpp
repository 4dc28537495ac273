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

// Stand-in control requests: drive 1 answers both, drive 2 only its descriptor, drive 3 nothing.
std::vector<uint8_t> g_descriptor;
// A refused request returns 0xFFFFFFFF, which cannot be mistaken for a byte count. Otherwise the
// copy is limited to the caller's room and its size returned.
uint32_t FakeDescriptor(int32_t number, void* buffer, uint32_t bytes) {
  if (number != 1 && number != 2) return 0xFFFFFFFFu;
  const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(g_descriptor.size()));
  memcpy(buffer, g_descriptor.data(), n);
  return n;
}
// On refusal the output stays untouched, so the size of 0 expected for drives 2 and 3 has to come
// from GatherDriveFacts.
bool FakeLength(int32_t number, uint64_t* bytes) {
  if (number != 1) return false;
  *bytes = 16008609792ull;
  return true;
}
const CWDriveFactsApi kFakeApi = {FakeDescriptor, FakeLength};

TEST(DriveFacts, AreWhatTheDriveAnswers) {
  g_descriptor = Descriptor(40, "SanDisk ", 49, "Cruzer Blade    ");
  // Length and descriptor fail independently: drive 2 keeps its vendor although it has no size.
  const struct {
    int32_t number;
    bool hasSize;
    uint64_t size;
    const char* vendor;
  } cases[] = {{1, true, 16008609792ull, "SanDisk"}, {2, false, 0, "SanDisk"}, {3, false, 0, ""}, {-1, false, 0, ""}};
  for (const auto& c : cases) {
    CADriveFacts facts;
    memset(&facts, 'x', sizeof facts);
    GatherDriveFacts(c.number, &facts, kFakeApi);
    EXPECT_EQ(facts.hasSize != 0, c.hasSize) << c.number;
    EXPECT_EQ(facts.sizeBytes, c.size) << c.number;
    EXPECT_EQ(std::string(facts.vendor), c.vendor) << c.number;
  }
}

#ifdef _WIN32
// Wine's one disk answers a descriptor without texts; what it says of its length is printed.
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
}
#endif
}  // namespace
