// The fact sheet: the section schemas, the values and their UTF-8 pool.
#include "info/info_sheet.h"

#include <string.h>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/utf8.h"

namespace {
const CAInfoFieldDef kWindowsFields[kWinFieldCount] = {
    {"name", kInfoText},          {"major", kInfoNumber},        {"minor", kInfoNumber},
    {"build", kInfoNumber},       {"service_pack", kInfoText},   {"service_pack_major", kInfoNumber},
    {"kind", kInfoNumber},        {"nt", kInfoBool},             {"win9x", kInfoBool},
    {"server", kInfoBool},        {"wow64", kInfoBool},          {"os_64bit", kInfoBool},
    {"native_arch", kInfoText},   {"uefi", kInfoBool},
    {"winpe", kInfoBool},         {"comctl_major", kInfoNumber}, {"comctl_minor", kInfoNumber},
};
const CAInfoFieldDef kMachineFields[kMachFieldCount] = {
    {"description", kInfoText},       {"processor_count", kInfoNumber}, {"physical_memory", kInfoNumber},
    {"product_uuid", kInfoText},      {"board_manufacturer", kInfoText}, {"board_product", kInfoText},
    {"board_version", kInfoText},     {"board_serial", kInfoText},       {"bios_manufacturer", kInfoText},
    {"bios_version", kInfoText},      {"bios_release_date", kInfoText},  {"rom_date", kInfoText},
    {"rom_stamp", kInfoText},
};
const CAInfoFieldDef kUsbFields[kUsbFieldCount] = {
    {"number", kInfoNumber},
    {"name", kInfoText},
    {"media", kInfoText},
    {"vid", kInfoText},
    {"pid", kInfoText},
    {"revision", kInfoText},
    {"serial", kInfoText},
    {"pci_vendor", kInfoText},
    {"pci_device", kInfoText},
    {"pci_subsystem_vendor", kInfoText},
    {"pci_subsystem_device", kInfoText},
    {"pci_revision", kInfoText},
    {"mount_points", kInfoTextList},
    {"volume_names", kInfoTextList},
    {"size_bytes", kInfoNumber},
    {"vendor", kInfoText},
    {"product", kInfoText},
    {"system", kInfoBool},
};
const CAInfoFieldDef kVolumeFields[kVolFieldCount] = {
    {"volume_name", kInfoText}, {"device_path", kInfoText}, {"native_name", kInfoText},
    {"drive_type", kInfoText},  {"subst", kInfoBool},       {"merged", kInfoBool},
    {"mount_points", kInfoTextList}, {"page_files", kInfoTextList}, {"label", kInfoText},
    {"file_system", kInfoText},      {"serial_number", kInfoText},  {"read_only", kInfoBool},
    {"total_bytes", kInfoNumber},    {"free_bytes", kInfoNumber},   {"disk_free_bytes", kInfoNumber},
    {"disk_numbers", kInfoNumberList}, {"system", kInfoBool},
};
// Read by section id, so the order must follow CAInfoSectionId. isList decides whether Reset
// starts the section with one record or with none, and whether AddRecord accepts it.
const CAInfoSectionDef kSections[kInfoSectionCount] = {
    {"windows", "Windows", false, kWindowsFields, kWinFieldCount},
    {"machine", "Machine", false, kMachineFields, kMachFieldCount},
    {"usb", "USB drives", true, kUsbFields, kUsbFieldCount},
    {"volumes", "Volumes", true, kVolumeFields, kVolFieldCount},
};

// The same character as kReplacement, already encoded in three bytes for direct copying into the
// pool.
const char kReplacementUtf8[] = "\xEF\xBF\xBD";
// UTF-8 output in which a lone surrogate becomes U+FFFD.
const TextCodec kLoneSurrogateReplaced = kCodecUtf8 | kCodecReplaceLoneSurrogates;

bool Equal(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// Units of UTF-16 text up to its terminator, or the given length.
uint32_t UnitsOf(const char16_t* text, int32_t length) {
  return static_cast<uint32_t>(length < 0 ? StrLenW(text) : length);
}
}  // namespace

const CAInfoSectionDef& InfoSectionDef(uint32_t section) { return kSections[section]; }

uint32_t InfoSectionByName(const char* name) {
  for (uint32_t s = 0; s < kInfoSectionCount; ++s)
    if (Equal(name, kSections[s].name)) return s;
  return kInfoSectionCount;
}

uint32_t InfoFieldByName(uint32_t section, const char* name) {
  if (section >= kInfoSectionCount) return 0;
  const CAInfoSectionDef& def = kSections[section];
  for (uint32_t f = 0; f < def.fieldCount; ++f)
    if (Equal(name, def.fields[f].name)) return f;
  return def.fieldCount;
}

CAInfoSheet::CAInfoSheet() { Reset(); }

void CAInfoSheet::Reset() {
  for (uint32_t s = 0; s < kInfoSectionCount; ++s) {
    sections_[s].values.Clear();
    sections_[s].records = kSections[s].isList ? 0 : 1;
    sections_[s].present = kSections[s].isList ? 0 : 1;
    sections_[s].unavailableFields = 0;
    sections_[s].unavailableReason = nullptr;
  }
  pool_.Clear();
  lostValues = 0;
}

// Gives false in every case, so that a setter can count the failure and return in one statement.
bool CAInfoSheet::Lost() {
  ++lostValues;
  return false;
}

bool CAInfoSheet::IsPresent(uint32_t section) const {
  return section < kInfoSectionCount && sections_[section].present;
}

bool CAInfoSheet::MarkPresent(uint32_t section) {
  if (section >= kInfoSectionCount) return Lost();
  sections_[section].present = 1;
  return true;
}

uint32_t CAInfoSheet::RecordCount(uint32_t section) const {
  return section < kInfoSectionCount ? sections_[section].records : 0;
}

uint32_t CAInfoSheet::AddRecord(uint32_t section) {
  if (section >= kInfoSectionCount || !kSections[section].isList) {
    Lost();
    return kInfoNoRecord;
  }
  Section& s = sections_[section];
  const uint32_t fieldCount = kSections[section].fieldCount;
  const CAInfoValue absent = {};
  // Earlier records are complete, so the new one starts at records * fieldCount.
  if (s.values.count != s.records * fieldCount || !s.values.InsertFill(&absent, s.values.count, fieldCount)) {
    Lost();
    return kInfoNoRecord;
  }
  s.present = 1;
  // The count rises only after the fields were inserted, so it does not cover a record without
  // values. With 18 fields, USB record 2 takes values 36 to 53.
  return s.records++;
}

// The pointer goes into the section's value array and holds only until that array grows. Setters
// may append to the pool while holding it, because the pool is a separate array. A null result is
// not counted here; the callers do that through Lost.
CAInfoValue* CAInfoSheet::Slot(uint32_t section, uint32_t record, uint32_t field, CAInfoType type) {
  if (section >= kInfoSectionCount || record >= sections_[section].records) return nullptr;
  const CAInfoSectionDef& def = kSections[section];
  if (field >= def.fieldCount || def.fields[field].type != type) return nullptr;
  Section& s = sections_[section];
  const uint32_t index = record * def.fieldCount + field;
  if (index >= s.values.count) {
    // Only a record section grows here: its one record is made on the first value set.
    const CAInfoValue absent = {};
    // Adds all missing fields at once, so later sets in this section find their place without
    // growing the array.
    if (!s.values.InsertFill(&absent, s.values.count, def.fieldCount - s.values.count)) return nullptr;
  }
  return &s.values.data[index];
}

bool CAInfoSheet::SetNumber(uint32_t section, uint32_t record, uint32_t field, uint64_t value) {
  CAInfoValue* slot = Slot(section, record, field, kInfoNumber);
  if (!slot) return Lost();
  *slot = CAInfoValue{};
  slot->present = 1;
  slot->number = value;
  return true;
}

bool CAInfoSheet::SetBool(uint32_t section, uint32_t record, uint32_t field, bool value) {
  CAInfoValue* slot = Slot(section, record, field, kInfoBool);
  if (!slot) return Lost();
  *slot = CAInfoValue{};
  slot->present = 1;
  slot->boolean = value ? 1 : 0;
  return true;
}

bool CAInfoSheet::PoolAppendUtf8(const char* text, uint32_t length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; i < length;) {
    uint32_t used;
    Utf8DecodeScalar(bytes + i, length - i, &used);
    if (used == 1 && bytes[i] >= 0x80) {  // not a well-formed sequence
      if (!pool_.AppendCopy(kReplacementUtf8, 3)) return false;
    } else if (!pool_.AppendCopy(text + i, used)) {
      return false;
    }
    i += used;
  }
  const char terminator = 0;
  return pool_.Append(&terminator);
}

