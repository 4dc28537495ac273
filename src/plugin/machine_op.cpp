// Machine FIELD: one fact of the machine description.
#include <string.h>

#include "base/str.h"
#include "plugin/stack_ops.h"

namespace {
enum MachineField : uint8_t { kDescription, kProcessorCount, kPhysicalMemory, kIdentity, kRomDate, kRomStamp };
struct FieldName {
  const char* name;
  MachineField field;
  uint32_t identity;  // kIdentity: which text
};
const FieldName kFields[] = {
    {"description", kDescription, 0},
    {"processor_count", kProcessorCount, 0},
    {"physical_memory", kPhysicalMemory, 0},
    {"product_uuid", kIdentity, kIdentityProductUuid},
    {"board_manufacturer", kIdentity, kIdentityBoardManufacturer},
    {"board_product", kIdentity, kIdentityBoardProduct},
    {"board_version", kIdentity, kIdentityBoardVersion},
    {"board_serial", kIdentity, kIdentityBoardSerial},
    {"bios_manufacturer", kIdentity, kIdentityBiosManufacturer},
    {"bios_version", kIdentity, kIdentityBiosVersion},
    {"bios_release_date", kIdentity, kIdentityBiosReleaseDate},
    {"rom_date", kRomDate, 0},
    {"rom_stamp", kRomStamp, 0},
};
// The stamp begins with the date as mm/dd/yy.
const uint32_t kRomDateLength = 8;
}  // namespace

bool MachineFact(CVSystemInfo& machine, const char* field, CAFact* fact, CAMachineFactText* scratch) {
  if (!field) return false;
  for (const FieldName& entry : kFields) {
    if (strcmp(entry.name, field) != 0) continue;
    *fact = FactAbsent();
    switch (entry.field) {
      case kDescription: {
        const char16_t* text = machine.GetDescription();
        if (text && *text) *fact = FactWide(text, -1);
        break;
      }
      case kProcessorCount: *fact = FactNumber(machine.GetProcessorCount()); break;
      case kPhysicalMemory: {
        uint64_t bytes = machine.GetTotalMemory();
        if (bytes) *fact = FactNumber(bytes);
        break;
      }
      case kIdentity: {
        const char* texts = machine.GetIdentityStrings();
        const char* text = texts ? texts + entry.identity * kIdentitySize : nullptr;
        if (text && *text) *fact = FactAnsi(text, StrNLenA(text, kIdentitySize - 1));
        break;
      }
      case kRomDate:
      case kRomStamp: {
        uint8_t stamp[kRomStampSize];
        if (!machine.GetRomStamp(stamp)) break;
        if (entry.field == kRomStamp) {
          for (uint32_t i = 0; i < kRomStampSize; ++i) {
            scratch->text[2 * i] = static_cast<char>(HexCharOf(stamp[i] >> 4, true));
            scratch->text[2 * i + 1] = static_cast<char>(HexCharOf(stamp[i] & 15, true));
          }
          scratch->text[2 * kRomStampSize] = 0;
        } else {
          for (uint32_t i = 0; i < kRomDateLength; ++i) {
            if (stamp[i] < 0x20 || stamp[i] > 0x7E) return true;  // not printable: absent
            scratch->text[i] = static_cast<char>(stamp[i]);
          }
          scratch->text[kRomDateLength] = 0;
        }
        *fact = FactUtf8(scratch->text, -1);
        break;
      }
    }
    return true;
  }
  return false;
}

template <typename Char>
void OpMachine(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, CVSystemInfo& machine) {
  typedef CTStackOps<Char> Ops;
  StackOperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  CAFact fact;
  CAMachineFactText scratch;
  if (!Ops::PopName(field, sizeof field) || !MachineFact(machine, field, &fact, &scratch) || !Ops::PushFact(fact)) {
    Ops::Fail();
  }
}

template void OpMachine<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
template void OpMachine<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
