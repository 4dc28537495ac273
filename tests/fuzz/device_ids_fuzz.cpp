// Device identifiers: MatchPattern, SplitTokens, ParseHexStrict, the three identifier parsers and SerialFromDevicePath against plain models, with heap failure.
//
// Input: one control byte, then a pattern (or separator set) up to the first 0x00 byte, then the text.
// The control byte picks the output size and skip count of SerialFromDevicePath and, in its top bit,
// a heap failure at a call given by the low bits.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "storage/device_ids.h"

namespace {
// Backtracking multiplies with each lazy class (the library's own patterns have literals between
// theirs that cut it short): arbitrary patterns keep few classes over short texts.
const size_t kMaxFreePattern = 12;
const size_t kMaxFreeClasses = 4;
const size_t kMaxFreeText = 40;
// A longer text ends the run before anything is tested, while one over kMaxFreeText only skips the
// match against the input's own pattern.
const size_t kMaxText = 400;

// A capture is kept as an offset into the text rather than a pointer, so the model's captures and
// the library's slices can be compared directly.
struct Capture {
  size_t at, length;
  bool operator==(const Capture& o) const { return at == o.at && length == o.length; }
};
typedef std::vector<Capture> Captures;

bool ModelBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ModelDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool ModelAlnum(uint8_t c) { return ModelDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ModelHex(uint8_t c) { return ModelDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte from 32 up (0x80-0xFF included) is a literal, as a UTF-16 unit from 32 up is.
bool ModelIsClass(uint8_t p) { return p < 32 && (p & 7) != 0 && (p & 7) != 7; }

// The low three bits choose the set and bit 3 inverts it; bit 4 asks for a capture and is handled
// by ModelMatch. 0x14 is a captured alphanumeric, 0x15 a captured hex digit, and 0x1A a captured
// non-blank.
bool ModelInClass(uint8_t c, uint8_t p) {
  bool in = false;
  switch (p & 7) {
    // Inverted, as in 0x09, this class accepts no character at all.
    case 1: in = true; break;
    case 2: case 6: in = ModelBlank(c); break;
    case 3: in = ModelDigit(c); break;
    case 4: in = ModelAlnum(c); break;
    case 5: in = ModelHex(c); break;
  }
  return (p & 8) ? !in : in;
}

// The matcher's rules on positions: returns whether pattern[pi..] matches a prefix of text[ti..],
// adding its captures to out (which is left alone on failure).
bool ModelMatch(const std::string& text, size_t ti, const std::string& pattern, size_t pi, Captures* out) {
  const size_t t = text.size() - ti, p = pattern.size() - pi;
  if (p == 0) return true;
  // The remaining text must be at least as long as the remaining pattern, even when a class could
  // match nothing: 0x06 followed by "a" does not match the text "a", because 2 is more than 1.
  if (t == 0 || p > t) return false;
  // Captures wait here until the whole remainder has matched, which is what leaves out untouched
  // on every failing return.
  Captures local;
  for (size_t i = 0; i < p; ++i) {
    const uint8_t pc = static_cast<uint8_t>(pattern[pi + i]);
    const uint8_t tc = static_cast<uint8_t>(text[ti + i]);
    if (!ModelIsClass(pc)) {
      if (tc != pc) return false;
      continue;
    }
    const bool in = ModelInClass(tc, pc);
    const bool capture = (pc & 0x10) != 0;
    // Class 6 may match nothing: it then captures a zero-length slice, and the rest of the pattern
    // starts at this same text position.
    if (!in && (pc & 7) == 6) {
      if (capture) local.push_back({ti + i, 0});
      Captures rest;
      if (!ModelMatch(text, ti + i, pattern, pi + i + 1, &rest)) return false;
      out->insert(out->end(), local.begin(), local.end());
      out->insert(out->end(), rest.begin(), rest.end());
      return true;
    }
    if (!in) return false;
    // In kUsbHw against "USB\VID_046D&PID_C52B", the second class is the last pattern byte and
    // takes all of "C52B", giving the capture {17, 4}. Text after the run is ignored, since only a
    // prefix has to match.
    if (i == p - 1) {  // greedy to the first character outside the class
      size_t run = 1;
      while (i + run < t && ModelInClass(static_cast<uint8_t>(text[ti + i + run]), pc)) ++run;
      if (capture) local.push_back({ti + i, run});
      out->insert(out->end(), local.begin(), local.end());
      return true;
    }
    // Lazy: the shortest run after which the rest matches.
    for (size_t run = 1; i + run < t; ++run) {
      // Each attempt gets a fresh list, so captures from a run length that failed cannot leak into
      // the result. For "046D&PID_", runs 1 to 3 fail on the literal '&' and run 4 succeeds.
      Captures rest;
      if (ModelMatch(text, ti + i + run, pattern, pi + i + 1, &rest)) {
        if (capture) local.push_back({ti + i, run});
        out->insert(out->end(), local.begin(), local.end());
        out->insert(out->end(), rest.begin(), rest.end());
        return true;
      }
      // The attempt comes first because the rest may begin at a character outside the class; only
      // growing the run over that character requires it to belong.
      if (!ModelInClass(static_cast<uint8_t>(text[ti + i + run]), pc)) return false;
    }
    return false;
  }
  out->insert(out->end(), local.begin(), local.end());
  return true;
}

// The library's patterns, written out again here.
const std::string kUsbHwRev = "USB\\VID_\x14&PID_\x14&REV_\x14";
const std::string kUsbHw = "USB\\VID_\x14&PID_\x14";
// The leading 0x01 passes over one or more characters of any kind, such as "PCI\", without
// capturing them, so the first capture is the vendor.
const std::string kPciRev = "\x01VEN_\x15&DEV_\x15&SUBSYS_\x15&REV_\x15";
const std::string kPci = "\x01VEN_\x15&DEV_\x15&SUBSYS_\x15";
const std::string kUsbInstance = "\x01\\VID_\x14&PID_\x14\\\x1A";

// Gives -1 when there is no digit or when a character is neither skipped nor hex. The value wraps
// at 32 bits, so "80000000" comes out negative and "FFFFFFFF" equals the failure value.
int32_t ModelHexStrict(const std::string& s) {
  uint32_t v = 0;
  bool any = false;
  for (char ch : s) {
    if (ch == '\0') break;
    // The comparison is signed, so bytes from 0x80 up are negative and are skipped like blanks:
    // "1", 0xE9, "F" reads as 0x1F.
    if (static_cast<int8_t>(ch) <= 32) continue;
    if (!ModelHex(static_cast<uint8_t>(ch))) return -1;
    const uint8_t c = static_cast<uint8_t>(ch);
    v = v * 16 + (ModelDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    any = true;
  }
  return any ? static_cast<int32_t>(v) : -1;
}

// ParseHexU64's rule: hex digits accumulate, everything else is skipped.
uint64_t ModelHexLoose(const std::string& s) {
  uint64_t v = 0;
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == 0) break;
    if (ModelHex(c)) v = v * 16 + (ModelDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

std::string Sub(const std::string& text, const Capture& c) { return text.substr(c.at, c.length); }

// The pattern with the revision has to come first: a match needs only a prefix of the text, so the
// shorter pattern would also accept an identifier with a revision and lose it.
bool FirstMatch(const std::string& text, const std::string& a, const std::string& b, Captures* caps) {
  caps->clear();
  if (ModelMatch(text, 0, a, 0, caps)) return true;
  caps->clear();
  return ModelMatch(text, 0, b, 0, caps);
}

// An empty text or separator set gives the text back as one token, even an empty one. Otherwise
// empty runs are dropped: "a##b" split at "#" gives "a" and "b", and "##" gives nothing.
std::vector<std::string> ModelSplit(const std::string& text, const std::string& separators) {
  if (text.empty() || separators.empty()) return {text};
  std::vector<std::string> out;
  std::string run;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!run.empty()) out.push_back(run);
      run.clear();
    } else {
      run += c;
    }
  }
  if (!run.empty()) out.push_back(run);
  return out;
}

bool ModelSerial(const std::string& text, int32_t size, const std::string& separators, uint32_t skip,
                 std::string* out) {
  out->clear();
  // Only the all-upper and all-lower spellings count; "Usb" is refused.
  if (text.find("USB") == std::string::npos && text.find("usb") == std::string::npos) return false;
  std::vector<std::string> tokens = ModelSplit(text, separators);
  if (tokens.size() <= skip) return false;
  // Tokens are counted from the end. With "#" and a skip of 1, "USB#VID_1234#AB-12345#x" has four
  // tokens and index 4 - 1 - 1 = 2 picks "AB-12345".
  const std::string& chosen = tokens[tokens.size() - skip - 1];
  if (chosen.size() >= 2 && chosen[1] == '&') return false;  // made up by Windows, no serial
  std::vector<std::string> parts = ModelSplit(chosen, "&");
  // The last part that is long enough wins: in "AB12CD&0" the "0" is too short, so "AB12CD" is
  // taken. The length is tested again after filtering, because dropped characters may leave fewer
  // than four.
  for (size_t k = parts.size(); k-- > 0;) {
    if (parts[k].size() < 4) continue;
    std::string kept;
    // One byte is reserved for the terminator. An output size of 4 therefore keeps at most three
    // characters and can never yield a serial.
    for (char c : parts[k])
      if ((ModelAlnum(static_cast<uint8_t>(c)) || c == '-' || c == '+') && static_cast<int32_t>(kept.size()) < size - 1)
        kept += c;
    if (kept.size() >= 4) {
      *out = kept;
      return true;
    }
  }
  return false;
}

void Check(bool ok) {
  if (!ok) abort();
}

// The heap failure this input asks for, armed anew before each call under test, so that each call
// either meets it or runs as normal; MemFaultHit() afterwards tells which.
uint32_t g_faultAt = 0;
bool g_faultPersistent = false;
void Arm() { MemFaultAfter(g_faultAt, g_faultPersistent); }
bool Struck() { return g_faultAt != 0 && MemFaultHit(); }

std::vector<Capture> FromSlices(const CATextSlices& slices, const char* base) {
  std::vector<Capture> out;
  for (uint32_t i = 0; i < slices.count; ++i)
    out.push_back({static_cast<size_t>(slices[i].text - base), static_cast<size_t>(slices[i].Length())});
  return out;
}

// The library's answer against the model's, or, once a heap failure struck, the neutral answer.
void CheckMatch(const std::string& text, const std::string& pattern) {
  CATextSlices captures;
  Arm();
  // Explicit lengths let the match run past zero bytes, which the text may contain.
  const bool matched = MatchPattern(captures, CATextSlice{text.data(), static_cast<int32_t>(text.size())},
                                    CATextSlice{pattern.data(), static_cast<int32_t>(pattern.size())});
  if (Struck()) {
    Check(!matched && captures.count == 0);
    return;
  }
  Captures model;
  const bool modelMatched = ModelMatch(text, 0, pattern, 0, &model);
  Check(matched == modelMatched);
  if (!matched) Check(captures.count == 0);
  if (matched) Check(FromSlices(captures, text.data()) == model);
}

// A parse that met a heap failure may only have failed.
void CheckParsers(const std::string& text) {
  // The parsers receive a C string, so the model must also stop at the first zero byte.
  const std::string cut = text.substr(0, strlen(text.c_str()));
  CAUsbId usb;
  Arm();
  bool usbOk = ParseUsbHardwareId(text.c_str(), usb);
  // This has to be read before the next Arm, as it reports on the latest arming only.
  const bool usbStruck = Struck();
  CAPciId pci;
  Arm();
  bool pciOk = ParsePciHardwareId(text.c_str(), pci);
  const bool pciStruck = Struck();
  CAUsbSerialId serialId;
  Arm();
  bool serialOk = ParseUsbDeviceId(text.c_str(), serialId);
  const bool serialStruck = Struck();
  // With the failure disarmed, each parse that was struck is repeated into the same object. The
  // comparisons below thus always see a normal result, and also show whether the failed attempt
  // left something behind.
  MemFaultAfter(0);
  if (usbStruck) {
    Check(!usbOk);
    usbOk = ParseUsbHardwareId(text.c_str(), usb);
  }
  if (pciStruck) {
    Check(!pciOk);
    pciOk = ParsePciHardwareId(text.c_str(), pci);
  }
  if (serialStruck) {
    Check(!serialOk);
    serialOk = ParseUsbDeviceId(text.c_str(), serialId);
  }

  Captures caps;
  // When nothing matches, this keeps its constructor's values, so the comparison also covers the
  // fields the parser leaves after a mismatch.
  CAUsbId mu;
  if (!cut.empty() && FirstMatch(cut, kUsbHwRev, kUsbHw, &caps) && caps.size() >= 2) {
    mu.vendorId = ModelHexStrict(Sub(cut, caps[0]));
    mu.productId = ModelHexStrict(Sub(cut, caps[1]));
    if (caps.size() > 2) mu.revision = ModelHexStrict(Sub(cut, caps[2]));
  }
  // A match alone is not enough: the class accepts any alphanumeric, so "VID_04G6" is captured,
  // but the strict conversion gives -1 and the parse must fail.
  Check(usbOk == (mu.vendorId >= 0 && mu.productId >= 0));
  Check(usb.vendorId == mu.vendorId && usb.productId == mu.productId && usb.revision == mu.revision);

  CAPciId mp;
  // The pattern itself does not name the bus, so "PCI" is looked for separately, anywhere in the
  // text.
  if (!cut.empty() && cut.find("PCI") != std::string::npos && FirstMatch(cut, kPciRev, kPci, &caps) &&
      caps.size() >= 3) {
    mp.vendor = static_cast<int32_t>(ModelHexLoose(Sub(cut, caps[0])));
    mp.device = static_cast<int32_t>(ModelHexLoose(Sub(cut, caps[1])));
    // The low half is the vendor and the high half the device: "SUBSYS_12345678" gives vendor
    // 0x5678 and device 0x1234.
    const uint64_t sub = ModelHexLoose(Sub(cut, caps[2]));
    mp.subsystemVendor = static_cast<int32_t>(sub & 0xFFFF);
    mp.subsystemDevice = static_cast<int32_t>((sub >> 16) & 0xFFFF);
    if (caps.size() > 3) mp.revision = static_cast<uint8_t>(ModelHexLoose(Sub(cut, caps[3])));
  }
  // The loose conversion never reports an error, but a value with bit 31 set, such as
  // "VEN_80000000", turns negative in the cast and makes the parse fail.
  Check(pciOk == (mp.vendor >= 0 && mp.device >= 0));
  Check(pci.vendor == mp.vendor && pci.device == mp.device && pci.revision == mp.revision &&
        pci.subsystemVendor == mp.subsystemVendor && pci.subsystemDevice == mp.subsystemDevice);

  caps.clear();
  CAUsbId ms;
  std::string segments;
  if (!cut.empty() && ModelMatch(cut, 0, kUsbInstance, 0, &caps) && caps.size() == 3 && caps[2].length > 0) {
    ms.vendorId = ModelHexStrict(Sub(cut, caps[0]));
    ms.productId = ModelHexStrict(Sub(cut, caps[1]));
    // At most 255 characters are kept. The '&' test must come before the replacement loop, which
    // would turn that '&' into a zero byte. Clearing the serial does not fail the parse, as the
    // two identifiers stay set.
    segments = Sub(cut, caps[2]).substr(0, 255);
    if (segments.size() >= 2 && segments[1] == '&') segments.clear();  // made up by Windows, no serial
    // Replacing keeps the length: "AB-12" becomes two segments with a zero byte between them,
    // still 5 bytes. That is why the serial is compared with memcmp and a stored length.
    for (char& c : segments)
      if (!ModelAlnum(static_cast<uint8_t>(c))) c = '\0';
  }
  Check(serialOk == (ms.vendorId >= 0 && ms.productId >= 0));
  Check(serialId.id.vendorId == ms.vendorId && serialId.id.productId == ms.productId && serialId.id.revision == -1);
  Check(serialId.serialLength == segments.size());
  Check(memcmp(serialId.serial, segments.data(), segments.size()) == 0);
  for (size_t i = segments.size(); i < sizeof(serialId.serial); ++i) Check(serialId.serial[i] == '\0');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint8_t* rest = data + 1;
  size_t restSize = size - 1;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(rest, 0, restSize));
  // Without a zero byte the whole remainder is the pattern and the text is empty.
  const size_t patternSize = zero ? static_cast<size_t>(zero - rest) : restSize;
  std::string pattern(reinterpret_cast<const char*>(rest), patternSize);
  std::string text = zero ? std::string(reinterpret_cast<const char*>(zero + 1), restSize - patternSize - 1) : "";
  if (text.size() > kMaxText) return 0;

  const int32_t before = MemLiveBlocks();
  // The low bits serve twice, here and for SerialFromDevicePath. Control 0x8A fails the third
  // allocation persistently, and also gives an output size of 1 + 10 * 3 = 31 and a skip of 0.
  g_faultAt = (control & 0x80) ? (control & 0x07) + 1 : 0;
  g_faultPersistent = (control & 0x08) != 0;

  size_t classes = 0;
  for (char p : pattern) classes += ModelIsClass(static_cast<uint8_t>(p)) ? 1 : 0;
  if (pattern.size() <= kMaxFreePattern && classes <= kMaxFreeClasses && text.size() <= kMaxFreeText)
    CheckMatch(text, pattern);
  // These fixed patterns run on every accepted text, including those too long for the free
  // pattern.
  CheckMatch(text, kUsbHwRev);
  CheckMatch(text, kPciRev);
  CheckMatch(text, kUsbInstance);
  CheckParsers(text);

  // SplitTokens with the pattern as the separator set.
  {
    CATextSlices tokens;
    Arm();
    const bool ok = SplitTokens(tokens, CATextSlice{text.data(), static_cast<int32_t>(text.size())},
                                CATextSlice{pattern.data(), static_cast<int32_t>(pattern.size())});
    // Without a heap failure SplitTokens has to succeed, even when the text holds nothing but
    // separators and the token list is empty.
    if (!Struck()) {
      Check(ok);
      std::vector<std::string> model = ModelSplit(text, pattern);
      Check(tokens.count == model.size());
      for (uint32_t i = 0; i < tokens.count; ++i)
        Check(std::string(tokens[i].text, static_cast<size_t>(tokens[i].length)) == model[i]);
    } else {
      Check(!ok && tokens.count == 0);
    }
  }

  // ParseHexStrict over the first bytes of the text, with explicit and terminator-found lengths.
  {
    const int32_t length = static_cast<int32_t>(text.size() < 20 ? text.size() : 20);
    // The explicit length may span a zero byte, where the conversion stops; a length of 0 has no
    // digits and gives -1.
    Check(ParseHexStrict(CATextSlice{text.data(), length}) == (length ? ModelHexStrict(text.substr(0, length)) : -1));
    Check(ParseHexStrict(CATextSlice{text.c_str(), -1}) == ModelHexStrict(text));
  }

  // SerialFromDevicePath into a buffer that ends where its block ends.
  {
    const int32_t outSize = 1 + (control & 0x1F) * 3;
    const uint32_t skip = (control >> 5) & 3;
    char* out = static_cast<char*>(malloc(static_cast<size_t>(outSize)));
    // The filler makes a missing terminator visible: strlen would then run off the end of the
    // block.
    memset(out, 'x', static_cast<size_t>(outSize));
    const std::string separators = pattern.substr(0, 4);
    Arm();
    const bool ok = SerialFromDevicePath(text.c_str(), out, outSize, separators.c_str(), skip);
    if (!Struck()) {
      std::string model;
      const bool modelOk = ModelSerial(text.substr(0, strlen(text.c_str())), outSize,
                                       separators.substr(0, strlen(separators.c_str())), skip, &model);
      Check(ok == modelOk);
      Check(strlen(out) < static_cast<size_t>(outSize));
      // The model leaves its string empty when it finds no serial, so this also requires an empty
      // output on an ordinary failure.
      Check(model == out);
    } else {
      Check(!ok && out[0] == '\0');
    }
    free(out);
  }

  MemFaultAfter(0);
  // The slices above live in inner scopes or helper functions, so their destructors have run by
  // the time the blocks are counted.
  if (MemLiveBlocks() != before) abort();
  return 0;
}