bool CAInfoSheet::PoolAppendW(const char16_t* text, uint32_t units) {
  // base's encoder ends at a 0 unit; the pool keeps one as a 0 byte and goes on after it.
  for (uint32_t i = 0; i < units;) {
    uint32_t end = i;
    while (end < units && text[end]) ++end;
    const int32_t run = static_cast<int32_t>(end - i);
    if (run > 0) {
      // The first call measures and the second writes into a gap of exactly that size. The pool's
      // address must be read after InsertGap, which may move the block.
      const int32_t size = Utf8Encode(text + i, run, nullptr, 0, kLoneSurrogateReplaced);
      const uint32_t at = pool_.count;
      if (size <= 0 || !pool_.InsertGap(at, static_cast<uint32_t>(size), false)) return false;
      Utf8Encode(text + i, run, pool_.data + at, size, kLoneSurrogateReplaced);
    }
    if (end < units) {
      const char zero = 0;
      // Keeps an inner 0 as part of the text: the units a, 0, b are stored as 61 00 62 00, and
      // FinishText then gives a length of 3. Such a text must be read by its length, not up to its
      // first 0.
      if (!pool_.Append(&zero)) return false;
      ++end;
    }
    i = end;
  }
  const char terminator = 0;
  return pool_.Append(&terminator);
}

