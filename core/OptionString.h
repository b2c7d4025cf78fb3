// Key=value option strings: the extended-information text of a connection
// description, pairs KEY=value separated by ';'. Keys may hold blanks and
// match without regard to case; blanks are allowed around keys, '=' and
// values. A key is recognised only where a pair starts (at the start of the
// text or after a ';', past blanks), never inside a longer key or a value.
// The connection reads and removes its options through ExtractOption.
#pragma once

#include "core/TString.h"

#include <cstdint>

// Finds `key` in the option string. Answers true with the position of the key,
// of the value's first character and of its last one (before the next ';' or
// at the end of the text; an empty value ends before it starts), false when
// the key is absent, empty, or never followed by '='.
bool LocateOption(const CTString& options, const char16_t* key, int64_t* keyPosition, int64_t* valueStart,
                  int64_t* valueEnd);

// The value of `key`, trimmed of trailing blanks, into `value` (empty when the
// key is absent or its value empty), and whether the key was found. With
// `remove` set, a found pair is deleted from `options` with its ';' and the
// blanks around it, and the text loses any leading blanks and ';'. Answers 1.
int ExtractOption(CTString& value, bool& found, CTString& options, const char16_t* key, bool remove);

// How many pairs of the option string have the key (compared as
// LocateOption compares it).
int CountOptions(const CTString& options, const char16_t* key);
