// The machine description: its interface, the implementation that answers from recorded facts, and
// the decisions made on those facts (description text, identity texts, ROM date stamp).
#pragma once
#include <stdint.h>

#include "base/spinlock.h"

enum : uint32_t {
  kSystemTextSize = 256,  // UTF-16 units of the OS name and the description, terminator included
  kDescriptionBufferSize = 256,
  kIdentityCount = 8,
  kIdentitySize = 128,  // UTF-16 units of each identity text, terminator included
  kRomStampSize = 11,
  kFirmwareAreaStart = 0x000E0000,  // physical address of the legacy firmware area
  kFirmwareAreaSize = 0x20000,
  kRomStampOffset = 0x1FFF5,  // the stamp ends the area (and the first megabyte)
};

// The identity texts, in their fixed order.
enum : uint32_t {
  kIdentityProductUuid = 0,
  kIdentityBoardManufacturer = 1,
  kIdentityBoardProduct = 2,
  kIdentityBoardVersion = 3,
  kIdentityBoardSerial = 4,
  kIdentityBiosManufacturer = 5,
  kIdentityBiosVersion = 6,
  kIdentityBiosReleaseDate = 7,
};

// What GetIdentityText gives.
enum : int {
  kIdentityTextUuid = 1,
  kIdentityTextBoard = 2,  // manufacturer, product, version and serial number, run together
  kIdentityTextBios = 3,   // manufacturer, version and release date, run together
  kIdentityTextRomStamp = 4,
};

struct CAVersionTriple {
  uint32_t major;
  uint32_t minor;
  uint32_t servicePack;
};

// The machine the library runs on. The object is built once per process and never destroyed;
// the texts it hands out stay valid for the life of the process. Facts that could not be learnt
// stay at their defaults (empty text, 0), except the identity texts, whose source (WMI) can fail:
// they are loaded on first request until a load succeeds, and a failed load is reported (null
// texts, IdentityFailure) and tried again by the next request. The ROM stamp is read on first
// request, once, under the object's lock, whatever the outcome.
class CVSystemInfo {
 public:
  // Index 0: major, minor and service-pack major of the OS; any other index: zeros.
  virtual CAVersionTriple GetVersionTriple(uint32_t index) = 0;
  virtual const char16_t* GetOsName() = 0;
  virtual uint64_t GetTotalMemory() = 0;
  virtual uint32_t GetProcessorCount() = 0;
  // One line, such as "4 x Example Processor 3.40GHz, 3408 MHz, 16303 MB RAM".
  virtual const char16_t* GetDescription() = 0;
  // The eight identity texts, UTF-16 as WMI gives them, kIdentitySize units apart, in the order of
  // the kIdentity* indexes; null when their source failed (IdentityFailure says how).
  virtual const char16_t* GetIdentityStrings() = 0;
  // Why the latest load of the identity texts failed: a CAWmiOutcome (0 while none failed).
  virtual uint8_t IdentityFailure() { return 0; }
  // The 11 stamp bytes into output when a plausible stamp was read; false leaves output untouched.
  virtual bool GetRomStamp(uint8_t* output) = 0;
  // The platform steps: the identity texts from their source into the fields (false when the source
  // failed), and a copy of the legacy firmware area (kFirmwareAreaSize bytes, the only size
  // accepted; the bytes copied or 0).
  virtual bool LoadIdentityStrings() = 0;
  virtual uint32_t ReadFirmwareArea(void* buffer, uint32_t size) = 0;

  // A kIdentityText* text into buffer (size in UTF-16 units), cut to size between whole
  // characters; true when the buffer's text is not empty. The ROM stamp comes as its 11 bytes, one
  // unit each, with each zero byte written as 0x01. A null buffer, size 0 or an unknown kind writes
  // nothing.
  bool GetIdentityText(int kind, char16_t* buffer, uint32_t size);

 protected:
  ~CVSystemInfo() = default;
};