bool CAInfoSheet::FinishText(CAInfoValue* slot, uint32_t start, bool appended) {
  if (!appended) {
    // Drops whatever part was appended; the slot has not been touched yet.
    pool_.count = start;
    return Lost();
  }
  *slot = CAInfoValue{};
  slot->present = 1;
  slot->offset = start;
  slot->length = pool_.count - start - 1;  // without the terminator
  return true;
}

bool CAInfoSheet::SetTextUtf8(uint32_t section, uint32_t record, uint32_t field, const char* text, int32_t length) {
  CAInfoValue* slot = Slot(section, record, field, kInfoText);
  if (!slot || !text) return Lost();
  const uint32_t start = pool_.count;
  // start is read before the append, which runs while the arguments are evaluated, so FinishText
  // sees the pool already grown.
  return FinishText(slot, start, PoolAppendUtf8(text, static_cast<uint32_t>(length < 0 ? StrLenA(text) : length)));
}

bool CAInfoSheet::SetTextW(uint32_t section, uint32_t record, uint32_t field, const char16_t* text, int32_t length) {
  CAInfoValue* slot = Slot(section, record, field, kInfoText);
  if (!slot || !text) return Lost();
  const uint32_t start = pool_.count;
  return FinishText(slot, start, PoolAppendW(text, UnitsOf(text, length)));
}

bool CAInfoSheet::SetTextA(uint32_t section, uint32_t record, uint32_t field, const char* text, int32_t length,
                           TextCodec codec) {
  if (!text) return Lost();
  if (length < 0) length = StrLenA(text);
  // An empty text becomes a present, empty value without going through the conversion.
  if (length == 0) return SetTextW(section, record, field, u"", 0);
  int32_t size = 0;
  char16_t* wide = ConvDupWide(text, length, codec, &size, 0, -1);
  if (!wide) return Lost();
  // The converted text is terminated; a 0 byte inside the source ends it there.
  const bool stored = SetTextW(section, record, field, wide, -1);
  // The pool has its own copy by now, so the buffer is freed whether or not the text was stored.
  MemFree(wide);
  return stored;
}

