// Conversions between UTF-16 and narrow text with an explicit code page, the
// host's character set turned into a code page, the representability test,
// and conversions between UTF-8 and a code page into a caller's buffer. They
// stand on the platform's conversions (platform/CodePage.h), which never map a
// character best-fit.
//
// Heap texts that these functions return are taken from malloc; the caller
// frees them with free(). A function that returns one answers null (or 0) when
// the allocation fails.
#pragma once

#include <cstddef>

// Code pages with a fixed meaning throughout the driver.
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePage1252 = 1252;
inline constexpr int kCodePageWideMode = -2;    // a dual text buffer's UTF-16 form
inline constexpr int kCodePageOutputCp = -1;    // a dual text buffer's output code page

// The code page of a Windows character-set number: 0 and 255 give 1252,
// 65001 stays 65001, the ANSI character sets give their code page, any other
// number gives 0.
int CharsetToCodePage(int charset);

// Converts `count` bytes (-1: up to the NUL, which is converted too) to a new
// NUL-terminated UTF-16 text; an invalid byte sequence fails the conversion.
// *outLength is the units converted (with the NUL when count was -1). Answers
// 1; 0 with a null text and length 0 on failure. An empty input gives an
// empty text.
int NarrowToWideAlloc(const char* bytes, int count, int codePage, char16_t** outText, int* outLength);

// Converts a NUL-terminated UTF-16 text with its NUL to a new narrow text;
// *outLength counts the bytes written with the NUL. Answers 1; 0 with a null
// text on failure.
int WideToNarrowAlloc(const char16_t* text, char** outText, int* outLength, int codePage);

// One byte of a code page to one UTF-16 unit (U+FFFD when the byte is no
// character by itself), and one unit to one byte ('?' when the code page has
// no single byte for it).
char16_t NarrowCharToWide(char c, int codePage);
char WideCharToNarrow(char16_t c, int codePage);

// A new heap UTF-16 text converted from `count` bytes (-1: up to the NUL),
// ending after the units converted; invalid sequences become U+FFFD. An empty
// input, or a failed conversion, gives an empty text; null when the allocation
// fails.
char16_t* NarrowToNewWide(const char* bytes, int count, int codePage);

// Copies at most bufferSize units of text (count -1: the text with its NUL)
// into buffer, adding no terminator. Answers the units copied.
int CopyWideCount(const char16_t* text, int count, char16_t* buffer, int bufferSize);

// True when the NUL-terminated text converts to the code page without loss (no
// character replaced); a null or empty text is representable.
bool IsRepresentableInCodePage(const char16_t* text, int codePage);
bool IsRepresentableIn1252(const char16_t* text);

// Converts `count` bytes of UTF-8 (-1: up to the NUL) into `size` bytes of
// buffer in the target code page. At most size - 1 bytes are written and the
// rest of the buffer is filled with zeros, so the text is always terminated; a
// character that does not fit whole is left out with all that follows it.
// Invalid UTF-8 reads as U+FFFD and a character the target lacks becomes '?'.
// Answers the bytes written; 0 for an unknown code page or a buffer of size 0.
int ConvertUtf8ToCodePage(int targetCodePage, const char* utf8, int count, char* buffer, int size);

// The mirror image: `count` bytes (-1: up to the NUL) of the source code page
// to UTF-8 in buffer, with the same guarantees. With source 65001 the bytes up
// to the first NUL are copied, invalid UTF-8 among them as U+FFFD.
int ConvertCodePageToUtf8(int sourceCodePage, const char* bytes, int count, char* buffer, int size);

// The workers of the two conversions above: convert `count` bytes (no -1)
// through UTF-16 into at most `size` bytes of buffer, stopping before the
// first character that does not fit whole. Nothing is terminated. Answer the
// bytes written; -1 for an unknown code page.
int ConvertUtf8RunToCodePage(int targetCodePage, const char* run, size_t count, char* buffer, size_t size);
int ConvertCodePageRunToUtf8(int sourceCodePage, const char* run, size_t count, char* buffer, size_t size);
