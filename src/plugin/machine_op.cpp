// Machine FIELD: one fact of the machine description.
#include <string.h>

#include "base/str.h"
#include "plugin/stack_ops.h"

namespace {
enum MachineField : uint8_t { kOpDescription, kOpProcessorCount, kOpPhysicalMemory, kOpIdentity, kOpRomDate, kOpRomStamp };
struct FieldName {
  const char* name;
  MachineField field;
  uint32_t identity;  // kOpIdentity: which text
};
const FieldName kFields[] = {
    {"description", kOpDescription, 0},
    {"processor_count", kOpProcessorCount, 0},
    {"physical_memory", kOpPhysicalMemory, 0},
    {"product_uuid", kOpIdentity, kIdentityProductUuid},
    {"board_manufacturer", kOpIdentity, kIdentityBoardManufacturer},
    {"board_product", kOpIdentity, kIdentityBoardProduct},
    {"board_version", kOpIdentity, kIdentityBoardVersion},
    {"board_serial", kOpIdentity, kIdentityBoardSerial},
    {"bios_manufacturer", kOpIdentity, kIdentityBiosManufacturer},
    {"bios_version", kOpIdentity, kIdentityBiosVersion},
    {"bios_release_date", kOpIdentity, kIdentityBiosReleaseDate},
    {"rom_date", kOpRomDate, 0},
    {"rom_stamp", kOpRomStamp, 0},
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
      case kOpDescription: {
        const char16_t* text = machine.GetDescription();
        if (text && *text) *fact = FactWide(text, -1);
        break;
      }
      case kOpProcessorCount: *fact = FactNumber(machine.GetProcessorCount()); break;
      case kOpPhysicalMemory: {
        uint64_t bytes = machine.GetTotalMemory();
        if (bytes) *fact = FactNumber(bytes);
        break;
      }
      case kOpIdentity: {
        const char* texts = machine.GetIdentityStrings();
        const char* text = texts ? texts + entry.identity * kIdentitySize : nullptr;
        if (text && *text) *fact = FactAnsi(text, StrNLenA(text, kIdentitySize - 1));
        break;
      }
      case kOpRomDate:
      case kOpRomStamp: {
        uint8_t stamp[kRomStampSize];
        if (!machine.GetRomStamp(stamp)) break;
        if (entry.field == kOpRomStamp) {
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
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  CAFact fact;
  CAMachineFactText scratch;
  if (!Ops::PopName(field, sizeof field) || !MachineFact(machine, field, &fact, &scratch) || !Ops::PushFact(fact)) {
    Ops::Fail();
  }
}

template void OpMachine<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
template void OpMachine<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
