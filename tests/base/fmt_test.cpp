// The positional formatter, its sink, the bounded integer printers and the bounded printf wrapper.
#include "base/fmt.h"

#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "heap_faults.h"
#include "leak_check.h"

namespace {

// Keeps the status beside the text because a failed call can still leave text: "a%1b" with an
// unknown kind gives "a" and kFmtUnknownKind. The std::string carries its own length, so NULs
// inside the output survive the comparison.
struct Formatted {
  std::string text;
  int32_t status;
};

// Runs the core on a growable sink of its own and returns the text with the status.
Formatted Format(const char* format, std::initializer_list<CAFmtArg> args) {
  // The pointers refer to the list's backing array, which lives until the caller's full expression
  // ends. They stay valid for the whole call but must not be kept in the result.
  std::vector<const CAFmtArg*> pointers;
  for (const CAFmtArg& arg : args) pointers.push_back(&arg);
  CAFmtSink sink;
  // No buffer and no capacity make the sink allocate a block that grows, so long output is not
  // truncated as it would be in a fixed buffer.
  sink.Init(nullptr, 0, 0);
  Formatted result;
  result.status = FormatPosCore(sink, format, kCodecAnsi, pointers.data(), static_cast<int32_t>(pointers.size()));
  // Detach has to overwrite the -1. If it were left in place, assign would read it as a huge size
  // and throw.
  int32_t length = -1;
  char* text = sink.Detach(&length);
  result.text.assign(text ? text : "", length);
  // Detach passes the block on to the caller, and the sink's destructor no longer frees it.
  // Without this call each formatted case would leak.
  if (text) MemFree(text);
  return result;
}

// Escapes bytes outside 0x20..0x7E as \xHH, so a failed comparison shows which byte differs. The
// loop variable is unsigned because a signed char holding 0xE9 would be promoted to a negative int
// and print as FFFFFFE9.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// A text record in the form callers write by hand.
CAFmtArg TextRecordW(const char16_t* text) {
  // Fills the fields directly and so bypasses the text constructor. The -1 in second means "up to
  // the terminator"; a counted text holds its length there, as in CAFmtArg(u"abc", 2), whose
  // second is 2.
  CAFmtArg arg;
  arg.flags = kFmtTextW;
  arg.codec = kCodecAnsi;
  arg.pointer = text;
  arg.second = -1;
  return arg;
}

// Floating-point records: value, precision and flags first, as the tests read best.
CAFmtArg Double(double value, int32_t precision, uint32_t flags = 0, int32_t width = 0) {
  // The constructor's order is value, width, flags, codec, wide pad, precision. The two zeros
  // leave codec and wide pad unset, so padding falls back to the zero flag or to spaces.
  return CAFmtArg(value, width, flags, 0, 0, precision);
}
// A separate helper keeps the argument a float, so the record gets kFmtFloat. Passed through
// Double, the value would be widened first and the float kind would go untested.
CAFmtArg Float(float value, int32_t precision, uint32_t flags = 0, int32_t width = 0) {
  return CAFmtArg(value, width, flags, 0, 0, precision);
}

// ---- placeholders

TEST(FormatPosCore, PlaceholdersPickRecordsByNumberInAnyOrder) {
  // The format is read left to right. In "%%1" the pair yields one percent sign and the 1 is then
  // plain text. In "%1 2" the space ends the number, so the 2 is plain text too. A percent sign
  // followed by anything other than a digit or a second percent sign is dropped and the next
  // character kept.
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%2-%1", "B-A"},  {"%1%1%2%1", "AABA"},
      {"[%3]", "[]"},                  // beyond the records: nothing, no error
      {"[%0]", "[]"},    {"%12", ""},  // the whole run of digits is the number
      {"[%4294967297]", "[]"},         // beyond 32 bits: not wrapped round to %1
      {"%01", "A"},      {"%1 2", "A 2"},
      {"100%%", "100%"}, {"%%1", "%1"},
      {"%x", "x"},       {"a%-b", "a-b"},
      {"end%", "end"},   {"%", ""},
      {"", ""},          {"\\\\.\\PhysicalDrive%1", "\\\\.\\PhysicalDriveA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Formatted out = Format(c.format, {CAFmtArg("A"), CAFmtArg("B")});
    EXPECT_EQ(out.text, c.expected);
    // A number without a record counts as success, so "[%3]" with two records ends with kFmtDone
    // just as "%2-%1" does.
    EXPECT_EQ(out.status, kFmtDone);
  }
}

TEST(FormatPosCore, MultiDigitPlaceholdersReachTheTenthRecordAndBeyond) {
  const char* letters[12] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  std::vector<CAFmtArg> records;
  for (const char* letter : letters) records.push_back(CAFmtArg(letter));
  std::vector<const CAFmtArg*> pointers;
  // The addresses are taken in a second loop, once the vector has stopped growing. Taken while
  // records were still being added, they could dangle after a reallocation.
  for (const CAFmtArg& r : records) pointers.push_back(&r);
  char buffer[64];
  CAFmtSink sink;
  sink.Init(buffer, sizeof buffer, 0);
  // Traced: %12 gives l, %1 gives a, %10 gives j, %11 gives k, %13 has no record and gives
  // nothing, then comes the bar, and %1x gives a and a plain x. That makes "lajk|ax", 7
  // characters.
  EXPECT_EQ(FormatPosCore(sink, "%12%1%10%11%13|%1x", kCodecAnsi, pointers.data(), 12), kFmtDone);
  int32_t length = 0;
  // With a caller's fixed buffer Detach returns that same pointer, so there is nothing to free
  // here.
  EXPECT_EQ(sink.Detach(&length), buffer);
  EXPECT_STREQ(buffer, "lajk|ax");
  EXPECT_EQ(length, 7);
}

TEST(FormatPosCore, InvalidArgumentsGiveStatus3) {
  char buffer[32];
  CAFmtArg text("t");
  const CAFmtArg* one[1] = {&text};
  const CAFmtArg* none[1] = {nullptr};
  // The casts choose the narrow or the UTF-16 text constructor. A bare nullptr converts to either
  // pointer type equally well and the call would be ambiguous.
  CAFmtArg nullTextA(static_cast<const char*>(nullptr));
  CAFmtArg nullTextW(static_cast<const char16_t*>(nullptr));
  const CAFmtArg* nullA[1] = {&nullTextA};
  const CAFmtArg* nullW[1] = {&nullTextW};
  // Two kinds of failure are told apart by the text left behind. A null format, or a null record
  // array with a count other than 0, is refused before anything is written, so even the leading x
  // is missing. A null record or null text is found when its placeholder is reached, so x stays
  // and y is not written.
  struct Case {
    const char* name;
    const char* format;
    const CAFmtArg* const* args;
    int32_t count;
    int32_t status;
    const char* text;
  } cases[] = {
      {"null format", nullptr, one, 1, kFmtInvalid, ""},
      {"null records, count 1", "x%1", nullptr, 1, kFmtInvalid, ""},
      {"null records, count 0", "x%1", nullptr, 0, kFmtDone, "x"},
      {"null records, negative count", "x%1", nullptr, -1, kFmtInvalid, ""},
      {"negative count: no number is in range", "x%1y", one, -1, kFmtDone, "xy"},
      {"null record", "x%1y", none, 1, kFmtInvalid, "x"},
      {"null narrow text", "x%1y", nullA, 1, kFmtInvalid, "x"},
      {"null UTF-16 text", "x%1y", nullW, 1, kFmtInvalid, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAFmtSink sink;
    sink.Init(buffer, sizeof buffer, 0);
    EXPECT_EQ(FormatPosCore(sink, c.format, kCodecAnsi, c.args, c.count), c.status);
    // The text has to be ended before EXPECT_STREQ reads it, and Detach is what writes the
    // terminator. Passing nullptr shows that the length is optional.
    sink.Detach(nullptr);
    EXPECT_STREQ(buffer, c.text) << "formatting ends at the failing argument";
  }
}

// ---- kinds

TEST(FormatPosCore, EveryKindPrintsItsValue) {
  // These two records are built by hand so that value can hold bits above the character. 0x171 has
  // the low byte 0x71, which is q; 0x10041 has the low 16 bits 0x0041, which is A.
  CAFmtArg rawCharA;
  rawCharA.flags = kFmtCharA;
  rawCharA.value = 0x171;  // only the low byte counts
  CAFmtArg rawCharW;
  rawCharW.flags = kFmtCharW;
  rawCharW.codec = kCodecAnsi;
  rawCharW.value = 0x10041;  // only the low 16 bits count
  // The 64-bit values are too large for 32 bits, so losing the high half would show: 5000000000
  // would print as 705032704. The text cases cover both length forms, a count and -1 for
  // terminated text, and a count of 0, which prints nothing and is no error.
  struct Case {
    const char* name;
    CAFmtArg arg;
    const char* expected;
  } cases[] = {
      {"32-bit signed", CAFmtArg(int32_t{-42}), "-42"},
      {"32-bit unsigned", CAFmtArg(uint32_t{42}), "42"},
      {"64-bit signed", CAFmtArg(int64_t{-5000000000}), "-5000000000"},
      {"64-bit unsigned", CAFmtArg(uint64_t{5000000000}), "5000000000"},
      {"DWORD", CAFmtArg(4294967295ul), "4294967295"},
      {"LONG", CAFmtArg(-7l), "-7"},
      {"never signed", CAFmtArg(kFmtNeverSigned, 4294967295u), "4294967295"},
      {"narrow character", CAFmtArg('q'), "q"},
      {"narrow character, low byte of the word", rawCharA, "q"},
      {"UTF-16 character", CAFmtArg(u'w'), "w"},
      {"UTF-16 character, low 16 bits of the word", rawCharW, "A"},
      {"narrow text", CAFmtArg("narrow"), "narrow"},
      {"narrow text with a length", CAFmtArg("narrow", 3), "nar"},
      {"UTF-16 text", CAFmtArg(u"wide"), "wide"},
      {"UTF-16 text with a length", CAFmtArg(u"wide", 2), "wi"},
      {"narrow text of length 0", CAFmtArg("narrow", 0), ""},
      {"UTF-16 text of length 0 without a codec kind", CAFmtArg(u"wide", 0, 0, 0, 0), ""},
      {"terminated UTF-16 text without a codec kind", CAFmtArg(u"\\\\?\\Volume{0123-4567}\\", -1, 0, 0, 0),
       "\\\\?\\Volume{0123-4567}\\"},
      {"UTF-16 text record written by hand", TextRecordW(u"volume"), "volume"},
      {"double", CAFmtArg(2.5), "2.500000"},
      {"float", Float(0.25f, 3), "0.250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("<%1>", {c.arg});
    EXPECT_EQ(out.status, kFmtDone);
    // The angle brackets show that the argument added nothing around itself and that formatting
    // went on after it. They also make an empty result visible as "<>".
    EXPECT_EQ(out.text, std::string("<") + c.expected + ">");
  }
}

TEST(FormatPosCore, UnknownKindGivesStatus6AndEndsFormatting) {
  for (uint32_t kind : {0u, 0x500000u, 0x800000u, 0xA00000u, 0x1200000u, 0xFF00000u}) {
    SCOPED_TRACE(kind);
    CAFmtArg arg;
    arg.flags = kind;
    // The b after the placeholder must not appear: an unknown kind ends the walk, unlike a number
    // without a record, which is skipped.
    Formatted out = Format("a%1b", {arg});
    EXPECT_EQ(out.status, kFmtUnknownKind);
    EXPECT_EQ(out.text, "a");
  }
}

TEST(CAFmtArg, ConstructorsSetKindNegativeBitAndClampWidth) {
  // The width of -8 is clamped to 0 in the constructor, so later padding code starts from a width
  // that is not negative. The sign is recorded as a flag beside the kind, while value keeps the
  // two's-complement pattern: -3 becomes 0xFFFFFFFD.
  CAFmtArg negative(int32_t{-3}, -8, kFmtLeft, 0x12A, u'#');
  EXPECT_EQ(negative.width, 0);
  EXPECT_EQ(negative.flags, kFmtLeft | kFmtInt32 | kFmtNegative);
  EXPECT_EQ(negative.codec, 0x12Au);
  EXPECT_EQ(negative.widePad, static_cast<uint32_t>(u'#'));
  EXPECT_EQ(negative.value, 0xFFFFFFFDu);

  // The negative bit depends on the type and the requested sign together. 0x80000000 has its top
  // bit set, yet as a uint32_t it gets no kFmtNegative until kFmtSigned is asked for. In reverse,
  // kFmtUnsigned takes the bit away from an int32_t of -1.
  EXPECT_EQ(CAFmtArg(uint32_t{0x80000000}).flags, kFmtInt32) << "an unsigned type is not negative";
  EXPECT_EQ(CAFmtArg(uint32_t{0x80000000}, 0, kFmtSigned).flags, kFmtSigned | kFmtInt32 | kFmtNegative);
  EXPECT_EQ(CAFmtArg(int32_t{-1}, 0, kFmtUnsigned).flags, kFmtUnsigned | kFmtInt32);
  // The request stays in the flags, but the never-signed kind gets no negative bit for it.
  EXPECT_EQ(CAFmtArg(kFmtNeverSigned, 0xFFFFFFFFu, 0, kFmtSigned).flags, kFmtSigned | kFmtUInt32);
  // Adding 0u gives the second element the same type as the first, because a braced list in a
  // range-for needs one element type.
  for (uint32_t request : {0x8u, kFmtUnsigned + 0u}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(CAFmtArg(int32_t{-1}, 0, request).flags, request | kFmtInt32) << "neither 12 nor 0: not negative";
    EXPECT_EQ(CAFmtArg(uint32_t{0xFFFFFFFF}, 0, request).flags, request | kFmtInt32);
    EXPECT_EQ(CAFmtArg(int64_t{-1}, 0, request).flags, request | kFmtInt64);
  }

  // A 64-bit number is split over two fields. -2 is 0xFFFFFFFFFFFFFFFE, so value takes the low
  // half 0xFFFFFFFE and second takes 0xFFFFFFFF, which reads as -1 in a signed 32-bit field.
  CAFmtArg wide(int64_t{-2}, 3);
  EXPECT_EQ(wide.flags, kFmtInt64 | kFmtNegative);
  EXPECT_EQ(wide.value, 0xFFFFFFFEu);
  EXPECT_EQ(wide.second, -1) << "high half";
  EXPECT_EQ(wide.width, 3);

  CAFmtArg text(u"abc", 2);
  EXPECT_EQ(text.flags, kFmtTextW);
  EXPECT_EQ(text.second, 2);
  // UTF-16 text gets the ANSI codec when the caller names none. Passing 0 as the codec, as other
  // cases do, is therefore different from leaving it out.
  EXPECT_EQ(text.codec, kCodecAnsi);

  // A double fills both value and second, so its precision has to go into third. 1.5 is
  // 0x3FF8000000000000 in IEEE form: the low half is 0 and the high half 0x3FF80000.
  CAFmtArg number(1.5, 3, 0, 0, 0, 4);
  EXPECT_EQ(number.flags, kFmtDouble);
  EXPECT_EQ(number.value, 0u);
  EXPECT_EQ(static_cast<uint32_t>(number.second), 0x3FF80000u);
  EXPECT_EQ(number.third, 4);
  EXPECT_EQ(number.width, 3);
  // A float needs one 32-bit field, so its precision sits in second and not in third. Code that
  // reads the precision must look at the kind first.
  CAFmtArg single(1.5f, 0, 0, 0, 0, 2);
  EXPECT_EQ(single.flags, kFmtFloat);
  EXPECT_EQ(single.value, 0x3FC00000u);
  EXPECT_EQ(single.second, 2);
}

// ---- integers

TEST(FormatPosCore, IntegerFlagsChooseBaseCaseSignAndPrefix) {
  // Hexadecimal output shows the bit pattern and takes no sign or prefix: -1 gives ffffffff, and
  // 255 with kFmtPlusSign gives ff. In decimal the minus comes from the negative flag, and the
  // space or plus prefix is for numbers without it, zero included. The extreme values INT32_MIN
  // and INT64_MIN have no positive counterpart in their own type, so their digits must come from
  // unsigned arithmetic.
  struct Case {
    const char* name;
    CAFmtArg arg;
    const char* expected;
  } cases[] = {
      {"upper hex", CAFmtArg(255, 0, kFmtHexUpper), "FF"},
      {"lower hex", CAFmtArg(255, 0, kFmtHexLower), "ff"},
      {"both hex bits: upper", CAFmtArg(255, 0, kFmtHexLower | kFmtHexUpper), "FF"},
      {"signed -1", CAFmtArg(-1), "-1"},
      {"unsigned 0xFFFFFFFF", CAFmtArg(0xFFFFFFFFu), "4294967295"},
      {"signed -1 in hex", CAFmtArg(-1, 0, kFmtHexLower), "ffffffff"},
      {"unsigned 0xFFFFFFFF in hex", CAFmtArg(0xFFFFFFFFu, 0, kFmtHexLower), "ffffffff"},
      {"unsigned asked to be signed", CAFmtArg(0xFFFFFFFFu, 0, kFmtSigned), "-1"},
      {"signed asked to be unsigned", CAFmtArg(-1, 0, kFmtUnsigned), "4294967295"},
      {"most negative 32-bit", CAFmtArg(int32_t{INT32_MIN}), "-2147483648"},
      {"zero", CAFmtArg(0), "0"},
      {"space", CAFmtArg(5, 0, kFmtSpaceSign), " 5"},
      {"plus", CAFmtArg(5, 0, kFmtPlusSign), "+5"},
      {"space wins over plus", CAFmtArg(5, 0, kFmtSpaceSign | kFmtPlusSign), " 5"},
      {"plus on zero", CAFmtArg(0, 0, kFmtPlusSign), "+0"},
      {"no plus on a negative number", CAFmtArg(-5, 0, kFmtPlusSign), "-5"},
      {"no plus on hex", CAFmtArg(255, 0, kFmtHexLower | kFmtPlusSign), "ff"},
      {"64-bit most negative", CAFmtArg(int64_t{INT64_MIN}), "-9223372036854775808"},
      {"64-bit largest", CAFmtArg(uint64_t{UINT64_MAX}), "18446744073709551615"},
      {"64-bit -1 in hex", CAFmtArg(int64_t{-1}, 0, kFmtHexUpper), "FFFFFFFFFFFFFFFF"},
      {"64-bit plus", CAFmtArg(uint64_t{1} << 40, 0, kFmtPlusSign), "+1099511627776"},
      {"64-bit unsigned asked to be signed", CAFmtArg(uint64_t{UINT64_MAX}, 0, kFmtSigned), "-1"},
      {"64-bit unsigned top bit asked to be signed", CAFmtArg(uint64_t{1} << 63, 0, kFmtSigned),
       "-9223372036854775808"},
      {"64-bit sign is the top bit, not the low half's", CAFmtArg(uint64_t{0xFFFFFFFF}, 0, kFmtSigned), "4294967295"},
      {"never signed ignores request and prefix",
       CAFmtArg(kFmtNeverSigned, 0xFFFFFFFFu, 0, kFmtSigned | kFmtPlusSign | kFmtSpaceSign), "4294967295"},
      {"never signed ignores a negative bit set by hand", CAFmtArg(kFmtNeverSigned, 0xFFFFFFFFu, 0, kFmtNegative),
       "4294967295"},
      {"never signed in hex", CAFmtArg(kFmtNeverSigned, 0xABCu, 0, kFmtHexUpper), "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("%1", {c.arg});
    EXPECT_EQ(out.status, kFmtDone);
    EXPECT_EQ(out.text, c.expected);
  }
}

// ---- widths and pad characters

TEST(FormatPosCore, WidthPadsBeforeOrAfterTheWholeText) {
  // The ANSI cases rest on a code page that maps U+00E9 to the byte 0xE9 and has no form for
  // U+4E00, as Windows-1252 does.
  const char16_t kNoAnsiForm = u'\x4E00';
  // The pad character is chosen in a fixed order: the codec's low byte if it is not 0, then the
  // wide pad, then 0 for kFmtZeroPad, then a space. A wide pad must come out as a single byte; one
  // without an ANSI form, or one that needs two bytes in UTF-8, becomes a space. Without a codec
  // kind its low byte is taken, so 0x0141 pads with 0x41, which is A.
  struct Case {
    const char* name;
    // The number of pads is the width less the finished text, sign included: 42 in width 5 gets
    // three. The sign is already part of the text, so zeros go in front of it and -5 in width 4
    // reads "00-5", where printf would write "-005".
    CAFmtArg arg;
    // Literals with \xE9 before 42 are split in two, because a hex escape takes all hex digits
    // that follow it and would swallow the 42.
    const char* expected;
  } cases[] = {
      {"spaces before", CAFmtArg(42, 5), "   42"},
      {"spaces after", CAFmtArg(42, 5, kFmtLeft), "42   "},
      {"zeros", CAFmtArg(42, 5, kFmtZeroPad), "00042"},
      {"zeros after when left-aligned", CAFmtArg(42, 5, kFmtZeroPad | kFmtLeft), "42000"},
      {"codec low byte", CAFmtArg(42, 5, 0, '*'), "***42"},
      {"codec low byte wins over zero flag and wide pad", CAFmtArg(42, 5, kFmtZeroPad, kCodecAnsi | '*', u'#'),
       "***42"},
      {"zeros before the sign", CAFmtArg(-5, 4, kFmtZeroPad), "00-5"},
      {"zeros before the plus", CAFmtArg(5, 4, kFmtZeroPad | kFmtPlusSign), "00+5"},
      {"width below the length", CAFmtArg(12345, 3), "12345"},
      {"negative width", CAFmtArg(42, -5), "42"},
      {"wide pad without a codec kind: its low byte", CAFmtArg(42, 5, kFmtZeroPad, 0, u'\x0141'), "AAA42"},
      {"wide pad with a codec kind", CAFmtArg(42, 5, 0, kCodecAnsi, u'#'), "###42"},
      {"wide pad without a codec kind: all eight bits of the low byte", CAFmtArg(42, 5, 0, 0, u'\x01E9'),
       "\xE9\xE9\xE9"
       "42"},
      {"wide pad converted to ANSI", CAFmtArg(42, 5, 0, kCodecAnsi, u'\xE9'),
       "\xE9\xE9\xE9"
       "42"},
      {"wide pad with no ANSI form", CAFmtArg(42, 5, 0, kCodecAnsi, kNoAnsiForm), "   42"},
      {"wide pad of two UTF-8 bytes", CAFmtArg(42, 5, 0, kCodecUtf8, u'\xE9'), "   42"},
      {"narrow text", CAFmtArg("ab", -1, 4), "  ab"},
      {"narrow text, left", CAFmtArg("ab", -1, 4, kFmtLeft), "ab  "},
      {"UTF-16 text, left, zeros", CAFmtArg(u"ab", -1, 4, kFmtLeft | kFmtZeroPad), "ab00"},
      {"UTF-16 text without codec kind", CAFmtArg(u"ab", -1, 4, 0, 0, u'\x0142'), "BBab"},
      {"character", CAFmtArg('c', 3, 0, '.'), "..c"},
      {"double", Double(-1.5, 1, kFmtZeroPad, 6), "00-1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("%1", {c.arg});
    EXPECT_EQ(out.status, kFmtDone);
    EXPECT_EQ(Printable(out.text), Printable(c.expected));
  }
}

// ---- texts and codecs

TEST(FormatPosCore, TextsConvertByTheRecordsCodec) {
  // A character without an ANSI form is replaced by the codec's low byte, or by a space when that
  // byte is 0. Without a codec kind there is no conversion: a UTF-16 unit is cut to its low byte,
  // so 0x0141 becomes A, and narrow bytes pass as they are.
  struct Case {
    const char* name;
    CAFmtArg arg;
    // A C string ends at its first NUL, so results that contain NULs can't be stated here. The two
    // tests after this one cover them with counted strings.
    const char* expected;
    // Empty text and text made of NULs alone differ. Length 0 succeeds and is still padded, giving
    // two spaces in width 2. With a codec kind, trailing NULs are dropped first, and if a text
    // that was not empty has nothing left the status is kFmtInvalid.
    int32_t status;
  } cases[] = {
      {"no ANSI form: replacement character", CAFmtArg(u"a\x4E00\x4E01z", -1, 0, 0, kCodecAnsi | '?'), "a??z",
       kFmtDone},
      {"no ANSI form: space when the low byte is 0", CAFmtArg(u"a\x4E00z"), "a z", kFmtDone},
      {"ANSI form exists", CAFmtArg(u"\xE9t\xE9"), "\xE9t\xE9", kFmtDone},
      {"UTF-8", CAFmtArg(u"\xE9", -1, 0, 0, kCodecUtf8), "\xC3\xA9", kFmtDone},
      {"no codec kind: low bytes", CAFmtArg(u"a\x0141z", -1, 0, 0, 0), "aAz", kFmtDone},
      {"UTF-16 character without ANSI form", CAFmtArg(u'\x4E00', 0, 0, kCodecAnsi | '_'), "_", kFmtDone},
      {"UTF-16 character to UTF-8", CAFmtArg(u'\x20AC', 0, 0, kCodecUtf8), "\xE2\x82\xAC", kFmtDone},
      {"empty UTF-16 text", CAFmtArg(u"", -1, 2), "  ", kFmtDone},
      {"UTF-16 text of length 0", CAFmtArg(u"abc", 0, 2), "  ", kFmtDone},
      {"UTF-16 text of NULs only", CAFmtArg(u"\0\0", 2), "", kFmtInvalid},
      {"trailing NULs of a narrow text dropped with a codec kind", CAFmtArg("ab\0\0", 4, 0, 0, kCodecAnsi), "ab",
       kFmtDone},
      {"narrow text of NULs only with a codec kind", CAFmtArg("\0\0", 2, 0, 0, kCodecAnsi), "", kFmtInvalid},
      {"empty narrow text with a codec kind", CAFmtArg("", -1, 2, 0, kCodecAnsi), "  ", kFmtDone},
      {"narrow NUL character with a codec kind", CAFmtArg('\0', 2, 0, kCodecAnsi), "", kFmtInvalid},
      {"narrow text passes unchanged without a codec kind", CAFmtArg("\xE9\x80", -1), "\xE9\x80", kFmtDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("%1", {c.arg});
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(Printable(out.text), Printable(c.expected));
  }
}

TEST(FormatPosCore, NarrowTextWithoutCodecKindKeepsEmbeddedNuls) {
  Formatted out = Format("[%1]", {CAFmtArg("a\0b", 3)});
  EXPECT_EQ(out.status, kFmtDone);
  // The count of 5 is needed: without it the expected string would end at the NUL and hold just
  // "[a".
  EXPECT_EQ(out.text, std::string("[a\0b]", 5));
}

TEST(FormatPosCore, NulsWithinTheGivenLengthAreWritten) {
  struct Case {
    const char* name;
    CAFmtArg arg;
    // std::string with an explicit length, so that the NULs are part of the comparison. Dropping
    // trailing NULs belongs to the codec kinds; without one, "ab\0\0" with length 4 comes out as
    // all four bytes.
    std::string expected;
  } cases[] = {
      {"trailing NULs of a narrow text without a codec kind", CAFmtArg("ab\0\0", 4), std::string("ab\0\0", 4)},
      {"narrow NUL character without a codec kind", CAFmtArg('\0'), std::string(1, '\0')},
      {"converted UTF-16 text with an embedded NUL", CAFmtArg(u"a\0b", 3, 0, 0, kCodecAnsi), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("%1", {c.arg});
    EXPECT_EQ(out.status, kFmtDone);
    EXPECT_EQ(Printable(out.text), Printable(c.expected));
  }
}

// ---- floating point

TEST(FormatPosCore, FloatingPointFollowsStyleAndPrecision) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  // The expected texts are those of msvcrt. A library that writes two exponent digits would give
  // 3.14e+00, and one that rounds exact halves to even would give 2 for 2.5 with precision 0.
  // 0.125 is a true half too, as it is exact in binary.
  struct Case {
    const char* name;
    CAFmtArg arg;
    const char* expected;
    // Failure here is a matter of length. The digit 1, the point and 30 decimals are exactly 32
    // bytes and pass; 31 decimals make 33 and give kFmtInvalid with no text. 1e300 fails the same
    // way, with 301 digits before the point. No shortened number is written.
    int32_t status;
  } cases[] = {
      {"f", Double(3.14159, 2), "3.14", kFmtDone},
      {"e (the run-time library's three exponent digits)", Double(3.14159, 2, kFmtStyleE), "3.14e+000", kFmtDone},
      {"E", Double(31415.9, 1, kFmtStyleUpperE), "3.1E+004", kFmtDone},
      {"g", Double(3.14159, 3, kFmtStyleG), "3.14", kFmtDone},
      {"G", Double(1e-10, 1, kFmtStyleUpperG), "1E-010", kFmtDone},
      {"g with an exponent", Double(1e-10, 1, kFmtStyleG), "1e-010", kFmtDone},
      {"other style values: f", Double(2.0, 1, 3), "2.0", kFmtDone},
      {"hex bits mean style, not base", Double(2.0, 1, kFmtHexUpper), "2.0E+000", kFmtDone},
      {"precision 0", Double(2.75, 0), "3", kFmtDone},
      {"an exact half rounds away from zero", Double(2.5, 0), "3", kFmtDone},
      {"a negative one too", Double(-0.5, 0), "-1", kFmtDone},
      {"an exact half further right", Double(0.125, 2), "0.13", kFmtDone},
      {"infinity as the run-time library's digits 1#INF", Double(kInfinity, 6), "1.#INF00", kFmtDone},
      {"which the precision cuts and rounds", Double(-kInfinity, 2), "-1.#J", kFmtDone},
      {"float widened", Float(0.5f, 2), "0.50", kFmtDone},
      {"float style", Float(1024.0f, 2, kFmtStyleE), "1.02e+003", kFmtDone},
      {"fills the 32-byte scratch exactly", Double(1.0, 30), "1.000000000000000000000000000000", kFmtDone},
      {"one more does not fit", Double(1.0, 31), "", kFmtInvalid},
      {"precision 40", Double(3.14159, 40), "", kFmtInvalid},
      {"float precision 40", Float(3.5f, 40), "", kFmtInvalid},
      {"too many digits", Double(1e300, 0), "", kFmtInvalid},
      {"precision too long for the format", Double(1.0, 12345678), "", kFmtInvalid},
      {"six precision digits leave room for the style", Double(1.0, 999999, kFmtStyleG), "1", kFmtDone},
      {"seven precision digits cut the style from the format", Double(1.0, 1000000, kFmtStyleG), "", kFmtInvalid},
      {"negative precision", Double(1.0, -1), "", kFmtInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Formatted out = Format("%1", {c.arg});
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.text, c.expected);
  }
}

// ---- the sink

class FmtSink : public LeakCheckTest {
 protected:
  // A text of count characters 'a', 'b', ... repeating.
  static std::string Letters(size_t count) {
    std::string text;
    // The letters repeat after 26, so text that was lost, doubled or shifted shows in the
    // comparison, which a run of one letter would hide.
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }
};

// Truncation in a fixed buffer counts as success: the status stays kFmtDone and the overflow flag
// stays clear. Callers who must know about a cut can't learn it from either of them.
TEST_F(FmtSink, FixedBufferTruncatesWithoutOverflow) {
  const std::string twenty = Letters(20);
  // The three cases reach the sink by different routes: the walk over the format, the copying of
  // an argument, and the padding. In the last one the nine letters fill the buffer exactly and all
  // 11 dashes are dropped.
  struct Case {
    const char* name;
    const char* format;
    CAFmtArg arg;
  } cases[] = {
      {"literal text", twenty.c_str(), CAFmtArg(0)},
      {"text argument", "%1", CAFmtArg(twenty.c_str())},
      {"padding", "%1", CAFmtArg("abcdefghi", -1, 20, kFmtLeft, '-')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[10];
    CAFmtSink sink;
    sink.Init(buffer, sizeof buffer, 0);
    const CAFmtArg* args[1] = {&c.arg};
    EXPECT_EQ(FormatPosCore(sink, c.format, kCodecAnsi, args, 1), kFmtDone);
    EXPECT_EQ(sink.flags & kFmtSinkOverflow, 0u);
    int32_t length = 0;
    EXPECT_EQ(sink.Detach(&length), buffer);
    // Capacity 10 holds nine characters, because one byte is kept back for the terminator.
    EXPECT_EQ(length, 9);
    EXPECT_STREQ(buffer, "abcdefghi");
  }
}

TEST_F(FmtSink, InitWithoutUsableBufferTakesAGrowableBlockOfItsOwn) {
  char buffer[4];
  // A buffer counts as usable when the pointer is not null and the capacity is above 0. If either
  // fails, the other is ignored, so a null pointer with capacity 100 still gets the standard 260
  // bytes.
  struct Case {
    char* buffer;
    int32_t capacity;
  } cases[] = {{nullptr, 0}, {nullptr, 100}, {buffer, 0}, {buffer, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    CAFmtSink sink;
    // The no-terminator flag is passed so that its absence from sink.flags below proves something.
    sink.Init(c.buffer, c.capacity, kFmtSinkNoTerminator);
    EXPECT_NE(sink.buffer, nullptr);
    EXPECT_NE(sink.buffer, buffer);
    EXPECT_EQ(sink.capacity, 260);
    EXPECT_EQ(sink.position, 0);
    EXPECT_EQ(sink.flags, kFmtSinkGrowable | kFmtSinkOwned) << "the given flags are not taken";
  }
  CAFmtSink sink;
  // One byte is the smallest capacity that is accepted. The sink then keeps the given buffer and
  // the given flags.
  sink.Init(buffer, 1, kFmtSinkNoTerminator);
  EXPECT_EQ(sink.buffer, buffer);
  EXPECT_EQ(sink.capacity, 1);
  EXPECT_EQ(sink.flags, kFmtSinkNoTerminator);
  EXPECT_FALSE(sink.Put('x')) << "capacity 1 leaves room only for the terminator";
}

TEST_F(FmtSink, ReserveClampsTheSize) {
  // A size of 0 or less becomes the standard 260, and 1 is raised to 2, so that at least one
  // character fits beside the terminator. Larger sizes are taken as they are.
  struct Case {
    int32_t size;
    int32_t capacity;
  } cases[] = {{0, 260}, {-5, 260}, {1, 2}, {2, 2}, {1000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CAFmtSink sink;
    // The flags are set by hand in place of Init, which would already have allocated a block.
    // kFmtSinkOwned makes the destructor free what Reserve allocated.
    sink.flags = kFmtSinkGrowable | kFmtSinkOwned;
    EXPECT_TRUE(sink.Reserve(c.size));
    EXPECT_EQ(sink.capacity, c.capacity);
  }
  CAFmtSink refused;
  // The next heap request is made to fail, so the test does not depend on whether the machine can
  // supply 2 GiB. A refused Reserve leaves the sink without a buffer and with capacity 0.
  MemFaultAfter(1);
  EXPECT_FALSE(refused.Reserve(0x7FFFFFFF));
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(refused.buffer, nullptr);
  EXPECT_EQ(refused.capacity, 0);
}

TEST_F(FmtSink, GrowableSinkDoublesAndKeepsEverything) {
  const std::string text = Letters(1000);
  CAFmtSink sink;
  sink.Init(nullptr, 0, 0);
  const CAFmtArg arg(text.c_str());
  const CAFmtArg* args[1] = {&arg};
  EXPECT_EQ(FormatPosCore(sink, "<%1>", kCodecAnsi, args, 1), kFmtDone);
  // The text is 1002 characters and needs 1003 bytes with its terminator. 260 and 520 are too
  // small, so the second doubling to 1040 is the first that fits.
  EXPECT_EQ(sink.capacity, 1040) << "260 doubled twice";
  int32_t length = 0;
  char* result = sink.Detach(&length);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(length, 1002);
  EXPECT_EQ(std::string(result), "<" + text + ">");
  MemFree(result);
}

TEST_F(FmtSink, GrowthFailureGivesStatus1AndKeepsWhatFitted) {
  const std::string text = Letters(600);
  const CAFmtArg arg(text.c_str());
  const CAFmtArg padded("x", -1, 600);
  // As with the fixed buffer, all three routes into the sink are tried, since each must notice a
  // failed write itself.
  struct Case {
    const char* name;
    const char* format;
    const CAFmtArg* arg;
  } cases[] = {
      {"text argument", "%1", &arg},
      {"padding", "%1", &padded},
      {"literal text", text.c_str(), &arg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAFmtSink sink;
    sink.Init(nullptr, 0, 0);
    // Armed after Init, so that the sink's first block is not counted and the request that fails
    // is the growth from 260 to 520.
    MemFaultAfter(1);  // the first growth
    const CAFmtArg* args[1] = {c.arg};
    EXPECT_EQ(FormatPosCore(sink, c.format, kCodecAnsi, args, 1), kFmtCut);
    EXPECT_TRUE(MemFaultHit());
    // The failure clears kFmtSinkGrowable and sets the overflow flag, which is how later writes
    // know to stop. The owned flag stays, because the old block is still there and still has to be
    // freed.
    EXPECT_EQ(sink.flags, kFmtSinkOwned | kFmtSinkOverflow);
    EXPECT_EQ(sink.capacity, 260);
    EXPECT_FALSE(sink.Put('z')) << "no growth once the sink is cut";
    MemFaultAfter(0);
    int32_t length = 0;
    char* result = sink.Detach(&length);
    ASSERT_NE(result, nullptr);
    // 260 bytes less one for the terminator: the old block is full but still ends properly.
    EXPECT_EQ(length, 259);
    EXPECT_EQ(strlen(result), 259u);
    MemFree(result);
  }
}

TEST_F(FmtSink, EveryHeapFailureGivesAPrefixAndStatus1AndLeaksNothing) {
  const std::string text = Letters(2000);
  const CAFmtArg wide(u"wide text converted through a heap block");
  const CAFmtArg narrow(text.c_str());
  const CAFmtArg* args[2] = {&wide, &narrow};
  const std::string full = "[wide text converted through a heap block|" + text + "]";
  ForEachHeapFault([&](HeapFault& fault) {
    CAFmtSink sink;
    fault.Arm();
    sink.Init(nullptr, 0, 0);
    int32_t status = FormatPosCore(sink, "[%1|%2]", kCodecAnsi, args, 2);
    const bool hit = fault.Disarm();
    int32_t length = 0;
    char* result = sink.Detach(&length);
    std::string got = result ? std::string(result, length) : std::string();
    if (result) MemFree(result);
    if (!hit) {
      EXPECT_EQ(status, kFmtDone);
      EXPECT_EQ(got, full);
    } else if (fault.n() == 2) {
      EXPECT_EQ(status, kFmtInvalid) << "the conversion of the UTF-16 text failed";
      EXPECT_EQ(got, "[");
    } else {
      EXPECT_EQ(status, kFmtCut);
      EXPECT_EQ(got, full.substr(0, got.size())) << "what was kept is a prefix";
    }
  });
}

TEST_F(FmtSink, CallerBufferIsCopiedIntoAHeapBlockAtTheFirstGrowth) {
  char local[8];
  // The fill shows afterwards which bytes of the caller's buffer were written.
  memset(local, '#', sizeof local);
  CAFmtSink sink;
  sink.Init(local, sizeof local, kFmtSinkCallerBuffer);
  const CAFmtArg arg("0123456789abcdef");
  const CAFmtArg* args[1] = {&arg};
  EXPECT_EQ(FormatPosCore(sink, "%1", kCodecAnsi, args, 1), kFmtDone);
  EXPECT_NE(sink.buffer, local);
  // 16 characters and the terminator need 17 bytes, so 8 doubles to 16 and then to 32.
  EXPECT_EQ(sink.capacity, 32);
  // After the move the caller flags are gone and the sink owns the new block. Whoever calls Detach
  // must therefore free the result, although the buffer passed to Init was on the stack.
  EXPECT_EQ(sink.flags, kFmtSinkGrowable | kFmtSinkOwned);
  EXPECT_EQ(std::string(local, 8), "0123456#") << "the caller's buffer keeps what fitted";
  // The one live block is the sink's; the local buffer is not on the heap and is not counted.
  EXPECT_EQ(LiveSinceStart(), 1);
  int32_t length = 0;
  char* result = sink.Detach(&length);
  EXPECT_STREQ(result, "0123456789abcdef");
  EXPECT_EQ(length, 16);
  MemFree(result);
}

TEST_F(FmtSink, CallerHeapBlockIsReallocatedAtTheFirstGrowth) {
  char* block = static_cast<char*>(MemAlloc(8));
  ASSERT_NE(block, nullptr);
  CAFmtSink sink;
  // The second flag tells the sink that the buffer came from the heap, so growth may reallocate
  // it. Set for a stack buffer, it would hand the heap a pointer that it never gave out.
  sink.Init(block, 8, kFmtSinkCallerBuffer | kFmtSinkCallerHeap);
  const CAFmtArg arg("0123456789abcdef");
  const CAFmtArg* args[1] = {&arg};
  EXPECT_EQ(FormatPosCore(sink, "%1", kCodecAnsi, args, 1), kFmtDone);
  EXPECT_EQ(sink.flags, kFmtSinkGrowable | kFmtSinkOwned);
  // A copy would have left two live blocks, the caller's and the sink's.
  EXPECT_EQ(LiveSinceStart(), 1) << "the block was reallocated, not copied";
  int32_t length = 0;
  char* result = sink.Detach(&length);
  EXPECT_STREQ(result, "0123456789abcdef");
  // Freeing the result is enough. The old block pointer became invalid with the reallocation and
  // must not be used or freed again.
  MemFree(result);
}

TEST_F(FmtSink, FailedFirstGrowthLeavesTheCallerBufferInPlace) {
  // The sink keeps 0x10 after the failure, so a later Put would try to grow again: output must
  // stop at the first failed Put, also between a text and its padding.
  struct Case {
    const char* name;
    CAFmtArg arg;
    // Seven characters fit beside the terminator. In the last case the padding alone is 18 dashes,
    // so it is cut at seven and the ab must not follow.
    const char* kept;
  } cases[] = {
      {"text", CAFmtArg("0123456789abcdef"), "0123456"},
      {"text before its padding", CAFmtArg("0123456789", -1, 20, kFmtLeft, '-'), "0123456"},
      {"padding before its text", CAFmtArg("ab", -1, 20, 0, '-'), "-------"},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : {kFmtSinkCallerBuffer + 0u, kFmtSinkCallerBuffer | kFmtSinkCallerHeap}) {
      SCOPED_TRACE(testing::Message() << c.name << ", flags " << flags);
      // The block is from the heap for both flag values, because one of them declares it as such.
      char* block = static_cast<char*>(MemAlloc(8));
      ASSERT_NE(block, nullptr);
      CAFmtSink sink;
      sink.Init(block, 8, flags);
      const CAFmtArg* args[1] = {&c.arg};
      // Armed after MemAlloc, which would otherwise use up the fault before the sink tries to
      // grow.
      MemFaultAfter(1);
      EXPECT_EQ(FormatPosCore(sink, "%1", kCodecAnsi, args, 1), kFmtCut);
      MemFaultAfter(0);
      EXPECT_EQ(sink.buffer, block);
      EXPECT_EQ(sink.capacity, 8);
      // The caller's flags survive a failed growth and only the overflow flag is added. The sink
      // has not taken ownership, so the test frees the block itself.
      EXPECT_EQ(sink.flags, flags | kFmtSinkOverflow);
      if (sink.buffer != block) continue;  // the sink owns what it grew into
      EXPECT_EQ(sink.Detach(nullptr), block);
      EXPECT_STREQ(block, c.kept);
      MemFree(block);
    }
  }
}

TEST_F(FmtSink, SinkAlreadyCutTakesNothingMore) {
  CAFmtSink sink;
  sink.Init(nullptr, 0, 0);
  sink.flags |= kFmtSinkOverflow;  // room left, but an earlier write was lost
  const CAFmtArg arg("text");
  const CAFmtArg* args[1] = {&arg};
  FormatPosCore(sink, "abc%1", kCodecAnsi, args, 1);
  EXPECT_EQ(sink.position, 0) << "the walk ends before the first character";
}

TEST_F(FmtSink, GrowthStopsAtOneGibibyteWithoutWrapping) {
  struct Case {
    int32_t capacity;
    // The limit applies to the doubled size. Twice 0x20000000 is 0x40000000, exactly 1 GiB, and is
    // asked for; 0x20000001 would pass the limit and is refused without a request. Doubling
    // 0x40000000 would no longer fit a signed 32-bit number, so the check has to come before the
    // multiplication or avoid it.
    bool attempted;  // whether the heap was asked for twice the capacity
  } cases[] = {
      {0, false}, {-2, false}, {0x20000000, true}, {0x20000001, false}, {0x40000000, false}, {0x7FFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    for (uint32_t flags : {kFmtSinkGrowable | kFmtSinkOwned, kFmtSinkCallerBuffer + 0u}) {
      CAFmtSink sink;
      sink.Init(nullptr, 0, 0);
      char* block = sink.buffer;
      ASSERT_NE(block, nullptr);
      sink.capacity = c.capacity;  // claimed only: the heap refuses before anything is written
      sink.flags = flags;
      MemFaultAfter(1);
      EXPECT_FALSE(sink.Grow());
      // The injected fault is hit only if Grow really asks the heap, so this tells a refusal by
      // the limit from a refusal by the heap. Grow returns false either way.
      EXPECT_EQ(MemFaultHit(), c.attempted);
      MemFaultAfter(0);
      EXPECT_EQ(sink.buffer, block);
      EXPECT_EQ(sink.capacity, c.capacity);
      EXPECT_EQ(sink.flags, flags);
      // Puts back the true capacity and the owned flag before the destructor runs. With
      // kFmtSinkCallerBuffer left in place the block would not be freed and would count as a leak.
      sink.capacity = 260;
      sink.flags = kFmtSinkGrowable | kFmtSinkOwned;
    }
  }
  CAFmtSink empty;
  EXPECT_FALSE(empty.Grow()) << "no buffer";
}

TEST_F(FmtSink, PutPastTheEndOfAFixedBufferPullsThePositionBack) {
  char buffer[10];
  CAFmtSink sink;
  sink.Init(buffer, sizeof buffer, 0);
  // A position beyond the buffer, set by hand, must not lead to a write there. Put refuses the
  // character and moves the position back to 9, the slot kept for the terminator.
  sink.position = 50;
  EXPECT_FALSE(sink.Put('x'));
  EXPECT_EQ(sink.position, 9);
  EXPECT_EQ(sink.flags, 0u) << "a fixed buffer truncates without the overflow flag";
  sink.position = 0;
  // Eleven characters go to a buffer with room for nine; the last two are refused and the position
  // stays at 9.
  for (char c : std::string("abcdefghijk")) sink.Put(c);
  EXPECT_EQ(sink.position, 9);

  CAFmtSink empty;
  MemFaultAfter(1);
  empty.Init(nullptr, 0, 0);  // no block: capacity 0
  MemFaultAfter(0);
  ASSERT_EQ(empty.capacity, 0);
  empty.position = 5;
  EXPECT_FALSE(empty.Put('x'));
  EXPECT_EQ(empty.position, 0) << "not capacity - 1";
  // An empty sink from Init still counts as growable, so unlike the fixed buffer above it treats
  // the refused character as a failed growth and marks itself cut.
  EXPECT_EQ(empty.flags, kFmtSinkOwned | kFmtSinkOverflow);
}

TEST_F(FmtSink, DetachTerminatesWithinTheBuffer) {
  struct Case {
    const char* name;
    int32_t position;
    uint32_t flags;
    int32_t length;
    bool terminated;
  } cases[] = {
      {"text", 3, 0, 3, true},
      {"position beyond the buffer", 50, 0, 9, true},
      {"position at the capacity", 10, 0, 9, true},
      {"negative position", -3, 0, 0, true},
      {"no terminator", 3, kFmtSinkNoTerminator, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte more than the capacity given to Init. The eleventh byte is a guard that shows a
    // terminator written one place too far.
    char buffer[11];
    memset(buffer, '#', sizeof buffer);
    CAFmtSink sink;
    sink.Init(buffer, 10, c.flags);
    sink.position = c.position;
    int32_t length = -1;
    EXPECT_EQ(sink.Detach(&length), buffer);
    EXPECT_EQ(length, c.length);
    // The terminator goes to the clamped position, not to the one set by hand: 50 and 10 both end
    // at index 9, and -3 at index 0. With the no-terminator flag the byte after the text keeps its
    // fill.
    EXPECT_EQ(buffer[c.length], c.terminated ? '\0' : '#');
    EXPECT_EQ(buffer[10], '#') << "nothing written past the capacity";
    EXPECT_EQ(sink.buffer, nullptr);
    EXPECT_EQ(sink.capacity, 0);
    EXPECT_EQ(sink.position, 0);
    // Detach leaves the sink empty and set to grow a block of its own. As its buffer is null, the
    // destructor that follows has nothing to free.
    EXPECT_EQ(sink.flags, kFmtSinkGrowable | kFmtSinkOwned);
  }
  CAFmtSink empty;
  int32_t length = -1;
  EXPECT_EQ(empty.Detach(&length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(FmtSink, DestroyFreesAnOwnedBlockOnly) {
  char local[16];
  {
    CAFmtSink owned;
    owned.Init(nullptr, 0, 0);
    // Counted inside the scope, because the sink's destructor runs at the closing brace; the count
    // after it must be back at 0.
    EXPECT_EQ(LiveSinceStart(), 1);
    CAFmtSink borrowed;
    borrowed.Init(local, sizeof local, 0);
  }
  EXPECT_EQ(LiveSinceStart(), 0);
  char* block = static_cast<char*>(MemAlloc(16));
  ASSERT_NE(block, nullptr);
  {
    CAFmtSink growable;  // may reallocate the caller's block, but does not own it
    growable.Init(block, 16, kFmtSinkGrowable);
  }
  // An ASSERT, not an EXPECT: if the sink had freed the block after all, going on to MemFree would
  // free it a second time.
  ASSERT_EQ(LiveSinceStart(), 1);
  MemFree(block);
}

// ---- the entry

class FormatPosEntry : public LeakCheckTest {};

TEST_F(FormatPosEntry, ReturnsTheLengthWritten) {
  char buffer[256];
  // The length leaves out the terminator: four characters of prefix, 13 of PhysicalDrive and one
  // digit make 18.
  EXPECT_EQ(FormatPosA(buffer, sizeof buffer, "\\\\.\\PhysicalDrive%1", CAFmtArg(3)), 18);
  EXPECT_STREQ(buffer, "\\\\.\\PhysicalDrive3");
  EXPECT_EQ(FormatPosA(buffer, sizeof buffer, "NtVolumes: adding mount point %1", CAFmtArg(u"C:\\mnt\\")), 37);
  EXPECT_STREQ(buffer, "NtVolumes: adding mount point C:\\mnt\\");
  EXPECT_EQ(FormatPosA(buffer, sizeof buffer, "", CAFmtArg(1)), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(FormatPosEntry, SmallBufferIsCutAndTerminated) {
  char buffer[11];
  memset(buffer, '#', sizeof buffer);
  // The given capacity is one less than the array, so the last byte serves as a guard. The return
  // is the 9 characters that were written, not the 20 of the full text.
  EXPECT_EQ(FormatPosA(buffer, 10, "%1", CAFmtArg("abcdefghijklmnopqrst")), 9);
  EXPECT_STREQ(buffer, "abcdefghi");
  EXPECT_EQ(buffer[10], '#');
}

TEST_F(FormatPosEntry, WithoutBufferOnlyTheLengthIsComputed) {
  const std::string longText(1000, 'x');
  char untouched[4] = "abc";
  // The result may exceed the sink's first 260 bytes, because the text is really formatted into a
  // growing block and then discarded: 9 characters of "Removing " and 1000 of text. Room for the
  // terminator has to be added by the caller.
  EXPECT_EQ(FormatPosA(nullptr, 0, "Removing %1", CAFmtArg(longText.c_str())), 1009);
  EXPECT_EQ(FormatPosA(nullptr, 100, "%1", CAFmtArg(12345)), 5);
  EXPECT_EQ(FormatPosA(untouched, 0, "%1", CAFmtArg(12345)), 5);
  EXPECT_EQ(FormatPosA(untouched, -4, "%1", CAFmtArg(12345)), 5);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(LiveSinceStart(), 0) << "the sink's own block is freed";
}

TEST_F(FormatPosEntry, OwnBlockThatCannotGrowGivesTheLengthThatFitted) {
  const std::string longText(600, 'x');
  // Request 1 is the sink's own block and request 2 its growth to 520. With that refused, 259 of
  // the 600 characters are kept, and a cut still returns a length, whereas the failures in the
  // next test return 0.
  MemFaultAfter(2);  // the block's first growth
  EXPECT_EQ(FormatPosA(nullptr, 0, "%1", CAFmtArg(longText.c_str())), 259);
  EXPECT_TRUE(MemFaultHit());
  MemFaultAfter(0);
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(FormatPosEntry, FailureGivesZeroAndAnEmptyText) {
  struct Case {
    const char* name;
    const char* format;
    CAFmtArg arg;
  } cases[] = {
      {"null format", nullptr, CAFmtArg(1)},
      {"null text", "before %1 after", CAFmtArg(static_cast<const char*>(nullptr))},
      {"unknown kind", "before %1 after", CAFmtArg()},
      {"precision 40", "before %1 after", Double(3.14159, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content shows that a failure clears the buffer. Left alone, either "old" or the part
    // already formatted, "before ", would remain.
    char buffer[32] = "old";
    EXPECT_EQ(FormatPosA(buffer, sizeof buffer, c.format, c.arg), 0);
    EXPECT_STREQ(buffer, "") << "no unterminated part of the message is left";
    // Without a buffer a failure gives 0 as well, so the return value alone does not tell it from
    // an empty text.
    EXPECT_EQ(FormatPosA(nullptr, 0, c.format, c.arg), 0);
  }
}

TEST_F(FormatPosEntry, HeapFailuresLeakNothing) {
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm();
    int32_t length = FormatPosA(nullptr, 0, "%1", CAFmtArg(u"converted"));
    EXPECT_EQ(length, fault.Disarm() ? 0 : 9);
    EXPECT_EQ(LiveSinceStart(), 0);
  });
}

TEST_F(FormatPosEntry, ConversionFailureGivesStatus3AndEndsFormatting) {
  // Terminated and counted UTF-16 text are both tried, since each has to report a failed
  // conversion.
  for (int32_t length : {-1, 4}) {
    SCOPED_TRACE(length);
    char buffer[32];
    CAFmtSink sink;
    sink.Init(buffer, sizeof buffer, 0);
    const CAFmtArg arg(u"wide", length);
    const CAFmtArg* args[1] = {&arg};
    // The sink writes to a stack buffer and takes nothing from the heap, so the first request is
    // the conversion.
    MemFaultAfter(1);
    EXPECT_EQ(FormatPosCore(sink, "a%1b", kCodecAnsi, args, 1), kFmtInvalid);
    EXPECT_TRUE(MemFaultHit());
    MemFaultAfter(0);
    sink.Detach(nullptr);
    EXPECT_STREQ(buffer, "a");
  }
}

// ---- bounded integer printers

TEST(UToTextN, WritesDigitsOnlyWhenTheyAndTheTerminatorFit) {
  // Negative numbers come as the two's-complement pattern, as the formatter passes them.
  struct Case {
    // One table serves both printers through a cast. -5 becomes 0xFFFFFFFB for the 32-bit one and
    // 0xFFFFFFFFFFFFFFFB for the 64-bit one, and both must print the same text.
    int64_t number;
    // The size includes the terminator: 10 needs 3 bytes, and with 2 nothing but an empty string
    // is written. A number is not cut short, since its first digits alone would read as a
    // different number.
    int32_t size;
    // Bases 2 to 36 are valid, 36 being the ten digits and 26 letters. 0, 1 and 37 are refused.
    uint32_t base;
    // The sign comes from this flag and not from the value, which is why 0 with the flag set
    // prints "-0". With it set, the printer negates the pattern before it takes the digits.
    bool negative;
    bool upper;
    // Characters written, sign included and terminator left out. 0 means refused, because even the
    // number 0 takes one digit.
    int32_t count;
    const char* text;
  } cases[] = {
      {10, 2, 10, false, false, 0, ""},
      {10, 3, 10, false, false, 2, "10"},
      {0, 2, 10, false, false, 1, "0"},
      {0, 1, 10, false, false, 0, ""},
      {7, 1, 10, false, false, 0, ""},
      {255, 3, 16, false, true, 2, "FF"},
      {255, 3, 16, false, false, 2, "ff"},
      {5, 4, 2, false, false, 3, "101"},
      {35, 2, 36, false, false, 1, "z"},
      {35, 2, 36, false, true, 1, "Z"},
      {-5, 3, 10, true, false, 2, "-5"},
      {-5, 2, 10, true, false, 0, ""},
      {-5, 1, 10, true, false, 0, ""},  // the sign alone fills the buffer
      {0, 3, 10, true, false, 2, "-0"},
      {123456, 7, 10, false, false, 6, "123456"},
      {-123456, 8, 10, true, false, 7, "-123456"},
      {0xFFFFFFFF, 11, 10, false, false, 10, "4294967295"},
      {0xFFFFFFFF, 10, 10, false, false, 0, ""},
      {-1, 12, 10, true, false, 2, "-1"},
      {INT32_MIN, 12, 10, true, false, 11, "-2147483648"},
      {-255, 5, 16, true, true, 3, "-FF"},
      {0xDEADBEEF, 9, 16, false, true, 8, "DEADBEEF"},
      {5, 4, 0, false, false, 0, ""},
      {5, 4, 1, false, false, 0, ""},
      {0, 4, 1, false, false, 0, ""},  // refused even where one digit would do
      {5, 4, 37, false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " size " << c.size << " base " << c.base
                                    << (c.negative ? " negative" : ""));
    char buffer[40];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(U32ToTextN(static_cast<uint32_t>(c.number), buffer, c.size, c.base, c.negative, c.upper), c.count);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past size";
    // Filled again so that text left by the 32-bit printer can't make the 64-bit check pass.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(U64ToTextN(static_cast<uint64_t>(c.number), buffer, c.size, c.base, c.negative, c.upper), c.count);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], '#');
  }
}

TEST(UToTextN, SixtyFourBitValuesUseAllBits) {
  char buffer[70];
  // The largest value has 20 digits, so size 21 is the smallest that works and 20 is refused
  // below.
  EXPECT_EQ(U64ToTextN(UINT64_MAX, buffer, 21, 10, false, false), 20);
  EXPECT_STREQ(buffer, "18446744073709551615");
  EXPECT_EQ(U64ToTextN(UINT64_MAX, buffer, 20, 10, false, false), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(U64ToTextN(uint64_t{1} << 63, buffer, 21, 10, true, false), 20) << "its own negation";
  EXPECT_STREQ(buffer, "-9223372036854775808");
  // Base 2 is the longest case: 64 digits and the terminator need 65 bytes.
  EXPECT_EQ(U64ToTextN(UINT64_MAX, buffer, 65, 2, false, false), 64);
  EXPECT_EQ(std::string(buffer), std::string(64, '1'));
  // The constant's leading zero is not printed, so there are 15 digits and not 16.
  EXPECT_EQ(U64ToTextN(0x0123456789ABCDEFull, buffer, sizeof buffer, 16, false, false), 15);
  EXPECT_STREQ(buffer, "123456789abcdef");
}

TEST(UToTextN, NullBufferOrNoRoomWritesNothing) {
  char buffer[4] = "abc";
  EXPECT_EQ(U32ToTextN(5, nullptr, 10, 10, false, false), 0);
  EXPECT_EQ(U64ToTextN(5, nullptr, 10, 10, true, false), 0);
  // With no room at all not even a terminator is written, so the old text stays. Size 1 differs:
  // there the buffer is made an empty string.
  EXPECT_EQ(U32ToTextN(5, buffer, 0, 10, true, false), 0);
  EXPECT_EQ(U64ToTextN(5, buffer, -3, 10, false, false), 0);
  EXPECT_STREQ(buffer, "abc");
}

// ---- bounded printf

// msvcrt's _vsnprintf semantics, which callers that size or append rely on.
TEST(FormatPrintf, FollowsTheRunTimeLibrarysBoundedPrintf) {
  struct Case {
    int32_t capacity;
    // A negative value stands for any negative result, since the check below looks at the sign and
    // not at the number.
    int32_t expected;
    bool terminated;
  } cases[] = {
      {32, 16, true},  {16, 16, false},  // exact fit: no terminator
      {15, -1, false},                   // overflow: capacity characters, no terminator
      {5, -1, false},  {0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buffer[40];
    memset(buffer, '#', sizeof buffer);
    int32_t result = FormatPrintfA(buffer, c.capacity, "Windows NT %d.%d %s", 6, 1, "x");
    if (c.expected < 0) {
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.expected);
    }
    // The bytes written are the smaller of the capacity and the 16 characters of "Windows NT 6.1
    // x". Reading the buffer as a C string would run past the end in the cases without a
    // terminator, so a counted comparison is used.
    int32_t written = c.capacity < 16 ? c.capacity : 16;
    EXPECT_EQ(std::string(buffer, written), std::string("Windows NT 6.1 x").substr(0, written));
    EXPECT_EQ(buffer[written], c.terminated ? '\0' : '#') << "byte after the text";
  }
}

TEST(FormatPrintf, FormatsIntegersTextsDoublesAnd64BitValues) {
  char buffer[64];
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, " Build %d", 7601), 11);
  EXPECT_STREQ(buffer, " Build 7601");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "SELECT * FROM %s", "Win32_BIOS"), 24);
  EXPECT_STREQ(buffer, "SELECT * FROM Win32_BIOS");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%.2f", 3.14159), 4);
  EXPECT_STREQ(buffer, "3.14");
  // I64 is the Microsoft length prefix for 64-bit integers. The result is 20 digits, the bar and
  // two characters for -5, 23 in all.
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%I64u|%I64d", 18446744073709551615ull, -5ll), 23);
  EXPECT_STREQ(buffer, "18446744073709551615|-5");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%d%%", -3), 3);
  EXPECT_STREQ(buffer, "-3%");
}

TEST(FormatPrintf, AppendingAtTheTextsEndBuildsOneLine) {
  char line[32];
  FormatPrintfA(line, sizeof line, "%d x ", 4);
  int32_t used = StrLenA(line);
  // Writing at the old terminator joins the two texts, and the capacity must shrink by what is
  // used: "4 x " takes 4 of 32 bytes, which leaves 28. This relies on the first text having been
  // terminated, which an exact fit or an overflow would not do.
  FormatPrintfA(line + used, static_cast<int32_t>(sizeof line) - used, ", %d MHz", 2400);
  EXPECT_STREQ(line, "4 x , 2400 MHz");
}

TEST(FormatPrintf, NullBufferOrFormatGivesZeroWithoutFormatting) {
  char buffer[8] = "keep";
  EXPECT_EQ(FormatPrintfA(nullptr, 8, "%d", 12345), 0);
  EXPECT_EQ(FormatPrintfA(buffer, 8, nullptr), 0);
  // A negative capacity is refused with 0 before anything is formatted. Capacity 0 is different:
  // it reaches the run-time library and gives a negative result.
  EXPECT_EQ(FormatPrintfA(buffer, -1, "%d", 12345), 0);
  EXPECT_STREQ(buffer, "keep");
}

}  // namespace
