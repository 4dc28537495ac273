// The two printed forms of a fact sheet: readable text and one JSON document, both UTF-8.
//
// Both print the selected sections in schema order, every field of every record, under the schema's
// names. The writers append to out and return true; when the heap refuses they return false and out
// is as it was before the call. Lines end with "\n".
//
// JSON: an object with one member per selected section; a record section is an object, a list
// section an array of objects, or null while it is absent. Texts are strings, numbers numbers,
// booleans booleans, lists of texts arrays of strings, absent values null. Strings escape '"', '\',
// every control character (U+0000-U+001F, U+007F-U+009F) and U+2028/U+2029; other characters stay
// as they are, in UTF-8. A malformed UTF-8 sequence is written as U+FFFD. Fields a failed source
// left unavailable are null too, and a last member "unavailable" (present only when a selected
// section has a reason) maps each such section's name to its reason.
//
// Text: each section under its title, one "name  value" line per field, indented by two; records of
// a list section under "[index]" lines, indented by two more; a section with a reason ends with
// "  (unavailable: REASON)". Fields a failed source left unavailable read "unavailable" (never
// "none", which says the machine has no such value), other absent values "none", empty lists
// "(empty)", booleans "yes" or "no", numbers in decimal; a list of texts has one item per line, the
// later ones under the first. A text is printed as it is unless that would be ambiguous or
// unreadable: an empty text, "none", "(empty)", "unavailable", a text with a blank at either end, one that begins
// with '"', or one that has a character JSON escapes (other than '"' and '\') or malformed UTF-8 is
// printed as a JSON string instead.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "info/info_sheet.h"

bool WriteInfoText(const CAInfoSheet& sheet, uint32_t sections, CADynArray<char>& out);
bool WriteInfoJson(const CAInfoSheet& sheet, uint32_t sections, CADynArray<char>& out);

// The pieces, for tests and for callers that print single values.
// A JSON string literal, quotes included, for length bytes of UTF-8 text.
bool AppendJsonString(CADynArray<char>& out, const char* text, uint32_t length);
// Whether the text output prints the text as a JSON string rather than as it is.
bool InfoTextNeedsQuotes(const char* text, uint32_t length);
// A text as the text output prints it.
bool AppendTextValue(CADynArray<char>& out, const char* text, uint32_t length);
