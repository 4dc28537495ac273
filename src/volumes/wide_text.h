// Lists of terminated UTF-16 texts, cut into base's text slices.
#pragma once
#include <stdint.h>

#include "base/pattern.h"

// Cuts length units of text at every terminator: each terminator ends one entry, which may be
// empty; units after the last terminator form a final entry when there are any; an empty text
// gives one empty entry. The slices point into text. False (with the list emptied) for a null
// text, a negative length or exhausted memory.
bool SplitMultiString(CATextSlicesW& entries, const char16_t* text, int32_t length);