// Answers every query from its fields; its platform steps do nothing (no identity source, no
// firmware area). A platform derives from it and fills the fields in its constructor.
class CVSystemInfoImp : public CVSystemInfo {
 public:
  CAVersionTriple osVersion = {0, 0, 0};
  char16_t osName[kSystemTextSize] = {};
  uint64_t totalMemory = 0;
  uint32_t processorCount = 1;
  char16_t description[kSystemTextSize] = {};
  char16_t identity[kIdentityCount][kIdentitySize] = {};
  uint8_t identityLoaded = 0;
  uint8_t identityFailure = 0;  // set by a failing platform step, cleared by a load that succeeds
  uint8_t romStamp[kRomStampSize] = {};
  uint8_t romTried = 0;
  uint8_t romValid = 0;
  CASpinLock lock;

  CVSystemInfoImp() = default;
  CVSystemInfoImp(const CVSystemInfoImp&) = delete;
  CVSystemInfoImp& operator=(const CVSystemInfoImp&) = delete;

  CAVersionTriple GetVersionTriple(uint32_t index) override;
  const char16_t* GetOsName() override { return osName; }
  uint64_t GetTotalMemory() override { return totalMemory; }
  uint32_t GetProcessorCount() override { return processorCount; }
  const char16_t* GetDescription() override { return description; }
  // Loads until a load succeeds: the platform step, then each text's blanks collapsed and "None"
  // made empty. Null after a failed step (identityFailure as the step set it, 1 when it set none).
  const char16_t* GetIdentityStrings() override;
  uint8_t IdentityFailure() override { return identityFailure; }
  // Reads the firmware area once; the stamp is plausible when not all its 11 bytes are equal.
  bool GetRomStamp(uint8_t* output) override;
  // No identity source: nothing to know, the texts stay empty.
  bool LoadIdentityStrings() override { return true; }
  uint32_t ReadFirmwareArea(void*, uint32_t) override { return 0; }

  // description from the processor count, the processor name (leading spaces skipped; "x86" when
  // null or empty), its speed and the memory, through ComposeDescription.
  void BuildDescription(const char* processorName, uint32_t speedMHz);
};

// ---- The decisions, on plain values ----

// The narrow description into a kDescriptionBufferSize buffer: "<count> x " (count above 0), the
// name, ", <speed> MHz" (speed above 0), ", <memory >> 20> MB RAM" (memory above 0), the numbers
// printed as signed 32-bit decimals. The text is cut to the buffer and always terminated.
void ComposeDescription(char* buffer, uint32_t processorCount, const char* processorName, uint32_t speedMHz,
                        uint64_t totalMemory);

// Blanks (space, tab) in the first kIdentitySize units of a field: leading ones dropped, each inner
// run reduced to its first character, none left at the end; terminated inside the field.
void CollapseBlanks(char16_t* text);
// Every character before the terminator (at most kIdentitySize) in ASCII upper case.
void UuidToUpper(char16_t* text);
// A CIM date-time text (yyyymmddHHMMSS.ffffff+UUU) rewritten as mm/dd/yyyy; shorter than 14
// characters it becomes empty. The characters are not checked.
void CimDateToText(char16_t* text);

// The identity source as a query of one property of a class's first instance into a UTF-16 text of
// kIdentitySize units; false (text empty) when it has none (a source that fails says so through
// its context).
typedef bool (*CAIdentityQuery)(void* context, const char* className, const char* property, char16_t* text,
                                uint32_t size);
// Fills the eight texts from query in index order: the product UUID in upper case, the release
// date as mm/dd/yyyy, a failed query an empty text.
void FillIdentityTexts(char16_t (*identity)[kIdentitySize], CAIdentityQuery query, void* context);

// Whether an 11-byte stamp is plausible: at least one byte differs from the one before it.
bool IsPlausibleRomStamp(const uint8_t* stamp);