bool CAInfoSheet::SetTextListW(uint32_t section, uint32_t record, uint32_t field, const char16_t* texts,
                               uint32_t units) {
  CAInfoValue* slot = Slot(section, record, field, kInfoTextList);
  if (!slot || (!texts && units)) return Lost();
  const uint32_t start = pool_.count;
  uint32_t items = 0;
  for (uint32_t i = 0; i < units;) {
    uint32_t end = i;
    while (end < units && texts[end]) ++end;
    // Only stored texts are counted. The units of "C:\", 0, 0, "D:\" give two items and a length
    // of 8, as each stored text gets its own terminator.
    if (end > i) {
      if (!PoolAppendW(texts + i, end - i)) {
        // Goes back to the start of the whole list, not of this entry, so a list is stored
        // completely or not at all.
        pool_.count = start;
        return Lost();
      }
      ++items;
    }
    // Steps over the terminator; after a last entry without one this passes units and ends the
    // loop.
    i = end + 1;
  }
  *slot = CAInfoValue{};
  slot->present = 1;
  slot->offset = start;
  slot->length = pool_.count - start;
  slot->items = items;
  return true;
}

bool CAInfoSheet::SetNumberList(uint32_t section, uint32_t record, uint32_t field, const uint32_t* numbers,
                                uint32_t count) {
  CAInfoValue* slot = Slot(section, record, field, kInfoNumberList);
  if (!slot || (!numbers && count)) return Lost();
  const uint32_t start = pool_.count;
  for (uint32_t i = 0; i < count; ++i) {
    // The largest 32-bit number has ten digits, which leaves room for a terminator.
    char digits[12];
    const int32_t length = U64ToTextN(numbers[i], digits, sizeof(digits), 10, false, false);
    if (length <= 0 || !PoolAppendUtf8(digits, static_cast<uint32_t>(length))) {
      pool_.count = start;
      return Lost();
    }
  }
  *slot = CAInfoValue{};
  slot->present = 1;
  slot->offset = start;
  // Counts the terminators too, unlike a single text's length: 0 and 12 are stored as "0" and
  // "12", giving 5 bytes and two items.
  slot->length = pool_.count - start;
  slot->items = count;
  return true;
}

void CAInfoSheet::ClearValue(uint32_t section, uint32_t record, uint32_t field) {
  if (section >= kInfoSectionCount || record >= sections_[section].records) return;
  const uint32_t fieldCount = kSections[section].fieldCount;
  const uint32_t index = record * fieldCount + field;
  Section& s = sections_[section];
  if (field < fieldCount && index < s.values.count) s.values.data[index] = CAInfoValue{};
}

const CAInfoValue* CAInfoSheet::Value(uint32_t section, uint32_t record, uint32_t field) const {
  if (section >= kInfoSectionCount || record >= sections_[section].records) return nullptr;
  const uint32_t fieldCount = kSections[section].fieldCount;
  if (field >= fieldCount) return nullptr;
  const uint32_t index = record * fieldCount + field;
  const Section& s = sections_[section];
  // An index past the array means a record section in which nothing was set yet. Reading does not
  // create the record as Slot does; it just reports the value as absent.
  if (index >= s.values.count || !s.values.data[index].present) return nullptr;
  return &s.values.data[index];
}

void CAInfoSheet::MarkUnavailable(uint32_t section, uint32_t fields, const char* reason) {
  if (section >= kInfoSectionCount || !reason) return;
  sections_[section].unavailableFields |= fields;
  sections_[section].unavailableReason = reason;
}

bool CAInfoSheet::IsUnavailable(uint32_t section, uint32_t field) const {
  return section < kInfoSectionCount && field < 32 && (sections_[section].unavailableFields >> field & 1u) != 0;
}

const char* CAInfoSheet::UnavailableReason(uint32_t section) const {
  return section < kInfoSectionCount ? sections_[section].unavailableReason : nullptr;
}
