// Case-insensitive comparison, case mapping and the character set, through
// the host's locale service (gHostLocaleService, host/HostServices.h): the
// wrappers that CTString, the string-keyed hash maps and the name lookups
// call. Texts that compare equal here also hash equal, because the compare and
// the mapping behind the hash come from one case fold of the host.
//
// Before the host is bound (no locale service yet) they fall back to ASCII
// case folding, so nothing crashes; the driver binds before it uses them.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's current character set (a Windows character-set number); 127 is
// answered as 0. 0 without a locale service.
int GetHostCharset();

// Maps `length` units of `text` in place, one unit in and one out, through the
// host's case mapping, so that texts can be searched without regard to case.
void FoldCaseInPlace(char16_t* text, size_t length);

// Compares two NUL-terminated texts with the host's comparison under the user
// default locale, ignoring case and non-spacing marks. 0 means equal; a null
// text reads as empty.
int CompareNoCaseHost(const char16_t* first, const char16_t* second);

// Maps a NUL-terminated text with the host's case mapping into `buffer` of
// `bufferSize` units, the NUL included. Answers the units written (with the
// NUL), 0 when the buffer is too small.
int MapTextNoCase(const char16_t* text, char16_t* buffer, int bufferSize);

// The compare and hash of hash-map keys that are heap wide texts: 0 when the
// two names are equal without regard to case; the hash is the sum of the
// units of the case-mapped text, so equal names land in one bucket.
int CompareNamesNoCase(const char16_t* first, const char16_t* second);
uint32_t HashNameNoCase(const char16_t* text);
