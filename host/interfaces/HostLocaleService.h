// The host's locale service (service 12): character set, the code page of a
// host ANSI text, case-insensitive comparison and case mapping. The driver
// calls it by position, so the slots below are in the host's order; the stand-in
// runtime implements the same class. Slots the driver never calls are listed
// only to keep the positions.
#pragma once
#include <cstdint>

class IHostLocaleService {
public:
    virtual int32_t Reserved0() = 0;
    virtual int32_t Reserved1() = 0;
    // Slot 2: the host's character set as a Windows character-set number
    // (127 is read by the driver as 0).
    virtual int32_t GetCharset() = 0;
    // Slot 3: the code page in which the host ANSI text of `length` bytes is to
    // be read.
    virtual int32_t GetAnsiTextCodePage(const char* text, int32_t length) = 0;
    virtual int32_t Reserved4() = 0;
    virtual int32_t Reserved5() = 0;
    virtual int32_t Reserved6() = 0;
    // Slot 7: compares two texts (length -1: up to the NUL) under the locale and
    // flags (1 ignore case, 2 ignore non-spacing marks); answers below 0, 0 when
    // equal, above 0.
    virtual int32_t CompareText(uint32_t locale, uint32_t flags, const char16_t* first,
                                int32_t firstLength, const char16_t* second,
                                int32_t secondLength) = 0;
    virtual int32_t Reserved8() = 0;
    virtual int32_t Reserved9() = 0;
    virtual int32_t Reserved10() = 0;
    // Slot 11: maps `inputLength` characters into `output` (room for
    // `outputSize` units) through the case fold; answers the units written.
    // The driver calls it as (1, output, 2, &character, 1) per character.
    virtual int32_t MapCharacters(uint32_t flags, char16_t* output, int32_t outputSize,
                                  const char16_t* input, int32_t inputLength) = 0;
    virtual int32_t Reserved12() = 0;
    // Slot 13: maps a text (length -1: up to and with its NUL) through the same
    // case fold into `output` of `outputSize` units; answers the units written,
    // the NUL included when it was part of the input, or 0 when the output is too
    // small. Two texts that CompareText calls equal map to the same units.
    virtual int32_t MapText(uint32_t locale, uint32_t flags, const char16_t* input,
                            int32_t inputLength, char16_t* output, int32_t outputSize) = 0;
};

// Locales and flags the driver passes.
constexpr uint32_t kHostLocaleUserDefault = 1024;
constexpr uint32_t kHostLocaleMapping = 1036;
constexpr uint32_t kHostCompareIgnoreCase = 1;
constexpr uint32_t kHostCompareIgnoreNonSpace = 2;
